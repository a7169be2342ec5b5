#!/usr/bin/python3
"""Converts GenBank records with CDS features into FASTA and GTF.

Usage: gb2gtf.py <in.gb[.gz]> <out.fa> <out.gtf>

Only the LOCUS name, the CDS locations and the ORIGIN sequence are read, so
records with nonstandard LOCUS lines are accepted. A CDS location may be a
range, join(...) or complement(...) of either; '<' and '>' are dropped.
The GTF follows the usual convention: CDS lines exclude the stop codon,
which gets its own stop_codon line when the codon after the CDS is a stop;
a start_codon line is written when the CDS begins with ATG. When the CDS
already ends in a stop codon, that codon is moved from CDS to stop_codon.
"""
import gzip
import re
import sys

STOPS = {"TAA", "TAG", "TGA"}
COMP = str.maketrans("ACGTacgtNn", "TGCAtgcaNn")


def revcomp(s):
    return s.translate(COMP)[::-1]


def open_text(path):
    return gzip.open(path, "rt") if path.endswith(".gz") else open(path)


def parse_location(text):
    """Returns (strand, [(from, to), ...]) with 1-based inclusive ranges."""
    text = text.replace(" ", "").replace("<", "").replace(">", "")
    strand = "+"
    m = re.fullmatch(r"complement\((.*)\)", text)
    if m:
        strand, text = "-", m.group(1)
    m = re.fullmatch(r"join\((.*)\)", text)
    if m:
        text = m.group(1)
    ranges = []
    for part in text.split(","):
        a, _, b = part.partition("..")
        ranges.append((int(a), int(b or a)))
    ranges.sort()
    return strand, ranges


def records(handle):
    """Yields (name, sequence, [location text, ...]) per record."""
    name, seq, cds, in_cds, in_seq = None, [], [], False, False
    for line in handle:
        if line.startswith("LOCUS"):
            name, seq, cds, in_cds, in_seq = line.split()[1], [], [], False, False
        elif line.startswith("//"):
            yield name, "".join(seq).upper(), cds
            name = None
        elif line.startswith("ORIGIN"):
            in_seq, in_cds = True, False
        elif in_seq:
            seq.append("".join(line.split()[1:]))
        elif line.startswith("     CDS "):
            cds.append(line[21:].strip())
            in_cds = True
        elif in_cds and line.startswith(" " * 21) and not line[21:].startswith("/"):
            cds[-1] += line[21:].strip()
        elif line.strip() and not line.startswith(" " * 21):
            in_cds = False
        else:
            in_cds = in_cds and not line[21:].startswith("/")
    if name is not None:
        yield name, "".join(seq).upper(), cds


def gene_lines(name, seq, gene_id, strand, ranges):
    def codon(a, b):  # bases a..b (1-based) read on the gene's strand
        s = seq[max(a, 1) - 1:max(b, 0)]
        return s if strand == "+" else revcomp(s)

    cds = [list(r) for r in ranges]
    stop = None
    if strand == "+":
        end = cds[-1][1]
        if codon(end - 2, end) in STOPS and cds[-1][1] - cds[-1][0] >= 3:
            cds[-1][1] -= 3
            stop = (end - 2, end)
        elif codon(end + 1, end + 3) in STOPS:
            stop = (end + 1, end + 3)
        start = (cds[0][0], cds[0][0] + 2) if codon(cds[0][0], cds[0][0] + 2) == "ATG" else None
    else:
        end = cds[0][0]
        if codon(end, end + 2) in STOPS and cds[0][1] - cds[0][0] >= 3:
            cds[0][0] += 3
            stop = (end, end + 2)
        elif end > 3 and codon(end - 3, end - 1) in STOPS:
            stop = (end - 3, end - 1)
        top = cds[-1][1]
        start = (top - 2, top) if codon(top - 2, top) == "ATG" else None
    tid = f'gene_id "{gene_id}"; transcript_id "{gene_id}.t1";'
    out = []
    if start:
        out.append((start[0], "start_codon", start[1], "0"))
    # Frame of each CDS piece: bases to skip to the first full codon, counted
    # in the direction of transcription.
    order = cds if strand == "+" else cds[::-1]
    done = 0
    for a, b in order:
        out.append((a, "CDS", b, str((3 - done % 3) % 3)))
        done += b - a + 1
    if stop:
        out.append((stop[0], "stop_codon", stop[1], "0"))
    out.sort()
    return [f"{name}\tgb2gtf\t{feat}\t{a}\t{b}\t.\t{strand}\t{frame}\t{tid}\n"
            for a, feat, b, frame in out]


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__.split("\n\n")[1])
    with open_text(argv[1]) as gb, open(argv[2], "w") as fa, open(argv[3], "w") as gtf:
        for name, seq, cds in records(gb):
            fa.write(f">{name}\n")
            for i in range(0, len(seq), 60):
                fa.write(seq[i:i + 60] + "\n")
            for k, loc in enumerate(cds):
                strand, ranges = parse_location(loc)
                gtf.writelines(gene_lines(name, seq, f"{name}.g{k + 1}", strand, ranges))


if __name__ == "__main__":
    main(sys.argv)
