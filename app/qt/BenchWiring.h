#pragma once
// The bench panel's controls over the program's own virtual bench, each text
// read as the command line reads it. The program hands the same setDut to a
// script's dut command, so the panel follows what a script connects.

#include "app/qt/BenchControls.h"

namespace bench {
class VirtualBench;
}

namespace qtwindow {

// Controls over `bench`, which must outlive them; the start texts (dut,
// leads, noise, card) are left to the caller.
TBenchControls WireBench(bench::VirtualBench& bench);

}  // namespace qtwindow
