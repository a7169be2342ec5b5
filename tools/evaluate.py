#!/usr/bin/env python3
"""Compares predicted genes with reference genes, both given as GTF.

Usage: evaluate.py [--stop include|exclude] [--seqs FILE] <reference.gtf> <prediction.gtf>

Prints nucleotide-, exon- and gene-level sensitivity (Sn), specificity (Sp)
and F1 (their harmonic mean). Everything is strand-aware: a base, exon or
gene counts only on the strand it was annotated on.

Transcripts are grouped by transcript_id (gene_id when it is missing). The
coding exons of a transcript are its CDS and stop_codon ranges merged where
they overlap or touch, so tools that put the stop codon inside CDS and tools
that write it on its own line give the same exons. With "--stop include"
(the default) the stop codon counts as coding; with "--stop exclude" the
stop_codon ranges are cut out of the exons again.

- Nucleotide: a base is coding on a strand when some transcript's exon
  covers it there; TP = bases coding in both files.
- Exon: distinct (sequence, strand, start, end); an exon matches when the
  other file has the same one.
- Gene: a transcript matches when the other file holds a transcript with
  the same exon chain on the same strand. Sn = reference genes (gene_id)
  with a matching transcript / reference genes; Sp = predicted genes with a
  matching transcript / predicted genes.

Only sequences named in the reference are scored, unless --seqs names a
file with one sequence name per line (sequences without genes included).
"""
import sys
from collections import defaultdict


def read_gtf(path, stop_mode):
    cds = defaultdict(list)      # transcript -> [(a, b)]
    stops = defaultdict(list)
    info = {}                    # transcript -> (seq, strand, gene)
    with open(path) as f:
        for line in f:
            if not line.strip() or line.startswith("#"):
                continue
            col = line.rstrip("\n").split("\t")
            if len(col) < 9 or col[2] not in ("CDS", "stop_codon"):
                continue
            attrs = {}
            for item in col[8].split(";"):
                item = item.strip()
                if item:
                    key, _, value = item.partition(" ")
                    attrs[key] = value.strip().strip('"')
            gene = attrs.get("gene_id", "")
            tid = attrs.get("transcript_id", gene)
            key = (col[0], tid)
            info[key] = (col[0], col[6], gene)
            (cds if col[2] == "CDS" else stops)[key].append((int(col[3]), int(col[4])))
    transcripts = {}
    for key, (seq, strand, gene) in info.items():
        exons = merge(cds[key] + stops[key])
        if stop_mode == "exclude":
            exons = subtract(exons, stops[key])
        if exons:
            transcripts[key] = (seq, strand, gene, tuple(exons))
    return transcripts


def merge(ranges):
    out = []
    for a, b in sorted(ranges):
        if out and a <= out[-1][1] + 1:
            out[-1] = (out[-1][0], max(out[-1][1], b))
        else:
            out.append((a, b))
    return out


def subtract(exons, cuts):
    out = []
    for a, b in exons:
        pieces = [(a, b)]
        for c, d in cuts:
            pieces = [p for x, y in pieces
                      for p in ((x, min(y, c - 1)), (max(x, d + 1), y)) if p[0] <= p[1]]
        out += pieces
    return out


def coding_bases(transcripts, seqs):
    per = defaultdict(list)
    for seq, strand, _, exons in transcripts.values():
        if seq in seqs:
            per[(seq, strand)] += exons
    return {k: merge(v) for k, v in per.items()}


def overlap(x, y):
    """Bases shared by two sorted, merged range lists."""
    i = j = total = 0
    while i < len(x) and j < len(y):
        lo, hi = max(x[i][0], y[j][0]), min(x[i][1], y[j][1])
        total += max(0, hi - lo + 1)
        if x[i][1] < y[j][1]:
            i += 1
        else:
            j += 1
    return total


def ratio(a, b):
    return a / b if b else 0.0


def evaluate(ref, pred, seqs):
    ref = {k: v for k, v in ref.items() if v[0] in seqs}
    pred = {k: v for k, v in pred.items() if v[0] in seqs}
    rows = []
    rb, pb = coding_bases(ref, seqs), coding_bases(pred, seqs)
    size = lambda d: sum(b - a + 1 for v in d.values() for a, b in v)
    tp = sum(overlap(v, pb.get(k, [])) for k, v in rb.items())
    rows.append(("Nucleotide", ratio(tp, size(rb)), ratio(tp, size(pb))))
    exons = lambda d: {(s, st, a, b) for s, st, _, ex in d.values() for a, b in ex}
    re_, pe = exons(ref), exons(pred)
    rows.append(("Exon", ratio(len(re_ & pe), len(re_)), ratio(len(re_ & pe), len(pe))))
    chain = lambda v: (v[0], v[1], v[3])
    rc, pc = {chain(v) for v in ref.values()}, {chain(v) for v in pred.values()}
    genes = lambda d, other: (
        {(v[0], v[2]) for v in d.values()},
        {(v[0], v[2]) for v in d.values() if chain(v) in other})
    rg_all, rg_hit = genes(ref, pc)
    pg_all, pg_hit = genes(pred, rc)
    rows.append(("Gene", ratio(len(rg_hit), len(rg_all)), ratio(len(pg_hit), len(pg_all))))
    counts = {"ref_genes": len(rg_all), "pred_genes": len(pg_all),
              "ref_exons": len(re_), "pred_exons": len(pe),
              "ref_bases": size(rb), "pred_bases": size(pb)}
    return rows, counts


def main(argv):
    stop_mode, seq_file, args = "include", None, []
    it = iter(argv[1:])
    for a in it:
        if a == "--stop":
            stop_mode = next(it, "")
        elif a == "--seqs":
            seq_file = next(it, None)
        else:
            args.append(a)
    if len(args) != 2 or stop_mode not in ("include", "exclude") or (seq_file is None and "--seqs" in argv):
        sys.stderr.write(__doc__.split("\n\n")[1] + "\n")
        return 2
    ref = read_gtf(args[0], stop_mode)
    pred = read_gtf(args[1], stop_mode)
    if seq_file:
        with open(seq_file) as f:
            seqs = {line.strip() for line in f if line.strip()}
    else:
        seqs = {v[0] for v in ref.values()}
    rows, counts = evaluate(ref, pred, seqs)
    print(f"stop codon: {stop_mode}d; sequences: {len(seqs)}; "
          f"reference genes {counts['ref_genes']}, exons {counts['ref_exons']}, bases {counts['ref_bases']}; "
          f"predicted genes {counts['pred_genes']}, exons {counts['pred_exons']}, bases {counts['pred_bases']}")
    print(f"{'level':<12}{'Sn':>8}{'Sp':>8}{'F1':>8}")
    for name, sn, sp in rows:
        f1 = ratio(2 * sn * sp, sn + sp)
        print(f"{name:<12}{sn:8.3f}{sp:8.3f}{f1:8.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
