#!/usr/bin/env python3
"""The files the meter writes for other programs, read as a spreadsheet user
reads them: with pandas.read_csv and no options.

  spreadsheet_files.py ZINTRA

A headless zintra on the fast bench sweeps a loudspeaker, fits it and saves
the sweep's table; a second run saves a plain sweep under the same name; a
third writes the log, which LibreOffice Calc (when installed) reads with
dates in its time column. Exit status 0 when all hold.
"""

import datetime
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import pandas

ZINTRA = None
SPEAKER = "speaker(re=6.2,le=0.4m,fs=48,qms=3.1,qes=0.45,mms=12g)"
TABLE_COLUMNS = ["f_hz", "z_re_ohm", "z_im_ohm", "z_abs_ohm", "theta_deg", "rs_ohm", "xs_ohm",
                 "ls_henry", "cs_farad", "d", "q", "flag", "uncertainty_percent"]


def run(folder, bench, script, *options):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    done = subprocess.run([ZINTRA, "--headless", "--fast", "--bench", bench, *options,
                           "--script", "-"],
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
            for column in TABLE_COLUMNS[1:-2] + TABLE_COLUMNS[-1:]:
                self.assertEqual(str(frame[column].dtype), "float64", column)
            # Every point of the sweep (two buffers each) states its uncertainty.
            self.assertTrue((frame["uncertainty_percent"] > 0).all())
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


class Log(unittest.TestCase):
    def test_reads_with_numbers_and_times(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "run.csv")
            before = datetime.datetime.now(datetime.timezone.utc).timestamp()
            run(folder, "C=100n", "wait 20\nquit\n", "--mode", "C", "--log", "run.csv")
            after = datetime.datetime.now(datetime.timezone.utc).timestamp()
            log = pandas.read_csv(path)
            self.assertGreaterEqual(len(log), 10)
            self.assertEqual(list(log.columns[:4]), ["time", "seconds", "mode", "caption"])
            self.assertEqual(list(log.columns[-2:]), ["unix_time", "uncertainty_percent"])
            for column in ("seconds", "rs_ohm", "xs_ohm", "c_farad", "d", "q", "unix_time",
                           "uncertainty_percent"):
                self.assertEqual(str(log[column].dtype), "float64", column)
            # Mode C: the capacitance filled in, the inductance left empty.
            self.assertTrue(log["l_henry"].isna().all())
            self.assertAlmostEqual(log["c_farad"].iloc[-1] / 100e-9, 1, delta=0.02)
            # The time is the local time of the same moment as unix_time.
            for local, unix in zip(log["time"], log["unix_time"]):
                self.assertRegex(local, r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}$")
                self.assertGreaterEqual(unix, before - 0.001)
                self.assertLessEqual(unix, after + 0.001)
                moment = datetime.datetime.fromtimestamp(unix).replace(tzinfo=None)
                self.assertEqual(datetime.datetime.fromisoformat(local), moment)

            soffice = shutil.which("soffice")
            if soffice is None:
                self.skipTest("LibreOffice is not installed")
            # Calc's import as it comes, and with every special number detected.
            for options in ([], ["--infilter=CSV:44,34,76,1,,1033,false,true"]):
                with self.subTest(options=options):
                    out = os.path.join(folder, "out")
                    subprocess.run([soffice, "--headless", *options, "--convert-to", "fods",
                                    "--outdir", out, path], check=True, capture_output=True,
                                   timeout=300, env=dict(os.environ, HOME=folder))
                    with open(os.path.join(out, "run.fods")) as f:
                        sheet = f.read()
                    rows = sheet.count("<table:table-row")
                    self.assertGreaterEqual(rows, len(log) + 1)
                    dates = sheet.count('office:value-type="date"')
                    self.assertEqual(dates, len(log), "every time a date")


if __name__ == "__main__":
    ZINTRA = sys.argv.pop(1)
    unittest.main()
