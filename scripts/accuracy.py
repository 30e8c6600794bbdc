#!/usr/bin/env python3
"""Accuracy of the meter on the virtual bench, per card profile (ideal, typical,
usb): the precision readout's error against the exact value of each part, the
uncertainty it states and how often the true value lies inside it (its
coverage), beside the specified display's error. Resistors from 1 ohm to
3.3 Mohm, capacitors from 22 pF to 1000 uF (also with a D of 0.1), inductors
from 3.3 uH to 2.2 H with a Q of 5 in the series and in the parallel model;
the lowest impedances with a 10 ohm or 100 ohm reference, as a user would fit
one. Each profile and reference is calibrated three times (open, short,
channels), and every part is measured in a run of its own from one of those
calibrations, with noise of its own (the card's seed), many runs at a time.

Used by scripts/accuracy.sh; run that instead."""

import argparse
import concurrent.futures
import csv
import math
import os
import shutil
import statistics
import subprocess
import sys

READINGS = 16
SETTLE = 30
# Calibrations per card and reference, the parts taking turns: the coverage
# then samples the calibration's own scatter too. Every run has a seed of its
# own, so that its noise is drawn afresh.
CALIBRATIONS = 3  # buffers after the mode change and the component (level search included)
LOW_HZ = 980.0
HIGH_HZ = 11025.0

# The card profiles and each one's reference resistor (the bench's true value,
# given to the meter exactly: --reference-tolerance 0, so that what the
# coverage checks is what the meter measured).
PROFILES = [("ideal", 10000.0), ("typical", 9950.0), ("usb", 9990.0)]

# Targets of the error, percent (D: absolute).
TARGETS = {"R": 0.1, "C": 0.1, "C, D = 0.1": 0.1, "L series": 0.3, "L parallel": 0.3}
D_TARGET = 0.001


def si(v):
    return "%.4g" % v


def decades(lo, hi, steps=(1.0, 2.2, 4.7)):
    values = []
    exp = math.floor(math.log10(lo))
    while True:
        for m in steps:
            v = float("%.3g" % (m * 10 ** exp))
            if v > hi * 1.0001:
                return values
            if v >= lo * 0.9999:
                values.append(v)
        exp += 1


def low_reference(z_abs):
    """The reference a user would fit for a part of |Z| (ohm): 10 ohm below 3 ohm,
    100 ohm below 60 ohm, else the card's own."""
    if z_abs < 3.0:
        return 10.0
    if z_abs < 60.0:
        return 100.0
    return None


class Part:
    def __init__(self, series, mode, model, dut, value, z, hz):
        self.series, self.mode, self.model, self.dut = series, mode, model, dut
        self.value = value  # the nominal value, for the axis
        self.z = z          # the exact impedance at the test frequency
        self.hz = hz
        self.reference = low_reference(abs(z))


def parts():
    w, wh = 2 * math.pi * LOW_HZ, 2 * math.pi * HIGH_HZ
    out = []
    for r in decades(1, 2.2e6) + [3.3e6]:
        out.append(Part("R", "R", "auto", "R=%s" % si(r), r, complex(r, 0), LOW_HZ))
    for c in [22e-12, 47e-12] + decades(100e-12, 470e-6) + [1000e-6]:
        out.append(Part("C", "C", "auto", "C=%s" % si(c), c, complex(0, -1 / (w * c)), LOW_HZ))
    for c in decades(100e-12, 1000e-6, steps=(1.0,)):
        esr = float(si(0.1 / (w * c)))
        out.append(Part("C, D = 0.1", "C", "series", "C=%s,esr=%s" % (si(c), si(esr)), c,
                        complex(esr, -1 / (w * c)), LOW_HZ))
    for l in decades(3.3e-6, 2.2, steps=(1.0, 3.3)) + [2.2]:
        r = float(si(wh * l / 5.0))
        for model in ("series", "parallel"):
            out.append(Part("L " + model, "L", model, "L=%s,r=%s" % (si(l), si(r)), l,
                            complex(r, wh * l), HIGH_HZ))
    return out


def primary(z, hz, mode, model):
    """The true value the reading shows, in its quantity and model."""
    w = 2 * math.pi * hz
    rs, xs = z.real, z.imag
    m2 = rs * rs + xs * xs
    g, b = rs / m2, -xs / m2
    if mode == "R":
        return rs if model == "series" else (1 / g if g else math.inf)
    if mode == "C":
        return -1 / (w * xs) if model == "series" else b / w
    return xs / w if model == "series" else (-1 / (w * b) if b else math.inf)


UNITS = {"Ohm": 1, "kOhm": 1e3, "MOhm": 1e6, "pF": 1e-12, "nF": 1e-9, "\u00b5F": 1e-6,
         "mF": 1e-3, "\u00b5H": 1e-6, "mH": 1e-3, "H": 1}


def caption_value(caption):
    parts_ = caption.split()
    if len(parts_) != 2 or parts_[1] not in UNITS:
        return None
    try:
        return float(parts_[0].replace(",", ".")) * UNITS[parts_[1]]
    except ValueError:
        return None


def run(zintra, folder, args, script, log=None):
    path = os.path.join(folder, "script.zs")
    with open(path, "w") as f:
        f.write(script)
    cmd = [zintra, "--headless", "--fast"] + args + ["--script", path]
    if log:
        cmd += ["--log", log, "--log-replace"]
    p = subprocess.run(cmd, cwd=folder, capture_output=True, text=True, timeout=900)
    if p.returncode != 0:
        sys.exit("accuracy: %s failed (%d): %s" % (" ".join(cmd), p.returncode, p.stderr))
    return p.stdout


def card_args(profile, reference, seed):
    return ["--bench-card", "%s,ref=%s,seed=%d" % (profile, si(reference), seed),
            "--reference", si(reference), "--reference-tolerance", "0"]


def calibration_folder(work, profile, reference, k):
    return os.path.join(work, "%s-%s-%d" % (profile, si(reference), k))


def calibrate(zintra, folder, profile, reference, card_reference, seed):
    """The card's own reference goes through the main calibration sequence, as a
    user calibrates; a low one, whose shorted leads the sequence cannot tell
    from a part, through the precision readout's own open and short runs."""
    os.makedirs(folder, exist_ok=True)
    channels = "dut ref-short\nclick channels\nwait 40\ndut ref-open\n"
    if reference == card_reference:
        script = ("wait 8\nclick calibrate\nclick continue\nwait-for shortcircuit max 80\n"
                  "dut short\nclick continue\nwait-for \"calibration done\" max 80\n"
                  # Open leads again before the reference is bridged: with both
                  # shorted a card with a source resistance has no drive left.
                  "dut open\nwait 8\n" + channels + "quit\n")
    else:
        script = ("wait 8\n" + channels + "wait 4\nclick precision-open\nwait 900\n"
                  "dut short\nclick precision-short\nwait 900\nquit\n")
    run(zintra, folder, ["--bench", "open"] + card_args(profile, reference, seed), script)


def measure(zintra, work, profile, card_reference, part, index):
    reference = part.reference or card_reference
    calibrated = calibration_folder(work, profile, reference, index % CALIBRATIONS)
    folder = os.path.join(work, "%s-part%03d" % (profile, index))
    os.makedirs(folder, exist_ok=True)
    for name in ("Zintra.cal", "Zintra-precision.cal"):
        if os.path.exists(os.path.join(calibrated, name)):
            shutil.copy(os.path.join(calibrated, name), folder)
    log = os.path.join(folder, "run.csv")
    script = "click %s\nwait %d\nwait %d\nquit\n" % (part.mode, SETTLE, READINGS + 4)
    run(zintra, folder, ["--bench", part.dut, "--model", part.model] +
        card_args(profile, reference, 2 + index), script, log)
    with open(log, newline="") as f:
        rows = [r for r in csv.DictReader(f) if r["mode"] == part.mode][-READINGS:]
    shutil.rmtree(folder)
    return summarise(part, reference, rows)


def summarise(part, reference, rows):
    errors, stated, covered, none = [], [], 0, 0
    d_errors = []
    true_d = abs(part.z.real / part.z.imag) if part.z.imag else None
    for r in rows:
        if not r["precise_value"]:
            none += 1
            continue
        truth = primary(part.z, part.hz, part.mode, r["model"])
        e = float(r["precise_value"]) / truth - 1
        errors.append(e)
        if r["uncertainty_percent"]:
            u = float(r["uncertainty_percent"])
            stated.append(u)
            if abs(e) * 100 <= u:
                covered += 1
        else:
            none += 1
        if true_d is not None and part.series != "R" and r["zx_im"]:
            d_errors.append(abs(float(r["zx_re"]) / float(r["zx_im"])) - true_d)
    spec = [caption_value(r["caption"]) for r in rows]
    spec = [v for v in spec if v is not None]
    nan = float("nan")
    return {
        "series": part.series, "dut": part.dut, "value": part.value, "reference": reference,
        "n": len(errors),
        "error": statistics.mean(errors) if errors else nan,
        "worst": max(errors, key=abs) if errors else nan,
        "sigma": statistics.stdev(errors) if len(errors) > 1 else nan,
        "stated": statistics.mean(stated) / 100 if stated else nan,
        "covered": covered, "counted": len(stated), "none": none,
        "display": statistics.mean(spec) / part.value - 1 if spec else nan,
        "d_err": statistics.mean(d_errors) if d_errors else nan,
    }


def pct(v, digits=4):
    return "" if math.isnan(v) else "%+.*f %%" % (digits, 100 * v)


def write_table(path, results, sweep_table):
    with open(path, "w") as f:
        f.write("# Accuracy on the virtual bench\n\n")
        f.write("Written by `scripts/accuracy.sh`: every part measured %d times after %d buffers "
                "of settling, from one of %d calibrations (open, short, channels) of its card and "
                "reference, with noise of its own and the fast clock. *Error* is the mean precision reading's, "
                "*worst* the largest of a single reading, *stated* the mean expanded "
                "uncertainty (k = 2) the meter gave, *inside* how many readings had the true "
                "value within their stated interval. The reference's tolerance is left out "
                "(`--reference-tolerance 0`: the bench's reference is known exactly).\n\n"
                % (READINGS, SETTLE, CALIBRATIONS))
        f.write("## Coverage of the stated uncertainty\n\n")
        f.write("| card | readings | true value inside | coverage | without an uncertainty |\n")
        f.write("|---|---|---|---|---|\n")
        for profile, _ in PROFILES:
            rs = results[profile]
            counted = sum(x["counted"] for x in rs)
            covered = sum(x["covered"] for x in rs)
            none = sum(x["none"] for x in rs)
            f.write("| %s | %d | %d | %.1f %% | %d |\n" % (
                profile, counted, covered, 100.0 * covered / counted if counted else 0, none))
        f.write("\nThe aim: 90 % to 98 % on each card.\n\n")
        f.write("## Against the targets\n\n")
        f.write("| card | series | target | parts | parts within | largest mean error | "
                "largest D error |\n|---|---|---|---|---|---|---|\n")
        for profile, _ in PROFILES:
            for series, target in TARGETS.items():
                rs = [x for x in results[profile] if x["series"] == series]
                within = sum(1 for x in rs if abs(x["error"]) <= target / 100)
                worst = max(rs, key=lambda x: abs(x["error"]) if not math.isnan(x["error"])
                            else math.inf)
                ds = [x for x in rs if not math.isnan(x["d_err"])]
                worst_d = max(ds, key=lambda x: abs(x["d_err"])) if ds else None
                f.write("| %s | %s | %.1f %% | %d | %d | %s (`%s`) | %s |\n" % (
                    profile, series, target, len(rs), within, pct(worst["error"]),
                    worst["dut"], "%+.5f (`%s`)" % (worst_d["d_err"], worst_d["dut"])
                    if worst_d else ""))
        f.write("\nD target: within \u00b1%.3f.\n\n" % D_TARGET)
        for profile, _ in PROFILES:
            f.write("## The %s card\n\n" % profile)
            f.write("| series | component | reference | error | worst | 1 sigma | stated | "
                    "inside | D error | display error |\n|---|---|---|---|---|---|---|---|---|---|\n")
            for x in results[profile]:
                f.write("| %s | `%s` | %s | %s | %s | %s | %s | %d of %d | %s | %s |\n" % (
                    x["series"], x["dut"], si(x["reference"]), pct(x["error"]), pct(x["worst"]),
                    pct(x["sigma"]).lstrip("+"), pct(x["stated"], 3).lstrip("+"), x["covered"],
                    x["counted"], "" if math.isnan(x["d_err"]) else "%+.5f" % x["d_err"],
                    pct(x["display"], 3) or "no value"))
            f.write("\n")
        f.write("## Sweeps and loudspeakers\n\n")
        if sweep_table and os.path.exists(sweep_table):
            with open(sweep_table) as s:
                f.write(s.read().strip() + "\n")
        else:
            f.write("(Written by `scripts/sweep-accuracy.py` when accuracy.sh finds it.)\n")


def draw(path, results):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    names = list(TARGETS)
    fig, axes = plt.subplots(len(PROFILES), len(names), figsize=(4.0 * len(names),
                             3.4 * len(PROFILES)), squeeze=False)
    for row, (profile, _) in enumerate(PROFILES):
        for col, series in enumerate(names):
            ax = axes[row][col]
            rs = [x for x in results[profile] if x["series"] == series]
            xs = [x["value"] for x in rs]
            u = [100 * x["stated"] for x in rs]
            e = [100 * x["error"] for x in rs]
            ax.fill_between(xs, [-v for v in u], u, color="tab:blue", alpha=0.15,
                            label="stated uncertainty (k = 2)")
            ax.semilogx(xs, e, "s-", color="tab:blue", ms=3, label="precision readout")
            ax.semilogx(xs, [100 * x["display"] for x in rs], "o", color="tab:orange", ms=3,
                        label="display (specified method)")
            target = TARGETS[series]
            ax.axhline(target, color="tab:green", lw=0.8, ls="--", label="target")
            ax.axhline(-target, color="tab:green", lw=0.8, ls="--")
            ax.axhline(0, color="black", lw=0.5)
            ax.set_ylim(-4 * target, 4 * target)
            ax.set_title("%s, %s card" % (series, profile), fontsize=9)
            ax.set_ylabel("error (%)")
            ax.grid(True, which="both", alpha=0.3)
            if row == 0 and col == 0:
                ax.legend(fontsize=7, loc="lower left")
    fig.suptitle("Zintra on the virtual bench: mean error and stated uncertainty against value")
    fig.tight_layout()
    fig.savefig(path, dpi=70)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zintra", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--png", required=True)
    ap.add_argument("--table", required=True)
    ap.add_argument("--sweep-table", help="a table of sweep results to put under its heading")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    a = ap.parse_args()

    all_parts = parts()
    with concurrent.futures.ThreadPoolExecutor(max_workers=a.jobs) as pool:
        calibrations = set()
        for profile, reference in PROFILES:
            calibrations.add((profile, reference, reference))
            for p in all_parts:
                if p.reference:
                    calibrations.add((profile, p.reference, reference))
        runs = [(c, k) for c in sorted(calibrations) for k in range(CALIBRATIONS)]
        list(pool.map(lambda r: calibrate(a.zintra, calibration_folder(a.work, r[0][0], r[0][1],
                                                                       r[1]),
                                          r[0][0], r[0][1], r[0][2], 1000 + r[1]), runs))
        print("accuracy: %d calibrations done" % len(runs), flush=True)
        futures = {}
        for profile, reference in PROFILES:
            for i, p in enumerate(all_parts):
                futures[(profile, i)] = pool.submit(measure, a.zintra, a.work, profile, reference,
                                                    p, i)
        results = {}
        for profile, _ in PROFILES:
            results[profile] = []
            for i in range(len(all_parts)):
                x = futures[(profile, i)].result()
                results[profile].append(x)
                print("%-8s %-11s %-24s ref %-6s error %+9.4f %%  sigma %.4f %%  stated %.4f %%"
                      "  inside %2d/%2d" % (profile, x["series"], x["dut"], si(x["reference"]),
                                            100 * x["error"], 100 * x["sigma"],
                                            100 * x["stated"], x["covered"], x["counted"]),
                      flush=True)
    for profile, _ in PROFILES:
        counted = sum(x["counted"] for x in results[profile])
        covered = sum(x["covered"] for x in results[profile])
        print("accuracy: %s: coverage %.1f %% (%d of %d readings)" % (
            profile, 100.0 * covered / max(counted, 1), covered, counted))
    write_table(a.table, results, a.sweep_table)
    draw(a.png, results)


if __name__ == "__main__":
    main()
