#!/usr/bin/env python3
"""Figures of gene prediction with evidence on real data (a benchmark, not a test).

Usage: evidence_figures.py judge-introns PRED.gff... --sam EST.sam | --introns HINTS.gff [--from A --to B]
       evidence_figures.py shift IN.gff RECORD OFFSET NEWNAME [--from A --to B]
       evidence_figures.py to-records IN.gff RECORDS.fa

judge-introns: counts the coding introns of each prediction (gaps between
consecutive CDS lines of a transcript, GFF3 Parent= or GTF transcript_id)
that the judge confirms (an alignment or intron hint with exactly that
intron) or contradicts:
  --sam: an alignment spans the intron (starts before it and ends after it)
         without having it;
  --introns: a judge intron overlaps it without being equal to it, and none
         equals it.
Only introns lying within --from..--to (1-based, inclusive) count. Prints one
markdown table row per prediction file.

shift: rewrites the GFF lines of RECORD lying within --from..--to to NEWNAME
with coordinates minus OFFSET.

to-records: for every record of RECORDS.fa named SEQ_A-B (a stretch A..B of
SEQ, as tools/gb2gtf.py names them), the GFF lines of SEQ lying within A..B
in that record's coordinates.
"""
import argparse
import re
import sys
from collections import defaultdict


def coding_introns(path):
    """(seq, strand, first, last) of every coding intron in a GFF3 or GTF file."""
    cds = defaultdict(list)
    with open(path) as f:
        for line in f:
            if line.startswith("#"):
                continue
            c = line.rstrip("\n").split("\t")
            if len(c) < 9 or c[2] != "CDS":
                continue
            m = re.search(r"Parent=([^;]+)", c[8]) or re.search(r'transcript_id "([^"]+)"', c[8])
            key = (c[0], c[6], m.group(1) if m else c[8])
            cds[key].append((int(c[3]), int(c[4])))
    out = set()
    for (seq, strand, _), parts in cds.items():
        parts.sort()
        for (a1, b1), (a2, b2) in zip(parts, parts[1:]):
            if a2 > b1 + 1:
                out.add((seq, strand, b1 + 1, a2 - 1))
    return out


def sam_alignments(path):
    """(seq, start, end, set of (first, last) introns) per primary alignment."""
    out = []
    with open(path) as f:
        for line in f:
            if line.startswith("@"):
                continue
            c = line.split("\t")
            flag = int(c[1])
            if flag & (4 | 256 | 2048):
                continue
            pos = int(c[3])
            introns = set()
            for n, op in re.findall(r"(\d+)([MIDNSHP=X])", c[5]):
                n = int(n)
                if op in "M=XD":
                    pos += n
                elif op == "N":
                    introns.add((pos, pos + n - 1))
                    pos += n
            out.append((c[2], int(c[3]), pos - 1, introns))
    return out


def hint_introns(path):
    out = set()
    with open(path) as f:
        for line in f:
            c = line.rstrip("\n").split("\t")
            if len(c) >= 5 and c[2] == "intron":
                out.add((c[0], int(c[3]), int(c[4])))
    return out


def judge(introns, sam=None, judge_introns=None, lo=1, hi=1 << 62):
    confirmed = contradicted = total = 0
    if sam is not None:
        exact = set()
        spans = defaultdict(list)
        for seq, a, b, ins in sam:
            for i in ins:
                exact.add((seq, i[0], i[1]))
            spans[seq].append((a, b, ins))
    else:
        exact = judge_introns
        by_seq = defaultdict(list)
        for seq, a, b in judge_introns:
            by_seq[seq].append((a, b))
    for seq, strand, a, b in introns:
        if a < lo or b > hi:
            continue
        total += 1
        if (seq, a, b) in exact:
            confirmed += 1
        elif sam is not None:
            if any(s < a and e > b for s, e, _ in spans[seq]):
                contradicted += 1
        elif any(x <= b and y >= a for x, y in by_seq[seq]):
            contradicted += 1
    return total, confirmed, contradicted


def shift(args):
    with open(args.gff) as f:
        for line in f:
            c = line.rstrip("\n").split("\t")
            if len(c) < 9 or c[0] != args.record:
                continue
            a, b = int(c[3]), int(c[4])
            if a < args.lo or b > args.hi:
                continue
            c[0] = args.newname
            c[3], c[4] = str(a - args.offset), str(b - args.offset)
            print("\t".join(c))


def to_records(args):
    stretches = defaultdict(list)
    with open(args.records) as f:
        for line in f:
            m = re.match(r">(\S+)_(\d+)-(\d+)", line)
            if m:
                stretches[m.group(1)].append((int(m.group(2)), int(m.group(3)), line[1:].split()[0]))
    with open(args.gff) as f:
        for line in f:
            c = line.rstrip("\n").split("\t")
            if len(c) < 9:
                continue
            a, b = int(c[3]), int(c[4])
            for lo, hi, name in stretches.get(c[0], []):
                if lo <= a and b <= hi:
                    print("\t".join([name] + c[1:3] + [str(a - lo + 1), str(b - lo + 1)] + c[5:]))


def main():
    p = argparse.ArgumentParser()
    sub = p.add_subparsers(dest="cmd", required=True)
    j = sub.add_parser("judge-introns")
    j.add_argument("pred", nargs="+")
    j.add_argument("--sam")
    j.add_argument("--introns")
    j.add_argument("--from", dest="lo", type=int, default=1)
    j.add_argument("--to", dest="hi", type=int, default=1 << 62)
    s = sub.add_parser("shift")
    s.add_argument("gff")
    s.add_argument("record")
    s.add_argument("offset", type=int)
    s.add_argument("newname")
    s.add_argument("--from", dest="lo", type=int, default=1)
    s.add_argument("--to", dest="hi", type=int, default=1 << 62)
    r = sub.add_parser("to-records")
    r.add_argument("gff")
    r.add_argument("records")
    args = p.parse_args()
    if args.cmd == "shift":
        shift(args)
        return
    if args.cmd == "to-records":
        to_records(args)
        return
    sam = sam_alignments(args.sam) if args.sam else None
    ji = hint_introns(args.introns) if args.introns else None
    print("| prediction | coding introns | confirmed | contradicted |")
    print("|---|---:|---:|---:|")
    for path in args.pred:
        t, c, x = judge(coding_introns(path), sam, ji, args.lo, args.hi)
        print(f"| {path} | {t} | {c} ({100.0 * c / max(t, 1):.1f}%) | {x} ({100.0 * x / max(t, 1):.1f}%) |")


if __name__ == "__main__":
    sys.exit(main())
