/*
 * Keeps the two-way mapping between label characters and indexes, and builds partitions of the
 * labels from it. The reverse table is filled during static initialization, and both label
 * validation and set building look characters up in it. Reading a header appends profiles to the
 * caller's vector: each one's tokens are checked and copied, then turned into sets, and the
 * default part is read last because it refers to a profile by number.
 */
#include "set_profile.h"

#include <cassert>
#include <cstring>
#include <string>

#include "shared.h"

// Order matters: the first TRUE_LAB_NUM characters, x through Y, are the true labels, and
// validation and the remainder sets tell the two kinds apart by index alone.
const char *label2char = "x012beiad345BEIADyYklmnopKLMNOP";
int char2label[MAX_LABEL];

void label_const::init_char2label() {
  // -1 has to mark non-labels because index 0 is a real label, x.
  for (int &c : char2label) c = -1;
  assert(strlen(label2char) == static_cast<size_t>(LAB_NUM));
  for (int i = 0; i < LAB_NUM; i++) {
    unsigned char c = static_cast<unsigned char>(label2char[i]);
    assert(c < MAX_LABEL);
    assert(char2label[c] == -1);
    char2label[c] = i;
  }
}

bool label_const::is_valid_label(char c, bool check_for_true) {
  if (c < 0 || c >= MAX_LABEL) return false;
  int l = char2label[static_cast<int>(c)];
  if (l == -1) return false;
  return !check_for_true || l < TRUE_LAB_NUM;
}

// Initializers of globals in other source files may run before this one, so they must not rely on
// char2label.
static label_const the_label_const;

void set_profile::read(tokenizer &tok, bool check_for_true) {
  // Tokens point into the tokenizer's line buffer, so keep copies.
  std::vector<std::string> kept;
  for (char *t = tok.want_token(); strcmp(t, ":end") != 0; t = tok.want_token()) {
    if (static_cast<int>(kept.size()) == MAX_SETS) tok.produce_error("Number of sets too high");
    if (strlen(t) > static_cast<size_t>(MAX_SET_LENGTH)) tok.produce_error("List of labels too long");
    for (const char *c = t; *c; c++)
      if (!label_const::is_valid_label(*c, check_for_true)) tok.produce_error("Invalid label character");
    kept.emplace_back(t);
  }
  // Pointers are taken only once kept has stopped growing, since a reallocation could move the
  // strings.
  std::vector<const char *> ptrs;
  for (const std::string &s : kept) ptrs.push_back(s.c_str());
  init(static_cast<int>(ptrs.size()), ptrs.data());
}

void set_profile::init(int n, const char *const *new_sets) {
  assert(n >= 0 && n <= MAX_SETS);
  // n + 1 doubles as the "not yet placed" mark: listed sets only use 0..n-1, so it can't clash
  // with them.
  const int unplaced = n + 1;
  size = n;
  for (int &s : label2set) s = unplaced;
  for (int k = 0; k < MAX_SETS + 2; k++) {
    sets[k].clear();
    setsizes[k] = 0;
  }
  for (int k = 0; k < n; k++) {
    for (const char *c = new_sets[k]; *c; c++) {
      assert(label_const::is_valid_label(*c, false));
      int lab = char2label[static_cast<int>(*c)];
      // Also catches a label repeated within one set.
      if (label2set[lab] != unplaced) throw error("Set profile contains label %c more than once", *c);
      label2set[lab] = k;
      sets[k].push_back(lab);
    }
    setsizes[k] = static_cast<int>(sets[k].size());
  }
  // The remainder sets: unnamed true labels, then unnamed additional labels.
  for (int lab = 0; lab < LAB_NUM; lab++) {
    if (label2set[lab] != unplaced) continue;
    // With n = 2, unnamed true labels go to set 2 and additional ones to set 3.
    int set = lab < TRUE_LAB_NUM ? n : n + 1;
    label2set[lab] = set;
    sets[set].push_back(lab);
  }
  setsizes[n] = static_cast<int>(sets[n].size());
  setsizes[n + 1] = static_cast<int>(sets[n + 1].size());
}

void read_header(FILE *f, std::vector<set_profile> &P, int &default_prof, double *default_vals) {
  tokenizer tok(f, "", " \r\t\n");
  if (strcmp(tok.want_token(), "profiles:") != 0) tok.produce_error("'profiles:' keyword expected.");
  // Numbers in the header are relative to this: if P already holds 3 profiles, number 1 is P[4].
  const size_t first = P.size();
  for (char *t = tok.want_token(); strcmp(t, ":end") != 0; t = tok.want_token()) {
    int num;
    // The colon is optional: only the number has to scan.
    if (sscanf(t, "%d:", &num) != 1 || num != static_cast<int>(P.size() - first))
      tok.produce_error("number of profile expected.");
    P.emplace_back();
    P.back().read(tok, true);
  }
  const int count = static_cast<int>(P.size() - first);
  char *t = tok.want_token();
  if (strcmp(t, "nodefault:") == 0) {
    default_prof = -1;
  } else if (strcmp(t, "default:") == 0) {
    int d = tok.want_int();
    if (d < 0 || d >= count) tok.produce_error("Incorrect profile number");
    default_prof = d;
    const set_profile &prof = P[first + d];
    // One value per listed set, none for the remainder sets, so default_vals needs room for up to
    // MAX_SETS values.
    for (int k = 0; k < prof.size; k++) default_vals[k] = tok.want_double();
  } else {
    tok.produce_error("'default:' or 'nodefault:' expected");
  }
  // The values are read from the stream directly, from the next line on.
  if (!tok.eoln()) tok.produce_error("Values of advisor should start on a separate line");
}
