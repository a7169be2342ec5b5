#!/usr/bin/env python3
"""Judges predicted genes of a region by RNA-seq introns and soft-masking.

Usage: intron_judge.py GENOME.fa HINTS.gff PREDICTION.gff [...]

A predicted coding intron (between two CDS lines of one transcript) is
confirmed when a hint intron (`intron` lines of HINTS) has the same ends, and
contradicted when it overlaps a hint intron and equals none; strands are not
compared (the hints have none). Prints one line per prediction file:
confirmed, contradicted, the share of predicted coding bases that lie in
soft-masked (lower-case) bases of GENOME, and the coding share of GENOME.
GFF3 (Parent=) and GTF (transcript_id) predictions are both read.
"""
import bisect
import re
import sys


def read_genome(path):
    seqs, name, parts = {}, None, []
    with open(path) as f:
        for line in f:
            if line.startswith(">"):
                if name is not None:
                    seqs[name] = "".join(parts)
                name, parts = line[1:].split()[0], []
            else:
                parts.append(line.strip())
    if name is not None:
        seqs[name] = "".join(parts)
    return seqs


def read_hint_introns(path):
    introns = {}
    with open(path) as f:
        for line in f:
            c = line.rstrip("\n").split("\t")
            if len(c) >= 5 and c[2] == "intron":
                introns.setdefault(c[0], set()).add((int(c[3]), int(c[4])))
    return {k: sorted(v) for k, v in introns.items()}


def transcript_of(attributes):
    m = re.search(r"Parent=([^;]+)", attributes) or re.search(r'transcript_id "([^"]+)"', attributes)
    return m.group(1) if m else attributes


def read_cds(path):
    cds = {}
    with open(path) as f:
        for line in f:
            if line.startswith("#"):
                continue
            c = line.rstrip("\n").split("\t")
            if len(c) >= 9 and c[2] == "CDS":
                cds.setdefault((c[0], c[6], transcript_of(c[8])), []).append((int(c[3]), int(c[4])))
    return cds


def judge(genome, hints, prediction):
    cds = read_cds(prediction)
    confirmed = contradicted = 0
    coding = set()
    for (seq, _, _), parts in cds.items():
        parts.sort()
        for a, b in parts:
            coding.update((seq, p) for p in range(a, b + 1))
        known = hints.get(seq, [])
        for (_, end), (start, _) in zip(parts, parts[1:]):
            intron = (end + 1, start - 1)
            if intron[0] > intron[1]:
                continue
            i = bisect.bisect_left(known, intron)
            if i < len(known) and known[i] == intron:
                confirmed += 1
            elif any(h[0] <= intron[1] and intron[0] <= h[1] for h in known):
                contradicted += 1
    masked = sum(1 for seq, p in coding if seq in genome and p <= len(genome[seq]) and genome[seq][p - 1].islower())
    total = sum(len(s) for s in genome.values())
    return confirmed, contradicted, masked / len(coding) if coding else 0.0, len(coding) / total


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    genome, hints = read_genome(sys.argv[1]), read_hint_introns(sys.argv[2])
    for prediction in sys.argv[3:]:
        confirmed, contradicted, masked, share = judge(genome, hints, prediction)
        print(f"{prediction}\t{confirmed}\t{contradicted}\t{100 * masked:.1f}%\t{100 * share:.1f}%")


if __name__ == "__main__":
    main()
