// Contents: the configuration; records; the piece advisor; its advisor file;
// support and contradictions; the summary.
#include "evidence.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "set_profile.h"
#include "shared.h"

// ---------------------------------------------------------- configuration

const char *const DEFAULT_EVIDENCE_CONFIG =
    "# Evidence weights: one line per source and kind of item.\n"
    "#   SOURCE KIND key=value ...\n"
    "# SOURCE is the src= of a hint (E for hint files without one), R for --bam\n"
    "# alignments, P for --protein-gff3 alignments, or * for every source\n"
    "# without a line of its own. KIND is intron, exon, exonpart, CDS, CDSpart,\n"
    "# start or stop. An item multiplies the probability of the labels it\n"
    "# supports by bonus * mult^grow, at most max: an intron at the exon base and\n"
    "# the intron base on each side of both its ends, a start or stop at its\n"
    "# codon's end base, an exon-like range at each of its coding bases. For an\n"
    "# exon-like range, malus multiplies the intron labels inside it; for\n"
    "# introns, the donor labels at every position within reach bases of an\n"
    "# intron of the source of multiplicity malus_mult or more (the fly model\n"
    "# labels 8 bases a donor: an intron without support there pays malus^8),\n"
    "# and inside multiplies the coding labels of the intron's strand on its\n"
    "# bases (an exon there pays it on each base); signal is the evidence of\n"
    "# its donor and acceptor for models whose splice windows read it (0 at\n"
    "# sites without; default 1).\n"
    "# intergenic multiplies the intergenic label\n"
    "# on every base of a record with items of the kind. Kinds without a line\n"
    "# count 1.\n"
    "*  intron   bonus=30 max=1e4 grow=0.3 malus=0.5 reach=5000 malus_mult=2\n"
    "*  exonpart bonus=1.001 malus=0.99\n"
    "*  exon     bonus=1.001 max=1.01 grow=0.5 malus=0.999\n"
    "*  CDSpart  bonus=1.02 max=1.2 grow=0.5 malus=0.9\n"
    "*  CDS      bonus=1.02 max=1.2 grow=0.5 malus=0.9\n"
    "*  start    bonus=100 max=1e3 grow=0.5\n"
    "*  stop     bonus=100 max=1e3 grow=0.5\n"
    "P  intron   bonus=1e3 max=1e4 malus=0.5 reach=2000 inside=0.1\n"
    "P  CDSpart  bonus=1.1 malus=0.3 intergenic=1.001\n"
    "P  start    bonus=1e3\n"
    "P  stop     bonus=1e3\n";

// The cap lies on the side of 1 that the bonus points to: a ceiling for a bonus of 1 or more, a
// floor for one below 1. With bonus=30 and grow=0.3 an intron of multiplicity 10 gets 30 * 1.995,
// about 59.9; with bonus=1.02, grow=0.5 and max=1.2 a CDSpart of multiplicity 4 would get 2.04 and
// is held at 1.2.
double kind_weight::factor(double mult) const {
  double f = bonus * std::pow(mult, grow);
  if (bonus >= 1 ? f > max : f < max) f = max;
  return f;
}

// The choice is made per kind: P has no exon line in the default configuration, so its exon items
// take the * line. The first line naming the source wins, while among several * lines the last one
// does.
kind_weight evidence_config::weight(const std::string &source, int kind) const {
  const entry *any = nullptr;
  for (const entry &e : entries) {
    if (e.kind != kind) continue;
    if (e.source == source) return e.w;
    if (e.source == "*") any = &e;
  }
  return any ? any->w : kind_weight();
}

// Each line starts from a fresh kind_weight, so a key left out takes that type's default and not
// the value of the * line for the same kind. Errors carry the line number, counted over comments
// and blank lines too.
evidence_config parse_evidence_config(const std::string &text, const std::string &name) {
  evidence_config c;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  auto fail = [&](const std::string &reason) {
    throw error("%s: line %d: %s", name.c_str(), number, reason.c_str());
  };
  while (std::getline(in, line)) {
    number++;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string source, kind, word;
    if (!(words >> source)) continue;
    if (!(words >> kind)) fail("a source needs a kind of item after it");
    evidence_config::entry e;
    e.source = source;
    e.kind = hint_kind_of(kind);
    if (e.kind < 0) fail("'" + kind + "' is not a kind of item");
    bool max_given = false;
    while (words >> word) {
      const size_t eq = word.find('=');
      const std::string key = word.substr(0, eq == std::string::npos ? word.size() : eq);
      double *into = key == "bonus" ? &e.w.bonus : key == "max" ? &e.w.max : key == "grow" ? &e.w.grow
                   : key == "malus" ? &e.w.malus : key == "reach" ? &e.w.reach
                   : key == "malus_mult" ? &e.w.malus_mult : key == "intergenic" ? &e.w.intergenic
                   : key == "inside" ? &e.w.inside : key == "signal" ? &e.w.signal : nullptr;
      if (into == nullptr || eq == std::string::npos)
        fail("'" + word + "' is not bonus=, max=, grow=, malus=, reach=, malus_mult=, intergenic=, inside= or signal=");
      const std::string value = word.substr(eq + 1);
      char *end;
      errno = 0;
      const double v = strtod(value.c_str(), &end);
      // grow and reach may be 0, which switches off growth or distance; the other values are
      // factors whose logarithm is taken later, or thresholds, and must be above 0. The limit on
      // reach keeps positions plus or minus reach well inside long long.
      if (value.empty() || *end != 0 || errno == ERANGE || !std::isfinite(v) || v < 0 ||
          (into != &e.w.grow && into != &e.w.reach && v == 0) || (into == &e.w.reach && v > 1e9))
        fail("'" + word + "': the value must be a positive number");
      *into = v;
      if (into == &e.w.max) max_given = true;
    }
    // Without max= the bonus is its own cap, so multiplicity cannot raise it: "P start bonus=1e3"
    // gives 1000 for one alignment and for fifty alike.
    if (!max_given) e.w.max = e.w.bonus;
    c.entries.push_back(e);
  }
  return c;
}

evidence_config read_evidence_config(const std::string &path) {
  std::ifstream in(path);
  if (!in) throw error("%s: %s", path.c_str(), strerror(errno));
  std::stringstream text;
  text << in.rdbuf();
  return parse_evidence_config(text.str(), path);
}

// ----------------------------------------------------------------- records

namespace {

// Row of a true label in the primary advisor.
int row(char label) { return char2label[static_cast<int>(label)]; }

// Bit r of the mask stands for row r of the primary advisor; piece_columns tests the same bits
// when it sums its factors.
uint32_t rows(const char *labels) {
  uint32_t m = 0;
  for (const char *c = labels; *c; c++) m |= 1u << row(*c);
  return m;
}

// Items without a known strand fit both strands, so callers that loop over the strands apply such
// an item twice, once to each strand's labels.
bool compatible(char hint_strand, char gene_strand) {
  return hint_strand == '.' || hint_strand == '?' || hint_strand == gene_strand;
}

}  // namespace

// Weights are resolved once into a table indexed by source and kind, in the order of
// items.sources, so that the loops over items need no lookup by name. per_source follows the same
// source numbering.
evidence::evidence(hint_set n_items, evidence_config config) : items(std::move(n_items)) {
  for (const std::string &s : items.sources) {
    std::vector<kind_weight> w;
    for (int k = 0; k < HINT_KINDS; k++) w.push_back(config.weight(s, k));
    weights.push_back(w);
  }
  per_source.resize(items.sources.size());
}

// Filters the record's items in place, settles unknown strands, and returns a pointer into this
// object's own storage, or null when nothing remains. It also notes the record as seen, its
// longest item and the per-source counts, which support() and summary() read later. Calling it
// again for the same record would count the surviving items a second time. Bases are compared with
// upper-case letters.
const std::vector<hint> *evidence::record(const std::string &name, const std::vector<char> &bases) {
  seen.insert(name);
  auto it = items.by_record.find(name);
  if (it == items.by_record.end()) return nullptr;
  const long long n = static_cast<long long>(bases.size());
  auto base = [&](int pos) { return bases[static_cast<size_t>(pos) - 1]; };  // pos 1..n
  auto motif = [&](int from, int to, const char *donor, const char *acceptor) {
    return base(from) == donor[0] && base(from + 1) == donor[1] && base(to - 1) == acceptor[0] && base(to) == acceptor[1];
  };
  std::vector<hint> &v = it->second;
  size_t out = 0;
  int longest_item = 0;
  // h is a copy that may be changed before it is written back. The write index never passes the
  // read index, so no unread item is overwritten, and the items that stay keep their order.
  for (hint h : v) {
    counts &c = per_source[h.source];
    if (h.to > n) {
      if (!h.added) c.outside++;
      continue;
    }
    // Items marked for a codon check stay only when their three bases spell the codon, read as the
    // reverse complement on the minus strand: CAT for ATG, and TTA, CTA and TCA for TAA, TAG and
    // TGA. One that fails is dropped without entering any counter.
    if (h.codon_check) {
      const std::string c = {base(h.from), base(h.from + 1), base(h.to)};
      const bool reverse = h.strand == '-';
      const bool ok = h.kind == HINT_START ? c == (reverse ? "CAT" : "ATG")
                      : reverse ? (c == "TTA" || c == "CTA" || c == "TCA")
                                : (c == "TAA" || c == "TAG" || c == "TGA");
      if (!ok || h.to - h.from != 2) continue;
    }
    if (h.strand == '?') {
      h.strand = '.';
      // At least four bases are needed so that the donor and acceptor pairs do not overlap. An
      // intron starting GT and ending AG becomes '+'; the same intron on the other strand reads CT
      // ... AC and becomes '-'.
      if (h.kind == HINT_INTRON && h.to - h.from >= 3) {
        if (motif(h.from, h.to, "GT", "AG") || motif(h.from, h.to, "GC", "AG") || motif(h.from, h.to, "AT", "AC"))
          h.strand = '+';
        else if (motif(h.from, h.to, "CT", "AC") || motif(h.from, h.to, "CT", "GC") || motif(h.from, h.to, "GT", "AT"))
          h.strand = '-';
      }
      // Only items that came in with '?' are tested here; one given as '.' from the start is kept
      // with its strand open.
      if (h.strand == '.' && drop_noncanonical) {
        c.noncanonical++;
        continue;
      }
    }
    (h.added ? c.added_used : c.used)++;
    // Only items that stay count towards the longest, which support() uses as the distance it must
    // look back from a gene's start.
    longest_item = std::max(longest_item, h.to - h.from + 1);
    v[out++] = h;
  }
  v.resize(out);
  longest[name] = longest_item;
  return v.empty() ? nullptr : &v;
}

// ------------------------------------------------------- the piece advisor

namespace {

// Factors over ranges of a piece's positions, combined into an advisor that
// holds each distinct column once. Log factors are summed in fixed point, so
// that a range's factor leaves no rounding residue when it ends: columns
// without evidence stay exactly 1.
class piece_columns {
 public:
  // from and to are record positions; inside the class the piece's bases are columns 1 to n.
  piece_columns(int from, int to) : from(from), n(to - from + 1) {}

  // factor on the true labels of the row mask r at record positions a..b.
  void add(long long a, long long b, uint32_t r, double factor) {
    // Record positions become piece columns and are clipped to the piece. For a piece 1001..2000
    // the range 990..1010 becomes columns 1..10, and a range wholly outside ends with a > b and is
    // dropped, so callers may pass empty or overhanging ranges.
    a = std::max<long long>(a - from + 1, 1);
    b = std::min<long long>(b - from + 1, n);
    if (a > b || factor == 1) return;
    // The factor must be positive for its logarithm to exist. Rounding to an integer happens once,
    // and the same integer is added at the start and taken away after the end, so the sum returns
    // to exactly its former value.
    const int64_t w = std::llround(std::log(factor) * UNIT);
    if (w == 0) return;
    events.push_back({static_cast<int>(a), r, w});
    events.push_back({static_cast<int>(b) + 1, r, -w});
  }

  // The advisor of the true labels.
  std::unique_ptr<advisor> build() {
    // Sweeps the columns from left to right, keeping the running log sum of each row. Events of
    // one column may come in any order, since integer sums do not depend on it.
    std::sort(events.begin(), events.end(), [](const event &x, const event &y) { return x.col < y.col; });
    std::unique_ptr<advisor> adv(new advisor(false));
    adv->n = n + 1;
    adv->column_of.assign(static_cast<size_t>(n) + 1, 0);
    std::vector<std::array<int64_t, TRUE_LAB_NUM>> columns(1);
    columns[0].fill(0);
    std::array<int64_t, TRUE_LAB_NUM> acc;
    acc.fill(0);
    int last = 0;  // column index of the previous stretch
    size_t e = 0;
    int col = 1;
    while (col <= n) {
      while (e < events.size() && events[e].col == col) {
        // All events of a column are applied before the sum is compared. A range ending at column
        // 5 and an equal one starting at 6 therefore cancel at 6, and the stretch goes on with the
        // same stored column.
        for (int r = 0; r < TRUE_LAB_NUM; r++)
          if (events[e].rows >> r & 1u) acc[r] += events[e].w;
        e++;
      }
      // Events at col are used up by now, so the next one lies further right and the loop always
      // advances. An end event at n + 1 only closes the last stretch.
      const int next = e < events.size() ? std::min(events[e].col, n + 1) : n + 1;
      int index = 0;
      if (acc != columns[0]) {
        // The sum is compared with the neutral column and with the previous stretch only; a column
        // that comes back after a different one is stored again.
        if (acc != columns[last]) {
          columns.push_back(acc);
          last = static_cast<int>(columns.size()) - 1;
        }
        index = last;
      }
      std::fill(adv->column_of.begin() + col, adv->column_of.begin() + next, index);
      if (index == 0) last = 0;
      col = next;
    }
    adv->init_array(static_cast<int>(columns.size()));
    for (size_t c = 0; c < columns.size(); c++)
      for (int r = 0; r < TRUE_LAB_NUM; r++) {
        // exp() of more than this many log units leaves the doubles.
        const double lv = std::max(-600.0, std::min(600.0, static_cast<double>(columns[c][r]) / UNIT));
        adv->A.set(static_cast<int>(c), r, number(c == 0 ? 1.0 : std::exp(lv)));
      }
    return adv;
  }

 private:
  // 2^32 steps per natural log unit. An int64_t then holds sums up to about 2^31 log units; a
  // factor of 1e4 is 9.2 units, so over two hundred million of them could overlap on one base
  // before overflow.
  static constexpr double UNIT = 4294967296.0;
  struct event {
    int col;
    uint32_t rows;
    int64_t w;
  };
  // n is the number of bases; the advisor built has n + 1 positions, because position 0 stands
  // before the first base.
  int from, n;
  std::vector<event> events;
};

}  // namespace

std::unique_ptr<advisor> primary_piece_advisor(const evidence *ev, const std::vector<hint> *items,
                                               const masked_runs &masked, double mask_factor, int from, int to) {
  // All evidence becomes ranges of factors on label rows, which piece_columns clips and multiplies
  // where they overlap. The item list must be sorted by start, since the merging of ranges below
  // only looks at the last one. Index 0 of each label pair is the forward strand, 1 the reverse.
  piece_columns cols(from, to);
  auto add = [&](long long a, long long b, uint32_t r, double factor) { cols.add(a, b, r, factor); };
  static const uint32_t coding[2] = {rows("012be"), rows("345BE")};
  if (mask_factor != 1) {
    // Finds the first masked run that does not end before the piece, which needs the runs sorted
    // and disjoint. The loop stops at the first run starting after the piece.
    auto first = std::lower_bound(masked.begin(), masked.end(), std::make_pair(0, from),
                                  [](const std::pair<int, int> &x, const std::pair<int, int> &y) { return x.second < y.second; });
    for (auto r = first; r != masked.end() && r->first <= to; ++r) add(r->first, r->second, coding[0] | coding[1], mask_factor);
  }
  // Without evidence, the soft-masking alone makes the advisor.
  if (ev == nullptr || items == nullptr) return cols.build();
  const std::vector<hint> &list = *items;
  const std::vector<std::vector<kind_weight>> &weights = ev->weights;
  static const uint32_t inner[2] = {rows("012"), rows("345")};
  static const uint32_t intronic[2] = {rows("iad"), rows("IAD")};
  static const uint32_t donor[2] = {rows("d"), rows("D")}, acceptor[2] = {rows("a"), rows("A")};
  static const uint32_t start[2] = {rows("b"), rows("B")}, stop[2] = {rows("e"), rows("E")};
  // The intron malus counts once at every donor position within reach of
  // an intron of its source: the union of those stretches, per source.
  std::vector<std::pair<long long, long long>> near(weights.size(), {0, -1});
  auto flush = [&](size_t s) {
    // The donors of both strands pay the malus, whatever the strand of the introns nearby. The
    // initial range 0..-1 is empty and adds nothing.
    if (near[s].first <= near[s].second) add(near[s].first, near[s].second, donor[0] | donor[1], weights[s][HINT_INTRON].malus);
  };
  // The whole record's introns are scanned, because one outside the piece can still reach into it.
  for (const hint &h : list) {
    if (h.kind != HINT_INTRON) continue;
    const kind_weight &kw = weights[h.source][HINT_INTRON];
    if (kw.malus == 1 || h.mult < kw.malus_mult) continue;
    const long long a = static_cast<long long>(h.from) - kw.reach, b = static_cast<long long>(h.to) + kw.reach;
    std::pair<long long, long long> &cur = near[h.source];
    // With reach=5000 an intron at 10000..10500 gives the stretch 5000..15500. A later one of the
    // same source at 12000..12300 gives 7000..17300, which joins it to 5000..17300, so a donor at
    // 8000 pays the malus once and not twice.
    if (a > cur.second + 1) {
      flush(h.source);
      cur = {a, b};
    } else {
      cur.second = std::max(cur.second, b);
    }
  }
  // The loop writes a stretch only when a later one starts apart from it, so the last stretch of
  // each source is still waiting here.
  for (size_t s = 0; s < near.size(); s++) flush(s);
  // Intergenic bonus of a kind: once per piece where the record has items of it.
  std::vector<std::vector<char>> present(weights.size(), std::vector<char>(HINT_KINDS, 0));
  for (const hint &h : list)
    if (!present[h.source][h.kind]) {
      present[h.source][h.kind] = 1;
      // The test is on the record's items and not the piece's, so each piece of a record gets the
      // same factor, wherever its items lie.
      add(from, to, rows("x"), weights[h.source][h.kind].intergenic);
    }
  // Exon-like items of a source whose introns carry an inside factor, merged
  // per strand: the factor spares them, so a gene nested in another gene's
  // intron keeps the exons its own evidence gives.
  std::map<std::pair<int, int>, std::vector<std::pair<long long, long long>>> covered;  // (source, strand)
  for (const hint &h : list) {
    if (h.kind == HINT_INTRON || h.kind == HINT_START || h.kind == HINT_STOP) continue;
    if (weights[h.source][HINT_INTRON].inside == 1) continue;
    for (int s = 0; s < 2; s++) {
      if (!compatible(h.strand, s ? '-' : '+')) continue;
      std::vector<std::pair<long long, long long>> &v = covered[{h.source, s}];
      // Ranges that overlap or touch are joined, which leaves each list sorted and disjoint, as
      // the binary search in the inside step needs.
      if (!v.empty() && h.from <= v.back().second + 1)
        v.back().second = std::max<long long>(v.back().second, h.to);
      else
        v.emplace_back(h.from, h.to);
    }
  }
  // Applies the factor to the parts of a..b that the covered ranges leave free. For an intron
  // 100..500 with an exon-like item at 200..250 it goes to 100..199 and 251..500. Where a covered
  // range starts at or before a, or runs past b, the leftover range is empty and add drops it.
  auto inside = [&](long long a, long long b, int source, int s, uint32_t r, double factor) {
    if (factor == 1) return;
    auto it = covered.find({source, s});
    if (it != covered.end()) {
      const auto &v = it->second;
      // The first covered range that does not end before a; earlier ones cannot touch the intron.
      auto k = std::lower_bound(v.begin(), v.end(), std::make_pair(a, a),
                                [](const std::pair<long long, long long> &x, const std::pair<long long, long long> &y) {
                                  return x.second < y.first;
                                });
      for (; k != v.end() && k->first <= b; ++k) {
        add(a, k->first - 1, r, factor);
        a = std::max(a, k->second + 1);
      }
    }
    add(a, b, r, factor);
  };
  for (const hint &h : list) {
    // One base of margin on each side, because an intron also marks the exon bases next to it: one
    // that ends just before the piece still puts its factor on the piece's first base.
    if (h.to < from - 1 || h.from > to + 1) continue;
    const kind_weight &kw = weights[h.source][h.kind];
    const double f = kw.factor(h.mult);
    for (int s = 0; s < 2; s++) {
      if (!compatible(h.strand, s ? '-' : '+')) continue;
      const long long a = h.from, b = h.to;
      switch (h.kind) {
        case HINT_INTRON:
          // Forward: exon base, donor's first base ... acceptor's last base, exon base.
          add(a - 1, a - 1, inner[s], f);
          // On the reverse strand the lower end of the intron is its acceptor. An intron 101..200
          // marks d at 101 and a at 200 forward, A at 101 and D at 200 reverse, with exon bases
          // 100 and 201 either way.
          add(a, a, s ? acceptor[s] : donor[s], f);
          add(b, b, s ? donor[s] : acceptor[s], f);
          add(b + 1, b + 1, inner[s], f);
          inside(a, b, h.source, s, coding[s], kw.inside);
          break;
        case HINT_START:
          // The start label sits on the codon's first base as the gene reads it: for a codon at
          // 301..303 that is 301 forward and 303 reverse. The stop label sits on the last base,
          // 303 forward and 301 reverse.
          add(s ? b : a, s ? b : a, start[s], f);
          break;
        case HINT_STOP:
          add(s ? a : b, s ? a : b, stop[s], f);
          break;
        default:
          add(a, b, coding[s], f);
          // The malus covers the splice site labels as well as the intron label, so an intron
          // beginning or ending inside the range pays it too.
          add(a, b, intronic[s], kw.malus);
      }
    }
  }
  return cols.build();
}

std::unique_ptr<advisor> splice_site_advisor(const std::map<std::pair<int, char>, double> &sites, int from, int to,
                                             const char *labels) {
  const int n = to - from + 1;
  std::unique_ptr<advisor> adv(new advisor(false, labels));
  adv->n = n + 1;
  // Column 0: position 0, as an advisor file leaves it; column 1: no evidence.
  adv->column_of.assign(static_cast<size_t>(n) + 1, 1);
  adv->column_of[0] = 0;
  std::vector<std::pair<int, std::vector<double>>> columns;  // (position, value per row)
  for (const auto &s : sites) {
    // Sites outside the piece are skipped, and so are labels that the model's signal alphabet
    // lacks, for which row_of gives a negative row.
    const int pos = s.first.first - from + 1, r = adv->row_of(s.first.second);
    if (pos < 1 || pos > n || r < 0) continue;
    // The map is ordered by position and then label, so all sites of one position come together
    // and comparing with the last column is enough.
    if (columns.empty() || columns.back().first != pos)
      columns.emplace_back(pos, std::vector<double>(static_cast<size_t>(adv->my_lab_num), 0.0));
    columns.back().second[static_cast<size_t>(r)] = s.second;
  }
  adv->init_array(static_cast<int>(columns.size()) + 2);
  for (int r = 0; r < adv->my_lab_num; r++) {
    adv->A.set(0, r, number(1.0));
    adv->A.set(1, r, number(0.0));
  }
  for (size_t c = 0; c < columns.size(); c++) {
    // The first two columns are taken, so the site columns are numbered from 2.
    adv->column_of[static_cast<size_t>(columns[c].first)] = static_cast<int>(c) + 2;
    for (int r = 0; r < adv->my_lab_num; r++) adv->A.set(static_cast<int>(c) + 2, r, number(columns[c].second[r]));
  }
  return adv;
}

std::unique_ptr<advisor> evidence::piece_signal_advisor(const std::vector<hint> &list, int from, int to,
                                                        const char *labels) const {
  // A site supported by several items counts once, at its largest value.
  std::map<std::pair<int, char>, double> sites;
  auto site = [&](int pos, char label, double v) {
    double &x = sites.emplace(std::make_pair(pos, label), 0.0).first->second;
    x = std::max(x, v);
  };
  for (const hint &h : list) {
    // An intron that only overlaps the piece is let through; splice_site_advisor drops whichever
    // of its ends lies outside.
    if (h.kind != HINT_INTRON || h.to < from || h.from > to) continue;
    const double v = weights[h.source][HINT_INTRON].signal;
    // An intron without a strand sets four sites: d and A at its lower end, a and D at its upper
    // end.
    if (compatible(h.strand, '+')) site(h.from, 'd', v), site(h.to, 'a', v);
    if (compatible(h.strand, '-')) site(h.to, 'D', v), site(h.from, 'A', v);
  }
  return splice_site_advisor(sites, from, to, labels);
}

// ------------------------------------------------------ its advisor file

std::string advisor_record_text(const std::string &name, const advisor &a, double default_value) {
  // Positions are written from 0 here, one less than the advisor's columns, and a position whose
  // values all equal the default gets no line. Seventeen significant digits let a double be read
  // back unchanged.
  std::string out = ">" + name + "\nprofiles:\n0:";
  for (int r = 0; r < TRUE_LAB_NUM; r++) {
    out += ' ';
    out += label2char[r];
  }
  char buf[40];
  snprintf(buf, sizeof buf, " %.17g", default_value);
  out += " :end\n:end\ndefault: 0";
  for (int r = 0; r < TRUE_LAB_NUM; r++) out += buf;
  out += "\n";
  const int nn = a.n - 1;
  int last = -1;
  // True labels outside the advisor's alphabet are never read.
  int rows[TRUE_LAB_NUM];
  for (int r = 0; r < TRUE_LAB_NUM; r++) rows[r] = a.row_of(label2char[r]);
  for (int col = 1; col <= nn; col++) {
    // An empty column_of means that the advisor holds one column per position; otherwise it maps
    // the position to a shared column.
    const int c = a.column_of.empty() ? col : a.column_of[col];
    std::string line = std::to_string(col - 1) + " 0";
    bool plain = true;
    for (int r = 0; r < TRUE_LAB_NUM; r++) {
      const double v = rows[r] < 0 ? default_value : a.A(c, rows[r]).value();
      plain = plain && v == default_value;
      snprintf(buf, sizeof buf, " %.17g", v);
      line += buf;
    }
    if (plain) continue;
    out += line + "\n";
    last = col - 1;
  }
  // The closing "-1" line is left out only when the last base has a line of its own. Of 10 bases,
  // a last written position of 7 calls for it and one of 9 does not.
  if (last != nn - 1) out += "-1\n";
  return out;
}

// --------------------------------------------- support and contradictions

std::vector<gene_evidence> evidence::support(const std::string &record, const std::vector<gene_record> &genes) {
  // Gives, for each gene, the names of the sources behind each intron and exon, and adds the
  // contradicted items to the per-source counts. It works on the list that record() has filtered
  // and uses the longest length noted there, so record() must come first.
  std::vector<gene_evidence> out(genes.size());
  auto it = items.by_record.find(record);
  static const std::vector<hint> none;
  const std::vector<hint> &v = it == items.by_record.end() ? none : it->second;
  auto l = longest.find(record);
  const int reach = l == longest.end() ? 0 : l->second;
  std::vector<char> contradicted(v.size(), 0);
  auto names = [&](const std::set<int> &s) {
    std::vector<std::string> r;
    for (int k : s) r.push_back(items.sources[k]);
    return r;
  };
  for (size_t g = 0; g < genes.size(); g++) {
    const gene_record &gm = genes[g];
    const char strand = gm.reverse ? '-' : '+';
    const size_t ne = gm.exons.size();
    // A gene of ne exons has ne - 1 introns; the test keeps the unsigned subtraction from wrapping
    // when there are none.
    std::vector<std::set<int>> exon_src(ne), intron_src(ne > 0 ? ne - 1 : 0);
    // Items that may overlap the gene: they start at most reach bases before it.
    auto first = std::lower_bound(v.begin(), v.end(), gm.left() - reach,
                                  [](const hint &h, long long pos) { return h.from < pos; });
    for (auto h = first; h != v.end() && h->from <= gm.right(); ++h) {
      if (h->to < gm.left() || !compatible(h->strand, strand)) continue;
      bool against = false;
      if (h->kind == HINT_INTRON) {
        bool found = false;
        // An intron item supports a gene's intron only when both ends match exactly: exons
        // 100..200 and 301..400 need an item at 201..300.
        for (size_t k = 0; k + 1 < ne; k++)
          if (gm.exons[k].to + 1 == h->from && gm.exons[k + 1].from - 1 == h->to) {
            intron_src[k].insert(h->source);
            found = true;
          }
        // An unmatched intron speaks against the gene only when it lies wholly within it; one
        // crossing the gene's end is left neutral.
        against = !found && h->from >= gm.left() && h->to <= gm.right();
      } else {
        for (size_t k = 0; k < ne; k++)
          if (h->from <= gm.exons[k].to && h->to >= gm.exons[k].from) exon_src[k].insert(h->source);
        // An exon-like item that covers even one base of an intron contradicts the gene, and may
        // support a neighbouring exon at the same time. Starts and stops only support.
        if (h->kind != HINT_START && h->kind != HINT_STOP)
          for (size_t k = 0; k + 1 < ne; k++)
            if (h->from <= gm.exons[k + 1].from - 1 && h->to >= gm.exons[k].to + 1) against = true;
      }
      // Items are marked here and counted after the last gene, so one that contradicts several
      // genes counts once.
      if (against) contradicted[static_cast<size_t>(h - v.begin())] = 1;
    }
    for (const std::set<int> &i : intron_src) out[g].introns.push_back(names(i));
    for (const std::set<int> &e : exon_src) out[g].exons.push_back(names(e));
  }
  for (size_t k = 0; k < v.size(); k++)
    if (contradicted[k]) per_source[v[k].source].contradicted++;
  return out;
}

// ------------------------------------------------------------- the summary

void evidence::summary(FILE *f) const {
  // Joins two sets of counts per source: those made while the files were read and those made by
  // record() and support(). It belongs after the last record, since items on a record not yet
  // passed to record() are reported as on unknown records.
  for (size_t s = 0; s < items.sources.size(); s++) {
    long long unknown = 0;
    for (const auto &r : items.by_record)
      if (!seen.count(r.first))
        for (const hint &h : r.second) unknown += h.source == static_cast<int>(s) && !h.added;
    const hint_set::counts &r = items.per_source[s];
    const counts &c = per_source[s];
    std::string text = "quorvane-predict: evidence " + items.sources[s] + ": " + std::to_string(r.read) + " read: " +
                       std::to_string(c.used) + " used, " + std::to_string(r.merged) + " merged into equal items, " +
                       std::to_string(c.outside) + " outside their record, " + std::to_string(unknown) +
                       " on unknown records, " + std::to_string(r.bad_range) + " with end before start, " +
                       std::to_string(c.noncanonical) + " non-canonical introns dropped, " +
                       std::to_string(r.unknown_type) + " of unknown type";
    if (r.overridden > 0)
      text += ", " + std::to_string(r.overridden) + " of alignments another of their locus overrides";
    if (c.added_used > 0)
      text += "; " + std::to_string(c.added_used) + " added (introns between aligned parts, codons at their ends)";
    text += "; " + std::to_string(c.contradicted) + " contradicted by the genes\n";
    fputs(text.c_str(), f);
  }
}

// ---------------------------------------------------- checks before decoding

void check_evidence_files(const hint_set &items, const std::vector<std::string> &files,
                          const std::map<std::string, long long> &lengths, const std::string &genome) {
  // Reference lengths that the evidence files declare are compared first, as a differing length
  // makes every position doubtful. References that the genome lacks are passed over here.
  for (const auto &d : items.declared_lengths)
    for (const auto &ref : d.second) {
      auto g = lengths.find(ref.first);
      if (g != lengths.end() && g->second != ref.second)
        throw error("%s: reference %s is %lld bases long, record %s of %s %lld: the alignments are of another "
                    "assembly",
                    files[static_cast<size_t>(d.first)].c_str(), ref.first.c_str(), ref.second, ref.first.c_str(),
                    genome.c_str(), g->second);
    }
  // Each count is part of the one before: items of the file, those whose record exists, and those
  // that also end within it.
  struct tally {
    long long items = 0, named = 0, inside = 0;
  };
  std::vector<tally> of(files.size());
  for (const auto &r : items.by_record) {
    auto g = lengths.find(r.first);
    for (const hint &h : r.second) {
      // Derived items are left out, so that a file is judged only by what it holds itself.
      if (h.added) continue;
      tally &t = of[static_cast<size_t>(h.file)];
      t.items++;
      if (g == lengths.end()) continue;
      t.named++;
      t.inside += h.to <= g->second;
    }
  }
  for (size_t i = 0; i < files.size(); i++) {
    const char *name = files[i].c_str();
    if (of[i].items == 0) {
      // per_file may be shorter than the list of files; such a file counts as having no lines
      // read.
      const hint_set::counts c = i < items.per_file.size() ? items.per_file[i] : hint_set::counts();
      if (c.read == 0) throw error("%s: holds no evidence items", name);
      throw error("%s: holds no evidence items: of its %lld lines %lld are of types that are not hints, %lld have "
                  "their end before their start",
                  name, c.read, c.unknown_type, c.bad_range);
    }
    // The tests run from the broadest failure to the narrowest, so the message names the first
    // cause. One item on a known record and within its length is enough for a file to pass;
    // record() later drops single items that lie outside.
    if (of[i].named == 0)
      throw error("%s: none of its evidence lies on a record of %s (record names must match)", name, genome.c_str());
    if (of[i].inside == 0)
      throw error("%s: all of its evidence lies beyond the ends of its records in %s (record lengths must match)",
                  name, genome.c_str());
  }
}
