/*
 * Loads external evidence into a matrix with a column per position and a row per label, and
 * derives pieces and summaries from it. The constructors set the label tables, which fix the row
 * order. An advisor that is not a default one needs init_array() before read_sequence(), which
 * reads the name, the header and then the positions, handing each position's set values to
 * set_column(). A default advisor skips the matrix and is judged by const_default alone.
 */
#include "advisor.h"

#include <cassert>
#include <cctype>
#include <cstring>
#include <limits>
#include <vector>

#include "readseq.h"
#include "shared.h"

advisor::advisor(bool nis_default) : A(TRUE_LAB_NUM), const_default(1.0), is_default(nis_default) {
  init_labels(TRUE_LAB_NUM, label2char);
}

advisor::advisor(bool nis_default, const char *labels)
    : A(static_cast<int>(strlen(labels))), const_default(1.0), is_default(nis_default) {
  init_labels(static_cast<int>(strlen(labels)), labels);
}

void advisor::init_labels(int num_labels, const char *labels) {
  // Both alphabets come from the engine itself, so faults here are internal.
  assert(num_labels >= 0 && num_labels <= LAB_NUM);
  assert(strlen(labels) >= static_cast<size_t>(num_labels));
  my_lab_num = num_labels;
  // -1 marks a character outside the alphabet, and lets the assertion below catch a label given
  // twice.
  for (int &c : my_char2label) c = -1;
  for (int i = 0; i < num_labels; i++) {
    char c = labels[i];
    assert(label_const::is_valid_label(c, false));
    assert(my_char2label[static_cast<int>(c)] == -1);
    my_char2label[static_cast<int>(c)] = i;
    my_label2char[i] = c;
  }
  my_label2char[num_labels] = 0;
}

void advisor::init_array(int newlength) {
  if (is_default) return;
  A.reallocate(newlength, -1);
}

void advisor::read_sequence(FILE *f, int nn, int offset, char *name) {
  n = nn + offset;
  assert(!is_default);
  assert(A.size() >= n);
  for (int col = 0; col < offset; col++)
    for (int row = 0; row < my_lab_num; row++) A.set(col, row, const_default);

  if (!read_name(f, name)) throw error("Advisor file too short");
  std::vector<set_profile> profiles;
  int default_prof;
  double default_vals[LAB_NUM];
  read_header(f, profiles, default_prof, default_vals);

  double vals[LAB_NUM];
  int current_pos = -1;
  for (int i = 0; i < nn; i++) {
    if (default_prof >= 0) {
      // With a default profile, the record lists only the positions that have their own values,
      // counted from 0 in rising order, and -1 means no more. With nn 5 and the numbers 2 and -1,
      // positions 0, 1, 3 and 4 take the default and 2 reads a profile.
      if (current_pos < i) {
        if (fscanf(f, "%d", &current_pos) != 1) throw error("Incorrect position number");
        if (current_pos == -1) current_pos = nn;
        if (current_pos < i || current_pos > nn) throw error("Incorrect position number");
      }
      if (i < current_pos) {
        set_column(offset + i, profiles[default_prof], default_vals);
        continue;
      }
    }
    int prof_num;
    if (fscanf(f, "%d", &prof_num) != 1 || prof_num < 0 || prof_num >= static_cast<int>(profiles.size()))
      throw error("Incorrect profile number");
    const set_profile &prof = profiles[prof_num];
    for (int k = 0; k < prof.size; k++)
      if (fscanf(f, "%lf", &vals[k]) != 1) throw error("Incorrect set value");
    set_column(offset + i, prof, vals);
  }

  // Only blanks may stand before the next record, whose '>' is put back for the next call.
  for (int c = getc(f); c != EOF; c = getc(f)) {
    if (isspace(c)) continue;
    if (c == '>') {
      ungetc(c, f);
      break;
    }
    throw error("Advisor file: error at the end of sequence %s", name);
  }
}

// Each set's probability is shared evenly among its labels, and what the named sets leave over
// goes to the remaining labels. A set of two labels with 0.6 gives each 0.3; four remaining labels
// then get 0.1 each.
void advisor::set_column(int col, const set_profile &prof, const double *vals) {
  double sum = 0;
  for (int k = 0; k < prof.size; k++) sum += vals[k];
  for (int my_lab = 0; my_lab < my_lab_num; my_lab++) {
    int ext_lab = char2label[static_cast<int>(my_label2char[my_lab])];
    int set = prof.label2set[ext_lab];
    double val;
    if (set < prof.size)
      val = vals[set] / prof.setsizes[set];
    else if (set == prof.size)
      val = (1 - sum) / prof.setsizes[set];
    else
      val = 0;  // an additional label that no set can name
    A.set(col, my_lab, number(val));
  }
}

std::unique_ptr<advisor> advisor::cut(int from, int to) const {
  assert(!is_default && from >= 1 && from <= to && to < n);
  std::unique_ptr<advisor> piece(new advisor(false, my_label2char));
  const int length = to - from + 1;
  piece->init_array(length + 1);
  piece->n = length + 1;
  for (int row = 0; row < my_lab_num; row++) piece->A.set(0, row, piece->const_default);
  // column_of is resolved while copying, so the piece needs no mapping of its own. Cutting 5 to 7
  // fills columns 1 to 3 and sets n to 4.
  for (int col = 1; col <= length; col++)
    for (int row = 0; row < my_lab_num; row++)
      piece->A.set(col, row, A(column_of.empty() ? from + col - 1 : column_of[from + col - 1], row));
  return piece;
}

bool advisor::tame() const {
  if (is_default) return const_default.val < std::numeric_limits<double>::infinity();
  const size_t values = static_cast<size_t>(A.memcols) * static_cast<size_t>(A.collength);
  // The comparison is negated so that NaN, which is not less than anything, fails as well; minus
  // infinity, a probability of zero, passes.
  for (size_t k = 0; k < values; k++)
    if (!(A.mem[k].val < std::numeric_limits<double>::infinity())) return false;
  return const_default.val < std::numeric_limits<double>::infinity();
}

// Clears a column as soon as one label has a logarithm other than 0, the logarithm of 1. The
// result is indexed by stored column, so positions must go through column() first.
std::vector<char> advisor::unit_columns() const {
  std::vector<char> unit(static_cast<size_t>(A.memcols), 1);
  for (int r = 0; r < A.collength; r++) {
    const number *values = A.row(r);
    for (int c = 0; c < A.memcols; c++)
      if (values[c].val != 0.0) unit[static_cast<size_t>(c)] = 0;
  }
  return unit;
}
