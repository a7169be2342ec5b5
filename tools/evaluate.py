#!/usr/bin/env python3
"""Compares predicted genes with reference genes, each given as GTF or GFF3.

Usage: evaluate.py [--stop include|exclude] [--seqs FILE] <reference> <prediction>

Prints nucleotide-, exon- and gene-level sensitivity (Sn), specificity (Sp)
and F1 (their harmonic mean). Everything is strand-aware: a base, exon or
gene counts only on the strand it was annotated on.

A file is GFF3 when it has a "##gff-version 3" line or its first feature's
attributes are key=value pairs, GTF otherwise. GTF transcripts are grouped
by transcript_id (gene_id when it is missing) and genes by gene_id; in GFF3
a CDS belongs to each transcript its Parent names and a transcript to the
gene its own Parent names (a transcript without a Parent is its own gene).
What cannot be read that way (a CDS without an id or Parent, a Parent that
names nothing, a line without 9 columns, ...) is refused: one line
"evaluate.py: FILE: line N: reason", exit status 2.

The coding exons of a transcript are its CDS and stop_codon ranges merged
where they overlap or touch, so tools that put the stop codon inside CDS and
tools that write it on its own line give the same exons. With "--stop
include" (the default) the stop codon counts as coding; with "--stop
exclude" the stop_codon ranges are cut out of the exons again.

- Nucleotide: a base is coding on a strand when some transcript's exon
  covers it there; TP = bases coding in both files.
- Exon: distinct (sequence, strand, start, end); an exon matches when the
  other file has the same one.
- Gene: a transcript matches when the other file holds a transcript with
  the same exon chain on the same strand. Sn = reference genes with a
  matching transcript / reference genes; Sp = predicted genes with a
  matching transcript / predicted genes.

Only sequences named in the reference are scored, unless --seqs names a
file with one sequence name per line (sequences without genes included).
"""
import re
import sys
from collections import defaultdict
from urllib.parse import unquote

CODING = ("CDS", "stop_codon")


class Unreadable(Exception):
    """A file evaluate.py cannot score; the message names it."""


def feature_lines(path):
    """(whether the file is GFF3, [(line number, nine columns)] of its feature lines up to ##FASTA)."""
    try:
        with open(path, errors="replace") as f:
            text = f.read().split("\n")
    except OSError as e:
        raise Unreadable(f"{path}: {e.strerror}")
    version, features = None, []
    for number, line in enumerate(text, 1):
        if line.startswith("##FASTA"):
            break
        if line.startswith("##gff-version") and version is None and not features:
            version = line.split()[1:2]
        if not line.strip() or line.startswith("#"):
            continue
        col = line.rstrip("\r").split("\t")
        if len(col) == 8:
            col.append("")
        if len(col) != 9:
            raise Unreadable(f"{path}: line {number}: expected 9 tab-separated columns, found {len(col)}")
        features.append((number, col))
    if version is not None:
        return version >= ["3"], features
    # GTF writes key "value"; GFF3 key=value.
    return bool(features and re.match(r"\s*[^\s=;]+=", features[0][1][8])), features


def gtf_attributes(text):
    attrs = {}
    for item in text.split(";"):
        key, _, value = item.strip().partition(" ")
        if key:
            attrs[key] = value.strip().strip('"')
    return attrs


def gff3_attributes(text):
    attrs = {}
    for item in text.split(";"):
        key, _, value = item.strip().partition("=")
        if key:
            attrs[key] = [unquote(v) for v in value.split(",")]
    return attrs


def read_genes(path, stop_mode):
    """Transcripts of a GTF or GFF3 file: {(seq, transcript): (seq, strand, gene, exons)}."""
    gff3, features = feature_lines(path)
    ranges = defaultdict(lambda: ([], []))  # transcript -> (CDS ranges, stop codon ranges)
    info = {}                                # transcript -> (seq, strand, gene or None, line)
    parents = {}                             # GFF3: ID -> (its Parent values, line)
    for number, col in features:
        where = f"{path}: line {number}"
        if gff3:
            attrs = gff3_attributes(col[8])
            for name in attrs.get("ID", [])[:1]:
                parents.setdefault(name, (attrs.get("Parent", []), number))
        if col[2] not in CODING:
            continue
        for text in col[3:5]:
            if not re.fullmatch(r"[0-9]+", text):
                raise Unreadable(f"{where}: '{text}' is not a position")
        a, b = int(col[3]), int(col[4])
        if not 1 <= a <= b:
            raise Unreadable(f"{where}: {col[2]} {a}..{b} is not a range from 1 on")
        if col[6] not in ("+", "-"):
            raise Unreadable(f"{where}: strand '{col[6]}' of a {col[2]} is not + or -")
        if gff3:
            owners = [(t, None) for t in attrs.get("Parent", []) if t]
            if not owners:
                raise Unreadable(f"{where}: {col[2]} without Parent (CDS -> mRNA -> gene)")
        else:
            attrs = gtf_attributes(col[8])
            gene = attrs.get("gene_id") or attrs.get("transcript_id")
            if not gene:
                raise Unreadable(f"{where}: {col[2]} without transcript_id or gene_id")
            owners = [(attrs.get("transcript_id") or gene, gene)]
        for transcript, gene in owners:
            key = (col[0], transcript)
            seen = info.setdefault(key, (col[0], col[6], gene, number))
            if seen[1] != col[6]:
                raise Unreadable(f"{where}: transcript {transcript} on strand {col[6]}, "
                                 f"on {seen[1]} in line {seen[3]}")
            ranges[key][col[2] == "stop_codon"].append((a, b))
    transcripts = {}
    for key, (seq, strand, gene, number) in info.items():
        if gff3:
            if key[1] not in parents:
                raise Unreadable(f"{path}: line {number}: Parent {key[1]} is not the ID of any line")
            above, number = parents[key[1]]
            for name in above:
                if name not in parents:
                    raise Unreadable(f"{path}: line {number}: Parent {name} is not the ID of any line")
            # A transcript directly under no gene counts as its own gene.
            gene = above[0] if above else key[1]
        cds, stops = ranges[key]
        exons = merge(cds + stops)
        if stop_mode == "exclude":
            exons = subtract(exons, stops)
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
    try:
        ref = read_genes(args[0], stop_mode)
        pred = read_genes(args[1], stop_mode)
        if seq_file:
            try:
                with open(seq_file) as f:
                    seqs = {line.strip() for line in f if line.strip()}
            except OSError as e:
                raise Unreadable(f"{seq_file}: {e.strerror}")
    except Unreadable as e:
        sys.stderr.write(f"evaluate.py: {e}\n")
        return 2
    if not seq_file:
        seqs = {v[0] for v in ref.values()}
    # Records the reference does not name would score as zeros: a mix-up of
    # names (chr2R against 2R), not a poor prediction.
    pred_records = {v[0] for v in pred.values()}
    outside = pred_records - seqs
    if pred_records and not pred_records & seqs:
        sys.stderr.write(f"evaluate.py: no predicted gene lies on a record of the reference "
                         f"(predicted records: {', '.join(sorted(pred_records)[:3])}"
                         f"{', ...' if len(pred_records) > 3 else ''}; reference records: "
                         f"{', '.join(sorted(seqs)[:3]) or 'none'}{', ...' if len(seqs) > 3 else ''})\n")
        return 2
    if outside:
        left = sum(1 for v in pred.values() if v[0] in outside)
        sys.stderr.write(f"evaluate.py: warning: {left} predicted transcripts on {len(outside)} records "
                         f"the reference does not name are left out ({', '.join(sorted(outside)[:3])}"
                         f"{', ...' if len(outside) > 3 else ''})\n")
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
