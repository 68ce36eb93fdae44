#pragma once
// The edit window of option buttons and check boxes (window class
// "ButtonsHandler"): a child of the record window's front pane over the
// field, whose id is the field number. It draws the field's options with
// their marks, moves a focus among them with the arrow keys and changes
// the field's value with the keys (option buttons), the blank and the
// mouse. Each change is told to the record window as message 1355
// (wParam the new state << 16 and the field, lParam the option) and given
// to the macro recorder.
//
// REQUIRES: the frame thread.

#include "Client/Program/Source/formats/OptionListControl.h"
#include "Client/Program/Source/windows/ChildWindowObject.h"

namespace norvane::windows {

class ButtonsWindow final : public ChildWindowObject {
 public:
  // The window over place in parent for the control's field of the
  // generator's record (one use of the generator kept); 0 when it cannot
  // be made.
  static WindowHandle Make(formats::OptionListControl* control, WindowHandle parent, int field,
                           const Rect& place, formats::TextGenerator* generator, bool readOnly);

 protected:
  void onPaint() override;
  LResult onMessage(std::uint32_t message, WParam wParam, LParam lParam) override;

 private:
  ButtonsWindow(formats::OptionListControl* control, formats::TextGenerator* generator, int field,
                bool readOnly);
  ~ButtonsWindow() override;

  bool isRadio() const { return control_->kind() == formats::kOptionRadioButtons; }
  bool mayChange() const;
  // Measures and lays the options out in the client area.
  formats::OptionDrawing layOut(DcHandle dc);
  void keyDown(std::uint32_t key);
  void click(int x, int y);
  void character(std::uint32_t c);
  // Option buttons: the option becomes the field's value.
  bool choose(int index);
  bool toggle(int index);
  void notify(bool on, int index);
  void countChange();
  WindowHandle recordWindow() const;
  // The generator on the field, its text read anew; null without one.
  formats::TextGenerator* positioned();

  formats::OptionListControl* control_;
  formats::TextGenerator* generator_;
  // The field's font set over the record window's (one reference), as the
  // record face draws the field; null without a record window.
  FontSet* fontSet_ = nullptr;
  int field_;
  bool readOnly_;
  int focused_ = 0;
  bool focusShown_ = false;
  bool valueSet_ = false;
};

// Makes the windows of option controls from now on (drop-down lists:
// ComboWindow.h).
void InstallButtonsWindows();

}  // namespace norvane::windows
