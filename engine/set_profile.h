// The label alphabet (label character <-> index) and the set profiles in
// which advisor files group labels.
#ifndef QUORVANE_SET_PROFILE_H
#define QUORVANE_SET_PROFILE_H

#include <cstdio>
#include <vector>

#include "tokenizer.h"

extern const char *label2char;
const int LAB_NUM = 31;
const int TRUE_LAB_NUM = 19;
const int MAX_LABEL = 127;
extern int char2label[MAX_LABEL];

// One global instance fills char2label before main runs.
class label_const {
 public:
  label_const() { init_char2label(); }
  static void init_char2label();
  static bool is_valid_label(char c, bool check_for_true);
};

// Longest set token and most listed sets of one profile.
const int MAX_SET_LENGTH = 31;
const int MAX_SETS = 31;

// A partition of the labels into sets: sets 0..size-1 as listed, set size
// the true labels no listed set names, set size+1 the unnamed additional
// labels. A set's list is empty exactly when its size is 0.
class set_profile {
 public:
  int size = 0;
  int label2set[LAB_NUM] = {};
  std::vector<int> sets[MAX_SETS + 2];
  int setsizes[MAX_SETS + 2] = {};

  // Reads set tokens up to ":end"; check_for_true admits only true labels.
  void read(tokenizer &tok, bool check_for_true);
  void init(int n, const char *const *new_sets);
};

// Reads the header of one advisor record (profiles and default part) and
// leaves f at the start of the line after it. Profile numbers count from 0
// within this header; default_prof is -1 for "nodefault:".
void read_header(FILE *f, std::vector<set_profile> &P, int &default_prof, double *default_vals);

#endif
