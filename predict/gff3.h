// GFF3 output: the header, and per record its sequence region and genes as
// gene -> mRNA -> exon, CDS (stop codon included), start and stop codons.
// IDs depend only on the record name and the gene's order in it.
#ifndef QUORVANE_PREDICT_GFF3_H
#define QUORVANE_PREDICT_GFF3_H

#include <string>
#include <vector>

#include "assemble.h"
#include "posteriors.h"

// Column 1: characters outside GFF3's unescaped seqid set as %XX.
std::string gff3_escape_seqid(const std::string &s);
// Attribute values: the reserved ; = & , % and control characters as %XX.
std::string gff3_escape_attribute(const std::string &s);

// Names of gene k (0-based) of a record and of its one transcript.
std::string gene_id(const std::string &record, size_t k);
std::string transcript_id(const std::string &record, size_t k);

struct gene_evidence;

// The version line, the model, then a comment line per setting.
std::string gff3_header(const std::string &model_name, const std::string &version,
                        const std::vector<std::string> &settings = {});
// With support (one per gene), intron lines follow the exons, the mRNA says
// how many introns evidence holds (hint_introns=) and exons and introns name
// the sources of the items on them (hint_sources=). With post (one per gene),
// intron lines follow the exons too, the score column holds the posterior
// probabilities ('.' where none is known), and genes whose transcript lies
// below min_posterior are left out (the others keep their IDs).
std::string gff3_record(const std::string &name, long long length, const std::vector<gene_record> &genes,
                        const std::vector<gene_evidence> *support = nullptr,
                        const std::vector<gene_posteriors> *post = nullptr, double min_posterior = 0);

#endif
