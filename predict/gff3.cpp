/*
 * Builds GFF3 text in memory and returns it as strings; nothing is written to a file here.
 * gff3_header gives the opening lines, and gff3_record gives one record's block, adding each
 * feature through line(). The support and post lists run parallel to genes: entry k belongs to
 * gene k, and inside it entry e belongs to exon or intron e, so all three must keep the same
 * order.
 */
#include "gff3.h"

#include <cstdio>
#include <cstring>

#include "evidence.h"

namespace {

// Works byte by byte: with attribute_char, "a;b" becomes "a%3Bb". The cast to unsigned char keeps
// a byte above 127 from being sign-extended, which would print more than two hex digits and
// overrun hex.
std::string percent_escape(const std::string &s, bool (*keep)(unsigned char)) {
  std::string r;
  for (char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (keep(c)) {
      r += ch;
    } else {
      char hex[4];
      snprintf(hex, sizeof hex, "%%%02X", c);
      r += hex;
    }
  }
  return r;
}

bool seqid_char(unsigned char c) {
  // strchr also finds the terminating NUL of its string, so without the zero test a NUL byte would
  // count as allowed.
  return isalnum(c) || (c != 0 && strchr(".:^*$@!+_?-|", c) != nullptr);
}

// Bytes from 128 up pass, so UTF-8 text stays readable in attributes. NUL is already stopped by
// the first test.
bool attribute_char(unsigned char c) { return c >= 32 && c != 127 && strchr(";=&,%", c) == nullptr; }

// ";hint_sources=A,B", or nothing without sources.
std::string sources_attribute(const std::vector<std::string> &sources) {
  std::string r;
  // Each name is escaped before joining, so a comma inside a name becomes %2C and cannot be taken
  // for a separator.
  for (const std::string &s : sources) r += (r.empty() ? ";hint_sources=" : ",") + percent_escape(s, attribute_char);
  return r;
}

// score: a probability, '.' when negative (none known).
void line(std::string &out, const std::string &seqid, const char *type, long long from, long long to,
          char strand, char phase, const std::string &attributes, double score = -1) {
  char numbers[96];
  char column[16] = ".";
  if (score >= 0) snprintf(column, sizeof column, "%.6f", score);
  snprintf(numbers, sizeof numbers, "\t%lld\t%lld\t%s\t%c\t%c\t", from, to, column, strand, phase);
  out += seqid + "\tquorvane\t" + type + numbers + attributes + "\n";
}

}  // namespace

std::string gff3_escape_seqid(const std::string &s) { return percent_escape(s, seqid_char); }
std::string gff3_escape_attribute(const std::string &s) { return percent_escape(s, attribute_char); }

// The name is joined unescaped, so callers escape the whole ID once: k = 0 of chr1 gives chr1.g1.
std::string gene_id(const std::string &record, size_t k) { return record + ".g" + std::to_string(k + 1); }
std::string transcript_id(const std::string &record, size_t k) { return gene_id(record, k) + ".t1"; }

std::string gff3_header(const std::string &model_name, const std::string &version,
                        const std::vector<std::string> &settings) {
  std::string out = "##gff-version 3\n# quorvane-predict " + version + ", model " + model_name + "\n";
  for (const std::string &s : settings) out += "# " + s + "\n";
  return out;
}

std::string gff3_record(const std::string &name, long long length, const std::vector<gene_record> &genes,
                        const std::vector<gene_evidence> *support, const std::vector<gene_posteriors> *post,
                        double min_posterior) {
  const std::string seqid = gff3_escape_seqid(name);
  std::string out = "##sequence-region " + seqid + " 1 " + std::to_string(length) + "\n";
  for (size_t k = 0; k < genes.size(); k++) {
    const gene_record &g = genes[k];
    const gene_posteriors *gp = post ? &(*post)[k] : nullptr;
    // A negative posterior means none is known and passes any threshold. With min_posterior 0.5, a
    // gene at 0.4 is dropped while 0.5 and -1 stay.
    if (gp && gp->transcript >= 0 && gp->transcript < min_posterior) continue;
    const double transcript = gp ? gp->transcript : -1;
    const char strand = g.reverse ? '-' : '+';
    // IDs take the attribute escape, column 1 the seqid escape: a space in the name stays in the
    // ID but is %20 in column 1.
    const std::string gid = gff3_escape_attribute(gene_id(name, k));
    const std::string tid = gff3_escape_attribute(transcript_id(name, k));
    // Open ends in the form annotation submission tools read.
    std::string partial;
    if (g.partial()) {
      partial = ";partial=true";
      if (g.left_open()) partial += ";start_range=.," + std::to_string(g.left());
      if (g.right_open()) partial += ";end_range=" + std::to_string(g.right()) + ",.";
    }
    line(out, seqid, "gene", g.left(), g.right(), strand, '.', "ID=" + gid + partial, transcript);
    const gene_evidence *sup = support ? &(*support)[k] : nullptr;
    std::string held;
    if (sup) {
      size_t with = 0;
      // An intron counts once however many sources name it; two supported introns out of three
      // give 2/3.
      for (const auto &i : sup->introns) with += !i.empty();
      held = ";hint_introns=" + std::to_string(with) + "/" + std::to_string(sup->introns.size());
    }
    line(out, seqid, "mRNA", g.left(), g.right(), strand, '.', "ID=" + tid + ";Parent=" + gid + partial + held,
         transcript);
    for (size_t e = 0; e < g.exons.size(); e++) {
      const element &x = g.exons[e];
      const double exon = gp ? gp->exons[e] : -1;
      line(out, seqid, "exon", x.from, x.to, strand, '.',
           "ID=" + tid + ".exon" + std::to_string(e + 1) + ";Parent=" + tid +
               (sup ? sources_attribute(sup->exons[e]) : ""),
           exon);
      // All CDS lines of a transcript share one ID, which is how GFF3 writes a single feature in
      // several pieces. The cast makes one digit, so frame() must stay within 0 to 9.
      line(out, seqid, "CDS", x.from, x.to, strand, static_cast<char>('0' + x.frame()),
           "ID=" + tid + ".cds;Parent=" + tid, exon);
    }
    const std::string parent = "Parent=" + tid;
    // Introns are the gaps between neighbouring exons, which must therefore be in ascending order
    // on both strands: exons 100-200 and 301-400 give intron 201-300.
    if (sup || gp)
      for (size_t e = 0; e + 1 < g.exons.size(); e++)
        line(out, seqid, "intron", g.exons[e].to + 1, g.exons[e + 1].from - 1, strand, '.',
             parent + (sup ? sources_attribute(sup->introns[e]) : ""), gp ? gp->introns[e] : -1);
    if (g.has_start) line(out, seqid, "start_codon", g.start_codon(), g.start_codon() + 2, strand, '0', parent);
    if (g.has_stop) line(out, seqid, "stop_codon", g.stop_codon(), g.stop_codon() + 2, strand, '0', parent);
  }
  return out;
}
