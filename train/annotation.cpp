/*
 * Reads sequences and gene annotation and returns the genes fit for training, each turned into its
 * own reading direction. Annotation lines are gathered per transcript, one transcript is kept for
 * each gene, and its ranges are merged into exons. Checking then finds the sequence by name,
 * converts 1-based file positions to 0-based ones and either accepts the gene or records why it
 * was skipped. The gc track is copied at that point, so it must be filled in before the check.
 */
#include "annotation.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "fasta.h"
#include "readseq.h"
#include "shared.h"
#include "text_input.h"

// Both totals may be null; otherwise the counts are added to what they already hold. The gc track
// is not filled here.
std::vector<sequence_record> read_fasta(const char *path, long long *acgt, long long *soft_masked) {
  std::vector<sequence_record> out;
  fasta_reader in(path);
  in.unique_names = false;  // the genes of a name given twice go to its last record
  fasta_record r;
  while (in.next(r)) {
    sequence_record s;
    s.name = r.name;
    s.code.resize(r.bases.size());
    for (size_t i = 0; i < r.bases.size(); i++) s.code[i] = static_cast<int8_t>(base_code(r.bases[i]));
    out.push_back(std::move(s));
    if (acgt) *acgt += r.acgt;
    if (soft_masked) *soft_masked += r.soft_masked;
  }
  return out;
}

namespace {

// Finds values written as key, space, value: for gene_id "g1"; it returns g1 without the quotes. A
// GFF3 key is followed by an equals sign and gives an empty string, which the format test in
// read_annotation relies on.
std::string attribute(const std::string &attrs, const std::string &key) {
  size_t p = 0;
  while ((p = attrs.find(key, p)) != std::string::npos) {
    // Keeps gene_id from matching the end of a longer key such as ref_gene_id.
    bool word_start = p == 0 || attrs[p - 1] == ' ' || attrs[p - 1] == ';' || attrs[p - 1] == '\t';
    size_t q = p + key.size();
    if (word_start && q < attrs.size() && attrs[q] == ' ') {
      while (q < attrs.size() && attrs[q] == ' ') q++;
      bool quoted = q < attrs.size() && attrs[q] == '"';
      if (quoted) q++;
      // A quoted value may contain semicolons, so only the closing quote ends it. Without an end
      // mark the value runs to the end of the text.
      size_t end = attrs.find(quoted ? '"' : ';', q);
      return attrs.substr(q, end == std::string::npos ? std::string::npos : end - q);
    }
    p = q;
  }
  return "";
}

// Joins ranges that merely touch as well, so a CDS at 101..197 and a stop_codon at 198..200 become
// one exon 101..200. The result is sorted, with at least one base between neighbours.
std::vector<std::pair<long, long>> merge_ranges(std::vector<std::pair<long, long>> r) {
  std::sort(r.begin(), r.end());
  std::vector<std::pair<long, long>> out;
  for (const auto &x : r) {
    if (!out.empty() && x.first <= out.back().second + 1)
      out.back().second = std::max(out.back().second, x.second);
    else
      out.push_back(x);
  }
  return out;
}

}  // namespace

namespace {

// An empty field after the last separator is not returned, so a line that ends in a tab has one
// column fewer.
std::vector<std::string> split(const std::string &s, char sep) {
  std::vector<std::string> out;
  std::string part;
  std::istringstream ss(s);
  while (std::getline(ss, part, sep)) out.push_back(part);
  return out;
}

// Collects the lines of one transcript. For GFF3 the gene stays empty until the whole file is
// read, and ranges may still overlap.
struct transcript {
  std::string seq, gene, id;
  char strand;
  std::vector<std::pair<long, long>> ranges;
  size_t order;  // first line, to keep the file's order
};

// Merges first, so a base named by both a CDS and a stop_codon line counts once.
long coding_length(const transcript &t) {
  long n = 0;
  for (const auto &r : merge_ranges(t.ranges)) n += r.second - r.first + 1;
  return n;
}

}  // namespace

std::vector<annotated_gene> read_annotation(const char *path) {
  line_reader in(path);
  std::map<std::pair<std::string, std::string>, transcript> transcripts;  // (seq, transcript id)
  std::map<std::string, std::string> gff3_parent;                         // mRNA id -> gene id
  std::string line;
  size_t order = 0;
  while (in.next(line)) {
    const long long line_no = in.number;
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> col = split(line, '\t');
    if (col.size() < 9) throw error("%s line %lld: fewer than 9 tab-separated columns", path, line_no);
    const std::string &attrs = col[8];
    // An equals sign alone is not enough, since a GTF value may contain one; both GTF keys must be
    // missing too.
    bool gff3 = attrs.find('=') != std::string::npos && attribute(attrs, "transcript_id").empty() &&
                attribute(attrs, "gene_id").empty();
    if (gff3 && (col[2] == "mRNA" || col[2] == "transcript")) {
      std::string id = gff_attribute(attrs, "ID"), parent = gff_attribute(attrs, "Parent");
      // Only noted here, because a CDS line may come before the line of its mRNA.
      if (!id.empty() && !parent.empty()) gff3_parent[id] = parent;
      continue;
    }
    if (col[2] != "CDS" && col[2] != "stop_codon") continue;
    char *end_a, *end_b;
    long a = strtol(col[3].c_str(), &end_a, 10), b = strtol(col[4].c_str(), &end_b, 10);
    // strtol stops at the first character it cannot use, so a field such as 12x leaves its end
    // pointer short of the terminator and is refused.
    if (col[3].empty() || *end_a || col[4].empty() || *end_b || a > b)
      throw error("%s line %lld: start and end must be whole numbers, start not after end", path, line_no);
    // A GFF3 CDS line may serve several transcripts.
    std::vector<std::pair<std::string, std::string>> owners;  // (gene, transcript)
    if (gff3) {
      std::string parents = gff_attribute(attrs, "Parent");
      if (parents.empty()) throw error("%s line %lld: CDS without Parent", path, line_no);
      for (const auto &p : split(parents, ',')) owners.emplace_back("", p);
    } else {
      std::string gene_id = attribute(attrs, "gene_id"), tid = attribute(attrs, "transcript_id");
      if (tid.empty()) tid = gene_id;
      if (tid.empty()) throw error("%s line %lld: no transcript_id or gene_id", path, line_no);
      owners.emplace_back(gene_id.empty() ? tid : gene_id, tid);
    }
    for (const auto &ow : owners) {
      // The sequence name is part of the key, so one id used on two sequences gives two
      // transcripts.
      auto key = std::make_pair(col[0], ow.second);
      auto it = transcripts.find(key);
      if (it == transcripts.end())
        it = transcripts.emplace(key, transcript{col[0], ow.first, ow.second, col[6].empty() ? '.' : col[6][0], {},
                                                 order++})
                 .first;
      // A missing or differing strand becomes a question mark, which check_genes turns down. A
      // later + or - cannot undo this, because it differs from the question mark as well.
      if (col[6].empty() || col[6][0] != it->second.strand) it->second.strand = '?';
      it->second.ranges.emplace_back(a, b);
    }
  }
  // One transcript per gene: the longest coding one (the first in the file
  // among equals), so alternative transcripts are not taken for overlapping genes.
  std::map<std::pair<std::string, std::string>, const transcript *> best;  // (seq, gene)
  // From here on no transcript is added or removed, so the pointers kept in best stay valid.
  for (auto &kv : transcripts) {
    transcript &t = kv.second;
    if (t.gene.empty()) {
      auto p = gff3_parent.find(t.id);
      t.gene = p == gff3_parent.end() ? t.id : p->second;
    }
    // A gene seen for the first time gets a null pointer, and the test below then takes this
    // transcript.
    auto &b = best[{t.seq, t.gene}];
    if (!b || coding_length(t) > coding_length(*b) || (coding_length(t) == coding_length(*b) && t.order < b->order))
      b = &t;
  }
  std::vector<const transcript *> chosen;
  for (const auto &kv : best) chosen.push_back(kv.second);
  // The map is sorted by sequence and gene name, so the order of the file has to be restored.
  std::sort(chosen.begin(), chosen.end(), [](const transcript *x, const transcript *y) { return x->order < y->order; });
  std::vector<annotated_gene> genes;
  for (const transcript *t : chosen) genes.push_back({t->seq, t->id, t->strand, merge_ranges(t->ranges)});
  return genes;
}

// Codes 0 to 3 stand for A, C, G and T, which makes 3 - c the complement. Higher codes are kept,
// so unknown bases stay unknown.
std::vector<int8_t> reverse_complement(const std::vector<int8_t> &s) {
  std::vector<int8_t> r(s.rbegin(), s.rend());
  for (auto &c : r)
    if (c < 4) c = static_cast<int8_t>(3 - c);
  return r;
}

namespace {

bool is_stop(const std::vector<int8_t> &s, long p) {
  // TAA, TAG, TGA with A=0 C=1 G=2 T=3
  return s[p] == 3 && ((s[p + 1] == 0 && (s[p + 2] == 0 || s[p + 2] == 2)) || (s[p + 1] == 2 && s[p + 2] == 0));
}

// The reason a gene cannot be trained on, or "" when it can.
std::string gene_fault(const oriented_gene &g, const window_sizes &w) {
  const auto &s = g.code;
  long n = static_cast<long>(s.size());
  // Introns can split a codon, so the coding positions are first laid out in one list. The exons
  // must already lie inside the sequence.
  std::vector<long> coding;
  for (const auto &e : g.exons)
    for (long p = e.first; p <= e.second; p++) coding.push_back(p);
  if (coding.size() % 3 != 0) return "CDS not a multiple of three";
  for (long p : coding)
    if (s[p] > 3) return "ambiguous base in the coding sequence";
  // An empty list passes the test for a multiple of three and is caught here, before its first
  // entries are read.
  if (coding.size() < 6) return "coding sequence shorter than two codons";
  if (!(s[coding[0]] == 0 && s[coding[1]] == 3 && s[coding[2]] == 2)) return "no ATG start codon";
  std::vector<int8_t> codon(3);
  for (size_t k = 0; k + 3 <= coding.size(); k += 3) {
    for (int j = 0; j < 3; j++) codon[j] = s[coding[k + j]];
    bool stop = is_stop(codon, 0);
    if (k + 3 == coding.size() && !stop) return "no stop codon at the end";
    if (k + 3 < coding.size() && stop) return "in-frame stop codon";
  }
  for (size_t i = 0; i + 1 < g.exons.size(); i++) {
    // Here d is the first and a the last intron base. The intron must open with GT, or GC when
    // gc_donors is set, and close with AG.
    long d = g.exons[i].second + 1, a = g.exons[i + 1].first - 1;
    const bool donor = s[d] == 2 && (s[d + 1] == 3 || (w.gc_donors && s[d + 1] == 1));
    if (!(donor && s[a - 1] == 0 && s[a] == 2)) return "non-canonical splice site";
  }
  const auto &first = g.exons.front(), &last = g.exons.back();
  // The stop flank reaches up to index last.second + stop_down, which must stay below n.
  if (first.first - w.start_up < 0 || last.second + w.stop_down >= n) return "signal window outside the sequence";
  // Every exon keeps at least one codon for its coding segment between the
  // coding bases that the signal windows take.
  long before = 0;  // coding bases before the exon
  for (size_t i = 0; i < g.exons.size(); i++) {
    long next = before + g.exons[i].second - g.exons[i].first + 1;
    // before % 3 is the codon position of the exon's first base, and next % 3 that of the first
    // coding base after the exon.
    long from = g.exons[i].first + (i == 0 ? 3 + w.start_coding() : w.acceptor_exon_of(static_cast<int>(before % 3)));
    long to = g.exons[i].second - (i + 1 == g.exons.size() ? 3 : w.donor_exon_of(static_cast<int>(next % 3)));
    if (to - from + 1 < 3) return "exon too short for the signal windows";
    before = next;
  }
  for (size_t i = 0; i + 1 < g.exons.size(); i++) {
    long len = g.exons[i + 1].first - g.exons[i].second - 1;
    // Asks for both dinucleotides, both window parts and one interior base: with donor_intron = 4
    // and acceptor_intron = 10 that is at least 19 bases.
    if (len < 2 + w.donor_intron + w.acceptor_intron + 2 + 1) return "intron too short for the signal windows";
  }
  return "";
}

}  // namespace

std::vector<oriented_gene> check_genes(const std::vector<sequence_record> &seqs,
                                       const std::vector<annotated_gene> &genes, const window_sizes &w,
                                       std::vector<skipped_gene> &skipped) {
  std::map<std::string, const sequence_record *> by_name;
  // A later record with the same name replaces the earlier one.
  for (const auto &r : seqs) by_name[r.name] = &r;
  // Genes whose coding spans overlap on the same sequence, either strand.
  std::set<size_t> overlapping;
  std::map<std::string, std::vector<size_t>> per_seq;
  for (size_t i = 0; i < genes.size(); i++)
    if (!genes[i].exons.empty()) per_seq[genes[i].seq].push_back(i);
  for (auto &kv : per_seq) {
    auto &v = kv.second;
    std::sort(v.begin(), v.end(),
              [&](size_t a, size_t b) { return genes[a].exons.front().first < genes[b].exons.front().first; });
    long reach = -1;
    size_t reach_gene = 0;
    // Walks the genes by start and remembers the one that reaches furthest, not just the previous
    // one. With spans 1..100, 20..30 and 50..60, the third misses the second but still meets the
    // first, and all three are marked. Introns count as part of the span.
    for (size_t i : v) {
      if (genes[i].exons.front().first <= reach) {
        overlapping.insert(i);
        overlapping.insert(reach_gene);
      }
      if (genes[i].exons.back().second > reach) {
        reach = genes[i].exons.back().second;
        reach_gene = i;
      }
    }
  }
  std::vector<oriented_gene> out;
  for (size_t i = 0; i < genes.size(); i++) {
    const annotated_gene &g = genes[i];
    auto it = by_name.find(g.seq);
    std::string fault;
    // The first reason that applies is reported. The order matters, because the coordinate test
    // uses the record found by name.
    if (it == by_name.end())
      fault = "sequence not in the FASTA file";
    else if (g.strand != '+' && g.strand != '-')
      fault = "no single strand";
    else if (g.exons.front().first < 1 || g.exons.back().second > static_cast<long>(it->second->code.size()))
      fault = "coordinates outside the sequence";
    else if (overlapping.count(i))
      fault = "overlapping genes";
    oriented_gene o;
    if (fault.empty()) {
      const sequence_record &r = *it->second;
      long n = static_cast<long>(r.code.size());
      // Keeps a pointer into seqs, so that vector must outlive the result and must not be resized.
      o.rec = &r;
      o.reverse = g.strand == '-';
      if (o.reverse) {
        o.code = reverse_complement(r.code);
        o.gc.assign(r.gc.rbegin(), r.gc.rend());
        // Exons are taken last to first, so they ascend in reading direction. With n = 1000, the
        // 1-based exon 101..200 becomes 800..899.
        for (auto e = g.exons.rbegin(); e != g.exons.rend(); ++e) o.exons.emplace_back(n - e->second, n - e->first);
      } else {
        o.code = r.code;
        o.gc = r.gc;
        for (const auto &e : g.exons) o.exons.emplace_back(e.first - 1, e.second - 1);
      }
      // Reached only by genes inside their sequence, because gene_fault indexes the bases of the
      // exons without a range test.
      fault = gene_fault(o, w);
    }
    if (fault.empty())
      out.push_back(std::move(o));
    else
      skipped.push_back({g.id, g.seq, fault});
  }
  return out;
}
