#pragma once
// What a window hands on to the main window's logic: the life-cycle
// events and the click and pointer-move handlers of its labels. TMainForm
// serves it through TFormEventsOf; the window itself knows only this.

namespace mainwindow {

class TFormEvents {
 public:
  virtual ~TFormEvents() = default;

  virtual void FormActivate() = 0;
  virtual void FormClose() = 0;

  virtual void RLabelClick() = 0;
  virtual void CLabelClick() = 0;
  virtual void LLabelClick() = 0;
  virtual void CalLabelClick() = 0;
  virtual void LevelLabelClick() = 0;
  virtual void FreqLabelClick() = 0;
  virtual void DiaLabelClick() = 0;
  virtual void HelpLabelClick() = 0;

  virtual void FormMouseMove() = 0;
  virtual void CalLabelMouseMove() = 0;
  virtual void DiaLabelMouseMove() = 0;
  virtual void HelpLabelMouseMove() = 0;
  virtual void RLabelMouseMove() = 0;
  virtual void LLabelMouseMove() = 0;
  virtual void CLabelMouseMove() = 0;
  virtual void LevelLabelMouseMove() = 0;
  virtual void FreqLabelMouseMove() = 0;
};

// Forwards every event to a form class with the same handler names.
template <class Form>
class TFormEventsOf final : public TFormEvents {
 public:
  explicit TFormEventsOf(Form& form) : form_(form) {}

  void FormActivate() override { form_.FormActivate(); }
  void FormClose() override { form_.FormClose(); }

  void RLabelClick() override { form_.RLabelClick(); }
  void CLabelClick() override { form_.CLabelClick(); }
  void LLabelClick() override { form_.LLabelClick(); }
  void CalLabelClick() override { form_.CalLabelClick(); }
  void LevelLabelClick() override { form_.LevelLabelClick(); }
  void FreqLabelClick() override { form_.FreqLabelClick(); }
  void DiaLabelClick() override { form_.DiaLabelClick(); }
  void HelpLabelClick() override { form_.HelpLabelClick(); }

  void FormMouseMove() override { form_.FormMouseMove(); }
  void CalLabelMouseMove() override { form_.CalLabelMouseMove(); }
  void DiaLabelMouseMove() override { form_.DiaLabelMouseMove(); }
  void HelpLabelMouseMove() override { form_.HelpLabelMouseMove(); }
  void RLabelMouseMove() override { form_.RLabelMouseMove(); }
  void LLabelMouseMove() override { form_.LLabelMouseMove(); }
  void CLabelMouseMove() override { form_.CLabelMouseMove(); }
  void LevelLabelMouseMove() override { form_.LevelLabelMouseMove(); }
  void FreqLabelMouseMove() override { form_.FreqLabelMouseMove(); }

 private:
  Form& form_;
};

}  // namespace mainwindow
