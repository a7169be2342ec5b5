#!/usr/bin/env python3
"""Counts predicted proteins that hold a stop codon before their end.

Usage: inner_stops.py <sequences.fa[.gz]> <genes.gtf>

Translates every transcript of the GTF file (CDS and stop_codon lines, on
either strand) from the frame of its first coding exon, so genes cut at the
5' end of a sequence are read in their own frame, and prints one line per
protein with a stop codon before its last codon, then a summary line:
"<n> proteins, <m> with an inner stop codon". Exit status 1 when m > 0.
"""
import gzip
import sys
from collections import defaultdict

STOPS = {"TAA", "TAG", "TGA"}
COMPLEMENT = str.maketrans("ACGTacgtNn", "TGCAtgcaNn")


def read_fasta(path):
    with open(path, "rb") as f:
        gz = f.read(2) == b"\x1f\x8b"
    seqs, name, parts = {}, None, []
    with (gzip.open(path, "rt") if gz else open(path)) as f:
        for line in f:
            if line.startswith(">"):
                if name is not None:
                    seqs[name] = "".join(parts).upper()
                name, parts = line[1:].split()[0], []
            else:
                parts.append(line.strip())
    if name is not None:
        seqs[name] = "".join(parts).upper()
    return seqs


def transcripts(path):
    out = defaultdict(list)
    with open(path) as f:
        for line in f:
            col = line.rstrip("\n").split("\t")
            if len(col) < 9 or col[2] not in ("CDS", "stop_codon"):
                continue
            tid = col[8].split('transcript_id "')[1].split('"')[0]
            frame = int(col[7]) if col[7] in "012" and col[2] == "CDS" else None
            out[(col[0], tid)].append((int(col[3]), int(col[4]), col[6], frame))
    return out


def coding_sequence(seq, parts):
    """The coding sequence of one transcript from its first full codon."""
    strand = parts[0][2]
    parts = sorted(parts, reverse=strand == "-")
    bases = "".join(seq[a - 1:b] for a, b, _, _ in parts) if strand == "+" else \
        "".join(seq[a - 1:b][::-1].translate(COMPLEMENT) for a, b, _, _ in parts)
    # The frame of the first CDS piece: bases before the first whole codon.
    first = next((p for p in parts if p[3] is not None), None)
    skip = first[3] if first is not None and first == parts[0] else 0
    return bases[skip:]


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__.split("\n\n")[1])
    seqs = read_fasta(argv[1])
    n = bad = 0
    for (name, tid), parts in sorted(transcripts(argv[2]).items()):
        cds = coding_sequence(seqs[name], parts)
        codons = [cds[i:i + 3] for i in range(0, len(cds) - 2, 3)]
        inner = [i for i, c in enumerate(codons[:-1]) if c in STOPS]
        n += 1
        if inner:
            bad += 1
            print(f"{name}\t{tid}\tinner stop codon at codon {inner[0] + 1} of {len(codons)}")
    print(f"{n} proteins, {bad} with an inner stop codon")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
