#!/usr/bin/env python3
"""Splits a FASTA genome (plain or gzip) into balanced chunks of whole records.

Usage: split_records.py <genome.fa[.gz]> <chunks> <output folder> [<records.tsv>]

Writes <folder>/chunk_0001.fa.gz, chunk_0002.fa.gz, ...: at most <chunks> files
(gzip at its fastest level, so the chunks do not keep a plain copy of the genome),
never an empty one, and, when asked, <records.tsv>: one line per record
(chunk, record name, bases), for placing evidence without reading the
chunks again. The chunks hold consecutive records in input order, so
concatenating per-chunk results in chunk order gives the input order. The
cut points depend only on the record lengths: a new chunk begins at the
record whose middle lies past the next multiple of total/<chunks>. Header and sequence
lines are copied verbatim (case, line length and all).
"""
import gzip
import os
import re
import sys


def open_genome(path):
    # The first bytes decide, as for the predictor itself: a gzip magic number or plain text.
    with open(path, "rb") as f:
        magic = f.read(2)
    return gzip.open(path, "rb") if magic == b"\x1f\x8b" else open(path, "rb")


def fail(path, reason):
    sys.exit("split_records.py: %s: %s" % (path, reason))


def records(path):
    """Yields (lines, bases, name) per record. The genome command refuses text before the first record
    and two records of one name; a chunk job could not see either fault, so they are refused here."""
    lines, bases, name, names = None, 0, None, set()
    with open_genome(path) as f:
        for number, line in enumerate(f, 1):
            if line.startswith(b">"):
                if lines is not None:
                    yield lines, bases, name
                lines, bases = [line], 0
                # The name: the header up to its first blank.
                name = re.split(rb"[ \t\r\f\v]", line[1:].rstrip(b"\n"), maxsplit=1)[0]
                if name in names:
                    fail(path, "two records named %s" % name.decode(errors="replace"))
                names.add(name)
            elif lines is not None:
                lines.append(line)
                bases += len(line.strip())
            elif line.strip():
                fail(path, "line %d: a record must begin with '>'" % number)
    if lines is not None:
        yield lines, bases, name


def plan(lengths, chunks):
    """Chunk index of every record: consecutive records, a record going to the next chunk when its
    middle lies past the chunk's share of the bases (k * total / chunks), and no chunk empty."""
    total = sum(lengths)
    chunks = max(1, min(chunks, len(lengths)))
    result, done, k = [], 0, 0
    for i, n in enumerate(lengths):
        if i > 0 and k + 1 < chunks:
            past_share = (2 * done + n) * chunks > 2 * (k + 1) * total
            if past_share or len(lengths) - i == chunks - k - 1:
                k += 1
        result.append(k)
        done += n
    return result


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit("usage: split_records.py <genome.fa[.gz]> <chunks> <output folder> [<records.tsv>]")
    genome, chunks, folder = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    if chunks < 1:
        sys.exit("split_records.py: the number of chunks must be at least 1")
    # Two passes: lengths first, so a large genome is never held in memory.
    lengths = [bases for _, bases, _ in records(genome)]
    if not lengths:
        fail(genome, "no FASTA record")
    assignment = plan(lengths, chunks)
    os.makedirs(folder, exist_ok=True)
    out, current, index = None, -1, []
    for (lines, bases, name), k in zip(records(genome), assignment):
        if k != current:
            if out:
                out.close()
            # No name or time in the gzip header: the same genome gives the same bytes.
            out = gzip.GzipFile(os.path.join(folder, "chunk_%04d.fa.gz" % (k + 1)), "wb", compresslevel=1, mtime=0)
            current = k
        out.writelines(lines)
        index.append(b"chunk_%04d\t%s\t%d\n" % (k + 1, name, bases))
    out.close()
    if len(sys.argv) == 5:
        with open(sys.argv[4], "wb") as f:
            f.writelines(index)


if __name__ == "__main__":
    main()
