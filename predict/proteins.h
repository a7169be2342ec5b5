// Translation of predicted genes with the standard genetic code: the coding
// bases in transcription order from the 5' exon's phase, the final stop not
// written, internal stops as '*', ambiguous codons as the amino acid all their
// expansions share, else 'X'.
#ifndef QUORVANE_PREDICT_PROTEINS_H
#define QUORVANE_PREDICT_PROTEINS_H

#include <string>
#include <vector>

#include "assemble.h"

// One codon of upper-case IUPAC letters (N and '*' stand for any base).
char translate_codon(const char *codon);
// The protein of gene g of a record whose upper-case bases are bases[0..].
std::string translate_gene(const gene_record &g, const char *bases);
// FASTA records of every gene's protein, named by its transcript ID, 60
// residues a line; with keep, only of the genes it marks.
std::string protein_records(const std::string &record, const std::vector<gene_record> &genes, const char *bases,
                            const std::vector<char> *keep = nullptr);

#endif
