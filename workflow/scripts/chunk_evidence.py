#!/usr/bin/env python3
"""Places a genome's evidence files on its chunks, and writes a chunk run without evidence as a
run with evidence writes it.

Usage: chunk_evidence.py place --records RECORDS.tsv --genome NAME --output PLAN.json
                               [--hints F ...] [--bam F ...] [--protein-gff3 F ...] [--bam-min-mapq N]
       chunk_evidence.py support GFF3

place: quorvane-predict refuses an evidence file that has nothing on the genome it is given, so a
chunk gets a file only where an item of it lies on one of the chunk's records as quorvane-predict
reads them (a hint type it knows or a protein alignment part, ending within the record; in a
BAM, CRAM or SAM file, a mapped primary read of mapping quality --bam-min-mapq or more, the
value the jobs' extra options give quorvane-predict). Files are given whole, so every record gets
exactly the items of a single run. A file that a single run on the whole genome would refuse for
what it holds (no items, none on a record of the genome or within one, alignments of another
assembly) is refused here.
PLAN.json maps every chunk to its files of each kind, in the order given.

support: with evidence, quorvane-predict marks the support of every transcript, also on records
that have none (hint_introns=0/N on the mRNA, a line per intron); a chunk that ran without
evidence gets these marks in place, so its records read as those of a single run with evidence.
"""
import argparse
import gzip
import json
import re
import shlex
import subprocess
import sys

from merge_outputs import write_atomically

KINDS = ("hints", "bam", "protein_gff3")
# The types quorvane-predict reads as items: of hint files, and (lowercased) of protein alignments.
HINT_TYPES = {b"intron", b"exon", b"exonpart", b"ep", b"CDS", b"CDSpart", b"start", b"stop"}
PROTEIN_TYPES = {b"cds", b"exon", b"match_part", b"intron"}
# quorvane-predict's options for evidence files and what reads them; the workflow gives these
# per chunk, so the extra options of every job must not.
EVIDENCE_OPTIONS = ("hints", "bam", "protein-gff3", "evidence-config", "evidence-advisor",
                    "evidence-signal-advisor")
# Reads quorvane-predict skips: unmapped, secondary, QC-failed, duplicate, supplementary.
SKIPPED_READS = "0xF04"


def fail(path, reason):
    sys.exit("chunk_evidence.py: %s: %s" % (path, reason))


def evidence_in_options(extra):
    """The first word of extra that names an evidence option (abbreviations included), or None."""
    for word in shlex.split(extra):
        name = word[2:].split("=")[0]
        if word.startswith("--") and name and any(o.startswith(name) for o in EVIDENCE_OPTIONS):
            return word
    return None


def min_mapq(extra):
    """The --bam-min-mapq that quorvane-predict reads from extra (its default 1 without)."""
    words, value = shlex.split(extra), "1"
    for i, word in enumerate(words):
        name, equals, given = word[2:].partition("=")
        # Abbreviations count as the option does; "--bam-min-" would be ambiguous.
        if word.startswith("--") and name.startswith("bam-min-m") and "bam-min-mapq".startswith(name):
            value = given if equals else words[i + 1] if i + 1 < len(words) else value
    return value


def read_records(path):
    """(record name -> bases, chunk -> its record names) of split_records.py's index."""
    lengths, chunks = {}, {}
    with open(path, "rb") as f:
        for line in f:
            chunk, name, bases = line.rstrip(b"\n").split(b"\t")
            lengths[name] = int(bases)
            chunks.setdefault(chunk.decode(), []).append(name)
    return lengths, chunks


def open_text(path):
    # Plain or gzip, told by the first bytes, as quorvane-predict reads them.
    try:
        with open(path, "rb") as f:
            magic = f.read(2)
        return gzip.open(path, "rb") if magic == b"\x1f\x8b" else open(path, "rb")
    except OSError as e:
        fail(path, e.strerror)


class Tally:
    """A file's items (lines that become items, or reads quorvane-predict takes), those on records of
    the genome, and the records holding one that ends within them."""

    def __init__(self):
        self.items, self.named, self.records = 0, 0, set()

    def add(self, record, end, lengths):
        self.items += 1
        if record in lengths:
            self.named += 1
            if end <= lengths[record]:
                self.records.add(record)


def position(path, number, what, text):
    # Refused as quorvane-predict refuses it, also on lines whose type it skips.
    if not re.fullmatch(rb"-?[0-9]+", text):
        fail(path, "line %d: %s '%s' is not a number" % (number, what, text.decode(errors="replace")))
    if int(text) < 1:
        fail(path, "line %d: %s %s is not a position: GFF positions count from 1" % (number, what, text.decode()))
    return int(text)


def gff_items(path, types, lengths):
    tally = Tally()
    with open_text(path) as f:
        for number, line in enumerate(f, 1):
            if line.startswith(b"##FASTA"):
                break
            if not line.strip() or line.startswith(b"#"):
                continue
            col = line.rstrip(b"\r\n").split(b"\t")
            if len(col) == 8:
                col.append(b"")
            if len(col) != 9:
                fail(path, "line %d: expected 9 tab-separated columns, found %d" % (number, len(col)))
            start, end = position(path, number, "start", col[3]), position(path, number, "end", col[4])
            if (col[2].lower() if types is PROTEIN_TYPES else col[2]) in types and start <= end:
                tally.add(col[0], end, lengths)
    return tally


def bam_items(path, mapq, lengths, genome):
    # Asked for flag, reference, position and quality only, a CRAM decodes without the reference
    # its bases were compressed against, as quorvane-predict reads it.
    command = ["samtools", "view", "-h", "--input-fmt-option", "required_fields=0x1e", "--input-fmt-option",
               "decode_md=0", "-F", SKIPPED_READS, "-q", mapq, path]
    try:
        reader = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    except OSError as e:
        fail(path, "samtools: %s (needed to place BAM files)" % e.strerror)
    tally = Tally()
    for line in reader.stdout:
        if line.startswith(b"@SQ"):
            tags = dict(t.split(b":", 1) for t in line.rstrip(b"\n").split(b"\t")[1:] if b":" in t)
            name, n = tags.get(b"SN"), int(tags.get(b"LN", b"0"))
            if name in lengths and lengths[name] != n:
                fail(path, "reference %s is %d bases long, record %s of %s %d: the alignments are of another "
                     "assembly" % (name.decode(), n, name.decode(), genome, lengths[name]))
        elif not line.startswith(b"@"):
            # Reads lie within their reference, whose length is checked above.
            tally.add(line.split(b"\t", 3)[2], 0, lengths)
    message = reader.stderr.read().decode(errors="replace").strip()
    if reader.wait() != 0:
        fail(path, "samtools view: %s" % (message or "failed"))
    return tally


def place(args):
    lengths, chunks = read_records(args.records)
    plan = {chunk: {kind: [] for kind in KINDS} for chunk in chunks}
    for kind in KINDS:
        for path in getattr(args, kind):
            if kind == "bam":
                tally = bam_items(path, args.bam_min_mapq, lengths, args.genome)
            else:
                tally = gff_items(path, HINT_TYPES if kind == "hints" else PROTEIN_TYPES, lengths)
            # The refusals of a single run on the whole genome, in its words.
            if not tally.items:
                fail(path, "holds no evidence items")
            if not tally.named:
                fail(path, "none of its evidence lies on a record of %s (record names must match)" % args.genome)
            if not tally.records:
                fail(path, "all of its evidence lies beyond the ends of its records in %s (record lengths must "
                     "match)" % args.genome)
            for chunk, names in chunks.items():
                if tally.records.intersection(names):
                    plan[chunk][kind].append(path)
    write_atomically(args.output, [[json.dumps(plan, indent=1, sort_keys=True).encode() + b"\n"]])


def attribute(column, key):
    for item in column.rstrip(b"\n").split(b";"):
        if item.startswith(key + b"="):
            return item[len(key) + 1:]
    return None


def with_support(lines):
    """The lines of quorvane-predict's GFF3 with the marks of evidence that supports nothing."""
    exons, last = {}, {}  # transcript -> its exon lines' columns; the index of its last exon or CDS line
    for i, line in enumerate(lines):
        col = line.split(b"\t")
        if len(col) == 9 and col[2] in (b"exon", b"CDS"):
            parent = attribute(col[8], b"Parent")
            last[parent] = i
            if col[2] == b"exon":
                exons.setdefault(parent, []).append(col)
    out = []
    for i, line in enumerate(lines):
        col = line.split(b"\t")
        if len(col) == 9 and col[2] == b"mRNA":
            introns = max(len(exons.get(attribute(col[8], b"ID"), [])) - 1, 0)
            line = line.rstrip(b"\n") + b";hint_introns=0/%d\n" % introns
        out.append(line)
        parent = attribute(col[8], b"Parent") if len(col) == 9 else None
        if parent is not None and last.get(parent) == i:
            chain = exons.get(parent, [])
            for left, right in zip(chain, chain[1:]):
                out.append(b"\t".join([left[0], left[1], b"intron", b"%d" % (int(left[4]) + 1),
                                       b"%d" % (int(right[3]) - 1), b".", left[6], b".",
                                       b"Parent=" + parent + b"\n"]))
    return out


def support(args):
    with open(args.gff3, "rb") as f:
        lines = f.readlines()
    write_atomically(args.gff3, [with_support(lines)])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    steps = parser.add_subparsers(dest="step", required=True)
    p = steps.add_parser("place")
    p.add_argument("--records", required=True)
    p.add_argument("--genome", required=True)
    p.add_argument("--output", required=True)
    for kind in KINDS:
        p.add_argument("--" + kind.replace("_", "-"), dest=kind, nargs="*", default=[])
    p.add_argument("--bam-min-mapq", default="1")
    s = steps.add_parser("support")
    s.add_argument("gff3")
    args = parser.parse_args()
    if args.step == "place":
        place(args)
    else:
        support(args)


if __name__ == "__main__":
    main()
