/*
 * Renumbers the exons, groups consecutive ones sharing a gene number, then reads each gene's
 * completeness from its outermost exons.
 */
#include "genes.h"

std::vector<gene_model> collect_genes(label_parser &L) {
  L.renumber_genes();
  std::vector<gene_model> genes;
  for (const element &x : L.E) {
    if (genes.empty() || x.gene_number != genes.back().exons.back().gene_number) {
      genes.emplace_back();
      genes.back().reverse = x.reverse;
    }
    genes.back().exons.push_back(x);
  }
  for (gene_model &g : genes) {
    const bool left = g.exons.front().first_exon(), right = g.exons.back().last_exon();
    // On the reverse strand, the rightmost exon holds the 5' end.
    g.has_start = g.reverse ? right : left;
    g.has_stop = g.reverse ? left : right;
  }
  return genes;
}
