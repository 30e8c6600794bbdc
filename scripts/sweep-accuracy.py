#!/usr/bin/env python3
"""Accuracy of the impedance sweep on the virtual bench: |Z| and phase of
parts from 1 ohm to 100 kohm at every point from 20 Hz to 20 kHz, each with a
reference suited to it, and the loudspeaker fit of drivers with fs from 25 to
65 Hz, on the bench's typical and usb cards after the sweep's calibration
(channels, open, short). Each part is compared with its exact impedance.
Prints a markdown table (and writes it with --table).

  python3 scripts/sweep-accuracy.py --zintra build/release/app/zintra

Targets: |Z| within 0.2 % and the phase within 0.1 degree at every point; a
driver's fs within 1 %, Qms and Qes within 3 %."""

import argparse
import concurrent.futures
import cmath
import csv
import math
import os
import re
import subprocess
import sys
import tempfile

Z_TARGET = 0.2  # percent
THETA_TARGET = 0.1  # degrees
FS_TARGET = 1.0  # percent
Q_TARGET = 3.0  # percent


def w(f):
    return 2 * math.pi * f


def series(*zs):
    return lambda f: sum(z(f) for z in zs)


def parallel(*zs):
    return lambda f: 1 / sum(1 / z(f) for z in zs)


def R(r):
    return lambda f: complex(r, 0)


def L(l):
    return lambda f: complex(0, w(f) * l)


def C(c):
    return lambda f: complex(0, -1 / (w(f) * c))


def speaker(re_, le, fs, qms, qes):
    res = re_ * qms / qes
    return lambda f: complex(re_, w(f) * le) + res / complex(1, qms * (f / fs - fs / f))


# (reference ohm, [(bench component, exact impedance)]): |Z| from 1 ohm to 100 kohm.
PARTS = [
    (10, [("R=1", R(1)), ("R=1+L=100u", series(R(1), L(100e-6))),
          ("C=1000u+R=0.5", series(C(1000e-6), R(0.5)))]),
    (100, [("R=10", R(10)), ("R=100|C=1u", parallel(R(100), C(1e-6))),
           ("R=2+L=10m", series(R(2), L(10e-3)))]),
    (1000, [("R=1k", R(1000)), ("(R=1k+L=10m)|C=1u", parallel(series(R(1000), L(10e-3)), C(1e-6)))]),
    (10000, [("R=10k", R(10000)), ("C=100n", C(100e-9)), ("R=100k", R(100e3)),
             ("R=47k|C=1n", parallel(R(47e3), C(1e-9)))]),
]

# Drivers with fs from 25 to 65 Hz (Re, Le, fs, Qms, Qes), swept with a 100 ohm reference.
DRIVERS = [(6.2, 0.4e-3, 25.0, 4.5, 0.35), (5.6, 0.5e-3, 33.0, 3.8, 0.42),
           (6.5, 0.3e-3, 42.0, 3.1, 0.45), (3.4, 0.25e-3, 50.0, 5.2, 0.6),
           (7.1, 0.1e-3, 57.0, 2.6, 0.52), (6.0, 0.2e-3, 65.0, 3.4, 0.75)]
DRIVER_REFERENCE = 100

CALIBRATE = ("dut ref-short\nwait 20\nsweep-calibrate channels 20 20000 {points} {averages}\n"
             "dut ref-open\nwait 20\nsweep-calibrate open\n"
             "dut short\nwait 20\nsweep-calibrate short\n")


BUSY = "a sweep starts only while the meter is measuring"


def run(zintra, work, card, reference, script, dut="open"):
    """Runs the meter on the bench with `script`. A sweep refused because the
    meter's own level search had just started is tried again (the run is
    repeated with a longer first wait); the sweep calibration is kept in the
    work folder's precision file between runs."""
    path = os.path.join(work, "script.zs")
    for attempt in range(6):
        with open(path, "w") as f:
            f.write("wait %d\n" % (24 + 7 * attempt) + script)
        cmd = [zintra, "--headless", "--fast", "--bench", dut, "--bench-card",
               "%s,ref=%g" % (card, reference), "--reference", "%g" % reference, "--script", path]
        p = subprocess.run(cmd, cwd=work, capture_output=True, text=True, timeout=1800)
        if p.returncode == 0:
            return p.stdout
        if BUSY not in p.stderr:
            break
    sys.exit("sweep-accuracy: %s failed (%d): %s" % (" ".join(cmd), p.returncode, p.stderr))


def read_table(path):
    points = []
    with open(path, newline="") as f:
        rows = [line for line in f if not line.startswith("#")]
    for r in csv.DictReader(rows):
        points.append((int(r["f_hz"]), complex(float(r["z_re_ohm"]), float(r["z_im_ohm"])), r["flag"]))
    return points


def errors(points, exact):
    out = []
    for hz, z, flag in points:
        truth = exact(hz)
        dz = 100 * (abs(z) / abs(truth) - 1)
        dtheta = math.degrees(cmath.phase(z / truth))
        out.append((hz, dz, dtheta, flag))
    return out


def parts(zintra, work, card, points, averages, groups=PARTS):
    rows = []
    for reference, group in groups:
        clean(work)
        run(zintra, work, card, reference,
            CALIBRATE.format(points=points, averages=averages) + "wait 20\nquit\n")
        for dut, exact in group:
            run(zintra, work, card, reference,
                "sweep 20 20000 %d %d\nsweep-save part.csv\nwait 20\nquit\n" % (points, averages), dut)
            e = errors(read_table(os.path.join(work, "part.csv")), exact)
            worst_z = max(e, key=lambda x: abs(x[1]))
            worst_t = max(e, key=lambda x: abs(x[2]))
            good = sum(1 for x in e if abs(x[1]) <= Z_TARGET and abs(x[2]) <= THETA_TARGET)
            near = [x for x in e if 30 <= x[0] <= 130]
            flags = sorted({x[3] for x in e if x[3] != "ok"})
            rows.append({
                "card": card, "dut": dut, "reference": reference, "n": len(e), "good": good,
                "worst_z": worst_z, "worst_t": worst_t,
                "near_z": max((abs(x[1]) for x in near), default=float("nan")),
                "near_t": max((abs(x[2]) for x in near), default=float("nan")),
                "flags": ", ".join(flags) or "ok",
            })
            r = rows[-1]
            print("%-8s %-20s ref %-6g %2d/%2d points in target, worst |Z| %+.3f %% at %d Hz, "
                  "theta %+.3f deg at %d Hz, 30..130 Hz %.3f %% %.3f deg, flags %s"
                  % (card, dut, reference, good, len(e), worst_z[1], worst_z[0], worst_t[2],
                     worst_t[0], r["near_z"], r["near_t"], r["flags"]), file=sys.stderr, flush=True)
    return rows


def clean(work):
    for name in ("Zintra.cal", "Zintra-precision.cal"):
        try:
            os.remove(os.path.join(work, name))
        except FileNotFoundError:
            pass


def drivers(zintra, work, card, points, averages):
    clean(work)
    run(zintra, work, card, DRIVER_REFERENCE,
        CALIBRATE.format(points=points, averages=averages) + "wait 20\nquit\n")
    rows = []
    for re_, le, fs, qms, qes in DRIVERS:
        out = run(zintra, work, card, DRIVER_REFERENCE,
                  "sweep 20 20000 %d %d\nsweep-speaker\nwait 20\nquit\n" % (points, averages),
                  "speaker(re=%g,le=%g,fs=%g,qms=%g,qes=%g)" % (re_, le, fs, qms, qes))
        fit = {}
        for line in out.splitlines():
            m = re.match(r"speaker (\w+) = (.*)$", line)
            if m:
                fit[m.group(1)] = m.group(2).split(" (")[0]
        if "fs_hz" not in fit:
            sys.exit("sweep-accuracy: no loudspeaker fit:\n" + out)
        r = {
            "card": card, "driver": "Re %g, fs %g, Qms %g, Qes %g" % (re_, fs, qms, qes),
            "fs": 100 * (float(fit["fs_hz"]) / fs - 1),
            "qms": 100 * (float(fit["qms"]) / qms - 1),
            "qes": 100 * (float(fit["qes"]) / qes - 1),
            "re": 100 * (float(fit["re_ohm"]) / re_ - 1),
            "left_out": fit.get("left_out_hz", "").replace(" ", ", ") or "none",
        }
        rows.append(r)
        print("%-8s %-36s fs %+.3f %%  Qms %+.3f %%  Qes %+.3f %%  Re %+.3f %%  left out %s"
              % (card, r["driver"], r["fs"], r["qms"], r["qes"], r["re"], r["left_out"]),
              file=sys.stderr, flush=True)
    return rows


def mark(ok):
    return "" if ok else " **x**"


def table(part_rows, driver_rows, points, averages):
    t = []
    t.append("Sweeps of %d points from 20 Hz to 20 kHz, %d buffers a point, after the sweep's "
             "channel, open and short calibration (fast clock); the reference in ohm, the bench's "
             "and the one given with `--reference`. Target: |Z| within %.1f %% and the phase "
             "within %.1f degree at every point (**x**: missed).\n" % (points, averages, Z_TARGET,
                                                                      THETA_TARGET))
    t.append("| card | part | reference | points in target | worst \\|Z\\| error | worst phase error "
             "| worst 30..130 Hz | marks |")
    t.append("|---|---|---|---|---|---|---|---|")
    for r in part_rows:
        t.append("| %s | `%s` | %g | %d of %d | %+.3f %% at %d Hz%s | %+.3f° at %d Hz%s | %.3f %%, %.3f° | %s |" % (
            r["card"], r["dut"].replace("|", "\\|"), r["reference"], r["good"], r["n"], r["worst_z"][1],
            r["worst_z"][0], mark(abs(r["worst_z"][1]) <= Z_TARGET), r["worst_t"][2],
            r["worst_t"][0], mark(abs(r["worst_t"][2]) <= THETA_TARGET), r["near_z"],
            r["near_t"], r["flags"]))
    t.append("")
    t.append("Drivers (the bench's lumped `speaker(...)`, Le as given) swept with a %d ohm reference "
             "and fitted by `sweep-speaker`. Target: fs within %.0f %%, Qms and Qes within %.0f %%.\n"
             % (DRIVER_REFERENCE, FS_TARGET, Q_TARGET))
    t.append("| card | driver | fs error | Qms error | Qes error | Re error | points left out (Hz) |")
    t.append("|---|---|---|---|---|---|---|")
    for r in driver_rows:
        t.append("| %s | %s | %+.3f %%%s | %+.3f %%%s | %+.3f %%%s | %+.3f %% | %s |" % (
            r["card"], r["driver"], r["fs"], mark(abs(r["fs"]) <= FS_TARGET), r["qms"],
            mark(abs(r["qms"]) <= Q_TARGET), r["qes"], mark(abs(r["qes"]) <= Q_TARGET), r["re"],
            r["left_out"]))
    return "\n".join(t) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--zintra", required=True, help="the meter (a release build)")
    ap.add_argument("--card", action="append",
                    help="a bench card (--bench-card), again for more; default: typical and usb")
    ap.add_argument("--points", type=int, default=61)
    ap.add_argument("--averages", type=int, default=2)
    ap.add_argument("--table", help="also write the markdown table to this file")
    ap.add_argument("--work", help="a folder for the runs (default: a temporary one)")
    ap.add_argument("--jobs", type=int, default=1, help="at most this many runs at a time")
    a = ap.parse_args()
    zintra = os.path.abspath(a.zintra)
    cards = a.card or ["typical", "usb"]
    # One task a card and reference (its calibration, then its parts) and one
    # a card's drivers, each in a folder of its own: they run side by side.
    tasks = []
    for card in cards:
        for group in PARTS:
            tasks.append(("parts", card, [group]))
        tasks.append(("drivers", card, None))

    def work_on(base, i, task):
        kind, card, groups = task
        folder = os.path.join(base, "run%d" % i)
        os.makedirs(folder, exist_ok=True)
        if kind == "parts":
            return parts(zintra, folder, card, a.points, a.averages, groups)
        return drivers(zintra, folder, card, a.points, a.averages)

    with tempfile.TemporaryDirectory() as temporary:
        base = os.path.abspath(a.work) if a.work else temporary
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, a.jobs)) as pool:
            done = list(pool.map(lambda it: work_on(base, *it), enumerate(tasks)))
    part_rows, driver_rows = [], []
    for (kind, _, _), rows in zip(tasks, done):
        (part_rows if kind == "parts" else driver_rows).extend(rows)
    text = table(part_rows, driver_rows, a.points, a.averages)
    sys.stdout.write(text)
    if a.table:
        with open(a.table, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
