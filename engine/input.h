// Reader of the two model files: the table file (gc levels, frequencies,
// tables, distributions, profiles) and the HMM file (states, edges, starts).
// The model objects it creates (dictionary, gc levels, tables, distributions,
// profiles) outlive it: it never frees them.
#ifndef QUORVANE_INPUT_H
#define QUORVANE_INPUT_H

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "data.h"
#include "dictionary.h"
#include "numbers.h"
#include "shared.h"
#include "tokenizer.h"

class hmm;

// Raises "File %s could not be read: %s" with the system's reason when a
// read from f failed.
void check_read(FILE *f, const char *file_name);

// Runs read, which reads from f. A read error of f is reported as such, never
// as what the reader made of the input it cut short (an early end of file).
template <class F>
auto read_checked(FILE *f, const char *file_name, F read) {
  try {
    auto result = read();
    check_read(f, file_name);
    return result;
  } catch (const error &) {
    check_read(f, file_name);
    throw;
  }
}

// Reads the model from its table and HMM files with checked reads, and
// closes both files, also when it fails. With name_lines the messages about
// a line of either file name it (table_name, hmm_name); without, they say
// only the line, as the engine's own run reports them.
hmm *read_hmm(FILE *table_file, FILE *hmm_file, bool normalize_tables, const char *table_name,
              const char *hmm_name, bool name_lines = false);

// Most values (numbers of tables, distributions and profiles, and the
// scratch matrices of profile items) one model may hold: 4 GB of numbers.
const long long MAX_MODEL_VALUES = 500000000;

// One level of the gc block before the levels are sorted by range.
struct gctemp {
  int name;
  int from;
  int to;
};

// A state of the HMM file as read; its index in input::states is its
// dictionary id. type is 'X' while the state has only been mentioned.
class statetemp {
 public:
  int name;
  char type = 'X';
  std::string label;
  int newid = 0;
  int info = 0;
  std::vector<int> freq{-1};      // {-1}: no start statement
  std::vector<int> end_freq{-1};  // {-1}: no end statement
  int superstate = -1;
  std::vector<int> states;  // C only: substates in listed order

  explicit statetemp(int nname) : name(nname) {}
  bool defined_freq() const { return !(freq.size() == 1 && freq[0] == -1); }
  bool defined_end() const { return !(end_freq.size() == 1 && end_freq[0] == -1); }
};

class edgetemp {
 public:
  int from;
  int to;
  std::vector<int> freq;  // the weight is the product of these frequencies
};

class input {
 public:
  dictionary *dict;
  gccontent *gc;
  bool normalize_tables;
  std::vector<std::vector<number>> tmpfreq;  // [frequency id][gc level]
  std::vector<distribution *> distrib;
  std::vector<table *> tables;
  std::vector<profile *> profiles;
  std::map<std::string, std::vector<bool>> gc_was;  // levels given per object
  std::vector<statetemp> states;
  std::vector<edgetemp> edges;
  tokenizer tokt;
  tokenizer toks;
  long long max_model_values = MAX_MODEL_VALUES;
  long long model_values = 0;  // counted so far

  input(FILE *table_file, FILE *hmm_file);
  // Frees the model objects unless init_hmm handed them to the model.
  ~input();
  input(const input &) = delete;
  input &operator=(const input &) = delete;

  // Table file.
  void read_tables();
  void gccontent_init();
  void read_gc_list(const char *name, const char *stop, std::vector<bool> &result);
  void frequency_init(const char *name, bool isnew);
  void table_init(table &t, bool isnew);
  void distribution_init(const char *name, bool isnew);
  void profile_init(const char *name, bool isnew);
  void read_weight_array(int length, int k, double_matrix &w, std::vector<double> &values);
  std::vector<number> weight_array_values(int length, int k, const std::vector<double> &values);
  void check_gc_completness();

  // HMM file.
  void read_states();
  int check_state_name(const char *name);

  // Model assembly.
  hmm *init_hmm(bool n_normalize_tables);
  void store_states(int n, int cn, std::vector<state> &s, std::vector<std::vector<number>> &start,
                    std::vector<std::vector<number>> &end);
  void store_superstates(int n, int cn, std::vector<state> &s);
  void store_edges(int n, std::vector<state> &s);
  void normalize_edges(int n, std::vector<state> &s, std::vector<std::vector<number>> &start);

 private:
  // Counts count more model values; over max_model_values it is an error.
  void reserve_values(long long count);
  void read_frequency_list(std::vector<int> &freq);
  number frequency_product(const std::vector<int> &freq, int g) const;
  int read_shared_int(int &field, bool isnew, int low, int high, const char *too_low, const char *too_high,
                      const char *differs);
};

#endif
