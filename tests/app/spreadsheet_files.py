#!/usr/bin/env python3
"""The files the meter writes for other programs, read as a spreadsheet user
reads them: with pandas.read_csv and no options.

  spreadsheet_files.py ZINTRA

A headless zintra on the fast bench sweeps a loudspeaker, fits it and saves
the sweep's table; a second run saves a plain sweep under the same name.
Exit status 0 when all hold.
"""

import os
import subprocess
import sys
import tempfile
import unittest

import pandas

ZINTRA = None
SPEAKER = "speaker(re=6.2,le=0.4m,fs=48,qms=3.1,qes=0.45,mms=12g)"
TABLE_COLUMNS = ["f_hz", "z_re_ohm", "z_im_ohm", "z_abs_ohm", "theta_deg", "rs_ohm", "xs_ohm",
                 "ls_henry", "cs_farad", "d", "q", "flag"]


def run(folder, bench, script):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    done = subprocess.run([ZINTRA, "--headless", "--fast", "--bench", bench, "--script", "-"],
                          cwd=folder, input=script, text=True, capture_output=True, env=env,
                          timeout=600)
    if done.returncode != 0:
        raise AssertionError(f"zintra exited {done.returncode}: {done.stderr}")


class SweepTable(unittest.TestCase):
    def test_reads_as_data_alone_and_the_parameters_beside_it(self):
        with tempfile.TemporaryDirectory() as folder:
            table = os.path.join(folder, "woofer.csv")
            side = table + ".params"
            run(folder, SPEAKER, "wait 12\nsweep 20 2000 31\nsweep-speaker\n"
                                 "sweep-save woofer.csv\nquit\n")
            frame = pandas.read_csv(table)
            self.assertEqual(list(frame.columns), TABLE_COLUMNS)
            self.assertEqual(len(frame), 31)
            self.assertEqual(str(frame["f_hz"].dtype), "int64")
            for column in TABLE_COLUMNS[1:-1]:
                self.assertEqual(str(frame[column].dtype), "float64", column)
            self.assertEqual(frame["f_hz"].iloc[0], 20)
            self.assertEqual(frame["f_hz"].iloc[-1], 2000)
            # Each point has Ls or Cs, by the sign of Xs; the other cell is empty.
            inductive = frame["xs_ohm"] > 0
            self.assertTrue(frame["ls_henry"][inductive].notna().all())
            self.assertTrue(frame["cs_farad"][inductive].isna().all())
            self.assertTrue(frame["cs_farad"][~inductive].notna().all())
            with open(side) as f:
                lines = f.read().splitlines()
            self.assertEqual(lines[0], "# the parameters of the sweep in woofer.csv")
            names = dict(line.split(" = ", 1) for line in lines[1:])
            self.assertAlmostEqual(float(names["fs_hz"]) / 48, 1, delta=0.05)

            # A sweep without a fit saved under the same name: the old
            # parameters would describe another sweep, and go.
            run(folder, "C=100n", "wait 12\nsweep 100 1000 5\nsweep-save woofer.csv\nquit\n")
            self.assertEqual(len(pandas.read_csv(table)), 5)
            self.assertFalse(os.path.exists(side))


if __name__ == "__main__":
    ZINTRA = sys.argv.pop(1)
    unittest.main()
