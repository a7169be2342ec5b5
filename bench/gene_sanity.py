#!/usr/bin/env python3
"""Figures a user checks on a genome's predicted genes, from quorvane-predict's GFF3.

Usage: gene_sanity.py <genome.fa[.gz]> <genes.gff3> [label]

Prints one line: genes per Mbp of genome, median coding exon length, median
intron length, share of multi-exon genes, and the number of genes. Exons are
CDS features (stop codon included) grouped by their Parent; introns are the
gaps between consecutive CDS features of one transcript.
"""
import gzip
import statistics
import sys


def genome_bases(path):
    opener = gzip.open if path.endswith(".gz") else open
    n = 0
    with opener(path, "rt") as f:
        for line in f:
            if not line.startswith(">"):
                n += len(line.strip())
    return n


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    fasta, gff3 = sys.argv[1], sys.argv[2]
    label = sys.argv[3] if len(sys.argv) == 4 else gff3
    cds = {}
    with open(gff3) as f:
        for line in f:
            if line.startswith("#"):
                continue
            fields = line.rstrip("\n").split("\t")
            if len(fields) < 9 or fields[2] != "CDS":
                continue
            parent = [a[7:] for a in fields[8].split(";") if a.startswith("Parent=")][0]
            cds.setdefault(parent, []).append((int(fields[3]), int(fields[4])))
    exons, introns, multi = [], [], 0
    for parts in cds.values():
        parts.sort()
        exons += [b - a + 1 for a, b in parts]
        introns += [parts[i + 1][0] - parts[i][1] - 1 for i in range(len(parts) - 1)]
        multi += len(parts) > 1
    mbp = genome_bases(fasta) / 1e6
    genes = len(cds)
    print("%-24s genes/Mbp %.1f  median exon %s  median intron %s  multi-exon %.2f  genes %d" % (
        label, genes / mbp, statistics.median(exons) if exons else "-",
        statistics.median(introns) if introns else "-", multi / genes if genes else 0, genes))


if __name__ == "__main__":
    main()
