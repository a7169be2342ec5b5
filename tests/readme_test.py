#!/usr/bin/env python3
"""The README's quick start, rerun: the GFF3 lines it quotes are the head of
what the command writes today, and the evaluator's command runs on it."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PREDICT = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(ROOT, "build", "quorvane-predict"))


def quoted_block(text, after):
    """The indented lines of the first code block that follows the line starting with `after`."""
    lines = text.split("\n")
    i = next(k for k, line in enumerate(lines) if line.startswith(after))
    while not lines[i].startswith("    "):
        i += 1
    block = []
    while i < len(lines) and lines[i].startswith("    "):
        block.append(lines[i][4:])
        i += 1
    return block


class ReadmeQuickStart(unittest.TestCase):
    def test_quoted_output_is_what_the_command_writes(self):
        with open(os.path.join(ROOT, "README.md")) as f:
            readme = f.read()
        command = " ".join(quoted_block(readme, "Build, then annotate")).replace("\\", " ")
        run = command.split("&&")[-1].split()
        self.assertEqual(run[0], "./build/quorvane-predict")
        quoted = quoted_block(readme, "`example.gff3` holds")
        with tempfile.TemporaryDirectory() as tmp:
            # The command names its input relative to the source tree and writes into the current folder.
            os.symlink(os.path.join(ROOT, "examples"), os.path.join(tmp, "examples"))
            out = subprocess.run([PREDICT] + run[1:], cwd=tmp, capture_output=True, text=True)
            gff3, faa = (os.path.join(tmp, n) for n in ("example.gff3", "example.faa"))
            self.assertEqual(out.returncode, 0, out.stderr)
            with open(gff3) as f:
                written = f.read().split("\n")
            with open(faa) as f:
                proteins = f.read().count(">")
            evaluated = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "evaluate.py"),
                                        os.path.join(ROOT, "examples", "fly", "genes.gtf"), gff3],
                                       capture_output=True, text=True)
        self.assertEqual(written[:len(quoted)], quoted)
        genes = sum(1 for line in written if "\tgene\t" in line)
        self.assertEqual(proteins, genes)
        self.assertEqual(evaluated.returncode, 0, evaluated.stderr)
        self.assertRegex(evaluated.stdout, re.compile(r"^Gene\s", re.M))


if __name__ == "__main__":
    unittest.main()
