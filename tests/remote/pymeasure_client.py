#!/usr/bin/env python3
"""The meter driven by PyMeasure's driver for the benchtop LCR meter it stands
in for, over pyvisa-py's raw socket, on the fast bench.

  pymeasure_client.py ZINTRA

Each bench component runs in a zintra of its own (--scpi on a free port, which
it names on stderr). Every measurement function is checked against the
component's value, with the expected values computed from the component; then
the driver's other properties and its list sweep. Exit status 0 when all hold.
"""

import cmath
import math
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import pyvisa
from pymeasure.adapters import VISAAdapter
from pymeasure.instruments.agilent import AgilentE4980

ZINTRA = None


class Meter:
    """A headless zintra on the fast bench with remote control, and the driver on it."""

    def __init__(self, component):
        self.folder = tempfile.TemporaryDirectory()
        self.err = open(os.path.join(self.folder.name, "stderr"), "w+")
        self.process = subprocess.Popen(
            [ZINTRA, "--headless", "--bench", component, "--fast", "--scpi", "127.0.0.1:0"],
            cwd=self.folder.name, stdout=subprocess.DEVNULL, stderr=self.err,
            env={k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")})
        port = None
        deadline = time.monotonic() + 60
        while port is None and time.monotonic() < deadline and self.process.poll() is None:
            self.err.seek(0)
            found = re.search(r"remote control \(SCPI\) on 127\.0\.0\.1:(\d+)", self.err.read())
            if found:
                port = int(found.group(1))
            else:
                time.sleep(0.05)
        if port is None:
            self.Close()
            raise RuntimeError("zintra did not start its remote control")
        adapter = VISAAdapter("TCPIP::127.0.0.1::%d::SOCKET" % port, visa_library="@py",
                              read_termination="\n", timeout=60000)
        self.lcr = AgilentE4980(adapter)

    def Close(self):
        status = None
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            status = self.process.wait(60)
        self.err.seek(0)
        stderr = self.err.read()
        self.err.close()
        self.folder.cleanup()
        return status, stderr


def Expected(function, z, hz):
    """The two values of `function` for the impedance z at hz, from their definitions."""
    w = 2 * math.pi * hz
    y = 1 / z
    series = {"R": z.real, "C": -1 / (w * z.imag), "L": z.imag / w}
    parallel = {"R": 1 / y.real, "C": y.imag / w, "L": -1 / (w * y.imag), "G": y.real}
    d = z.real / abs(z.imag) if z.imag != 0 else math.inf
    if function == "RX":
        return z.real, z.imag
    if function == "ZTD":
        return abs(z), math.degrees(cmath.phase(z))
    if function == "ZTR":
        return abs(z), cmath.phase(z)
    if function == "GB":
        return y.real, y.imag
    if function == "YTD":
        return abs(y), math.degrees(cmath.phase(y))
    if function == "YTR":
        return abs(y), cmath.phase(y)
    table = series if function[1] == "S" else parallel
    a = table[function[0]]
    second = function[2:]
    b = {"D": d, "Q": 1 / d if d != 0 else math.inf, "G": parallel["G"], "RP": parallel["R"],
         "RS": series["R"]}[second]
    return a, b


FUNCTIONS = ["CPD", "CPQ", "CPG", "CPRP", "CSD", "CSQ", "CSRS", "LPD", "LPQ", "LPG", "LPRP",
             "LSD", "LSQ", "LSRS", "RX", "ZTD", "ZTR", "GB", "YTD", "YTR"]


class PyMeasureDrivesTheMeter(unittest.TestCase):
    def Close(self, meter):
        status, stderr = meter.Close()
        self.assertEqual(status, 128 + signal.SIGTERM, stderr)

    def CheckClose(self, measured, expected, relative, what):
        self.assertLessEqual(abs(measured - expected), relative * abs(expected),
                             "%s: measured %g, expected %g" % (what, measured, expected))

    def CheckValues(self, function, measured, expected, z):
        """Both values of a function. Parts of an impedance (R and X, G and B)
        within 0.5 % of its magnitude; C, L, |Z| and |Y| within 0.5 %; angles
        within 0.5 degree. D and Q of an almost lossless part are noise around
        0 and infinity: Q is compared as D = 1/Q, within 0.005, and Rp as its
        conductance, G within 0.5 % of |Y|."""
        for which, m, e in (("A", measured[0], expected[0]), ("B", measured[1], expected[1])):
            quantity = function[0] if which == "A" else function[2:]
            if function in ("RX", "GB"):
                quantity = "part"
            elif function[0] in "ZY":
                quantity = "magnitude" if which == "A" else "angle"
            if quantity in ("Q", "RP"):
                m, e = 1 / m, 1 / e
            tolerance = {
                "part": 0.005 * (abs(z) if function == "RX" else abs(1 / z)),
                "D": 0.005, "Q": 0.005,
                "G": 0.005 / abs(z), "RP": 0.005 / abs(z),
                "RS": 0.005 * abs(z),
                "angle": math.radians(0.5) if function.endswith("R") else 0.5,
            }.get(quantity, 0.005 * abs(e))
            self.assertLessEqual(abs(m - e), tolerance, "%s %s: measured %g, expected %g" %
                                 (function, which, m, e))

    def test_every_function_against_the_bench_components(self):
        # Each component behind the bench's test leads: 0.05 ohm and 0.3 uH in
        # series, 20 pF with a loss tangent of 0.01 across their ends.
        def behind_leads(part):
            def z(hz):
                w = 2 * math.pi * hz
                return 1 / (1 / (part(w) + complex(0.05, w * 0.3e-6)) + w * 20e-12 * complex(0.01, 1))
            return z
        # A resistor's C and L are not well defined: only its parts and polar forms are checked.
        polar = ["RX", "ZTD", "ZTR", "GB", "YTD", "YTR"]
        cases = [
            ("C=100n", behind_leads(lambda w: complex(0, -1 / (w * 100e-9))), FUNCTIONS),
            ("R=4k7", behind_leads(lambda w: complex(4700, 0)), polar),
            ("L=10m,r=1", behind_leads(lambda w: complex(1, w * 10e-3)), FUNCTIONS),
        ]
        for component, impedance, functions in cases:
            meter = Meter(component)
            try:
                lcr = meter.lcr
                hz = lcr.frequency
                z = impedance(hz)
                for function in functions:
                    with self.subTest(component=component, function=function):
                        lcr.mode = function
                        self.assertEqual(lcr.mode, function)
                        self.CheckValues(function, lcr.impedance, Expected(function, z, hz), z)
            finally:
                self.Close(meter)

    def test_settings_and_the_list_sweep(self):
        meter = Meter("C=100n")
        try:
            lcr = meter.lcr
            lcr.mode = "CSD"
            for hz in (120, 2000, 15000, 50):
                with self.subTest(frequency=hz):
                    lcr.frequency = hz
                    self.assertEqual(lcr.frequency, hz)
                    c, d = lcr.impedance
                    self.CheckClose(c, 100e-9, 0.02, "C at %d Hz" % hz)
            lcr.ac_voltage = 0.5
            self.assertAlmostEqual(lcr.ac_voltage, 0.5)
            for time_, averages in (("SHORT", 1), ("MED", 3), ("LONG", 2)):
                with self.subTest(aperture=time_):
                    lcr.aperture(time_, averages)
                    read_time, read_averages = lcr.aperture()
                    self.assertTrue(time_.startswith(read_time), read_time)
                    self.assertEqual(read_averages, averages)
            for source in ("BUS", "EXT", "HOLD", "INT"):
                with self.subTest(trigger_source=source):
                    lcr.trigger_source = source
                    self.assertEqual(lcr.trigger_source, source)

            points = [100, 316, 1000, 3162, 10000]
            a, b, frequencies = lcr.freq_sweep(points, return_freq=True)
            self.assertEqual(frequencies, [float(p) for p in points])
            self.assertEqual(len(a), len(points))
            for hz, c, d in zip(points, a, b):
                with self.subTest(point=hz):
                    self.CheckClose(c, 100e-9, 0.02, "C at %d Hz" % hz)
                    self.assertLess(abs(d), 0.02)
            self.assertEqual(lcr.trigger_source, "HOLD")  # where freq_sweep leaves it
            self.assertEqual(lcr.ask("SYST:ERR?").strip(), '0,"No error"')
        finally:
            self.Close(meter)


if __name__ == "__main__":
    ZINTRA = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
