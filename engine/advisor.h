// Per-position, per-label external evidence read from an advisor file, as
// log-space probabilities; probability 1 wherever there is none.
#ifndef QUORVANE_ADVISOR_H
#define QUORVANE_ADVISOR_H

#include <climits>
#include <cstdio>
#include <memory>
#include <vector>

#include "myarray.h"
#include "numbers.h"
#include "set_profile.h"

class advisor {
 public:
  myarray<number> A;  // column = position, row = label of this alphabet
  int n = 0;          // valid columns for the current sequence
  number const_default;
  bool is_default;
  // When not empty, column pos of the sequence reads column column_of[pos]
  // of A: evidence with few distinct columns is held once per column.
  std::vector<int> column_of;
  int my_lab_num = 0;
  int my_char2label[MAX_LABEL];
  char my_label2char[LAB_NUM + 1];

  // Over the true labels.
  explicit advisor(bool is_default);
  // Over the label characters of labels.
  advisor(bool is_default, const char *labels);

  void init_labels(int num_labels, const char *labels);
  void init_array(int newlength);
  // Reads one record into columns offset..offset+nn-1; name gets its name line.
  void read_sequence(FILE *f, int nn, int offset, char *name);
  void set_column(int col, const set_profile &prof, const double *vals);
  // Labels outside the alphabet and columns outside 0..n-1 carry no evidence.
  // Inline: the decoder asks once per state and position.
  number get_number(int pos, char label) const {
    if (is_default || pos < 0 || pos >= n) return const_default;
    if (label < 0 || label >= MAX_LABEL) return const_default;
    const int row = my_char2label[static_cast<int>(label)];
    if (row < 0) return const_default;
    return A(column_of.empty() ? pos : column_of[pos], row);
  }
  // The decoder's fast path: the stored column of position pos, -1 where
  // every label has the default (a default advisor, pos outside 0..n-1), and
  // the row of a label, -1 outside the alphabet; at(column, row) equals
  // get_number(pos, label) when both are found.
  int column(int pos) const {
    if (is_default || pos < 0 || pos >= n) return -1;
    return column_of.empty() ? pos : column_of[pos];
  }
  int row_of(char label) const {
    if (label < 0 || label >= MAX_LABEL) return -1;
    return my_char2label[static_cast<int>(label)];
  }
  number at(int column, int row) const { return A(column, row); }
  // No value is +inf or NaN: products with it need no guard against inf - inf.
  bool tame() const;
  // [stored column]: every label has probability exactly 1 there.
  std::vector<char> unit_columns() const;
  // An advisor over the same alphabet holding columns from..to of this one at
  // 1..to-from+1, column 0 without evidence: a piece of a record decoded alone.
  std::unique_ptr<advisor> cut(int from, int to) const;
};

// An advisor seen from a fixed offset.
class advisor_part {
 public:
  const advisor *A;
  int pos;

  advisor_part(const advisor *nA, int npos) : A(nA), pos(npos) {}
  // Offsets come from the model and may be any int: a position beyond the
  // int range lies outside every sequence and carries no evidence.
  number get_number(int i, char label) const {
    long long p = static_cast<long long>(pos) + i;
    if (p < INT_MIN || p > INT_MAX) return A->const_default;
    return A->get_number(static_cast<int>(p), label);
  }
};

#endif
