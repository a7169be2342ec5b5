#!/usr/bin/env python3
"""Runs tools/crossval.py on inputs it must refuse before training."""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCRIPT = os.path.join(ROOT, "tools", "crossval.py")

FASTA = ">s1\nACGTACGT\n>s2\nACGTACGT\n>s3\nACGT\n"
GTF = 's1\tt\tCDS\t1\t6\t.\t+\t0\tgene_id "g1"; transcript_id "g1.1";\n'


class CrossvalTest(unittest.TestCase):
    def run_crossval(self, *folds):
        with tempfile.TemporaryDirectory() as tmp:
            fa, gtf = os.path.join(tmp, "in.fa"), os.path.join(tmp, "in.gtf")
            with open(fa, "w") as f:
                f.write(FASTA)
            with open(gtf, "w") as f:
                f.write(GTF)
            r = subprocess.run([sys.executable, SCRIPT, *folds, fa, gtf, os.path.join(tmp, "cv")],
                               capture_output=True, text=True)
            return r.returncode, r.stderr.replace(tmp + "/", ""), os.path.exists(os.path.join(tmp, "cv"))

    def test_fewer_sequences_than_folds(self):
        # Three sequences in four folds left one fold empty and printed a table of zeros.
        status, err, made = self.run_crossval("--folds", "4")
        self.assertEqual(status, 2)
        self.assertEqual(err, "crossval.py: in.fa: 3 sequences, fewer than the 4 folds\n")
        self.assertFalse(made)

    def test_fewer_than_two_folds(self):
        status, err, _ = self.run_crossval("--folds", "1")
        self.assertEqual(status, 2)
        self.assertEqual(err, "crossval.py: --folds needs at least 2 folds, not 1\n")


if __name__ == "__main__":
    unittest.main()
