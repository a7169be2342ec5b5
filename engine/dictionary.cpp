/*
 * Three parallel arrays share one position per name, which link finds; insert refuses duplicates,
 * lookups refuse unknown names.
 */
#include "dictionary.h"

#include "shared.h"

int dictionary::insert(const char *nname, int ntype, int nid) {
  if (is_member(nname)) throw error("Identifier %s is already present in dictionary", nname);
  // The size before the pushes is the new entry's position.
  int i = static_cast<int>(name.size());
  name.push_back(nname);
  id.push_back(nid);
  type.push_back(ntype);
  link[nname] = i;
  return i;
}

int dictionary::index(const char *nname) const {
  auto it = link.find(nname);
  if (it == link.end()) throw error("Identifier %s was not found in the dictionary", nname);
  return it->second;
}

int &dictionary::get_id(const char *nname, int kind) {
  int i = index(nname);
  if (type[i] != kind) throw error("Identifier %s is associated with a different type", nname);
  // The reference holds only until a later insert reallocates id.
  return id[i];
}
