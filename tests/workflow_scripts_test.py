#!/usr/bin/env python3
"""Tests the genome workflow's split and merge scripts and the piece grid of tools/piece_check.py."""
import gzip
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCRIPTS = os.path.join(ROOT, "workflow", "scripts")
sys.path[:0] = [SCRIPTS, os.path.join(ROOT, "tools")]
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
        return files, [read(os.path.join(folder, f)) for f in files]

    def test_gzip_and_plain_give_the_same_verbatim_chunks(self):
        with tempfile.TemporaryDirectory() as tmp:
            files, plain = self.split(tmp, "genome.fa", GENOME, 3)
            # Named only ".fa": the first bytes, not the name, tell gzip.
            _, packed = self.split(tmp, "packed.fa", gzip.compress(GENOME), 3)
            self.assertEqual(files, ["chunk_0001.fa", "chunk_0002.fa", "chunk_0003.fa"])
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

    def test_blank_lines_before_the_first_record_are_allowed(self):
        with tempfile.TemporaryDirectory() as tmp:
            _, chunks = self.split(tmp, "genome.fa", b"\n\n>a\nAC\n>b\nGT\n", 1)
            self.assertEqual(chunks, [b">a\nAC\n>b\nGT\n"])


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
