// Spliced read alignments (BAM or CRAM, read with htslib) as evidence:
// introns from the skipped regions of the reads with their read counts, and
// read coverage as runs of exon parts. Secondary, supplementary, duplicate,
// failed and unmapped reads are ignored.
#ifndef QUORVANE_PREDICT_BAM_H
#define QUORVANE_PREDICT_BAM_H

#include <string>

#include "hints.h"

struct bam_filters {
  int min_mapq = 1;             // reads below are ignored
  int min_intron_reads = 1;     // introns seen in fewer reads are dropped
  int max_intron = 200000;      // longer skipped regions are not introns
  int min_intron = 20;          // shorter ones are deletions
  bool coverage = true;         // coverage runs as exon parts
};

// Adds the alignments of path under source. Introns carry the strand of the
// aligner's XS or ts tag, else '?' (the splice motif decides once the bases
// are known). Faults raise "FILE: reason".
void read_bam(const std::string &path, const std::string &source, const bam_filters &filters, hint_set &into);

#endif
