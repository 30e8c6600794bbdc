#pragma once
// The main window as designed: every control's bounds, caption, hint, font,
// alignment, colour and design-time visibility, as stored with the window.
// TMainForm's creation loads these before its start-up steps overwrite the
// run-time colours; the window tests and benchmarks load them on their own to
// draw the designed face.

#include "engine/Controls.h"

void LoadDesignControls(TMainControls& controls);
