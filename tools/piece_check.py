#!/usr/bin/env python3
"""Measures what decoding a long record in overlapping pieces costs in genes.

Usage: piece_check.py [--quorvane BIN] [--model PREFIX] [--work DIR]
                      <fasta> <piece length>:<overlap> [<piece length>:<overlap> ...]

Every record of <fasta> is decoded whole once (cached in DIR/whole), then, for
each <piece length>:<overlap> pair, cut on the fixed grid of the genome front
end: piece k of a record of n bases covers [k*(P-O)+1, min(k*(P-O)+P, n)],
k = 0, 1, ... until a piece reaches n; a record of at most P bases stays one
piece. The pieces are written as records named "name (from,to)", so that
`quorvane -t` joins their genes with its own piece merge, exactly as the
front end does.

Prints one Markdown table row per pair: pieces, genes of the whole decode,
those reproduced exactly (every CDS, start and stop codon line the same, on
the same strand and frame), genes of the piece run not in the whole decode,
proteins with an internal stop among those, the internal stops of those at
codons where no gene of the whole decode has one (created by a join), the
genes a grid at a random offset is expected to cut (from the whole decode's
introns), the merge's diagnostic lines,
CPU time (user+system, one thread) in total and per piece, and the peak
resident memory of the run (one piece at a time, so the largest piece's).
"""
import argparse
import os
import re
import subprocess
import sys
from collections import defaultdict

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

BASES = "TCAG"
AMINO = "FFLLSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG"
CODE = {a + b + c: AMINO[16 * i + 4 * j + k]
        for i, a in enumerate(BASES) for j, b in enumerate(BASES) for k, c in enumerate(BASES)}
COMPLEMENT = str.maketrans("ACGTacgtNn", "TGCAtgcaNn")


def read_fasta(path):
    """[(name, sequence)], the name being the header's first word."""
    records, name, parts = [], None, []
    with open(path) as f:
        for line in f:
            line = line.rstrip("\r\n")
            if line.startswith(">"):
                if name is not None:
                    records.append((name, "".join(parts)))
                name, parts = (line[1:].split() or [""])[0], []
            else:
                parts.append(line.strip())
    if name is not None:
        records.append((name, "".join(parts)))
    return records


def grid(n, piece_length, overlap):
    """1-based inclusive (from, to) of the pieces of a record of n bases."""
    if n <= piece_length:
        return [(1, n)]
    step = piece_length - overlap
    pieces, start = [], 0
    while True:
        end = min(start + piece_length, n)
        pieces.append((start + 1, end))
        if end == n:
            return pieces
        start += step


def write_pieces(records, piece_length, overlap, path):
    count = 0
    with open(path, "w") as f:
        for name, seq in records:
            for a, b in grid(len(seq), piece_length, overlap):
                f.write(">%s (%d,%d)\n" % (name, a, b))
                s = seq[a - 1:b]
                for i in range(0, len(s), 60):
                    f.write(s[i:i + 60] + "\n")
                count += 1
    return count


def run_quorvane(binary, model, fasta, workdir):
    """Runs `quorvane -t` under GNU time; returns (cpu seconds, peak KiB, merge lines)."""
    os.makedirs(workdir, exist_ok=True)
    timing = os.path.join(workdir, "time.txt")
    with open(os.path.join(workdir, "stdout.txt"), "w") as out, \
            open(os.path.join(workdir, "stderr.txt"), "w") as err:
        status = subprocess.call(["/usr/bin/time", "-f", "%U %S %M", "-o", timing, binary, "-t",
                                  model + ".hmm", model + ".tab", fasta,
                                  os.path.join(workdir, "out")], stdout=out, stderr=err)
    if status != 0:
        sys.exit("quorvane ended with status %d in %s" % (status, workdir))
    return read_run(workdir)


def read_genes(path):
    """{(seq, gene_id): sorted ((feature, start, end, strand, frame), ...)} of CDS and codons."""
    genes = defaultdict(list)
    with open(path) as f:
        for line in f:
            col = line.rstrip("\n").split("\t")
            if len(col) < 9 or col[2] not in ("CDS", "start_codon", "stop_codon"):
                continue
            gene = re.search(r'gene_id "([^"]*)"', col[8]).group(1)
            genes[(col[0], gene)].append((col[2], int(col[3]), int(col[4]), col[6], col[7]))
    return {key: tuple(sorted(lines)) for key, lines in genes.items()}


def codons(seq, lines):
    """[(codon, its three record positions)] of a gene's CDS lines, read from the frame of its 5' end."""
    cds = sorted((a, b, strand, frame) for feature, a, b, strand, frame in lines if feature == "CDS")
    if not cds:
        return []
    positions = [p for a, b, _, _ in cds for p in range(a, b + 1)]
    dna = "".join(seq[a - 1:b] for a, b, _, _ in cds).upper()
    frame = cds[0][3]
    if cds[0][2] == "-":
        positions.reverse()
        dna = dna.translate(COMPLEMENT)[::-1]
        frame = cds[-1][3]
    skip = int(frame) if frame.isdigit() else 0
    return [(dna[i:i + 3], tuple(positions[i:i + 3])) for i in range(skip, len(dna) - 2, 3)]


def protein(seq, lines):
    """Translation of a gene's CDS lines from the frame of its 5' end."""
    return "".join(CODE.get(codon, "X") for codon, _ in codons(seq, lines))


def stop_positions(seq, lines):
    """Record positions of the gene's in-frame stop codons (the CDS lines hold no final stop)."""
    return {where for codon, where in codons(seq, lines) if CODE.get(codon) == "*"}


def expected_cuts(whole_gtf, piece_length, overlap):
    """Genes a join is expected to cut, for a grid at a random offset: a join loses a gene when its
    overlap lies wholly inside one of the gene's introns, which for an intron of L bases happens
    with probability (L - O) / (P - O)."""
    total = 0.0
    for lines in read_genes(whole_gtf).values():
        cds = sorted((a, b) for feature, a, b, _, _ in lines if feature == "CDS")
        for (_, left_end), (right_start, _) in zip(cds, cds[1:]):
            total += max(0, right_start - left_end - 1 - overlap) / float(piece_length - overlap)
    return total


def compare(records, whole_gtf, piece_gtf):
    """(whole genes, identical, piece genes not in the whole decode, those with an internal stop,
    internal stops of those at codons where no gene of the whole decode has one)."""
    seqs = dict(records)
    whole_set = {(key[0], lines) for key, lines in read_genes(whole_gtf).items()}
    piece_set = {(key[0], lines) for key, lines in read_genes(piece_gtf).items()}
    identical = sum(1 for item in whole_set if item in piece_set)
    new = [item for item in piece_set if item not in whole_set]
    whole_stops = {(name, p) for name, lines in whole_set for p in stop_positions(seqs[name], lines)}
    new_stops = [{(name, p) for p in stop_positions(seqs[name], lines)} for name, lines in new]
    with_stop = sum(1 for stops in new_stops if stops)
    created = len(set().union(*new_stops) - whole_stops) if new_stops else 0
    return len(whole_set), identical, len(new), with_stop, created


def read_run(workdir):
    """(CPU seconds, peak KiB, merge diagnostic lines) of a finished run."""
    with open(os.path.join(workdir, "time.txt")) as f:
        user, system, peak = f.read().split()[-3:]
    with open(os.path.join(workdir, "stdout.txt")) as f:
        merge_lines = sum(1 for _ in f)
    return float(user) + float(system), int(peak), merge_lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--quorvane", default=os.path.join(ROOT, "build", "quorvane"))
    parser.add_argument("--model", default=os.path.join(ROOT, "models", "fly", "fly"))
    parser.add_argument("--work", default="piece-check")
    parser.add_argument("--reuse", action="store_true",
                        help="compare the outputs of earlier runs in --work instead of decoding again")
    parser.add_argument("fasta")
    parser.add_argument("pairs", nargs="+", help="piece length:overlap, e.g. 1000000:50000")
    args = parser.parse_args()

    records = read_fasta(args.fasta)
    whole_dir = os.path.join(args.work, "whole")
    whole_gtf = os.path.join(whole_dir, "out.gtf")
    if not os.path.exists(whole_gtf):
        cpu, peak, _ = run_quorvane(args.quorvane, args.model, args.fasta, whole_dir)
        print("whole decode: %.1f s CPU, %.2f GB peak" % (cpu, peak / 1048576.0), file=sys.stderr)

    print("| piece length | overlap | pieces | genes identical | % | new genes | with internal stop "
          "| stops created | expected cut | merge lines | CPU s (total) | CPU s / piece | peak GB |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    for pair in args.pairs:
        piece_length, overlap = (int(x) for x in pair.split(":"))
        if not 0 <= overlap < piece_length:
            sys.exit("overlap must be below the piece length: %s" % pair)
        workdir = os.path.join(args.work, "%d_%d" % (piece_length, overlap))
        if args.reuse and os.path.exists(os.path.join(workdir, "time.txt")):
            n = len([p for _, seq in records for p in grid(len(seq), piece_length, overlap)])
            cpu, peak, merge_lines = read_run(workdir)
        else:
            fasta = os.path.join(workdir, "pieces.fa")
            os.makedirs(workdir, exist_ok=True)
            n = write_pieces(records, piece_length, overlap, fasta)
            cpu, peak, merge_lines = run_quorvane(args.quorvane, args.model, fasta, workdir)
            os.remove(fasta)
        total, same, new, stops, created = compare(records, whole_gtf, os.path.join(workdir, "out.gtf"))
        print("| %d | %d | %d | %d / %d | %.2f | %d | %d | %d | %.3f | %d | %.1f | %.1f | %.2f |" %
              (piece_length, overlap, n, same, total, 100.0 * same / max(total, 1), new, stops, created,
               expected_cuts(whole_gtf, piece_length, overlap), merge_lines, cpu, cpu / n,
               peak / 1048576.0), flush=True)


if __name__ == "__main__":
    main()
