// The one name space of both model files: every name has a kind and an id
// (its index within the kind); lookups check the kind.
#ifndef QUORVANE_DICTIONARY_H
#define QUORVANE_DICTIONARY_H

#include <map>
#include <string>
#include <vector>

const int TYPE_GCCONTENT = 1;
const int TYPE_FREQUENCY = 2;
const int TYPE_DISTRIBUTION = 3;
const int TYPE_PROFILE = 4;
const int TYPE_TABLE = 5;
const int TYPE_STATE = 6;

class dictionary {
 public:
  std::vector<std::string> name;
  std::vector<int> id;
  std::vector<int> type;
  std::map<std::string, int> link;

  int insert(const char *nname, int ntype, int nid);
  int index(const char *name) const;
  int &get_id(const char *name, int kind);
  int &get_id(int i) { return id[i]; }
  int &get_type(int i) { return type[i]; }
  const char *get_name(int i) const { return name[i].c_str(); }
  bool is_member(const char *name) const { return link.count(name) != 0; }
};

#endif
