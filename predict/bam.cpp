#include "bam.h"

#include <htslib/hts.h>
#include <htslib/hts_log.h>
#include <htslib/sam.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "shared.h"

namespace {

struct hts_closer {
  void operator()(samFile *f) const { sam_close(f); }
  void operator()(sam_hdr_t *h) const { sam_hdr_destroy(h); }
  void operator()(bam1_t *b) const { bam_destroy1(b); }
};

// The read's own view of its transcript's strand, '?' when it has none.
char read_strand(const bam1_t *b) {
  if (const uint8_t *xs = bam_aux_get(b, "XS")) {
    const char c = bam_aux2A(xs);
    if (c == '+' || c == '-') return c;
  }
  // minimap2's ts: the transcript strand relative to the read's.
  if (const uint8_t *ts = bam_aux_get(b, "ts")) {
    const char c = bam_aux2A(ts);
    if (c == '+' || c == '-') return (c == '+') != bam_is_rev(b) ? '+' : '-';
  }
  return '?';
}

}  // namespace

void read_bam(const std::string &path, const std::string &source, const bam_filters &filters, hint_set &into) {
  // htslib's own messages would come between ours; its failures are ours to report.
  hts_set_log_level(HTS_LOG_OFF);
  errno = 0;
  std::unique_ptr<samFile, hts_closer> in(sam_open(path.c_str(), "r"));
  if (!in) throw error("%s: %s", path.c_str(), errno ? strerror(errno) : "cannot be opened");
  const htsFormat *format = hts_get_format(in.get());
  if (format->format != bam && format->format != cram && format->format != sam)
    throw error("%s: not a BAM, CRAM or SAM file", path.c_str());
  const char *kind = format->format == bam ? "BAM" : format->format == cram ? "CRAM" : "SAM";
  if (format->format == cram) {
    // Positions, CIGAR and tags are all that is read: a CRAM then decodes
    // without the reference its bases were compressed against.
    hts_set_opt(in.get(), CRAM_OPT_REQUIRED_FIELDS,
                SAM_FLAG | SAM_RNAME | SAM_POS | SAM_MAPQ | SAM_CIGAR | SAM_AUX);
    hts_set_opt(in.get(), CRAM_OPT_DECODE_MD, 0);
  }
  std::unique_ptr<sam_hdr_t, hts_closer> header(sam_hdr_read(in.get()));
  if (!header) throw error("%s: truncated or corrupt %s header", path.c_str(), kind);
  std::unique_ptr<bam1_t, hts_closer> b(bam_init1());

  const int src = into.source_index(source);
  const int nref = sam_hdr_nref(header.get());
  // Checked against the genome before decoding: alignments to another
  // assembly of a record with the same name would land on wrong bases.
  std::map<std::string, long long> &declared = into.declared_lengths[into.current_file];
  for (int t = 0; t < nref; t++) declared[sam_hdr_tid2name(header.get(), t)] = sam_hdr_tid2len(header.get(), t);
  // Introns by (reference, first base, last base, strand), 1-based.
  std::map<std::tuple<int, int, int, char>, long long> introns;
  std::vector<std::vector<int>> starts(static_cast<size_t>(std::max(nref, 0))), ends(starts.size());
  long long reads = 0;
  int r;
  while ((r = sam_read1(in.get(), header.get(), b.get())) >= 0) {
    reads++;
    const bam1_core_t &c = b->core;
    if (c.flag & (BAM_FUNMAP | BAM_FSECONDARY | BAM_FSUPPLEMENTARY | BAM_FDUP | BAM_FQCFAIL)) continue;
    if (c.qual < filters.min_mapq || c.tid < 0 || c.tid >= nref) continue;
    const char strand = read_strand(b.get());
    const uint32_t *cigar = bam_get_cigar(b.get());
    long long pos = c.pos;  // 0-based reference position of the next operation
    for (uint32_t k = 0; k < c.n_cigar; k++) {
      const int op = bam_cigar_op(cigar[k]);
      const long long len = bam_cigar_oplen(cigar[k]);
      if (op == BAM_CMATCH || op == BAM_CEQUAL || op == BAM_CDIFF) {
        if (filters.coverage && pos + len <= 2147483647LL) {
          starts[c.tid].push_back(static_cast<int>(pos + 1));
          ends[c.tid].push_back(static_cast<int>(pos + len));
        }
        pos += len;
      } else if (op == BAM_CREF_SKIP) {
        if (len >= filters.min_intron && len <= filters.max_intron && pos + len <= 2147483647LL)
          introns[std::make_tuple(c.tid, static_cast<int>(pos + 1), static_cast<int>(pos + len), strand)]++;
        pos += len;
      } else if (op == BAM_CDEL) {
        pos += len;
      }
    }
  }
  if (r < -1) {
    if (format->format == cram)
      throw error("%s: cannot be read after %lld alignments: damaged, or a CRAM whose reference sequence is needed "
                  "and not found (see REF_PATH in the samtools manual)",
                  path.c_str(), reads);
    throw error("%s: truncated or corrupt after %lld alignments", path.c_str(), reads);
  }

  for (const auto &i : introns) {
    if (i.second < filters.min_intron_reads) continue;
    hint h;
    h.kind = HINT_INTRON;
    h.from = std::get<1>(i.first);
    h.to = std::get<2>(i.first);
    h.strand = std::get<3>(i.first);
    h.source = src;
    h.mult = static_cast<double>(i.second);
    into.add(sam_hdr_tid2name(header.get(), std::get<0>(i.first)), h);
  }
  // Coverage: runs of equal depth from the sorted block ends.
  for (int t = 0; t < nref; t++) {
    std::vector<int> &s = starts[t], &e = ends[t];
    if (s.empty()) continue;
    std::sort(s.begin(), s.end());
    std::sort(e.begin(), e.end());
    const std::string name = sam_hdr_tid2name(header.get(), t);
    size_t i = 0, j = 0;
    long long depth = 0;
    int run_from = 0;
    while (j < e.size()) {
      // Next boundary: a block starting at s[i], or one ending after e[j].
      const long long next = i < s.size() && s[i] <= static_cast<long long>(e[j]) + 1 ? s[i] : static_cast<long long>(e[j]) + 1;
      long long now = depth;
      while (i < s.size() && s[i] == next) {
        now++;
        i++;
      }
      while (j < e.size() && static_cast<long long>(e[j]) + 1 == next) {
        now--;
        j++;
      }
      // Blocks that abut at equal depth (around an insertion, or one read
      // ending where another starts) continue the run.
      if (now == depth) continue;
      if (depth > 0) {
        hint h;
        h.kind = HINT_EXONPART;
        h.from = run_from;
        h.to = static_cast<int>(next - 1);
        h.strand = '.';
        h.source = src;
        h.mult = static_cast<double>(depth);
        into.add(name, h);
      }
      depth = now;
      run_from = static_cast<int>(next);
    }
    std::vector<int>().swap(s);
    std::vector<int>().swap(e);
  }
}
