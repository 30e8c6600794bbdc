#pragma once
// TMainForm: the main window's logic over the control model. It owns the
// controls, the tone generator, the measurement state and the capture object;
// the Qt window and the console view only draw its controls and forward
// pointer moves, clicks and the device messages to it.
//
// CONTRACT (used by app/qt and app/main.cpp; keep these declarations as they are).
// The implementation adds what else it needs.

#include <functional>
#include <memory>
#include <string>

#include "capture/UWavein.h"
#include "engine/Controls.h"
#include "engine/MeasurementState.h"
#include "platform/MessageQueue.h"
#include "tonegen/ToneGen.h"

class TMainForm {
 public:
  // The device services must be installed before construction; FormCreate
  // runs in the constructor, as the window's creation event does.
  TMainForm();
  ~TMainForm();
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  // Life-cycle events. FormClose runs its sequence at most once.
  void FormActivate();
  void FormClose();

  // Delivers one message taken from Queue() (MM_WIM_DATA goes to BufferFull).
  void Dispatch(const platform::Message& message);

  // Click handlers.
  void RLabelClick();
  void CLabelClick();
  void LLabelClick();
  void CalLabelClick();
  void LevelLabelClick();
  void FreqLabelClick();
  void DiaLabelClick();
  void HelpLabelClick();

  // Pointer-move handlers.
  void FormMouseMove();
  void CalLabelMouseMove();
  void DiaLabelMouseMove();
  void HelpLabelMouseMove();
  void RLabelMouseMove();
  void LLabelMouseMove();
  void CLabelMouseMove();
  void LevelLabelMouseMove();
  void FreqLabelMouseMove();

  TMainControls& Controls();
  TMeasurementState& State();
  TToneGen& ToneGen();
  platform::MessageQueue& Queue();  // the window handle the capture device notifies

  // How the help file is shown; set by the window (a help window it owns).
  std::function<void(const std::string& helpFile)> ShowHelp;
};
