// The model reader, in the order of this file:
//   gc levels             the gccontent block and gc lists
//   outer table file      block keywords, frequencies, every object at every gc level
//   Markov tables         table blocks and their wildcard (N) entries
//   length distributions  explicit values, geometric tail and shift
//   profiles              string, pwm and external items per gc level
//   HMM file              state, transition and start statements
//   model assembly        the state array, substate cycles, edge and start weights
//   checked reading       both files read, a failed read reported as such
#include "input.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

#include "hmm.h"
#include "interpolate.h"
#include "set_profile.h"

// Bounds that keep every count within 32 bits and every allocation sane.
constexpr int MAX_TABLE_ORDER = 12;            // 5^13 entries per gc level
// A length must fit an int, because profile_init and read_weight_array count window positions in
// int; products with the length are formed in 64 bits.
constexpr int MAX_PROFILE_LENGTH = 1000000;    // a label line holds far fewer
constexpr int MAX_WAM_ORDER = 5;               // 5^6 values per window position
constexpr long long MAX_SEGMENT_BASES = 1000000000;  // m * period of a distribution

// The dictionary and the gccontent are created here and stay with the reader until init_hmm passes
// them to the finished model. The two tokenizers are separate: tokt walks the table file, toks the
// HMM file.
input::input(FILE *table_file, FILE *hmm_file)
    : dict(new dictionary()),
      gc(new gccontent()),
      normalize_tables(true),
      tokt(table_file, "", " \r\t\n"),
      toks(hmm_file, "", " \r\t\n") {}

// Keeps a running total over the whole table file. Callers add the size of a block before they
// allocate it, so an oversized file ends with this message and not with a failed allocation.
// Working copies count too, and nothing is given back when they go.
void input::reserve_values(long long count) {
  model_values += count;
  if (model_values > max_model_values)
    throw error("Model too large: more than %lld values in tables, distributions and profiles", max_model_values);
}

// Moves whatever the reader still holds into a local model_objects, so an abandoned reading is
// cleaned up by the same type that owns a finished model's objects. After a successful init_hmm
// the pointers are null and the lists empty, so nothing has two owners.
input::~input() {
  model_objects owned;
  owned.dict = dict;
  owned.gc = gc;
  owned.tables.swap(tables);
  owned.distrib.swap(distrib);
  owned.profiles.swap(profiles);
}

// ---------------------------------------------------------------- gc levels

void input::gccontent_init() {
  // Levels are collected first and numbered only after sorting by lower bound. Blocks for 51-100
  // and then 0-50 therefore end up with ids 1 and 0, and every per-level vector in the model is
  // indexed by that order.
  std::vector<gctemp> levels;
  for (;;) {
    const char *t = tokt.want_token();
    if (strcmp(t, ":end") == 0) break;
    gctemp level;
    // The id -1 is a placeholder, since the position is unknown until the sort; get_id below
    // overwrites it through the reference it returns.
    level.name = dict->insert(t, TYPE_GCCONTENT, -1);
    level.from = tokt.want_int();
    level.to = tokt.want_int();
    levels.push_back(level);
  }
  // Stable, so levels with equal lowest bounds keep file order in messages.
  std::stable_sort(levels.begin(), levels.end(),
                   [](const gctemp &a, const gctemp &b) { return a.from < b.from; });
  int n = static_cast<int>(levels.size());
  gc->n = n;
  gc->dict = dict;
  gc->name.resize(n);
  gc->from.resize(n);
  gc->to.resize(n);
  for (int i = 0; i < n; i++) {
    gc->name[i] = levels[i].name;
    gc->from[i] = levels[i].from;
    gc->to[i] = levels[i].to;
    dict->get_id(levels[i].name) = i;
    if (gc->from[i] < 0 || gc->from[i] > 100 || gc->to[i] < 0 || gc->to[i] > 100 || gc->to[i] < gc->from[i])
      throw error("Incorrect range in gc content level specification");
  }
  // In sorted order each level must start right after the one before: 0-43 and 44-100 pass, while
  // a second level starting at 43 (overlap) or 45 (gap) is refused.
  for (int i = 1; i < n; i++)
    if (gc->to[i - 1] + 1 != gc->from[i]) throw error("Non-adjacent gc content levels: %d%%", gc->to[i - 1]);
  // The test for no levels comes first, because from[0] and to[n - 1] exist only when there is at
  // least one. With adjacency already checked, these ends mean that each percentage from 0 to 100
  // falls in exactly one level.
  if (n == 0 || gc->from[0] != 0 || gc->to[n - 1] != 100) throw error("Error in gc content levels");
}

// Fills result with the levels named by this one block, while gc_was gathers the levels of all
// blocks under the same name. check_gc_completness later looks for gaps in the latter. The stop
// word is consumed here, so callers go straight on to the value that follows it.
void input::read_gc_list(const char *name, const char *stop, std::vector<bool> &result) {
  int n = gc->n;
  std::vector<bool> &was = gc_was.try_emplace(name, n, false).first->second;
  result.assign(n, false);
  bool any = false;
  // Marks level i for this list and for the object, once per object.
  auto mark = [&](int i) {
    result[i] = true;
    if (was[i]) tokt.produce_error("GC occurs multiple times");
    was[i] = true;
  };
  for (const char *t = tokt.want_token(); strcmp(t, stop) != 0; t = tokt.want_token()) {
    any = true;
    // A star stands for all levels, so it fits only an object that has none yet: after a block for
    // one level, a star block marks that level again and is an error.
    if (strcmp(t, "*") == 0) {
      for (int i = 0; i < n; i++) mark(i);
    } else {
      mark(dict->get_id(t, TYPE_GCCONTENT));
    }
  }
  if (!any) tokt.produce_error("No gc distribution specified");
}

// -------------------------------------------------------- outer table file

// A new model record, registered with the next id of its kind.
template <class R>
static R *create_record(dictionary &dict, std::vector<R *> &list, const char *name, int kind) {
  R *r = new R();
  // The id is the list size before the push, so the id stored in the dictionary is also the
  // record's index in its list. Lookups such as distrib[get_id(...)] depend on this.
  r->name = dict.insert(name, kind, static_cast<int>(list.size()));
  list.push_back(r);
  return r;
}

// The gc levels must come first, since every later object sizes its vectors by gc->n. An object
// may be spread over several blocks with the same name, each adding gc levels; the first creates
// the record and later ones find it through the dictionary.
void input::read_tables() {
  tokt.check_token("gccontent:");
  gccontent_init();
  for (const char *keyword = tokt.get_token(); keyword != nullptr; keyword = tokt.get_token()) {
    // The keyword points into the tokenizer's line, valid until the next line.
    std::string kw = keyword;
    std::string name = tokt.want_token();
    // Must be asked before the name is inserted below, because afterwards every name would look
    // old.
    bool isnew = !dict->is_member(name.c_str());
    if (kw == "frequency:") {
      if (isnew) {
        dict->insert(name.c_str(), TYPE_FREQUENCY, static_cast<int>(tmpfreq.size()));
        tmpfreq.emplace_back(gc->n, number());
      }
      frequency_init(name.c_str(), isnew);
    } else if (kw == "distribution:") {
      if (isnew) create_record(*dict, distrib, name.c_str(), TYPE_DISTRIBUTION);
      distribution_init(name.c_str(), isnew);
    } else if (kw == "profile:") {
      if (isnew) create_record(*dict, profiles, name.c_str(), TYPE_PROFILE);
      profile_init(name.c_str(), isnew);
    } else if (kw == "table:") {
      if (isnew) {
        table_init(*create_record(*dict, tables, name.c_str(), TYPE_TABLE), true);
      } else {
        table_init(*tables[dict->get_id(name.c_str(), TYPE_TABLE)], false);
      }
    } else {
      tokt.produce_error("Invalid keyword");
    }
  }
  // Completeness can be judged only at the end of the file, as the block for a missing level may
  // come at any point before it.
  check_gc_completness();
}

void input::frequency_init(const char *name, bool isnew) {
  (void)isnew;  // the outer reader created the values of a new frequency
  // The value stands before the level list and applies to each level in it: after the name, "0.3 *
  // :end" sets 0.3 everywhere. Different values for different levels need separate blocks.
  int f = dict->get_id(name, TYPE_FREQUENCY);
  number value(tokt.want_double());
  std::vector<bool> list;
  read_gc_list(name, ":end", list);
  for (int g = 0; g < gc->n; g++)
    if (list[g]) tmpfreq[f][g] = value;
}

// Tables do not go through read_gc_list, so they are checked by their matrices. A matrix that was
// read has o + 1 dimensions, at least 1 even for a table of order 0, so a matrix order of 0 means
// that no block came for that level. The other kinds are checked through gc_was.
void input::check_gc_completness() {
  for (table *t : tables)
    for (int g = 0; g < gc->n; g++)
      if (t->T[g].order == 0) throw error("Table %s not completely specified", dict->get_name(t->name));
  for (const auto &entry : gc_was)
    for (int g = 0; g < gc->n; g++)
      if (!entry.second[g]) throw error("Element %s not completely specified", entry.first.c_str());
}

// ------------------------------------------------------------ Markov tables

// An integer within [low, high] that every block of one object must repeat:
// the first block sets field, later ones must match it.
int input::read_shared_int(int &field, bool isnew, int low, int high, const char *too_low, const char *too_high,
                           const char *differs) {
  int v = tokt.want_int();
  if (v < low) tokt.produce_error(too_low);
  if (v > high) tokt.produce_error(too_high);
  if (isnew)
    field = v;
  else if (v != field)
    tokt.produce_error(differs);
  return v;
}

// Reads one table for one gc level; unlike the other objects, a block names a single level and not
// a list. The steps build on each other: the matrix is sized, filled from the listed strings,
// normalized if asked, and then its N entries are computed from the final base entries.
void input::table_init(table &t, bool isnew) {
  if (isnew) t.T.resize(gc->n);
  int g = dict->get_id(tokt.want_token(), TYPE_GCCONTENT);
  if (t.T[g].order != 0) tokt.produce_error("Table with this gc already exists");
  int o = read_shared_int(t.o, isnew, 0, MAX_TABLE_ORDER, "Order of table must be at least 0",
                          "Order of table must be at most 12", "Table created with two different orders");

  matrix<number> &T = t.T[g];
  // There is one entry for each string of o + 1 symbols over the four bases and N, so order 2
  // gives 5 * 5 * 5 = 125. The total is reserved before reinit_matrix allocates it.
  long long entries = 1;
  for (int i = 0; i <= o; i++) entries *= ALPHABETSIZE + 1;
  reserve_values(entries);
  int dims[MAX_TABLE_ORDER + 1];
  for (int i = 0; i <= o; i++) dims[i] = ALPHABETSIZE + 1;
  T.reinit_matrix(o + 1, dims, number());

  int index[MAX_TABLE_ORDER + 1];
  for (const char *s = tokt.want_token(); strcmp(s, ":end") != 0; s = tokt.want_token()) {
    int len = static_cast<int>(strlen(s));
    if (s[0] == '*') {
      // A partial string is accepted and checked but does not enter the model.
      if (len == 1) tokt.produce_error("Partial string must contain at least one base");
      // A partial string has between 1 and o bases after the star, so a table of order 0 accepts
      // none.
      if (len - 1 > o) tokt.produce_error("String is too long compared to order");
      if (!string_to_index(s + 1, index)) tokt.produce_error("String contains unknown character");
      number unused(tokt.want_double());
      (void)unused;
    } else {
      // The length is checked before the conversion, because index has room for at most
      // MAX_TABLE_ORDER + 1 digits.
      if (len != o + 1) tokt.produce_error("String has different length than order+1");
      if (!string_to_index(s, index)) tokt.produce_error("String contains unknown character");
      T[index] = number(tokt.want_double());
    }
  }
  // Normalizing has to come before the wildcard step, so that the N entries are averages of the
  // normalized values.
  if (normalize_tables) normalize_table(T);
  int mask[MAX_TABLE_ORDER + 1];
  for (int i = 0; i <= o; i++) mask[i] = WILDCARD_POSITION;
  compute_wildcard_values(T, mask, average);
}

// ----------------------------------------------------- length distributions

void input::distribution_init(const char *name, bool isnew) {
  // Reads the listed values for 1 to m periods and the tail factor g, cuts the first minus periods
  // off, and stores the same vector for each listed level. The vectors are indexed from 1, in
  // units of whole periods.
  distribution &d = *distrib[dict->get_id(name, TYPE_DISTRIBUTION)];
  std::vector<bool> current_gc;
  read_gc_list(name, "period:", current_gc);
  int period = tokt.want_int();
  if (period < 1) tokt.produce_error("Distribution value 'period' should be at least 1");
  tokt.check_token("g:");
  double gval = tokt.want_double();
  number g(gval);
  // The tail is summed as g / (1 - g) further down, which needs g below 1.
  if (gval >= 1) tokt.produce_error("Geometric coeficient must be less than 1");
  tokt.check_token("m:");
  int m = tokt.want_int();
  if (m < 1) tokt.produce_error("Distribution value 'm' should be at least 1");
  // The product is formed in 64 bits because two ints could overflow before the comparison. As
  // store_m is never above m, later products of the stored m and period fit an int as well.
  if (static_cast<long long>(m) * period > MAX_SEGMENT_BASES)
    tokt.produce_error("Distribution value m*period must be at most 1000000000");
  tokt.check_token("minus:");
  int minus = tokt.want_int();
  if (minus < 0) tokt.produce_error("Distribution value 'minus' should be non-negative");

  // Number of values left after the cut, at least one. With m = 5 and minus = 2 it is 3, and
  // kept[1..3] are prob[3..5]; with m = 3 and minus = 5 it is 1, and that value comes from the
  // tail.
  int store_m = std::max(m - minus, 1);
  int n = gc->n;
  if (isnew) {
    d.g.assign(n, number());
    d.L.assign(n, std::vector<number>());
    d.m = store_m;
    d.period = period;
  } else if (store_m != d.m || period != d.period) {
    tokt.produce_error("Period or start of tail don't agree with other gc");
  }
  for (int c = 0; c < n; c++) {
    if (!current_gc[c]) continue;
    if (!d.L[c].empty()) tokt.produce_error("Distribution with this gc already exists");
    d.g[c] = g;
  }

  // Values are stored as they come, so a huge m fails at the end of the
  // file rather than in an allocation.
  std::vector<number> prob(1);
  for (int i = 1; i <= m; i++) prob.push_back(number(tokt.want_double()));
  tokt.check_token(":end");

  // kept[k] is the listed value for minus + k periods; beyond the list the
  // last value goes on geometrically (only one value is kept then).
  int levels = 0;
  for (int c = 0; c < n; c++) levels += current_gc[c];
  // Counts one vector of store_m + 1 for each listed level and one more for the working copy kept.
  reserve_values((store_m + 1LL) * (levels + 1));
  std::vector<number> kept(store_m + 1);
  if (minus < m) {
    for (int k = 1; k <= store_m; k++) kept[k] = prob[minus + k];
  } else {
    // prob[m] times g for each of the minus + 1 - m further periods, one
    // product at a time as the values are defined. minus may be near 2^31:
    // past a million periods the rest is added in log space at once (the
    // value is then far below anything a model uses).
    const long long MAX_TAIL_STEPS = 1000000;
    number v = prob[m];
    // With m = 3 and minus = 5 the first length kept is 6 periods, which is 3 steps past the list,
    // so v becomes prob[3] * g * g * g.
    long long steps = static_cast<long long>(minus) + 1 - m;
    long long k = 0;
    for (; k < steps && k < MAX_TAIL_STEPS && !v.zero(); k++) v = v * g;
    // Multiplying by g adds its logarithm, so the remaining steps become one product. A g of zero
    // makes v zero in the first loop step, so its logarithm is not used here.
    if (k < steps && !v.zero()) v.val += static_cast<double>(steps - k) * g.logvalue();
    kept[1] = v;
  }
  if (normalize_tables) {
    number sum;
    for (int k = 1; k <= store_m; k++) sum += kept[k];
    // Adds all lengths beyond the stored ones: last * (g + g^2 + ...) = last * g / (1 - g). For
    // kept values 2 and 1 with g = 0.5 the tail is 1 and the sum 4, giving 0.5 and 0.25 with 0.25
    // left for the tail.
    sum += kept[store_m] * g / (number(1.0) - g);
    for (int k = 1; k <= store_m; k++) kept[k] /= sum;
  }
  for (int c = 0; c < n; c++)
    if (current_gc[c]) d.L[c] = kept;
}

// ------------------------------------------------------------------ profiles

namespace {

// How many of the lowest base-5 digits of a weight array index are N.
int n_digits(int idx, int digits) {
  // An index holds one base-5 digit per symbol, the last symbol lowest, with 0 to 3 for bases and
  // 4 for N. Index 9 is 1 * 5 + 4, so it counts one N in two digits.
  int count = 0;
  for (int d = 0; d < digits; d++, idx /= ALPHABETSIZE + 1) count += idx % (ALPHABETSIZE + 1) == CHARACTER_N;
  return count;
}

}  // namespace

// Entries "context+base position value" up to ":end"; a string holds the
// min(position, k) bases before the position, then its base. Of order 0 it
// is a weight matrix and goes to w; otherwise to values, position-major.
void input::read_weight_array(int length, int k, double_matrix &w, std::vector<double> &values) {
  const int stride = wam_stride(k);
  // For order 0 the values go into w, which profile_init has already reserved and allocated.
  if (k > 0) {
    reserve_values(static_cast<long long>(length) * stride);
    values.assign(static_cast<size_t>(length) * stride, 0.0);
  }
  for (const char *s = tokt.want_token(); strcmp(s, ":end") != 0; s = tokt.want_token()) {
    const long long len = static_cast<long long>(strlen(s));
    int idx = 0;
    for (long long j = 0; j < len; j++) {
      const int b = char_to_number(s[j]);
      if (b == -1) tokt.produce_error("String contains unknown character");
      // Each symbol shifts the earlier ones up by a digit: symbols 1 and 2 give 1 * 5 + 2 = 7.
      // Stopping after six digits keeps idx below 5^6 however long the string is, while the rest
      // is still checked for unknown characters.
      if (j <= MAX_WAM_ORDER) idx = idx * (ALPHABETSIZE + 1) + b;  // longer strings are refused below
    }
    int pos = tokt.want_int();
    if (pos < 0 || pos >= length) tokt.produce_error("Illegal position specifier");
    // Near the start of the window fewer bases precede the position. With k = 2, position 0 takes
    // strings of length 1, position 1 of length 2, and later positions of length 3.
    if (len != std::min(pos, k) + 1) tokt.produce_error("String length does not fit position and order");
    double v = tokt.want_double();
    if (!std::isfinite(v)) tokt.produce_error("Weight array value must be finite");
    if (k == 0)
      w(pos, idx) = v;
    else
      values[static_cast<size_t>(pos) * stride + idx] = v;
  }
  if (!normalize_tables) return;
  for (int pos = 0; pos < length; pos++) {
    // The number of contexts grows with the position up to 5^k; position 0 has just the empty one.
    const int contexts = wam_stride(std::min(pos, k) - 1);
    for (int ctx = 0; ctx < contexts; ctx++) {
      // Contexts with an N are passed over, because weight_array_values computes all N entries
      // itself from the base entries.
      if (n_digits(ctx, std::min(pos, k)) > 0) continue;
      // The base is the lowest digit, so a context's row starts at ctx * 5. For k = 1 the stride
      // is 25, and context 3 at position 2 starts at 2 * 25 + 3 * 5 = 65. Only the four base
      // entries are summed and scaled; a row with sum zero stays as it is.
      double *row = k == 0 ? &w(pos, 0) : &values[static_cast<size_t>(pos) * stride + ctx * (ALPHABETSIZE + 1)];
      double sum = 0;
      for (int b = 0; b < ALPHABETSIZE; b++) sum += row[b];
      if (sum > 0)
        for (int b = 0; b < ALPHABETSIZE; b++) row[b] /= sum;
    }
  }
}

// The entries as numbers (negative values raise as in a matrix), then the
// entries with N: the mean over the four bases, fewest N first.
std::vector<number> input::weight_array_values(int length, int k, const std::vector<double> &values) {
  static const number ambiguous(AMBIGUOUS_PROB);
  const int stride = wam_stride(k);
  // The result is a second array beside values, so it is reserved separately.
  reserve_values(static_cast<long long>(length) * stride);
  std::vector<number> out(values.size());
  std::vector<int> ns(stride, 0);  // N digits of each index
  // Dropping the last digit gives a smaller index whose count is already known. Index 24 has
  // digits 4 and 4: ns[24] = ns[4] + 1 = 2.
  for (int idx = 1; idx < stride; idx++) ns[idx] = ns[idx / (ALPHABETSIZE + 1)] + (idx % (ALPHABETSIZE + 1) == CHARACTER_N);
  for (int pos = 0; pos < length; pos++) {
    // Early positions use only the front of their stride: with k = 2, position 0 has one digit and
    // fills 5 of its 125 places.
    const int digits = std::min(pos, k) + 1, size = wam_stride(digits - 1);
    number *o = &out[static_cast<size_t>(pos) * stride];
    const double *v = &values[static_cast<size_t>(pos) * stride];
    for (int idx = 0; idx < size; idx++)
      if (ns[idx] == 0) o[idx] = number(v[idx]);
    // An entry with n N digits is built from four entries with n - 1, so the rounds must go
    // upwards in n.
    for (int n = 1; n <= digits; n++)
      for (int idx = 0; idx < size; idx++) {
        if (ns[idx] != n) continue;
        // Finds the lowest N digit; the loop below puts each base in its place. Index 22 has
        // digits 4 and 2, so place is 5 and entries 2, 7, 12 and 17 are read. Index 9 has place 1
        // and reads 5 to 8. One N per step is enough, since the earlier rounds dealt with the
        // others.
        int place = 1;
        while (idx / place % (ALPHABETSIZE + 1) != CHARACTER_N) place *= ALPHABETSIZE + 1;
        number sum;
        for (int b = 0; b < ALPHABETSIZE; b++) sum += o[idx - (CHARACTER_N - b) * place] * ambiguous;
        o[idx] = sum;
      }
  }
  return out;
}

void input::profile_init(const char *name, bool isnew) {
  // The items of a block are first collected in local vectors, where index i means the same item
  // in each, and are copied to every listed gc level only when the whole block has been read and
  // the item weights normalized.
  profile &p = *profiles[dict->get_id(name, TYPE_PROFILE)];
  int n = gc->n;
  if (isnew) {
    p.n.assign(n, 0);
    p.e.resize(n);
    p.T.resize(n);
    p.external.resize(n);
    p.external_label.resize(n);
    p.external_offset.resize(n);
    p.order.resize(n);
    p.W.resize(n);
  }
  std::vector<bool> current_gc;
  read_gc_list(name, "length:", current_gc);
  int length = read_shared_int(p.l, isnew, 1, MAX_PROFILE_LENGTH, "Length of profile must be at least 1",
                               "Length of profile must be at most 1000000", "Profile created with two different lengths");

  std::vector<double> weights;
  std::vector<double_matrix> matrices;
  std::vector<bool> is_external;
  std::vector<char> labels;
  std::vector<int> offsets;
  std::vector<int> orders;
  std::vector<std::vector<double>> arrays;  // weight array values, empty for other items
  for (const char *t = tokt.want_token(); strcmp(t, ":end") != 0; t = tokt.want_token()) {
    // A copy is needed because the token may be gone once the values after it are read.
    std::string item_type = t;
    weights.push_back(tokt.want_double());
    reserve_values(static_cast<long long>(length) * ALPHABETSIZE);
    matrices.emplace_back(length, ALPHABETSIZE);
    double_matrix &w = matrices.back();
    char label = 'x';
    int offset = 0;
    bool ext = false;
    int k = 0;
    // Every item gets an entry here, even an empty one, so that arrays keeps the same index as
    // weights and matrices.
    arrays.emplace_back();
    if (item_type == "string:") {
      const char *pattern = tokt.want_token();
      if (static_cast<long long>(strlen(pattern)) != length)
        tokt.produce_error("Pattern does not have specified length");
      for (int pos = 0; pos < length; pos++) {
        int b = char_to_number(pattern[pos]);
        if (b == -1) tokt.produce_error("Pattern contains illegal character");
        w(pos, b) = 1.0;
      }
    } else if (item_type == "pwm:") {
      for (const char *s = tokt.want_token(); strcmp(s, ":end") != 0; s = tokt.want_token()) {
        int b = strlen(s) == 1 ? char_to_number(s[0]) : -1;
        if (b == -1) tokt.produce_error("Illegal character specifier");
        int pos = tokt.want_int();
        if (pos < 0 || pos >= length) tokt.produce_error("Illegal position specifier");
        w(pos, b) = tokt.want_double();
      }
      if (normalize_tables) {
        for (int pos = 0; pos < length; pos++) {
          double sum = 0;
          for (int b = 0; b < ALPHABETSIZE; b++) sum += w(pos, b);
          if (sum > 0)
            for (int b = 0; b < ALPHABETSIZE; b++) w(pos, b) /= sum;
        }
      }
    } else if (item_type == "wam:") {
      // An array of order 0 has no context and is kept as an ordinary weight matrix in w; from
      // order 1 on, the values go to arrays.
      k = tokt.want_int();
      if (k < 0) tokt.produce_error("Order of weight array must be at least 0");
      if (k > MAX_WAM_ORDER) tokt.produce_error("Order of weight array must be at most 5");
      read_weight_array(length, k, w, arrays.back());
    } else if (item_type == "external:") {
      ext = true;
      label = tokt.want_char();
      if (!label_const::is_valid_label(label, false)) tokt.produce_error("Illegal label");
      offset = tokt.want_int();
    } else {
      tokt.produce_error("Unknown keyword");
    }
    is_external.push_back(ext);
    orders.push_back(k);
    labels.push_back(label);
    offsets.push_back(offset);
  }
  int items = static_cast<int>(weights.size());
  if (items == 0) tokt.produce_error("Empty profile is not allowed");

  // These are the weights of the items against each other, apart from the values within an item:
  // weights 2 and 6 become 0.25 and 0.75.
  if (normalize_tables) {
    double sum = 0;
    for (double x : weights) sum += x;
    if (sum > 0)
      for (double &x : weights) x /= sum;
  }
  int levels = 0;
  for (int g = 0; g < n; g++) levels += current_gc[g];
  // The final copies, on top of the matrices reserved while parsing: 2 items of length 10 at 2
  // levels give 2 * 10 * 4 * 2 = 160 values.
  reserve_values(static_cast<long long>(items) * length * ALPHABETSIZE * levels);
  std::vector<std::vector<number>> converted(items);  // weight arrays, made for the first level
  for (int g = 0; g < n; g++) {
    if (!current_gc[g]) continue;
    p.n[g] = items;
    p.e[g].assign(items, number());
    p.T[g].assign(items, std::vector<std::array<number, 4>>(length));
    p.external[g] = is_external;
    p.external_label[g] = labels;
    p.external_offset[g] = offsets;
    p.order[g] = orders;
    p.W[g].assign(items, std::vector<number>());
    for (int i = 0; i < items; i++) {
      p.e[g][i] = number(weights[i]);
      for (int pos = 0; pos < length; pos++)
        for (int b = 0; b < ALPHABETSIZE; b++) p.T[g][i][pos][b] = number(matrices[i](pos, b));
      // Items of order 0 are fully described by T and leave their W entry empty; the others have
      // their values in W.
      if (orders[i] == 0) continue;
      // The conversion does not depend on the level, so it runs once and later levels copy its
      // result.
      if (converted[i].empty()) converted[i] = weight_array_values(length, orders[i], arrays[i]);
      p.W[g][i] = converted[i];
    }
  }
}

// ----------------------------------------------------------------- HMM file

int input::check_state_name(const char *name) {
  // Any statement may name a state before its own state statement. The first mention creates a
  // record of type 'X', which the state statement fills in later; store_states refuses those left
  // over. The id equals the index in states.
  if (dict->is_member(name)) return dict->get_id(name, TYPE_STATE);
  int i = static_cast<int>(states.size());
  states.emplace_back(dict->insert(name, TYPE_STATE, i));
  return i;
}

// Frequencies up to the end of the current line, separated by "*".
void input::read_frequency_list(std::vector<int> &freq) {
  while (!toks.eoln()) {
    freq.push_back(dict->get_id(toks.get_token(), TYPE_FREQUENCY));
    if (!toks.eoln()) toks.check_token("*");
  }
}

// Objects of the table file are looked up by name here, so read_tables must have run. States are
// addressed as states[i] afresh each time, because check_state_name may grow the vector and move
// its records.
void input::read_states() {
  for (const char *keyword = toks.get_token(); keyword != nullptr; keyword = toks.get_token()) {
    if (strcmp(keyword, "state") == 0) {
      int i = check_state_name(toks.want_token());
      if (states[i].type != 'X') toks.produce_error("Two states with the same name");
      // The type token's line may be gone by the time the label is read.
      const char *token = toks.want_token();
      char type = static_cast<char>(toupper(static_cast<unsigned char>(token[0])));
      if (strlen(token) != 1 || strchr("ABC", type) == nullptr) toks.produce_error("Invalid state type");
      states[i].type = type;
      if (type == 'C') {
        // For a composite, info is an index into distrib, and the rest of the line lists its
        // substates. The order matters: store_superstates links them into a cycle in this order.
        states[i].info = dict->get_id(toks.want_token(), TYPE_DISTRIBUTION);
        while (!toks.eoln()) {
          int s = check_state_name(toks.get_token());
          states[i].states.push_back(s);
          // A substate has room for one superstate only, so naming it in a second composite, or
          // twice in the same one, is refused.
          if (states[s].superstate != -1) throw error("State included twice as substate");
          states[s].superstate = i;
        }
      } else {
        std::string label = toks.want_token();
        for (char c : label)
          if (static_cast<unsigned char>(c) > 127) toks.produce_error("Invalid label character");
        if (type == 'A' && label.size() != 1) toks.produce_error("States of type A need label of length 1");
        states[i].label = label;
        // The kind of object depends on the type, so info indexes tables for type A and profiles
        // for type B. The label length of a B state is compared with the profile in store_states.
        states[i].info = dict->get_id(toks.want_token(), type == 'A' ? TYPE_TABLE : TYPE_PROFILE);
      }
    } else if (strcmp(keyword, "transition") == 0) {
      edgetemp e;
      // Both ends are indices in reading order for now; store_edges replaces them with the model's
      // numbering.
      e.from = check_state_name(toks.want_token());
      e.to = check_state_name(toks.want_token());
      read_frequency_list(e.freq);
      edges.push_back(e);
    } else if (strcmp(keyword, "end") == 0) {
      int i = check_state_name(toks.want_token());
      if (states[i].defined_end()) toks.produce_error("End frequency for this state already defined");
      states[i].end_freq.clear();
      read_frequency_list(states[i].end_freq);
    } else if (strcmp(keyword, "start") == 0) {
      int i = check_state_name(toks.want_token());
      if (states[i].defined_freq()) toks.produce_error("Start frequency for this state already defined");
      states[i].freq.clear();
      read_frequency_list(states[i].freq);
    } else {
      toks.produce_error("Unknown keyword");
    }
  }
}

// ---------------------------------------------------------------- model assembly

hmm *input::init_hmm(bool n_normalize_tables) {
  // Must be set before any reading, because tables, distributions and profiles are normalized as
  // each block is read.
  normalize_tables = n_normalize_tables;
  read_tables();
  read_states();
  // n counts the states of the final array and cn the substates among them. Composites get no
  // place of their own: one composite with two substates and one free A state give n = 3 and cn =
  // 2.
  int n = 0, cn = 0;
  for (const statetemp &st : states) {
    if (st.type == 'C') continue;
    n++;
    if (st.superstate != -1) cn++;
  }
  std::vector<std::vector<number>> start(gc->n, std::vector<number>(n));
  // Without any end statement every state may end the path with weight 1.
  bool any_end = false;
  for (const statetemp &st : states) any_end = any_end || st.defined_end();
  // Stays empty when the file has no end statement. Once there is one, states without an end
  // weight of their own or of their composite keep zero.
  std::vector<std::vector<number>> end(any_end ? gc->n : 0, std::vector<number>(n));
  std::vector<state> s(n);
  // The order is fixed: store_states assigns newid, which the next two steps use to translate
  // substates and edges, and normalize_edges needs the outgoing weights that store_edges fills in.
  store_states(n, cn, s, start, end);
  store_superstates(n, cn, s);
  store_edges(n, s);
  normalize_edges(n, s, start);
  profile::row_pool rows;
  for (profile *P : profiles) P->find_zeros(&rows);
  hmm *model = new hmm(std::move(s), *gc, *dict, std::move(start), n, cn);
  model->end = std::move(end);
  // From here on the model owns every object of the table file.
  model->objects.dict = dict;
  model->objects.gc = gc;
  model->objects.tables.swap(tables);
  model->objects.distrib.swap(distrib);
  model->objects.profiles.swap(profiles);
  dict = nullptr;
  gc = nullptr;
  return model;
}

// Product of the frequencies' values at gc level g (the empty product is 1).
number input::frequency_product(const std::vector<int> &freq, int g) const {
  number w(1.0);
  for (int f : freq) w *= tmpfreq[f][g];
  return w;
}

void input::store_states(int n, int cn, std::vector<state> &s, std::vector<std::vector<number>> &start,
                         std::vector<std::vector<number>> &end) {
  // All states are checked before any is stored. An undefined name outside a composite is reported
  // as such; within one, anything but type A is refused, which covers undefined names and nested
  // composites.
  for (const statetemp &st : states) {
    if (st.superstate == -1 && st.type == 'X')
      throw error("State %s was used but not defined", dict->get_name(st.name));
    if (st.superstate != -1 && st.type != 'A')
      throw error("Substate %s of state %s does not have type A", dict->get_name(st.name),
                  dict->get_name(states[st.superstate].name));
  }
  for (auto &level : start)
    for (int i = 0; i < n; i++) level[i] = number();
  // Substates take the indices 0 to cn - 1 and all others cn to n - 1, each group in reading
  // order. Reading a free state, then two substates, gives 2, 0 and 1.
  int next_sub = 0, next_free = cn;
  for (statetemp &st : states) {
    if (st.type == 'C') continue;
    int index;
    if (st.superstate != -1) {
      index = next_sub++;
      const statetemp &super = states[st.superstate];
      distribution *d = distrib[super.info];
      // A substate is of type A in the file but becomes type C in the model, with the duration
      // data of its composite and, further down, its own table and label.
      s[index].type = 'C';
      s[index].superstate = super.name;
      s[index].L = d;
      s[index].m = d->m;
      s[index].period = d->period;
    } else {
      index = next_free++;
      s[index].type = st.type;
    }
    state &r = s[index];
    if (st.defined_freq())
      for (int g = 0; g < gc->n; g++) start[g][index] = frequency_product(st.freq, g);
    // A substate without an end statement of its own ends as its composite.
    const statetemp &ender = st.defined_end() || st.superstate == -1 ? st : states[st.superstate];
    if (ender.defined_end())
      for (int g = 0; g < static_cast<int>(end.size()); g++) end[g][index] = frequency_product(ender.end_freq, g);
    st.newid = index;
    r.label = st.label;
    r.name = st.name;
    if (st.type == 'A') {
      r.T = tables[st.info];
      r.o = r.T->o;
    } else {
      r.P = profiles[st.info];
      r.l = r.P->l;
      if (static_cast<int>(r.label.size()) != r.l)
        throw error("B-type state %s has wrong length of label", dict->get_name(st.name));
    }
    // Uses the stored, shortened m: m = 1 with period 3 covers 3 bases, so a table of order 4 is
    // refused.
    if (r.type == 'C' && static_cast<long long>(r.m) * r.period < r.o)
      throw error("C-type state %s has value of m*period (%d*%d)\nsmaller than order %d\n", dict->get_name(st.name),
                  r.m, r.period, r.o);
  }
}

void input::store_superstates(int n, int cn, std::vector<state> &s) {
  (void)n;
  for (statetemp &st : states) {
    if (st.type != 'C') continue;
    int N = static_cast<int>(st.states.size());
    if (N == 0) throw error("State of type C without substates %s", dict->get_name(st.name));
    // Translates the list in place from reading indices to model indices, so this must run after
    // store_states and only once.
    for (int &sub : st.states) sub = states[sub].newid;
    for (int j = 0; j < N; j++) {
      state &r = s[st.states[j]];
      r.N = N;
      // Adding N before the remainder keeps the first substate's predecessor from going negative:
      // for N = 3 and j = 0 it is entry 2. A single substate is its own predecessor and successor.
      r.p = st.states[(j - 1 + N) % N];
      r.n = st.states[(j + 1) % N];
    }
  }
  // Indices below cn are exactly the substates, and the loop above has set N and p for each of
  // them. With period 7 and 3 substates the walk goes 7 % 3 = 1 step back.
  for (int i = 0; i < cn; i++) {
    assert(s[i].type == 'C');
    // The cycle has N substates, so period steps end where period % N do.
    int q = i;
    for (int k = 0; k < s[i].period % s[i].N; k++) q = s[q].p;
    s[i].p_period = q;
  }
}

void input::store_edges(int n, std::vector<state> &s) {
  // Works in three passes: count the edges of each state, size its vectors by the counts, then
  // fill them. Only the outgoing weights are set here; the incoming ones stay zero until
  // normalize_edges copies them.
  for (state &r : s) r.inedges = r.outedges = 0;
  // A pair seen before, for the duplicate check: (source, target) by reading index.
  std::set<std::pair<int, int>> seen;
  for (edgetemp &e : edges) {
    // Checked before the translation below, because composites have no index in the model.
    if (states[e.from].type == 'C' || states[e.to].type == 'C') throw error("Edge incident to C-type state");
    if (!seen.insert({e.from, e.to}).second)
      throw error("Duplicate transition from %s to %s", dict->get_name(states[e.from].name),
                  dict->get_name(states[e.to].name));
    e.from = states[e.from].newid;
    e.to = states[e.to].newid;
    s[e.from].outedges++;
    s[e.to].inedges++;
  }
  for (state &r : s) {
    r.inedge.assign(r.inedges, 0);
    r.outedge.assign(r.outedges, 0);
    r.in.assign(gc->n, std::vector<number>(r.inedges));
    r.out.assign(gc->n, std::vector<number>(r.outedges));
  }
  for (int i = 0; i < n; i++) {
    int nin = 0, nout = 0;
    // Scans all edges for each state, so its edges stay in file order. A transition from a state
    // to itself is entered in both lists.
    for (const edgetemp &e : edges) {
      if (e.from == i) {
        s[i].outedge[nout] = e.to;
        for (int g = 0; g < gc->n; g++) s[i].out[g][nout] = frequency_product(e.freq, g);
        nout++;
      }
      if (e.to == i) s[i].inedge[nin++] = e.from;
    }
  }
}

void input::normalize_edges(int n, std::vector<state> &s, std::vector<std::vector<number>> &start) {
  for (int g = 0; g < gc->n; g++) {
    number sum;
    for (int i = 0; i < n; i++) sum += start[g][i];
    // A gc level in which no state can start is refused even when normalizing is off.
    if (sum.zero()) throw error("Start probabilities should have non-zero sum");
    if (normalize_tables)
      for (int i = 0; i < n; i++)
        if (!start[g][i].zero()) start[g][i] /= sum;
  }
  for (state &r : s)
    for (int g = 0; g < gc->n; g++) {
      number sum;
      for (int k = 0; k < r.outedges; k++) sum += r.out[g][k];
      // A state without outgoing edges, or with only zero weights at this level, is left alone,
      // which also avoids dividing by zero. End weights are not part of this sum.
      if (normalize_tables && !sum.zero())
        for (int k = 0; k < r.outedges; k++)
          if (!r.out[g][k].zero()) r.out[g][k] /= sum;
    }
  // Copies each outgoing weight to the matching incoming slot. This comes last so that both sides
  // hold the same normalized value. The search finds a single match, since store_edges refuses
  // duplicate transitions.
  for (int i = 0; i < n; i++)
    for (int j = 0; j < s[i].inedges; j++) {
      const state &src = s[s[i].inedge[j]];
      int k = 0;
      while (k < src.outedges && src.outedge[k] != i) k++;
      if (k == src.outedges) throw error("Unexpected error!");
      for (int g = 0; g < gc->n; g++) s[i].in[g][j] = src.out[g][k];
    }
}

// ----------------------------------------------------------- checked reading

void check_read(FILE *f, const char *file_name) {
  // Tells a read error apart from a normal end of file, which leaves ferror unset.
  if (ferror(f)) throw error("File %s could not be read: %s", file_name, strerror(errno));
}

hmm *read_hmm(FILE *table_file, FILE *hmm_file, bool normalize_tables, const char *table_name,
              const char *hmm_name, bool name_lines) {
  // Takes over both files: they are closed on every way out, including an exception. The reader
  // lives inside the inner lambda, so it is gone before they close.
  std::unique_ptr<FILE, int (*)(FILE *)> table_closer(table_file, fclose), hmm_closer(hmm_file, fclose);
  std::unique_ptr<hmm> model = read_checked(table_file, table_name, [&] {
    return read_checked(hmm_file, hmm_name, [&] {
      input reader(table_file, hmm_file);
      if (name_lines) {
        reader.tokt.name = table_name;
        reader.toks.name = hmm_name;
      }
      // The model is held by a unique_ptr at once, so an error raised after this point frees it;
      // the caller becomes the owner only at the final release.
      return std::unique_ptr<hmm>(reader.init_hmm(normalize_tables));
    });
  });
  return model.release();
}
