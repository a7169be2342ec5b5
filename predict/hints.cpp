// Contents: kinds; the hint set; line reading; the hint file reader; the
// protein GFF3 reader.
#include "hints.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "shared.h"
#include "text_input.h"

// ------------------------------------------------------------------ kinds

namespace {

const char *const KIND_NAMES[HINT_KINDS] = {"intron", "exon", "exonpart", "CDS", "CDSpart", "start", "stop"};

}  // namespace

const char *hint_kind_name(int kind) { return kind >= 0 && kind < HINT_KINDS ? KIND_NAMES[kind] : "?"; }

int hint_kind_of(const std::string &type) {
  for (int k = 0; k < HINT_KINDS; k++)
    if (type == KIND_NAMES[k]) return k;
  if (type == "ep") return HINT_EXONPART;
  return -1;
}

// --------------------------------------------------------------- hint set

int hint_set::source_index(const std::string &name) {
  for (size_t i = 0; i < sources.size(); i++)
    if (sources[i] == name) return static_cast<int>(i);
  sources.push_back(name);
  per_source.emplace_back();
  return static_cast<int>(sources.size()) - 1;
}

void hint_set::count(int source, long long counts::*field) {
  per_source[static_cast<size_t>(source)].*field += 1;
  if (per_file.size() <= static_cast<size_t>(current_file)) per_file.resize(static_cast<size_t>(current_file) + 1);
  per_file[static_cast<size_t>(current_file)].*field += 1;
}

bool hint_set::add(const std::string &record, hint h) {
  h.file = current_file;
  if (!h.added) count(h.source, &counts::read);  // the reader's own items are not lines read
  if (h.from < 1 || h.to < h.from) {
    if (!h.added) count(h.source, &counts::bad_range);
    return false;
  }
  by_record[record].push_back(h);
  return true;
}

void hint_set::finish() {
  auto key = [](const hint &h) { return std::make_tuple(h.from, h.to, h.kind, h.strand, h.source); };
  for (auto &r : by_record) {
    std::vector<hint> &v = r.second;
    std::stable_sort(v.begin(), v.end(), [&](const hint &a, const hint &b) { return key(a) < key(b); });
    size_t out = 0;
    for (size_t i = 0; i < v.size(); i++) {
      if (out > 0 && key(v[out - 1]) == key(v[i])) {
        v[out - 1].mult += v[i].mult;
        if (!v[i].added) per_source[v[i].source].merged++;
      } else
        v[out++] = v[i];
    }
    v.resize(out);
  }
}

// ----------------------------------------------------------- line reading

namespace {

struct gff_line {
  std::vector<std::string> col;  // the nine columns (the ninth may be empty)
  int from = 0, to = 0;
  char strand = '.';
};

// Splits a feature line; false for blank and comment lines.
bool parse_line(line_reader &f, const std::string &text, gff_line &g) {
  if (text.empty() || text[0] == '#') return false;
  if (text.find_first_not_of(" \t") == std::string::npos) return false;
  g.col.clear();
  size_t start = 0;
  for (;;) {
    const size_t tab = text.find('\t', start);
    g.col.push_back(text.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  if (g.col.size() == 8) g.col.emplace_back();
  if (g.col.size() != 9)
    f.fail("expected 9 tab-separated columns, found " + std::to_string(g.col.size()));
  const char *what[2] = {"start", "end"};
  int *into[2] = {&g.from, &g.to};
  for (int k = 0; k < 2; k++) {
    const std::string &s = g.col[3 + k];
    char *end;
    errno = 0;
    const long long v = strtoll(s.c_str(), &end, 10);
    const size_t digits = s[0] == '-' ? 1 : 0;
    if (s.size() <= digits || *end != 0 || !isdigit(static_cast<unsigned char>(s[digits])))
      f.fail(std::string(what[k]) + " '" + s + "' is not a number");
    if (errno == ERANGE || v > INT_MAX) f.fail(std::string(what[k]) + " " + s + " is too large");
    // 0-based coordinates written as GFF show up here; every line would be one base off.
    if (v < 1) f.fail(std::string(what[k]) + " " + s + " is not a position: GFF positions count from 1");
    *into[k] = static_cast<int>(v);
  }
  const std::string &st = g.col[6];
  if (st == "+" || st == "-" || st == ".")
    g.strand = st[0];
  else if (st == "?")
    g.strand = '.';
  else
    f.fail("strand '" + st + "' is not +, - or .");
  return true;
}

// One warning per unknown feature type, with its count, after the file.
void warn_skipped(FILE *warnings, const std::string &path, const std::map<std::string, long long> &skipped) {
  if (warnings == nullptr) return;
  for (const auto &s : skipped)
    fprintf(warnings, "quorvane-predict: %s: warning: %lld line%s of type '%s' skipped (not a hint type)\n",
            path.c_str(), s.second, s.second == 1 ? "" : "s", s.first.c_str());
}

}  // namespace

// ------------------------------------------------------- hint file reader

void read_hints(const std::string &path, const std::string &default_source, hint_set &into, FILE *warnings) {
  line_reader f(path);
  std::string text;
  gff_line g;
  std::map<std::string, long long> skipped;
  while (f.next(text)) {
    if (text.compare(0, 7, "##FASTA") == 0) break;
    if (!parse_line(f, text, g)) continue;
    const int kind = hint_kind_of(g.col[2]);
    const std::string src = gff_attribute(g.col[8], "src");
    const int source = into.source_index(src.empty() ? default_source : src);
    if (kind < 0) {
      skipped[g.col[2]]++;
      into.count(source, &hint_set::counts::read);
      into.count(source, &hint_set::counts::unknown_type);
      continue;
    }
    hint h;
    h.from = g.from;
    h.to = g.to;
    h.strand = g.strand;
    h.kind = kind;
    // An intron without a strand takes the one its splice motif tells.
    if (kind == HINT_INTRON && h.strand == '.') h.strand = '?';
    const std::string mult = gff_attribute(g.col[8], "mult");
    if (!mult.empty()) {
      char *end;
      h.mult = strtod(mult.c_str(), &end);
      if (*end != 0 || !(h.mult >= 1) || h.mult > 1e9) f.fail("mult '" + mult + "' is not a number from 1 to 1e9");
    }
    h.source = source;
    into.add(g.col[0], h);
  }
  warn_skipped(warnings, path, skipped);
}

// ---------------------------------------------------- protein GFF3 reader

// Shorter gaps between the parts of one alignment are the aligner's
// frameshifts, not introns.
const int MIN_GAP_INTRON = 30;

namespace {

struct part {
  std::string record;
  hint h;
};
// Parts of each alignment in file order; CDS lines win over exon lines.
struct alignment {
  std::vector<part> cds, exons, introns;
  const std::vector<part> &coding() const { return cds.empty() ? exons : cds; }
};

// Alignments of one protein's isoforms, or of paralogs, overlap in coding
// bases; their evidence together pulls the decoder toward a chimera of them.
// Of each locus (alignments on one record and strand joined by shared coding
// bases) only the one with the most introns, then the most coding bases,
// then the first in the file, steers. Parts must be sorted.
std::vector<char> one_per_locus(const std::map<std::string, alignment> &alignments,
                                const std::vector<std::string> &order) {
  const size_t n = order.size();
  struct span {
    int from, to;
    size_t index;
  };
  std::map<std::pair<std::string, char>, std::vector<span>> by_strand;
  std::vector<long long> introns(n, 0), bases(n, 0);
  for (size_t i = 0; i < n; i++) {
    const std::vector<part> &parts = alignments.at(order[i]).coding();
    if (parts.empty()) continue;
    for (size_t k = 0; k < parts.size(); k++) {
      const hint &h = parts[k].h;
      bases[i] += h.to - h.from + 1;
      if (k + 1 < parts.size() && parts[k + 1].h.from - h.to - 1 >= MIN_GAP_INTRON) introns[i]++;
      by_strand[{parts[k].record, h.strand}].push_back({h.from, h.to, i});
    }
    introns[i] = std::max<long long>(introns[i], static_cast<long long>(alignments.at(order[i]).introns.size()));
  }
  std::vector<size_t> root(n);
  for (size_t i = 0; i < n; i++) root[i] = i;
  auto find = [&](size_t i) {
    size_t r = i;
    while (root[r] != r) r = root[r];
    while (root[i] != r) {  // path compression, without recursion
      const size_t next = root[i];
      root[i] = r;
      i = next;
    }
    return r;
  };
  for (auto &r : by_strand) {
    std::vector<span> &v = r.second;
    std::sort(v.begin(), v.end(), [](const span &x, const span &y) { return x.from < y.from; });
    int reach = -1;
    size_t holder = 0;
    for (const span &p : v) {
      if (p.from <= reach) root[find(p.index)] = find(holder);
      if (p.to > reach) reach = p.to, holder = p.index;
    }
  }
  auto better = [&](size_t x, size_t y) {
    return introns[x] != introns[y] ? introns[x] > introns[y] : bases[x] != bases[y] ? bases[x] > bases[y] : x < y;
  };
  std::vector<size_t> best(n, n);
  for (size_t i = 0; i < n; i++) {
    size_t &b = best[find(i)];
    if (b == n || better(i, b)) b = i;
  }
  std::vector<char> steers(n, 0);
  for (size_t i = 0; i < n; i++) steers[i] = best[find(i)] == i;
  return steers;
}

}  // namespace

void read_protein_gff3(const std::string &path, const std::string &source, hint_set &into, FILE *warnings) {
  line_reader f(path);
  const int src = into.source_index(source);
  std::map<std::string, alignment> alignments;
  std::map<std::string, int> target_from;  // by record and ID
  std::vector<std::string> order;
  std::map<std::string, long long> skipped;
  std::string text;
  gff_line g;
  while (f.next(text)) {
    if (text.compare(0, 7, "##FASTA") == 0) break;
    if (!parse_line(f, text, g)) continue;
    std::string type = g.col[2];
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return tolower(c); });
    // Where an alignment begins in its protein: 1 means its first codon is the start.
    const std::string id = gff_attribute(g.col[8], "ID"), target = gff_attribute(g.col[8], "Target");
    if (!id.empty() && !target.empty()) {
      const size_t blank = target.find(' ');
      if (blank != std::string::npos) target_from[g.col[0] + "\t" + id] = atoi(target.c_str() + blank + 1);
    }
    std::vector<part> alignment::*list = nullptr;
    if (type == "cds") list = &alignment::cds;
    else if (type == "exon" || type == "match_part") list = &alignment::exons;
    else if (type == "intron") list = &alignment::introns;
    else if (type == "protein_match" || type == "match" || type == "cdna_match" ||
             type == "five_prime_cis_splice_site" || type == "three_prime_cis_splice_site")
      continue;  // containers of the parts, and splice sites the introns already say
    if (list == nullptr) {
      if (type == "gene" || type == "mrna") continue;
      skipped[g.col[2]]++;
      into.count(src, &hint_set::counts::read);
      into.count(src, &hint_set::counts::unknown_type);
      continue;
    }
    std::string parent = gff_attribute(g.col[8], "Parent");
    if (parent.empty()) parent = gff_attribute(g.col[8], "Target");
    if (parent.empty()) parent = "line " + std::to_string(f.number);
    parent = g.col[0] + "\t" + parent;
    if (!alignments.count(parent)) order.push_back(parent);
    part p;
    p.record = g.col[0];
    p.h.from = g.from;
    p.h.to = g.to;
    p.h.strand = g.strand;
    p.h.source = src;
    (alignments[parent].*list).push_back(p);
  }
  for (const std::string &name : order) {
    alignment &a = alignments[name];
    std::vector<part> &parts = a.cds.empty() ? a.exons : a.cds;
    std::sort(parts.begin(), parts.end(), [](const part &x, const part &y) { return x.h.from < y.h.from; });
  }
  const std::vector<char> steers = one_per_locus(alignments, order);
  for (size_t n = 0; n < order.size(); n++) {
    const std::string &name = order[n];
    alignment &a = alignments[name];
    const std::vector<part> &parts = a.coding();
    // Another alignment of the locus steers: this one's lines are read, not used.
    auto add = [&](const std::string &record, const hint &h) {
      if (steers[n]) {
        into.add(record, h);
      } else if (!h.added) {
        into.count(h.source, &hint_set::counts::read);
        into.count(h.source, &hint_set::counts::overridden);
      }
    };
    if (!parts.empty() && parts.front().h.strand != '.') {
      // Codons at the alignment's ends: the start where it begins with the
      // protein's first residue, a stop at or after its last base where the
      // bases hold one (checked once they are known).
      const bool reverse = parts.front().h.strand == '-';
      const hint &first = parts.front().h, &last = parts.back().h;
      auto codon = [&](int kind, long long from) {
        part p = parts.front();
        p.h.kind = kind;
        p.h.from = static_cast<int>(std::max(from, 0LL));
        p.h.to = static_cast<int>(from + 2);
        p.h.codon_check = p.h.added = true;
        add(p.record, p.h);
      };
      auto t = target_from.find(name);
      if (t != target_from.end() && t->second == 1) codon(HINT_START, reverse ? last.to - 2LL : first.from);
      if (reverse) {
        codon(HINT_STOP, first.from);
        codon(HINT_STOP, first.from - 3LL);
      } else {
        codon(HINT_STOP, last.to - 2LL);
        codon(HINT_STOP, last.to + 1LL);
      }
    }
    std::vector<std::pair<int, int>> given;
    for (part &p : a.introns) {
      p.h.kind = HINT_INTRON;
      given.emplace_back(p.h.from, p.h.to);
      add(p.record, p.h);
    }
    for (size_t k = 0; k < parts.size(); k++) {
      part p = parts[k];
      p.h.kind = HINT_CDSPART;
      add(p.record, p.h);
      // The gap to the next part is an intron unless the file gave it.
      if (k + 1 < parts.size() && p.h.to >= 1 && parts[k + 1].h.from - p.h.to - 1 >= MIN_GAP_INTRON) {
        hint i = p.h;
        i.kind = HINT_INTRON;
        i.from = p.h.to + 1;
        i.to = parts[k + 1].h.from - 1;
        i.added = true;
        if (std::find(given.begin(), given.end(), std::make_pair(i.from, i.to)) == given.end()) add(p.record, i);
      }
    }
  }
  warn_skipped(warnings, path, skipped);
}
