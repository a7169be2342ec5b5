// Gene assembly, in the order of this file:
//   element       an exon's ends, codon phases and reading frame
//   label_parser  labels to exons, genes joined across pieces, gene numbers
//   cds           one gene written as an EMBL or GenBank feature or as GTF lines
#include "assemble.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string>

#include "readseq.h"
#include "shared.h"

namespace {

// Coordinates come from piece headers and may lie anywhere in the int range.
int mod3(long long x) { return static_cast<int>(((x % 3) + 3) % 3); }

}  // namespace

// ---------------------------------------------------------------- element

bool element::first_exon() const {
  assert(type == TYPE_EXON);
  return label == LABEL_SINGLE || label == (reverse ? LABEL_END : LABEL_BEGIN);
}

bool element::last_exon() const {
  assert(type == TYPE_EXON);
  return label == LABEL_SINGLE || label == (reverse ? LABEL_BEGIN : LABEL_END);
}

int element::absolute_phase() const {
  assert(type == TYPE_EXON);
  return reverse ? mod3(static_cast<long long>(from) + first_phase) + 3
                 : mod3(static_cast<long long>(from) - first_phase + 2);
}

int element::next_exon_phase() const {
  assert(type == TYPE_EXON);
  if (first_phase < 0) return -1;
  if (reverse) return 5 - mod3(to - from - first_phase + 6);
  return mod3(first_phase + to - from + 1);
}

int element::codon_start() const {
  assert(first_phase >= 0);
  // codon position of the exon's 5' base in transcription order
  int c = reverse ? mod3(first_phase + from - to - 3) : first_phase;
  static constexpr int start_of[3] = {1, 3, 2};
  return start_of[c];
}

int element::frame() const {
  assert(type == TYPE_EXON);
  // from the codon position of the exon's 5' base
  const int last_phase = mod3(first_phase - length() % 3 + 1);
  return reverse ? mod3(3 - last_phase) : mod3(3 - first_phase);
}

void element::init(int from_, int first_phase_, bool reverse_, char type_, char label_,
                   int gene_number_) {
  from = from_;
  first_phase = first_phase_;
  reverse = reverse_;
  type = type_;
  label = label_;
  gene_number = gene_number_;
  to = -1;
}

// ----------------------------------------------------------- label_parser

void label_parser::init() {
  I.clear();
  E.clear();
  notes.clear();
}

void label_parser::parse_labels(const char *labels, int from, int to) {
  const int n = to - from + 1;
  assert(n >= 0 && strlen(labels) == static_cast<size_t>(n));
  const int first = static_cast<int>(E.size());
  int gene_number = E.empty() ? 0 : E.back().gene_number + 1;
  element e;
  char prev = 'x';

  auto invalid = [](char c, int i) { return error("Invalid label %c at position %d", c, i); };
  auto is_open = [&e](char type, bool reverse) { return e.type == type && e.reverse == reverse; };
  auto open = [&](int i, int phase, bool reverse, char type, char label) {
    if (e.type != 0) throw invalid(labels[i], i);
    e.init(i, phase, reverse, type, label, type == TYPE_EXON ? gene_number : -1);
  };
  auto close_exon = [&](int end) {
    e.to = end;
    E.push_back(e);
    e = element();
  };

  for (int i = 0; i < n; i++) {
    const char c = labels[i];
    if (c == prev) continue;
    switch (c) {
      case 'b':
        open(i, 0, false, TYPE_EXON, LABEL_BEGIN);
        break;
      case 'E':
        open(i, 5, true, TYPE_EXON, LABEL_END);
        break;
      case '0':
      case '1':
      case '2':
        if (i == 0 || prev == 'a') open(i, c - '0', false, TYPE_EXON, LABEL_INTERNAL);
        break;
      case '3':
      case '4':
      case '5':
        if (i == 0 || prev == 'D') open(i, c - '0', true, TYPE_EXON, LABEL_INTERNAL);
        break;
      case 'e':
      case 'B': {
        if (i == 0) break;
        const bool reverse = c == 'B';
        if (!is_open(TYPE_EXON, reverse)) throw invalid(c, i);
        // The gene's far end: a first exon becomes a single one, an internal one a last one.
        if (e.label == (reverse ? LABEL_END : LABEL_BEGIN))
          e.label = LABEL_SINGLE;
        else
          e.label = reverse ? LABEL_BEGIN : LABEL_END;
        close_exon(i);
        gene_number++;
        break;
      }
      case 'd':
      case 'A': {
        const bool reverse = c == 'A';
        if (i > 0) {
          if (!is_open(TYPE_EXON, reverse)) throw invalid(c, i);
          close_exon(i - 1);
        }
        open(i, -1, reverse, TYPE_INTRON, 0);
        break;
      }
      case 'a':
      case 'D':
        if (i == 0) break;
        if (!is_open(TYPE_INTRON, c == 'D')) throw invalid(c, i);
        e = element();
        break;
      case 'i':
        if (i == 0)
          open(i, -1, false, TYPE_INTRON, 0);
        else if (prev != 'd')
          throw error("Intron starting after wrong label %c (pos %d)\n", prev, i);
        break;
      case 'I':
        if (i == 0)
          open(i, -1, true, TYPE_INTRON, 0);
        else if (prev != 'A')
          throw invalid(c, i);
        break;
      default:
        break;
    }
    prev = c;
  }
  if (e.type == TYPE_EXON) close_exon(n - 1);  // an open intron is dropped

  for (size_t k = first; k < E.size(); k++) {
    E[k].from += from;
    E[k].to += from;
  }
  I.push_back({from, to, first, static_cast<int>(E.size()) - 1});
  if (I.size() > 1) merge_overlaps(static_cast<int>(I.size()) - 2, static_cast<int>(I.size()) - 1);
}

void label_parser::merge_overlaps(int interval1, int interval2) {
  sequence_interval &P = I[interval1];
  sequence_interval &Q = I[interval2];
  const int from = Q.from, to = P.to;
  const int last_e = P.last, first_s = Q.first;
  const int n = static_cast<int>(E.size());

  // Moves P's end and Q's range after exons before Q's first were deleted or added.
  auto shift = [&P, &Q](int delta) {
    P.last += delta;
    Q.first += delta;
    Q.last += delta;
  };
  auto erase = [this](int begin, int end) { E.erase(E.begin() + begin, E.begin() + end); };
  // Largest index below k whose exon ends before pos, or -1.
  auto last_ending_before = [this](int k, int pos) {
    k--;
    while (k >= 0 && E[k].to >= pos) k--;
    return k;
  };

  int first_e = last_e;
  if (last_e >= 0 && E[last_e].to >= from) first_e = last_ending_before(last_e, from);
  int last_s = first_s;
  while (last_s < n && E[last_s].from <= to) last_s++;

  if (last_e < 0 || E[last_e].to < from) return;

  if (first_s == n || E[first_s].from > to) {
    if (E[last_e].last_exon()) return;
    int e = last_e;
    while (e > 0 && !E[e].first_exon()) e--;
    if (E[e].from < from) {
      fprintf(diagnostics, "Gene left unfinished. Starts at %d, ends at %d\n", E[e].from, E[last_e].to);
      notes.push_back({true, from, to, E[e].from, E[last_e].to});
      return;
    }
    // The unfinished gene lies inside the overlap, where the newer piece sees no gene.
    erase(e, last_e + 1);
    shift(e - last_e - 1);
    return;
  }

  int candidates = 0, best_e1 = -1, best_e2 = -1, best_score = -1;
  bool best_overlapping = false;
  for (int e1 = first_e; e1 <= last_e; e1++) {
    for (int e2 = first_s; e2 <= last_s; e2++) {
      if (e1 >= 0 && e2 < n && E[e1].to >= static_cast<long long>(E[e2].from) - MIN_INTRON) {
        const element &x = E[e1], &y = E[e2];
        if (x.from <= y.to && x.to >= y.from && x.absolute_phase() == y.absolute_phase()) {
          candidates++;
          const int score = std::min(x.to, y.to) - std::max(x.from, y.from) + 1;
          if (!best_overlapping || score > best_score) {
            best_e1 = e1;
            best_e2 = e2;
            best_score = score;
            best_overlapping = true;
          }
        }
      } else {
        int next_frame = -1, this_frame = -1;
        if (e1 >= 0 && !E[e1].last_exon() && E[e1].first_phase >= 0) next_frame = E[e1].next_exon_phase();
        if (e2 < n && !E[e2].first_exon()) this_frame = E[e2].first_phase;
        if (next_frame == this_frame) {
          candidates++;
          int score = 0;
          for (int k = std::max(first_e, 0); k <= e1; k++) score += E[k].length();
          for (int k = e2; k <= std::min(last_s, n - 1); k++) score += E[k].length();
          if (!best_overlapping && score > best_score) {
            best_e1 = e1;
            best_e2 = e2;
            best_score = score;
          }
        }
      }
    }
  }

  if (candidates == 0) {
    fprintf(diagnostics, "Connection not possible for overap from: %d to: %d\n", from, to);
    for (int k = first_e; k <= last_s; k++) {
      fprintf(diagnostics, "   i:%d ", k);
      if (k < 0 || k >= n) continue;
      const element &x = E[k];
      fprintf(diagnostics, "(%d-%d) [%d-%d] %c%s%s\n", x.from, x.to, x.first_phase, x.next_exon_phase(),
             x.reverse ? '-' : '+', x.first_exon() ? " first" : "", x.last_exon() ? " last" : "");
      if (k == last_e) fprintf(diagnostics, "-------------------\n");
    }
    // Fall back to the newer piece: drop the older exons that reach into its first exon.
    const int start = E[first_s].from;
    const int e = E[last_e].to < start ? last_e : last_ending_before(last_e, start);
    fprintf(diagnostics, "delete [%d..%d) out of %d\n", e + 1, first_s, n);
    notes.push_back({false, from, to, e + 1 < first_s ? E[e + 1].from : 1, e + 1 < first_s ? E[first_s - 1].to : 0});
    erase(e + 1, first_s);
    shift(e + 1 - first_s);
    return;
  }

  if (best_overlapping) {
    element &x = E[best_e1];
    const bool starts = x.first_exon(), ends = E[best_e2].last_exon();
    x.to = E[best_e2].to;
    if (starts && ends)
      x.label = LABEL_SINGLE;
    else if (ends)
      x.label = x.reverse ? LABEL_BEGIN : LABEL_END;
    else if (starts)
      x.label = x.reverse ? LABEL_END : LABEL_BEGIN;
    else
      x.label = LABEL_INTERNAL;
    best_e2++;
  }
  assert(best_e1 + 1 <= best_e2);
  erase(best_e1 + 1, best_e2);
  shift(best_e1 + 1 - best_e2);

  // A gene that continues from the older piece into the newer one takes the newer number.
  if (best_e1 >= 0 && !E[best_e1].last_exon() && best_e1 + 1 < static_cast<int>(E.size()) &&
      !E[best_e1 + 1].first_exon()) {
    const int old_gene = E[best_e1].gene_number, new_gene = E[best_e1 + 1].gene_number;
    int k = best_e1;
    for (; k >= 0 && E[k].gene_number == old_gene; k--) E[k].gene_number = new_gene;
    Q.first = k + 1;
    P.last = k;
  }
}

void label_parser::renumber_genes() {
  int new_gene_number = -1, previous_gene = -1;
  for (size_t k = 0; k < E.size(); k++) {
    element &x = E[k];
    bool new_gene = k == 0 || x.first_exon();
    if (k > 0) {
      const element &p = E[k - 1];
      if (p.to >= x.from) fprintf(stderr, "Exon overlap: (%d %d), (%d %d)!\n", p.from, p.to, x.from, x.to);
      new_gene = new_gene || p.last_exon() || x.gene_number != previous_gene;
    }
    previous_gene = x.gene_number;
    if (new_gene) new_gene_number++;
    x.gene_number = new_gene_number;
  }
}

void label_parser::write_labels(FILE *f, const char *name, int format, bool modify_end) {
  renumber_genes();
  cds gene;
  for (const element &x : E) {
    if (!gene.a.empty() && x.gene_number != gene.a.back().gene_number) {
      gene.write(f, name, format, modify_end);
      gene.init();
    }
    gene.a.push_back(x);
  }
  if (!gene.a.empty()) gene.write(f, name, format, modify_end);
}

// -------------------------------------------------------------------- cds

void cds::write(FILE *f, const char *name, int format, bool modify_end) {
  if (format == FORMAT_GTF) {
    assert(!modify_end);
    write_gtf(f, name);
    return;
  }
  assert(!a.empty());
  const bool reverse = a.front().reverse;
  // Completeness in transcription order: the 5' end is the right end on the reverse strand.
  const bool inc_start = reverse ? !a.back().last_exon() : !a.front().first_exon();
  const bool inc_end = reverse ? !a.front().first_exon() : !a.back().last_exon();
  const element &five_prime = reverse ? a.back() : a.front();
  const int codon_start = five_prime.codon_start();
  const char *prefix = format == FORMAT_EMBL ? "FT" : "  ";

  bool print_gt = false;
  if (modify_end && reverse && inc_start) {
    // Begin the printed location with a complete codon.
    const int cs = a.back().codon_start();
    a.back().to += 1 - cs;
    print_gt = cs != 1;
  }

  fprintf(f, "%s   CDS             ", prefix);
  if (reverse) fprintf(f, "complement(");
  if (a.size() > 1) fprintf(f, "join(");
  for (size_t i = 0; i < a.size(); i++) {
    fprintf(f, "%d..", a[i].from);
    if (i + 1 == a.size() && print_gt) fputc('>', f);
    fprintf(f, "%d", a[i].to);
    if (i + 1 < a.size()) {
      fputc(',', f);
      if (i % 3 == 0) fprintf(f, "\n%s%19s", prefix, "");
    }
  }
  if (a.size() > 1) fputc(')', f);
  if (reverse) fputc(')', f);
  fputc('\n', f);

  const char *words = "";
  if (inc_start)
    words = inc_end ? ", 5'-incomplete, 3'-incomplete" : ", 5'-incomplete";
  else if (inc_end)
    words = ", 3'-incomplete";
  fprintf(f, "%s%19s/note=\"quorvane%s\"\n", prefix, "", words);
  if (modify_end) fprintf(f, "%s%19s/colour=2\n", prefix, "");
  if (inc_start || inc_end) fprintf(f, "%s%19s/partial\n", prefix, "");
  if (inc_start && !modify_end) fprintf(f, "%s%19s/codonstart=%d\n", prefix, "", codon_start);
  fprintf(f, "%s%19s/product=\"hypothetical protein\"\n", prefix, "");
}

namespace {

void gtf_line(FILE *f, const char *name, const char *feature, long long from, long long to, char strand,
              char frame, int gene_number) {
  fprintf(f, "%s\t%s\t%s\t", name, "quorvane", feature);
  fprintf(f, "%lld\t%lld\t.\t%c\t%c\t", from, to, strand, frame);
  fprintf(f, "gene_id \"%s.%d\"; transcript_id \"%s.%d.1\";\n", name, gene_number, name, gene_number);
}

}  // namespace

void cds::write_gtf(FILE *f, const char *name) const {
  for (const element &x : a) {
    long long s = x.from, t = x.to;
    const char strand = x.reverse ? '-' : '+';
    const int frame = x.frame();
    if (x.label == LABEL_BEGIN || x.label == LABEL_SINGLE) {
      const long long codon_from = x.reverse ? t - 2 : s;
      gtf_line(f, name, "start_codon", codon_from, codon_from + 2, strand, '0', x.gene_number);
    }
    if (x.label == LABEL_END || x.label == LABEL_SINGLE) {
      const long long codon_from = x.reverse ? s : t - 2;
      if (x.reverse)
        s += 3;
      else
        t -= 3;
      gtf_line(f, name, "stop_codon", codon_from, codon_from + 2, strand, '0', x.gene_number);
    }
    if (s <= t) gtf_line(f, name, "CDS", s, t, strand, static_cast<char>('0' + frame), x.gene_number);
  }
  std::vector<element> introns;
  get_introns(introns);
  for (const element &x : introns)
    gtf_line(f, name, "intron", x.from, x.to, x.reverse ? '-' : '+', '.', x.gene_number);
}

void cds::get_introns(std::vector<element> &introns) const {
  for (size_t k = 0; k + 1 < a.size(); k++) {
    element x;
    x.init(a[k].to + 1, -1, a[k].reverse, TYPE_INTRON, 0, a[k].gene_number);
    x.to = a[k + 1].from - 1;
    introns.push_back(x);
  }
}
