#pragma once
// The main window as designed: every control's bounds, caption, hint, font,
// alignment, colour and design-time visibility, as stored with the window.
//
// CONTRACT (implemented in app/MainDesign.cpp, called by TMainForm's creation
// before the start-up steps; keep this declaration as it is).

#include "engine/Controls.h"

void LoadDesignControls(TMainControls& controls);
