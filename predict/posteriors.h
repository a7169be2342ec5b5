// Posterior probabilities in quorvane-predict: each piece's own exons,
// introns and transcripts become windows of the labels its decode gave them,
// run through the forward-backward (posterior.h) on the piece's inputs with a
// coding track per strand; the joined genes then take each figure from the
// piece where the feature lies farthest from a piece edge. Formats nothing.
#ifndef QUORVANE_PREDICT_POSTERIORS_H
#define QUORVANE_PREDICT_POSTERIORS_H

#include <map>
#include <string>
#include <vector>

#include "assemble.h"
#include "decode.h"
#include "pieces.h"
#include "posterior.h"

// The figures of one piece, in record coordinates.
struct piece_posteriors {
  piece where{0, 0};
  // Feature key -> probability, for the features of the piece's own genes.
  std::map<std::string, double> features;
  // [strand: 0 forward, 1 reverse][position - where.from]: probability that
  // the base is coding on the strand; empty without the track.
  std::vector<float> coding[2];
};

// Keys of the features a gene is made of: an exon (its ends, strand and
// reading frame), an intron (ends and strand) and a transcript (every exon).
std::string exon_key(const element &x);
std::string intron_key(int from, int to, bool reverse);
std::string transcript_key(const gene_record &g);

// The windows of the features of the genes in a piece's labels, with their
// keys: each exon with the base on either side at its label (the exon
// exactly, not as part of a longer one), each intron with a coding base of
// its strand on either side, and each transcript from the base before its
// first coding base to the base after its last; cut at the piece's ends.
void feature_windows(const piece &p, const std::string &labels, std::vector<label_window> &windows,
                     std::vector<std::string> &keys);

// Runs fb on the decoded piece d at p with the windows of feature_windows.
void piece_posteriors_of(posterior &fb, const piece &p, const decoded_piece &d, bool track, piece_posteriors &out);

// What the genes of a record get: the probability of each exon, intron and
// transcript, -1 where no piece that holds the whole gene had the feature
// among its own genes. Each figure comes from the piece where the feature
// lies farthest from an edge.
struct gene_posteriors {
  double transcript = -1;
  std::vector<double> exons, introns;
};
std::vector<gene_posteriors> gene_posteriors_of(const std::vector<gene_record> &genes,
                                                const std::vector<piece_posteriors> &pieces);

#endif
