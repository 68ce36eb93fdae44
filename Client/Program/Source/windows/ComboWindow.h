#pragma once
// The edit window of a drop-down option list (window class
// "ButtonsHandler"): a child of the record window's front pane over the
// field, whose id is the field number, holding the layer's drop-down list
// (id 1683) of the options' labels with the field's chosen option
// selected. Choosing an entry stores its code as the field's value, tells
// the record window (message 1355, wParam 0x10000 | field, lParam the
// option) and the macro recorder. When the list takes the focus the record
// window is told to go to the field (command 833); Tab keys in the list go
// to the record window. The list shows in the field's own font and colours
// of its style (2 for a multi-valued field, 1 else), one field line high,
// and message 1063 takes a new base font set for the field.
//
// REQUIRES: the frame thread.

#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/formats/OptionListControl.h"
#include "Client/Program/Source/windows/ChildWindowObject.h"

namespace norvane::windows {

// The drop-down list's id.
inline constexpr int kComboListId = 1683;

class ComboWindow final : public ChildWindowObject {
 public:
  // The window over place in parent for the control's field of the
  // generator's record (one use of the generator kept), its list disabled
  // when readOnly; 0 when it cannot be made or the control is no
  // drop-down list.
  static WindowHandle Make(formats::OptionListControl* control, WindowHandle parent, int field,
                           const Rect& place, formats::TextGenerator* generator, bool readOnly);

 protected:
  void onPaint() override;
  LResult onMessage(std::uint32_t message, WParam wParam, LParam lParam) override;

 private:
  ComboWindow(formats::OptionListControl* control, formats::TextGenerator* generator, int field);
  ~ComboWindow() override;

  bool fill(bool readOnly);
  void chosen(int index);
  // The list one client height high in the style's font, as wide as the
  // window and its scroll bar; the first time the window moves up and
  // left over the list's frame and takes the list's size.
  void fit();
  // kMsgCtlColorEdit and kMsgCtlColorListBox: the style's colours; 0
  // without a font set.
  LResult colours(DcHandle dc) const;
  void takeFontSet(FontSet* base);

  formats::OptionListControl* control_;
  formats::TextGenerator* generator_;
  int field_;
  // The field's font set over the record window's (one reference); null
  // without a record window.
  FontSet* fontSet_ = nullptr;
  int style_ = 1;
  WindowHandle list_ = 0;
  bool listFocused_ = false;
  bool fitted_ = false;
  bool moving_ = false;
};

}  // namespace norvane::windows
