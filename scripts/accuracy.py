#!/usr/bin/env python3
"""Accuracy of the meter on the virtual bench: the specified display and the
precision readout, on the ideal card and on the typical one, swept over three
components per decade. Draws error against value per mode and writes a table.

Used by scripts/accuracy.sh; run that instead."""

import argparse
import csv
import math
import os
import statistics
import subprocess
import sys

READINGS = 16
SETTLE = 30  # buffers after the mode change and the component (level search included)
W_LOW = 2 * math.pi * 980.0
W_HIGH = 2 * math.pi * 11025.0


def decades(lo, hi):
    values = []
    exp = math.floor(math.log10(lo))
    while True:
        for m in (1.0, 2.2, 4.7):
            v = m * 10 ** exp
            if v > hi * 1.0001:
                return values
            if v >= lo * 0.9999:
                values.append(float("%.3g" % v))
        exp += 1


def si(v):
    return "%.4g" % v


# (series name, mode, model, [(dut spec, true value, true D or None)])
def sweeps():
    r = [("R=%s" % si(v), v, None) for v in decades(10, 1e6)]
    c = [("C=%s" % si(v), v, 0.0) for v in decades(100e-12, 100e-6)]
    c_esr = [("C=%s,esr=%s" % (si(v), si(0.1 / (W_LOW * v))), v, 0.1) for v in decades(100e-12, 100e-6)]
    l = [("L=%s,r=%s" % (si(v), si(W_HIGH * v / 5.0)), v, None) for v in decades(10e-6, 1.0)]
    return [
        ("R", "R", "auto", r),
        ("C", "C", "auto", c),
        ("C, D = 0.1", "C", "series", c_esr),
        ("L, Q = 5", "L", "series", l),
    ]


UNITS = {"Ohm": 1, "kOhm": 1e3, "MOhm": 1e6, "pF": 1e-12, "nF": 1e-9, "\u00b5F": 1e-6,
         "\u00b5H": 1e-6, "mH": 1e-3}


def caption_value(caption):
    parts = caption.split()
    if len(parts) != 2 or parts[1] not in UNITS:
        return None
    try:
        return float(parts[0].replace(",", ".")) * UNITS[parts[1]]
    except ValueError:
        return None


def run(zintra, work, args, script, log=None):
    cmd = [zintra, "--headless", "--fast"] + args + ["--script", os.path.join(work, "script.zs")]
    if log:
        cmd += ["--log", log]
    with open(os.path.join(work, "script.zs"), "w") as f:
        f.write(script)
    p = subprocess.run(cmd, cwd=work, capture_output=True, text=True, timeout=600)
    if p.returncode != 0:
        sys.exit("accuracy: %s failed (%d): %s" % (" ".join(cmd), p.returncode, p.stderr))
    return p.stdout


def calibrate(zintra, work, card, reference, channels):
    for name in ("Zintra.cal", "Zintra-precision.cal"):
        try:
            os.remove(os.path.join(work, name))
        except FileNotFoundError:
            pass
    script = ("wait 8\nclick calibrate\nclick continue\nwait-for shortcircuit max 80\n"
              "dut short\nclick continue\nwait-for \"calibration done\" max 80\nwait 8\n")
    if channels:
        script += "dut ref-short\nclick channels\nwait 40\ndut ref-open\n"
    script += "quit\n"
    args = ["--bench", "open", "--bench-card", card]
    if reference:
        args += ["--reference", str(reference)]
    run(zintra, work, args, script)


def measure(zintra, work, card, mode, model, dut):
    log = os.path.join(work, "run.csv")
    script = "click %s\nwait %d\nwait %d\nquit\n" % (mode, SETTLE, READINGS + 4)
    run(zintra, work, ["--bench", dut, "--bench-card", card, "--model", model], script, log)
    with open(log, newline="") as f:
        rows = list(csv.DictReader(f))
    rows = [r for r in rows if r["mode"] == mode][-READINGS:]
    return rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zintra", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--png", required=True)
    ap.add_argument("--table", required=True)
    a = ap.parse_args()

    profiles = [("ideal", "ideal", None, False),
                ("typical", "typical", 9950, True)]
    results = {}  # (profile, sweep) -> list of dicts
    for pname, card, reference, channels in profiles:
        calibrate(a.zintra, a.work, card, reference, channels)
        for sname, mode, model, parts in sweeps():
            out = []
            for dut, true, true_d in parts:
                rows = measure(a.zintra, a.work, card, mode, model, dut)
                prec = [float(r["precise_value"]) for r in rows if r["precise_value"]]
                spec = [caption_value(r["caption"]) for r in rows]
                d = [abs(float(r["zx_re"]) / float(r["zx_im"])) for r in rows if r["zx_im"]]
                dashes = sum(1 for r in rows if r["caption"] == "-----")
                wrong = sum(1 for v in prec if v <= 0)
                spec_ok = [v for v in spec if v is not None]
                out.append({
                    "dut": dut, "true": true, "n": len(prec),
                    "precise": statistics.mean(prec) / true - 1 if prec else float("nan"),
                    "sigma": statistics.stdev(prec) / abs(statistics.mean(prec)) if len(prec) > 1 else float("nan"),
                    "spec": statistics.mean(spec_ok) / true - 1 if spec_ok else float("nan"),
                    "spec_dashes": dashes, "wrong_kind": wrong,
                    "d_err": (statistics.mean(d) - true_d) if (true_d is not None and d) else float("nan"),
                })
                print("%-8s %-11s %-24s precise %+9.4f %%  sigma %.4f %%  display %+8.3f %%  D err %+.5f"
                      % (pname, sname, dut, 100 * out[-1]["precise"], 100 * out[-1]["sigma"],
                         100 * out[-1]["spec"], out[-1]["d_err"]), flush=True)
            results[(pname, sname)] = out

    with open(a.table, "w") as f:
        f.write("| card | series | component | precision error | 1 sigma | display error | D error | \"-----\" on display | wrong kind (precise) |\n")
        f.write("|---|---|---|---|---|---|---|---|---|\n")
        for (pname, sname), out in results.items():
            for x in out:
                f.write("| %s | %s | `%s` | %+.4f %% | %.4f %% | %s | %s | %d | %d |\n" % (
                    pname, sname, x["dut"], 100 * x["precise"], 100 * x["sigma"],
                    "%+.3f %%" % (100 * x["spec"]) if not math.isnan(x["spec"]) else "no value",
                    "%+.5f" % x["d_err"] if not math.isnan(x["d_err"]) else "",
                    x["spec_dashes"], x["wrong_kind"]))

    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    names = [s[0] for s in sweeps()]
    fig, axes = plt.subplots(2, len(names), figsize=(4.2 * len(names), 7.5), squeeze=False)
    for row, pname in enumerate(("ideal", "typical")):
        for col, sname in enumerate(names):
            ax = axes[row][col]
            out = results[(pname, sname)]
            xs = [x["true"] for x in out]
            ax.semilogx(xs, [100 * x["spec"] for x in out], "o-", color="tab:orange",
                        label="display (specified method)")
            ax.semilogx(xs, [100 * x["precise"] for x in out], "s-", color="tab:blue",
                        label="precision readout")
            ax.axhline(0, color="black", lw=0.5)
            target = 0.3 if sname.startswith("L") else 0.1
            ax.axhspan(-target, target, color="tab:green", alpha=0.15, label="target")
            ax.set_ylim(-3, 3)
            ax.set_title("%s, %s card" % (sname, pname))
            ax.set_xlabel("true value (%s)" % ("ohm" if sname == "R" else "F" if sname.startswith("C") else "H"))
            ax.set_ylabel("error (%)")
            ax.grid(True, which="both", alpha=0.3)
            if row == 0 and col == 0:
                ax.legend(fontsize=8, loc="lower left")
    fig.suptitle("Zintra on the virtual bench: error against value (16 readings each, mean)")
    fig.tight_layout()
    fig.savefig(a.png, dpi=80)


if __name__ == "__main__":
    main()
