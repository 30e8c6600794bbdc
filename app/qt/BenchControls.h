#pragma once
// The bench panel's controls, as the Qt window takes them (app/BenchControls.h).

#include "app/BenchControls.h"

namespace qtwindow {
using benchpanel::TBenchControls;
}  // namespace qtwindow
