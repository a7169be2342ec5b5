// Gene assembly, in the order of this file:
//   label_record  a label string as a record of the label file
//   element       an exon's ends, codon phases and reading frame
//   label_parser  labels to exons, genes joined across pieces, gene records
//   gene writers  gene records as EMBL or GenBank features or as GTF lines
#include "assemble.h"

#include <algorithm>
#include <cassert>
#include <cstdarg>
#include <cstring>
#include <string>

#include "readseq.h"
#include "shared.h"

namespace {

// Coordinates come from piece headers and may lie anywhere in the int range.
int mod3(long long x) { return static_cast<int>(((x % 3) + 3) % 3); }

}  // namespace

// ----------------------------------------------------------- label_record

std::string label_record(const std::string &name, const char *labels, size_t n) {
  // Sixty labels go on a line, in groups of ten, after the 1-based position of the first. Line
  // breaks are written before each later line, so 60 labels make one line and 61 make two, headed
  // 1 and 61.
  std::string text;
  text.reserve(name.size() + n + n / 5 + 32);
  text += name;
  text += '\n';
  char position[32];
  for (size_t i = 0; i < n; i++) {
    if (i % 60 == 0) {
      if (i != 0) text += '\n';
      snprintf(position, sizeof position, "%9zu", i + 1);
      text += position;
    }
    if (i % 10 == 0) text += ' ';
    text += labels[i];
  }
  text += '\n';
  return text;
}

// ---------------------------------------------------------------- element

bool element::first_exon() const {
  assert(type == TYPE_EXON);
  // First means leftmost in the sequence, not in transcription: on the reverse strand the leftmost
  // exon of a gene carries LABEL_END.
  return label == LABEL_SINGLE || label == (reverse ? LABEL_END : LABEL_BEGIN);
}

bool element::last_exon() const {
  assert(type == TYPE_EXON);
  return label == LABEL_SINGLE || label == (reverse ? LABEL_BEGIN : LABEL_END);
}

// Gives a value that does not depend on where the exon begins, so two overlapping exons read the
// same codons exactly when their values agree. Forward exons from 10 with phase 0 and from 12 with
// phase 2 both give 0. Reverse exons give 3 to 5, so the strands never match.
int element::absolute_phase() const {
  assert(type == TYPE_EXON);
  return reverse ? mod3(static_cast<long long>(from) + first_phase) + 3
                 : mod3(static_cast<long long>(from) - first_phase + 2);
}

// The phase the base after this exon would have if the intron were cut out. Forward phases rise
// and reverse ones fall: four bases from phase 0 lead to 1, and four from phase 5 run 5, 4, 3, 5
// and lead to 4. An unknown phase stays -1.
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
  // The 1-based base at which the first whole codon begins: from codon position 1 two bases are
  // left over, so it is the third; from position 2 it is the second.
  static constexpr int start_of[3] = {1, 3, 2};
  return start_of[c];
}

// The number of bases before the first whole codon, as GTF wants it, which is one less than
// codon_start(). On the reverse strand it is counted from the right end.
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
  // The end is unknown until the exon is closed.
  to = -1;
}

// ----------------------------------------------------------- label_parser

void label_parser::init() {
  I.clear();
  E.clear();
  notes.clear();
}

// Follows the labels of one piece, with e holding the exon or intron now open, and adds finished
// exons to E. For "xb1201ex" from 10, b opens an exon at 1, the digits continue it, and e closes
// it at 6 as a single exon, stored as 11 to 16. Pieces must come in sequence order, since each is
// merged only with the one before.
void label_parser::parse_labels(const char *labels, int from, int to) {
  const int n = to - from + 1;
  assert(n >= 0 && strlen(labels) == static_cast<size_t>(n));
  const int first = static_cast<int>(E.size());
  // Starting past the last number used keeps this piece's genes apart from older ones until
  // merge_overlaps() joins them.
  int gene_number = E.empty() ? 0 : E.back().gene_number + 1;
  element e;
  char prev = 'x';

  // The position reported is counted from 0 within the piece, not in the sequence.
  auto invalid = [](char c, int i) { return error("Invalid label %c at position %d", c, i); };
  auto is_open = [&e](char type, bool reverse) { return e.type == type && e.reverse == reverse; };
  // Nothing may open while another element is open, so a missing end label is noticed at the next
  // start.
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
    // Only a change of label matters, so a long run of one label acts once.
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
        // A digit opens an exon only at the piece's start or right after a; anywhere else it is a
        // base inside the exon already open. Its value is the phase of that base.
        if (i == 0 || prev == 'a') open(i, c - '0', false, TYPE_EXON, LABEL_INTERNAL);
        break;
      case '3':
      case '4':
      case '5':
        if (i == 0 || prev == 'D') open(i, c - '0', true, TYPE_EXON, LABEL_INTERNAL);
        break;
      case 'e':
      case 'B': {
        // At the piece's start no exon is open to be closed, and the single base is not recorded.
        if (i == 0) break;
        const bool reverse = c == 'B';
        if (!is_open(TYPE_EXON, reverse)) throw invalid(c, i);
        // The gene's far end: a first exon becomes a single one, an internal one a last one.
        if (e.label == (reverse ? LABEL_END : LABEL_BEGIN))
          e.label = LABEL_SINGLE;
        else
          e.label = reverse ? LABEL_BEGIN : LABEL_END;
        close_exon(i);
        // The gene is complete, so the next exon belongs to another one.
        gene_number++;
        break;
      }
      case 'd':
      case 'A': {
        const bool reverse = c == 'A';
        if (i > 0) {
          if (!is_open(TYPE_EXON, reverse)) throw invalid(c, i);
          // The label here already belongs to the intron, so the exon ends one base earlier,
          // whereas e and B are themselves the last base of their exon.
          close_exon(i - 1);
        }
        open(i, -1, reverse, TYPE_INTRON, 0);
        break;
      }
      case 'a':
      case 'D':
        if (i == 0) break;
        if (!is_open(TYPE_INTRON, c == 'D')) throw invalid(c, i);
        // Introns are tracked only to check the order of labels and are never stored.
        e = element();
        break;
      case 'i':
        // A piece may begin inside an intron; elsewhere i has to follow d.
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
  // An exon cut off by the piece's end keeps the label it was opened with, so it does not count as
  // a last exon and can still be joined to the next piece.
  if (e.type == TYPE_EXON) close_exon(n - 1);  // an open intron is dropped

  for (size_t k = first; k < E.size(); k++) {
    E[k].from += from;
    E[k].to += from;
  }
  // A piece without exons gets last one below first, an empty range.
  I.push_back({from, to, first, static_cast<int>(E.size()) - 1});
  if (I.size() > 1) merge_overlaps(static_cast<int>(I.size()) - 2, static_cast<int>(I.size()) - 1);
}

// Reconciles two neighbouring pieces that both predict the stretch from Q.from to P.to. It picks
// an older exon e1 and a newer exon e2, keeps the older exons up to e1 and the newer ones from e2,
// and deletes those between. Either the two exons overlap in the same frame and are fused, or the
// phases on both sides of the cut must agree. Without such a pair the newer piece wins.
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

  // first_e is the last older exon wholly before the overlap, or -1, and last_s the first newer
  // exon wholly after it, or n. Having both among the candidates lets a cut drop all of one side's
  // exons in the overlap.
  int first_e = last_e;
  if (last_e >= 0 && E[last_e].to >= from) first_e = last_ending_before(last_e, from);
  int last_s = first_s;
  while (last_s < n && E[last_s].from <= to) last_s++;

  // No older exon reaches into the overlap, so both pieces stand as they are.
  if (last_e < 0 || E[last_e].to < from) return;

  if (first_s == n || E[first_s].from > to) {
    // The newer piece has no exon starting in the overlap, and the older gene is complete, so it
    // stays.
    if (E[last_e].last_exon()) return;
    int e = last_e;
    while (e > 0 && !E[e].first_exon()) e--;
    // A gene that began before the overlap is kept though unfinished, and noted; one that began
    // inside it is dropped below.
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
      // Exons that overlap or lie fewer than MIN_INTRON bases apart leave no room for an intron
      // and can only be fused. The wider type keeps the subtraction from overflowing near the
      // lowest int.
      if (e1 >= 0 && e2 < n && E[e1].to >= static_cast<long long>(E[e2].from) - MIN_INTRON) {
        const element &x = E[e1], &y = E[e2];
        if (x.from <= y.to && x.to >= y.from && x.absolute_phase() == y.absolute_phase()) {
          candidates++;
          // The number of shared bases: 100-150 and 130-200 share 21.
          const int score = std::min(x.to, y.to) - std::max(x.from, y.from) + 1;
          // The first overlapping pair replaces any cut found so far whatever its score; after
          // that only a longer overlap does.
          if (!best_overlapping || score > best_score) {
            best_e1 = e1;
            best_e2 = e2;
            best_score = score;
            best_overlapping = true;
          }
        }
      } else {
        // -1 on the left means that no gene is known to continue, and on the right that none has
        // to be continued. Two -1 values therefore cut between genes, and two equal phases join
        // the sides through an intron.
        int next_frame = -1, this_frame = -1;
        if (e1 >= 0 && !E[e1].last_exon() && E[e1].first_phase >= 0) next_frame = E[e1].next_exon_phase();
        if (e2 < n && !E[e2].first_exon()) this_frame = E[e2].first_phase;
        if (next_frame == this_frame) {
          candidates++;
          // Scores a cut by the bases of the exons it keeps. The exons at first_e and last_s,
          // where they exist, are in every sum and do not sway the choice.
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
      // first_e may be -1 and last_s may be n, which stand for no exon.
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
    // Recorded before erase(), while the indices still hold. When nothing is deleted the range is
    // 1 to 0, which is empty.
    notes.push_back({false, from, to, e + 1 < first_s ? E[e + 1].from : 1, e + 1 < first_s ? E[first_s - 1].to : 0});
    erase(e + 1, first_s);
    shift(e + 1 - first_s);
    return;
  }

  if (best_overlapping) {
    element &x = E[best_e1];
    const bool starts = x.first_exon(), ends = E[best_e2].last_exon();
    // The fused exon keeps the older start and phase and takes the newer end. Its label is worked
    // out again from whether either side ends the gene.
    x.to = E[best_e2].to;
    if (starts && ends)
      x.label = LABEL_SINGLE;
    else if (ends)
      x.label = x.reverse ? LABEL_BEGIN : LABEL_END;
    else if (starts)
      x.label = x.reverse ? LABEL_END : LABEL_BEGIN;
    else
      x.label = LABEL_INTERNAL;
    // Stepping past the newer exon makes the deletion below remove it, as its bases are now part
    // of x.
    best_e2++;
  }
  assert(best_e1 + 1 <= best_e2);
  erase(best_e1 + 1, best_e2);
  // Q.last has to be the last index of E again, because the next merge takes it as the end of the
  // older side.
  shift(best_e1 + 1 - best_e2);

  // A gene that continues from the older piece into the newer one takes the newer number.
  if (best_e1 >= 0 && !E[best_e1].last_exon() && best_e1 + 1 < static_cast<int>(E.size()) &&
      !E[best_e1 + 1].first_exon()) {
    const int old_gene = E[best_e1].gene_number, new_gene = E[best_e1 + 1].gene_number;
    int k = best_e1;
    for (; k >= 0 && E[k].gene_number == old_gene; k--) E[k].gene_number = new_gene;
    // The whole joined gene now counts as the newer piece's, so P ends just before its first exon,
    // or at -1 if the gene starts at index 0.
    Q.first = k + 1;
    P.last = k;
  }
}

// Merging leaves gaps in the numbers, and a gene may lack its first or last exon. A new gene
// therefore starts at a first exon, after a last exon, or where the old number changes.
// Overlapping exons are reported but not altered.
void label_parser::renumber_genes(FILE *report) {
  int new_gene_number = -1, previous_gene = -1;
  for (size_t k = 0; k < E.size(); k++) {
    element &x = E[k];
    bool new_gene = k == 0 || x.first_exon();
    if (k > 0) {
      const element &p = E[k - 1];
      if (p.to >= x.from) fprintf(report, "Exon overlap: (%d %d), (%d %d)!\n", p.from, p.to, x.from, x.to);
      new_gene = new_gene || p.last_exon() || x.gene_number != previous_gene;
    }
    // Saved before the number is overwritten, since the next exon has to be compared with the old
    // one.
    previous_gene = x.gene_number;
    if (new_gene) new_gene_number++;
    x.gene_number = new_gene_number;
  }
}

std::vector<gene_record> label_parser::genes(FILE *report) {
  // Renumbering has to come first: it makes each gene one run of equal numbers, which is all the
  // grouping below looks for.
  renumber_genes(report);
  std::vector<gene_record> result;
  for (const element &x : E) {
    if (result.empty() || x.gene_number != result.back().exons.back().gene_number) {
      result.emplace_back();
      result.back().reverse = x.reverse;
    }
    result.back().exons.push_back(x);
  }
  for (gene_record &g : result) {
    // Completeness in transcription order: the 5' end is the right end on the reverse strand.
    const bool left = g.exons.front().first_exon(), right = g.exons.back().last_exon();
    g.has_start = g.reverse ? right : left;
    g.has_stop = g.reverse ? left : right;
  }
  return result;
}

// ----------------------------------------------------------- gene writers

namespace {

void appendf(std::string &out, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// printf onto the end of out.
void appendf(std::string &out, const char *fmt, ...) {
  va_list args, again;
  va_start(args, fmt);
  // The first vsnprintf() uses up args, so a second pass for long text needs its own copy.
  va_copy(again, args);
  char buffer[256];
  const int n = vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  assert(n >= 0);
  if (static_cast<size_t>(n) < sizeof buffer) {
    out.append(buffer, static_cast<size_t>(n));
  } else {
    const size_t old = out.size();
    // The extra character is room for the terminating zero, which is cut off again afterwards.
    out.resize(old + static_cast<size_t>(n) + 1);
    vsnprintf(&out[old], static_cast<size_t>(n) + 1, fmt, again);
    out.resize(old + static_cast<size_t>(n));
  }
  va_end(again);
}

// The CDS feature of one gene in EMBL (prefix FT) or GenBank layout.
void embl_feature(std::string &out, const gene_record &g, int format, bool modify_end) {
  const std::vector<element> &a = g.exons;
  assert(!a.empty());
  const bool inc_start = !g.has_start, inc_end = !g.has_stop;
  const char *prefix = format == FORMAT_EMBL ? "FT" : "  ";

  int last_to = a.back().to;
  bool print_gt = false;
  if (modify_end && g.reverse && inc_start) {
    // Begin the printed location with a complete codon.
    const int cs = a.back().codon_start();
    // On the reverse strand the 5' end is the right end of the last exon, so incomplete bases are
    // cut there. With an end of 200 and a codon start of 3, the location ends in >198.
    last_to += 1 - cs;
    print_gt = cs != 1;
  }

  appendf(out, "%s   CDS             ", prefix);
  if (g.reverse) out += "complement(";
  if (a.size() > 1) out += "join(";
  for (size_t i = 0; i < a.size(); i++) {
    const bool last = i + 1 == a.size();
    appendf(out, "%d..", a[i].from);
    if (last && print_gt) out += '>';
    appendf(out, "%d", last ? last_to : a[i].to);
    if (!last) {
      out += ',';
      // Breaks the line after the first exon and then after every third one.
      if (i % 3 == 0) appendf(out, "\n%s%19s", prefix, "");
    }
  }
  if (a.size() > 1) out += ')';
  if (g.reverse) out += ')';
  out += '\n';

  const char *words = "";
  if (inc_start)
    words = inc_end ? ", 5'-incomplete, 3'-incomplete" : ", 5'-incomplete";
  else if (inc_end)
    words = ", 3'-incomplete";
  appendf(out, "%s%19s/note=\"quorvane%s\"\n", prefix, "", words);
  if (modify_end) appendf(out, "%s%19s/colour=2\n", prefix, "");
  if (inc_start || inc_end) appendf(out, "%s%19s/partial\n", prefix, "");
  if (inc_start && !modify_end) appendf(out, "%s%19s/codonstart=%d\n", prefix, "", g.five_prime().codon_start());
  appendf(out, "%s%19s/product=\"hypothetical protein\"\n", prefix, "");
}

void gtf_line(std::string &out, const std::string &name, const char *feature, long long from, long long to,
              char strand, char frame, int number) {
  // The index from format_genes() counts from 0, so the first gene of a record is NAME.0.
  const std::string id = name + "." + std::to_string(number);
  out += name + "\tquorvane\t" + feature + "\t" + std::to_string(from) + "\t" + std::to_string(to) + "\t.\t" +
         strand + "\t" + frame + "\tgene_id \"" + id + "\"; transcript_id \"" + id + ".1\";\n";
}

// Gene number k as GTF lines: per exon its codons and the CDS without the
// stop codon, then the introns.
void gtf_gene(std::string &out, const std::string &name, const gene_record &g, int number) {
  const char strand = g.reverse ? '-' : '+';
  // Exons are in sequence order, so on the reverse strand the 5' end is in the last one and the 3'
  // end in the first.
  const size_t five = g.reverse ? g.exons.size() - 1 : 0, three = g.reverse ? 0 : g.exons.size() - 1;
  for (size_t k = 0; k < g.exons.size(); k++) {
    const element &x = g.exons[k];
    long long s = x.from, t = x.to;
    if (k == five && g.has_start) gtf_line(out, name, "start_codon", g.start_codon(), g.start_codon() + 2, strand, '0', number);
    if (k == three && g.has_stop) {
      gtf_line(out, name, "stop_codon", g.stop_codon(), g.stop_codon() + 2, strand, '0', number);
      if (g.reverse)
        s += 3;
      else
        t -= 3;
    }
    // An exon of three bases or fewer that ends in the stop codon has no coding part left and gets
    // no CDS line. Trimming is at the 3' end, so the frame still holds.
    if (s <= t) gtf_line(out, name, "CDS", s, t, strand, static_cast<char>('0' + x.frame()), number);
  }
  for (size_t k = 0; k + 1 < g.exons.size(); k++)
    gtf_line(out, name, "intron", g.exons[k].to + 1, g.exons[k + 1].from - 1, strand, '.', number);
}

}  // namespace

// FORMAT_GTF selects the GTF lines; other formats go to embl_feature(), which uses the GenBank
// layout for all but FORMAT_EMBL. No genes give an empty string.
std::string format_genes(const std::vector<gene_record> &genes, const std::string &name, int format,
                         bool modify_end) {
  std::string out;
  for (size_t k = 0; k < genes.size(); k++) {
    if (format == FORMAT_GTF) {
      assert(!modify_end);
      gtf_gene(out, name, genes[k], static_cast<int>(k));
    } else {
      embl_feature(out, genes[k], format, modify_end);
    }
  }
  return out;
}
