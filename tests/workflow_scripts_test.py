#!/usr/bin/env python3
"""Tests the genome workflow's split, evidence and merge scripts and the piece grid of tools/piece_check.py."""
import gzip
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import unittest.mock

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCRIPTS = os.path.join(ROOT, "workflow", "scripts")
sys.path[:0] = [SCRIPTS, os.path.join(ROOT, "tools")]
import chunk_evidence  # noqa: E402
import piece_check  # noqa: E402
import split_records  # noqa: E402

# Records of 8, 4, 2, 14 and 2 bases, in mixed case, with descriptions and ragged lines.
GENOME = b""">r1 first record
ACGTacgt
>r2
ACG
T
>r3 x
NN
>r4
ACGTACGTACGTAC
>r5
gg
"""


def read(path, mode="rb"):
    with open(path, mode) as f:
        return f.read()


def run(script, *args):
    return subprocess.run([sys.executable, os.path.join(SCRIPTS, script)] + list(args),
                          capture_output=True, text=True)


class PlanTest(unittest.TestCase):
    def test_chunks_are_consecutive_balanced_and_never_empty(self):
        cases = [
            ([10, 10, 10, 10], 2, [0, 0, 1, 1]),
            ([10, 10, 10, 10], 3, [0, 1, 1, 2]),
            ([100, 1, 1, 1], 2, [0, 1, 1, 1]),    # a big first record fills its chunk alone
            ([1, 1, 1, 100], 2, [0, 0, 0, 1]),
            ([1, 1, 1, 100], 4, [0, 1, 2, 3]),    # as many chunks as records: one each
            ([5, 6], 9, [0, 1]),                  # never more chunks than records
            ([5], 1, [0]),
        ]
        for lengths, chunks, expected in cases:
            with self.subTest(lengths=lengths, chunks=chunks):
                self.assertEqual(split_records.plan(lengths, chunks), expected)


class SplitTest(unittest.TestCase):
    def split(self, tmp, name, data, chunks):
        genome = os.path.join(tmp, name)
        with open(genome, "wb") as f:
            f.write(data)
        folder = os.path.join(tmp, name + ".chunks")
        result = run("split_records.py", genome, str(chunks), folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        files = sorted(os.listdir(folder))
        packed = [read(os.path.join(folder, f)) for f in files]
        # The chunks are gzip files, so they never hold a plain copy of the genome.
        self.assertTrue(all(p[:2] == b"\x1f\x8b" for p in packed))
        return files, [gzip.decompress(p) for p in packed]

    def test_gzip_and_plain_give_the_same_verbatim_chunks(self):
        with tempfile.TemporaryDirectory() as tmp:
            files, plain = self.split(tmp, "genome.fa", GENOME, 3)
            # Named only ".fa": the first bytes, not the name, tell gzip.
            _, packed = self.split(tmp, "packed.fa", gzip.compress(GENOME), 3)
            self.assertEqual(files, ["chunk_0001.fa.gz", "chunk_0002.fa.gz", "chunk_0003.fa.gz"])
            self.assertEqual(plain, packed)
            self.assertEqual(b"".join(plain), GENOME)
            # 30 bases in thirds: r3's middle lies past 10 bases, r4's past 20.
            self.assertEqual(plain, [b">r1 first record\nACGTacgt\n>r2\nACG\nT\n", b">r3 x\nNN\n",
                                     b">r4\nACGTACGTACGTAC\n>r5\ngg\n"])

    def test_faults_the_genome_command_refuses_are_refused_before_chunking(self):
        # Each chunk job alone would accept a name used in another chunk, or miss leading text.
        cases = [
            (b"", "no FASTA record"),
            (b">a x\nAC\n>b\nGT\n>a\tother\nTT\n", "two records named a"),
            (b"\nACGT\n>a\nAC\n", "line 2: a record must begin with '>'"),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            genome = os.path.join(tmp, "genome.fa")
            for text, message in cases:
                with self.subTest(message=message):
                    with open(genome, "wb") as f:
                        f.write(text)
                    result = run("split_records.py", genome, "2", os.path.join(tmp, "out"))
                    self.assertNotEqual(result.returncode, 0)
                    self.assertEqual(result.stderr, "split_records.py: %s: %s\n" % (genome, message))
            result = run("split_records.py", genome, "0", os.path.join(tmp, "out"))
            self.assertIn("at least 1", result.stderr)

    def test_the_index_names_every_record_of_every_chunk_with_its_bases(self):
        with tempfile.TemporaryDirectory() as tmp:
            genome, index = os.path.join(tmp, "genome.fa"), os.path.join(tmp, "records.tsv")
            with open(genome, "wb") as f:
                f.write(GENOME)
            folder = os.path.join(tmp, "chunks")
            result = run("split_records.py", genome, "3", folder, index)
            self.assertEqual(result.returncode, 0, result.stderr)
            expected = []
            for name in sorted(os.listdir(folder)):
                for record in gzip.decompress(read(os.path.join(folder, name))).split(b">")[1:]:
                    header, _, bases = record.partition(b"\n")
                    expected.append(b"%s\t%s\t%d\n" % (name[:-len(".fa.gz")].encode(), header.split()[0],
                                                         len(bases.replace(b"\n", b""))))
            self.assertEqual(read(index), b"".join(expected))
            self.assertEqual(len(expected), GENOME.count(b">"))

    def test_blank_lines_before_the_first_record_are_allowed(self):
        with tempfile.TemporaryDirectory() as tmp:
            _, chunks = self.split(tmp, "genome.fa", b"\n\n>a\nAC\n>b\nGT\n", 1)
            self.assertEqual(chunks, [b">a\nAC\n>b\nGT\n"])


# Records r1 (100 bases) and r2 (50) in the first chunk, r3 (80) in the second, r4 (10) in the third.
RECORDS = b"chunk_0001\tr1\t100\nchunk_0001\tr2\t50\nchunk_0002\tr3\t80\nchunk_0003\tr4\t10\n"


def gff(record, kind, start, end):
    return "%s\tx\t%s\t%s\t%s\t.\t+\t.\tsrc=E\n" % (record, kind, start, end)


def write_alignments(tmp, text, lengths, path, form):
    """SAM text as SAM, BAM or CRAM; a CRAM's reference is gone when it is read, as it often is."""
    sam = os.path.join(tmp, "alignments.sam")
    with open(sam, "w") as f:
        f.write(text)
    if form == "sam":
        os.replace(sam, path)
        return
    reference = os.path.join(tmp, "reference.fa")
    with open(reference, "w") as f:
        f.writelines(">%s\n%s\n" % (name, ("ACGT" * n)[:n]) for name, n in lengths.items())
    command = ["samtools", "view", "-o", path] + (["-C", "-T", reference] if form == "cram" else ["-b"])
    subprocess.run(command + [sam], check=True, capture_output=True)
    for leftover in (sam, reference, reference + ".fai"):
        if os.path.exists(leftover):
            os.remove(leftover)


class PlaceEvidenceTest(unittest.TestCase):
    def place(self, tmp, files, *more):
        """Runs the placement on files, (kind, name, text or None for a file that is there) each;
        the result and the plan."""
        records = os.path.join(tmp, "records.tsv")
        with open(records, "wb") as f:
            f.write(RECORDS)
        options = {kind: [] for kind in chunk_evidence.KINDS}
        for kind, name, text in files:
            path = os.path.join(tmp, name)
            if text is not None:
                with open(path, "wb") as f:
                    f.write(gzip.compress(text.encode()) if name.endswith(".gz") else text.encode())
            options[kind].append(path)
        plan = os.path.join(tmp, "plan.json")
        args = ["place", "--records", records, "--genome", "genome.fa", "--output", plan, *more]
        for kind, paths in options.items():
            args += ["--" + kind.replace("_", "-")] + paths
        result = run("chunk_evidence.py", *args)
        if result.returncode != 0:
            return result, None
        with open(plan) as f:
            return result, {chunk: {kind: [os.path.basename(p) for p in paths] for kind, paths in kinds.items()}
                            for chunk, kinds in json.load(f).items()}

    def test_a_chunk_gets_a_file_where_an_item_of_it_lies(self):
        cases = [
            ("one record", "hints", gff("r1", "intron", 10, 20), ["chunk_0001"]),
            ("records of two chunks", "hints", gff("r3", "exon", 1, 80) + gff("r4", "CDS", 1, 3),
             ["chunk_0002", "chunk_0003"]),
            ("the record's last base, and past it", "hints",
             gff("r4", "stop", 8, 10) + gff("r3", "start", 79, 81), ["chunk_0003"]),
            ("a type that is no hint", "hints", gff("r3", "repeat", 1, 9) + gff("r2", "ep", 1, 9), ["chunk_0001"]),
            ("end before start", "hints", gff("r3", "CDSpart", 9, 1) + gff("r4", "exonpart", 1, 9),
             ["chunk_0003"]),
            ("a record the genome lacks", "hints", gff("chrUn", "intron", 1, 9) + gff("r3", "intron", 1, 9),
             ["chunk_0002"]),
            ("comments, blank lines and a FASTA section", "hints.gz",
             "# r3\n\n" + gff("r2", "intron", 1, 9) + "##FASTA\n" + gff("r4", "intron", 1, 9), ["chunk_0001"]),
            ("alignment parts of any case; containers, genes and mRNAs are not items", "protein_gff3",
             gff("r1", "protein_match", 1, 9) + gff("r1", "gene", 1, 9) + gff("r1", "mRNA", 1, 9)
             + gff("r3", "cds", 1, 9) + gff("r4", "match_part", 1, 9), ["chunk_0002", "chunk_0003"]),
            ("an alignment's exon and intron lines", "protein_gff3",
             gff("r2", "exon", 1, 9) + gff("r4", "intron", 2, 8), ["chunk_0001", "chunk_0003"]),
        ]
        for name, kind, text, chunks in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                file = "evidence.gff" + (".gz" if kind.endswith(".gz") else "")
                kind = kind.replace(".gz", "")
                result, plan = self.place(tmp, [(kind, file, text)])
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(sorted(plan), ["chunk_0001", "chunk_0002", "chunk_0003"])
                self.assertEqual([c for c in sorted(plan) if plan[c][kind] == [file]], chunks)
                self.assertEqual([c for c in sorted(plan) if any(plan[c].values())], chunks)

    def test_files_keep_their_kind_and_order(self):
        with tempfile.TemporaryDirectory() as tmp:
            result, plan = self.place(tmp, [
                ("hints", "b.gff", gff("r3", "intron", 1, 9)), ("hints", "a.gff", gff("r1", "intron", 1, 9)
                                                                + gff("r3", "exon", 1, 9)),
                ("protein_gff3", "p.gff3", gff("r3", "CDS", 1, 9))])
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(plan, {
                "chunk_0001": {"hints": ["a.gff"], "bam": [], "protein_gff3": []},
                "chunk_0002": {"hints": ["b.gff", "a.gff"], "bam": [], "protein_gff3": ["p.gff3"]},
                "chunk_0003": {"hints": [], "bam": [], "protein_gff3": []}})

    def test_a_file_a_single_run_refuses_is_refused(self):
        cases = [
            ("no items", gff("r1", "repeat", 1, 9) + gff("r3", "intron", 9, 1), "holds no evidence items"),
            ("no record of the genome", gff("chrUn", "intron", 1, 9),
             "none of its evidence lies on a record of genome.fa (record names must match)"),
            ("beyond the records' ends", gff("r4", "intron", 5, 11) + gff("chrUn", "intron", 1, 9),
             "all of its evidence lies beyond the ends of its records in genome.fa (record lengths must match)"),
            ("a line without 9 columns", gff("r1", "intron", 1, 9) + "r1\tx\tintron\t1\t9\t.\t+\n",
             "line 2: expected 9 tab-separated columns, found 7"),
            ("a start that is no number", gff("r1", "repeat", "ten", 9), "line 1: start 'ten' is not a number"),
            ("an end that is no position", gff("r1", "intron", 1, 0),
             "line 1: end 0 is not a position: GFF positions count from 1"),
        ]
        for name, text, reason in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                result, _ = self.place(tmp, [("hints", "good.gff", gff("r1", "intron", 1, 9)),
                                             ("hints", "bad.gff", text)])
                self.assertNotEqual(result.returncode, 0)
                bad = os.path.join(tmp, "bad.gff")
                self.assertEqual(result.stderr, "chunk_evidence.py: %s: %s\n" % (bad, reason))
                self.assertFalse(os.path.exists(os.path.join(tmp, "plan.json")))

    @unittest.skipUnless(shutil.which("samtools"), "samtools writes the alignment files")
    def test_alignments_place_by_the_reads_quorvane_predict_takes(self):
        # Read, flag, record, mapping quality: only r1's read passes the default filters.
        reads = [("a", 0, "r1", 60), ("b", 0, "r3", 0), ("c", 256, "r4", 60), ("d", 1024, "r4", 60),
                 ("e", 4, "r2", 0), ("f", 2048, "r2", 60), ("g", 0, "chrUn", 60)]
        lengths = {"r1": 100, "r2": 50, "r3": 80, "r4": 10, "chrUn": 30}

        def sam(reads, lengths=lengths):
            header = "".join("@SQ\tSN:%s\tLN:%d\n" % item for item in lengths.items())
            return header + "".join("%s\t%d\t%s\t1\t%d\t5M\t*\t0\t0\t*\t*\n" % r for r in reads)

        cases = [
            ("the default filters", sam(reads), [], ["chunk_0001"]),
            ("mapping quality 0 taken", sam(reads), ["--bam-min-mapq", "0"], ["chunk_0001", "chunk_0002"]),
            ("no read taken", sam(reads[1:6]), [], "holds no evidence items"),
            ("reads on no record of the genome", sam(reads[6:]), [], "none of its evidence lies on a record of "
             "genome.fa (record names must match)"),
            ("another assembly", sam(reads, dict(lengths, r3=81)), [],
             "reference r3 is 81 bases long, record r3 of genome.fa 80: the alignments are of another assembly"),
        ]
        # Nowhere to fetch a CRAM's reference from: it must decode without.
        nowhere = {"REF_PATH": "/nonexistent/%2s/%s", "REF_CACHE": "/nonexistent/%2s/%s"}
        for name, text, options, expected in cases:
            for form in ("sam", "bam", "cram"):
                with self.subTest(name, form=form), tempfile.TemporaryDirectory() as tmp:
                    path = os.path.join(tmp, "reads." + form)
                    write_alignments(tmp, text, lengths, path, form)
                    with unittest.mock.patch.dict(os.environ, nowhere):
                        result, plan = self.place(tmp, [("bam", "reads." + form, None)], *options)
                    if isinstance(expected, str):
                        self.assertEqual(result.stderr, "chunk_evidence.py: %s: %s\n" % (path, expected))
                    else:
                        self.assertEqual(result.returncode, 0, result.stderr)
                        self.assertEqual([c for c in sorted(plan) if plan[c]["bam"]], expected)

    def test_evidence_options_in_extra_are_found(self):
        cases = [
            ("--hints a.gff", "--hints"), ("-q --bam=x.bam", "--bam=x.bam"),
            ("--protein-gff3 'a b'", "--protein-gff3"), ("--evidence-config w.cfg", "--evidence-config"),
            ("--hin a", "--hin"), ("--evidence-advisor a.txt", "--evidence-advisor"),
            ("--evidence-signal-advisor s", "--evidence-signal-advisor"),
            ("--piece-length 500000 --overlap 50000", None), ("--bam-min-mapq 0 --bam-noncanonical", None),
            ("-q", None), ("", None),
        ]
        for extra, word in cases:
            with self.subTest(extra=extra):
                self.assertEqual(chunk_evidence.evidence_in_options(extra), word)

    def test_min_mapq_as_quorvane_predict_reads_it(self):
        cases = [("", "1"), ("--bam-min-mapq 0", "0"), ("--bam-min-mapq=5 -q", "5"), ("--bam-min-m 3", "3"),
                 ("--bam-min-mapq 2 --bam-min-mapq 7", "7"), ("--bam-min-intron-reads 4", "1")]
        for extra, mapq in cases:
            with self.subTest(extra=extra):
                self.assertEqual(chunk_evidence.min_mapq(extra), mapq)


# A run without evidence: a forward gene of three exons, a reverse gene of one, a reverse gene of
# two cut by the record's start (IDs escaped as quorvane-predict escapes them), a record without genes.
WITHOUT = """\
##gff-version 3
# quorvane-predict 0.1.0, model fly
##sequence-region r%3B1 1 900
r%3B1\tquorvane\tgene\t10\t300\t.\t+\t.\tID=r%3B1.g1
r%3B1\tquorvane\tmRNA\t10\t300\t.\t+\t.\tID=r%3B1.g1.t1;Parent=r%3B1.g1
r%3B1\tquorvane\texon\t10\t50\t.\t+\t.\tID=r%3B1.g1.t1.exon1;Parent=r%3B1.g1.t1
r%3B1\tquorvane\tCDS\t10\t50\t.\t+\t0\tID=r%3B1.g1.t1.cds;Parent=r%3B1.g1.t1
r%3B1\tquorvane\texon\t100\t150\t.\t+\t.\tID=r%3B1.g1.t1.exon2;Parent=r%3B1.g1.t1
r%3B1\tquorvane\tCDS\t100\t150\t.\t+\t1\tID=r%3B1.g1.t1.cds;Parent=r%3B1.g1.t1
r%3B1\tquorvane\texon\t201\t300\t.\t+\t.\tID=r%3B1.g1.t1.exon3;Parent=r%3B1.g1.t1
r%3B1\tquorvane\tCDS\t201\t300\t.\t+\t2\tID=r%3B1.g1.t1.cds;Parent=r%3B1.g1.t1
r%3B1\tquorvane\tstart_codon\t10\t12\t.\t+\t0\tParent=r%3B1.g1.t1
r%3B1\tquorvane\tstop_codon\t298\t300\t.\t+\t0\tParent=r%3B1.g1.t1
r%3B1\tquorvane\tgene\t400\t699\t.\t-\t.\tID=r%3B1.g2
r%3B1\tquorvane\tmRNA\t400\t699\t.\t-\t.\tID=r%3B1.g2.t1;Parent=r%3B1.g2
r%3B1\tquorvane\texon\t400\t699\t.\t-\t.\tID=r%3B1.g2.t1.exon1;Parent=r%3B1.g2.t1
r%3B1\tquorvane\tCDS\t400\t699\t.\t-\t0\tID=r%3B1.g2.t1.cds;Parent=r%3B1.g2.t1
r%3B1\tquorvane\tstart_codon\t697\t699\t.\t-\t0\tParent=r%3B1.g2.t1
r%3B1\tquorvane\tstop_codon\t400\t402\t.\t-\t0\tParent=r%3B1.g2.t1
##sequence-region empty 1 50
##sequence-region s 1 500
s\tquorvane\tgene\t1\t260\t.\t-\t.\tID=s.g1;partial=true;end_range=260,.
s\tquorvane\tmRNA\t1\t260\t.\t-\t.\tID=s.g1.t1;Parent=s.g1;partial=true;end_range=260,.
s\tquorvane\texon\t1\t100\t.\t-\t.\tID=s.g1.t1.exon1;Parent=s.g1.t1
s\tquorvane\tCDS\t1\t100\t.\t-\t1\tID=s.g1.t1.cds;Parent=s.g1.t1
s\tquorvane\texon\t161\t260\t.\t-\t.\tID=s.g1.t1.exon2;Parent=s.g1.t1
s\tquorvane\tCDS\t161\t260\t.\t-\t0\tID=s.g1.t1.cds;Parent=s.g1.t1
"""


class SupportTest(unittest.TestCase):
    def test_a_run_without_evidence_gets_the_marks_of_evidence_that_supports_nothing(self):
        lines = WITHOUT.splitlines(keepends=True)
        # What quorvane-predict adds with evidence on no record: the count on each mRNA, and after
        # each transcript's exon and CDS lines a line per intron.
        marks = {
            "ID=r%3B1.g1.t1;Parent=r%3B1.g1\n": "ID=r%3B1.g1.t1;Parent=r%3B1.g1;hint_introns=0/2\n",
            "ID=r%3B1.g2.t1;Parent=r%3B1.g2\n": "ID=r%3B1.g2.t1;Parent=r%3B1.g2;hint_introns=0/0\n",
            "end_range=260,.\n": "end_range=260,.;hint_introns=0/1\n",
        }
        expected = []
        for line in lines:
            if "\tmRNA\t" in line:
                line = next(line.replace(a, b) for a, b in marks.items() if line.endswith(a))
            expected.append(line)
            if line.startswith("r%3B1\tquorvane\tCDS\t201\t"):
                expected += ["r%3B1\tquorvane\tintron\t51\t99\t.\t+\t.\tParent=r%3B1.g1.t1\n",
                             "r%3B1\tquorvane\tintron\t151\t200\t.\t+\t.\tParent=r%3B1.g1.t1\n"]
            if line.startswith("s\tquorvane\tCDS\t161\t"):
                expected.append("s\tquorvane\tintron\t101\t160\t.\t-\t.\tParent=s.g1.t1\n")
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "chunk.gff3")
            with open(path, "w") as f:
                f.write(WITHOUT)
            result = run("chunk_evidence.py", "support", path)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(read(path, "r"), "".join(expected))
            self.assertEqual(os.listdir(tmp), ["chunk.gff3"])


class MergeTest(unittest.TestCase):
    HEADER = "##gff-version 3\n# model m\n"

    def merge(self, tmp, gff3_texts, protein_texts):
        paths = []
        for i, (g, p) in enumerate(zip(gff3_texts, protein_texts)):
            for ext, text in (("gff3", g), ("faa", p)):
                path = os.path.join(tmp, "c%d.%s" % (i, ext))
                with open(path, "w") as f:
                    f.write(text)
                paths.append(path)
        out = os.path.join(tmp, "all.gff3"), os.path.join(tmp, "all.faa")
        result = run("merge_outputs.py", "--gff3", out[0], "--proteins", out[1],
                     "--chunks", *paths[0::2], "--chunk-proteins", *paths[1::2])
        return result, out

    def test_one_header_then_every_record_block_in_order(self):
        a = "##sequence-region a 1 9\na\tq\tgene\t1\t9\t.\t+\t.\tID=a.g1\n"
        b = "##sequence-region b 1 5\n##sequence-region c 1 7\nc\tq\tgene\t2\t7\t.\t-\t.\tID=c.g1\n"
        with tempfile.TemporaryDirectory() as tmp:
            result, out = self.merge(tmp, [self.HEADER + a, self.HEADER + b], [">a.g1\nMK\n", ">c.g1\nMV\n"])
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(read(out[0], "r"), self.HEADER + a + b)
            self.assertEqual(read(out[1], "r"), ">a.g1\nMK\n>c.g1\nMV\n")

    def test_different_headers_are_refused_and_nothing_is_written(self):
        with tempfile.TemporaryDirectory() as tmp:
            region = "##sequence-region a 1 9\n"
            result, out = self.merge(tmp, [self.HEADER + region, "##gff-version 3\n# model n\n" + region],
                                     ["", ""])
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("header differs", result.stderr)
            self.assertFalse(os.path.exists(out[0]))


    def test_evidence_lines_of_every_chunk_once_in_byte_order(self):
        head = self.HEADER + "# options: --soft-mask 0.9\n"
        hints, bam, weights = ("# evidence: --%s\n" % e for e in ("hints 'my hints.gff'", "bam r.bam",
                                                                  "evidence-config (shipped)"))
        region = "##sequence-region a 1 9\n"
        with tempfile.TemporaryDirectory() as tmp:
            result, out = self.merge(tmp, [head + weights + hints + region, head + region,
                                           head + bam + weights + region], ["", "", ""])
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(read(out[0], "r"), head + bam + weights + hints + region * 3)
            result, out = self.merge(tmp, [head + region, self.HEADER + "# options: --soft-mask 1\n" + region],
                                     ["", ""])
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("header differs", result.stderr)


class PieceGridTest(unittest.TestCase):
    def test_grid(self):
        cases = [
            (10, 10, 2, [(1, 10)]),                     # short enough: one piece
            (10, 4, 1, [(1, 4), (4, 7), (7, 10)]),      # last piece ends exactly at n
            (11, 4, 1, [(1, 4), (4, 7), (7, 10), (10, 11)]),
            (5, 4, 0, [(1, 4), (5, 5)]),
        ]
        for n, length, overlap, expected in cases:
            with self.subTest(n=n, length=length, overlap=overlap):
                self.assertEqual(piece_check.grid(n, length, overlap), expected)

    def test_protein_reads_the_frame_of_the_five_prime_end(self):
        seq = "CCATGAAATAGGG"  # ATG AAA TAG at 3..11 on the forward strand
        forward = (("CDS", 3, 8, "+", "0"),)
        self.assertEqual(piece_check.protein(seq, forward), "MK")
        # The same CDS cut one base into its first codon: frame 2 skips TG.
        self.assertEqual(piece_check.protein(seq, (("CDS", 4, 11, "+", "2"),)), "K*")
        self.assertEqual(piece_check.stop_positions(seq, (("CDS", 4, 11, "+", "2"),)), {(9, 10, 11)})
        # Reverse strand: CTATTTCAT reverse-complemented is ATGAAATAG.
        rev = "GGCTATTTCATGG"
        self.assertEqual(piece_check.protein(rev, (("CDS", 3, 11, "-", "0"),)), "MK*")
        self.assertEqual(piece_check.stop_positions(rev, (("CDS", 3, 11, "-", "0"),)), {(5, 4, 3)})


if __name__ == "__main__":
    unittest.main()
