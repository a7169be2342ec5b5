#!/usr/bin/env python3
"""Runs tools/inner_stops.py on hand-made predictions."""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCRIPT = os.path.join(ROOT, "tools", "inner_stops.py")

# s1: ATG AAA | intron GTAAG | TAG CCC TAA: the splice makes an inner TAG.
# s2: a reverse-strand gene cut at the sequence end (5'-partial), frame 1:
#     on its own strand T | GAA CCC TAA, read from its second base; read from
#     the first it would begin with the stop codon TGA.
FASTA = ">s1\nATGAAAGTAAGTAGCCCTAA\n>s2\nTTAGGGTTCA\n"
GTF = """\
s1\tq\tCDS\t1\t6\t.\t+\t0\tgene_id "a"; transcript_id "a.1";
s1\tq\tCDS\t12\t17\t.\t+\t0\tgene_id "a"; transcript_id "a.1";
s1\tq\tstop_codon\t18\t20\t.\t+\t0\tgene_id "a"; transcript_id "a.1";
s2\tq\tstop_codon\t1\t3\t.\t-\t0\tgene_id "b"; transcript_id "b.1";
s2\tq\tCDS\t4\t10\t.\t-\t1\tgene_id "b"; transcript_id "b.1";
"""


class InnerStopsTest(unittest.TestCase):
    def run_script(self, gtf):
        with tempfile.TemporaryDirectory() as tmp:
            fa, g = os.path.join(tmp, "in.fa"), os.path.join(tmp, "in.gtf")
            with open(fa, "w") as f:
                f.write(FASTA)
            with open(g, "w") as f:
                f.write(gtf)
            r = subprocess.run([sys.executable, SCRIPT, fa, g], capture_output=True, text=True)
            return r.returncode, r.stdout

    def test_splice_into_a_stop_and_a_partial_gene_in_its_frame(self):
        status, out = self.run_script(GTF)
        self.assertEqual(status, 1)
        self.assertEqual(out, "s1\ta.1\tinner stop codon at codon 3 of 5\n2 proteins, 1 with an inner stop codon\n")

    def test_frame_of_the_partial_gene_is_read(self):
        # Said to start at frame 0 the same gene reads TGA ACC C..: a stop.
        status, out = self.run_script(GTF.replace("\t-\t1\t", "\t-\t0\t"))
        self.assertEqual(status, 1)
        self.assertEqual(out.splitlines()[-1], "2 proteins, 2 with an inner stop codon")
        status, out = self.run_script(GTF.replace("\tCDS\t1\t6\t", "\tCDS\t1\t3\t").replace("\t12\t17\t", "\t15\t17\t"))
        self.assertEqual((status, out), (0, "2 proteins, 0 with an inner stop codon\n"))


if __name__ == "__main__":
    unittest.main()
