#!/usr/bin/env python3
"""Merges the GFF3 and protein files of quorvane-predict runs on consecutive chunks of a genome.

Usage: merge_outputs.py --gff3 OUT --proteins OUT --chunks A.gff3 B.gff3 ... --chunk-proteins A.faa ...

A run's GFF3 is its header (the version line, the model and options comments, the same in every
run of one model and options, then one "# evidence:" line per evidence file in byte order, which
differ as each chunk gets the files with items on its records) followed by one block per record,
each opened by its ##sequence-region line. Gene IDs depend only on the record and the gene's place
in it, so the merged file is the common header with every chunk's evidence lines once in byte
order, followed by every chunk's record blocks in chunk order, and the proteins are the chunks'
files one after the other: what one run on the whole genome writes.
"""
import argparse
import os
import sys

REGION = b"##sequence-region"
EVIDENCE = b"# evidence: "


def split_header(path):
    """(header lines, record lines) of one chunk's GFF3."""
    with open(path, "rb") as f:
        lines = f.readlines()
    for i, line in enumerate(lines):
        if line.startswith(REGION):
            return lines[:i], lines[i:]
    sys.exit("merge_outputs.py: %s: no ##sequence-region line" % path)


def write_atomically(path, parts):
    # A failed merge leaves no half-written file behind.
    temporary = path + ".tmp"
    with open(temporary, "wb") as out:
        for part in parts:
            out.writelines(part)
    os.replace(temporary, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--gff3", required=True)
    parser.add_argument("--proteins", required=True)
    parser.add_argument("--chunks", nargs="+", required=True)
    parser.add_argument("--chunk-proteins", nargs="+", required=True)
    args = parser.parse_args()
    if len(args.chunks) != len(args.chunk_proteins):
        sys.exit("merge_outputs.py: %d GFF3 files but %d protein files"
                 % (len(args.chunks), len(args.chunk_proteins)))

    header, evidence, blocks = None, set(), []
    for path in args.chunks:
        head, records = split_header(path)
        common = [line for line in head if not line.startswith(EVIDENCE)]
        evidence.update(line for line in head if line.startswith(EVIDENCE))
        if header is None:
            header = common
        elif common != header:
            sys.exit("merge_outputs.py: %s: header differs from %s (another model, version or options?)"
                     % (path, args.chunks[0]))
        blocks.append(records)
    write_atomically(args.gff3, [header + sorted(evidence)] + blocks)

    proteins = []
    for path in args.chunk_proteins:
        with open(path, "rb") as f:
            proteins.append(f.readlines())
    write_atomically(args.proteins, proteins)


if __name__ == "__main__":
    main()
