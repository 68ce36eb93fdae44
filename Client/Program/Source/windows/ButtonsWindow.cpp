/*
 * Shows one field's options as a child window in which the user picks a single option or ticks
 * several. Keys and clicks arrive through onMessage and end in choose or toggle, which store the
 * change through the text generator, tell the record window, pass it to the macro recorder and ask
 * for a repaint. Painting and hit testing both rest on the option positions held in the shared
 * control, so these must be laid out for the present client area and font first. The window holds
 * a use of the generator and its own font set until it is destroyed.
 */
#include "Client/Program/Source/windows/ButtonsWindow.h"

#include <algorithm>

#include "Client/Program/Source/formats/DrawingSurface.h"
#include "Client/Program/Source/formats/FieldFontSet.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/RecordFace.h"
#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/windows/ComboWindow.h"
#include "Client/Program/Source/windows/ControlFieldFunctions.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

constexpr char kButtonsClass[] = "ButtonsHandler";
constexpr std::uint32_t kButtonsKeyLeft = 0x25;
constexpr std::uint32_t kButtonsKeyUp = 0x26;
constexpr std::uint32_t kButtonsKeyRight = 0x27;
constexpr std::uint32_t kButtonsKeyDown = 0x28;

WindowHandle MakeButtonsWindow(formats::OptionListControl* control, WindowHandle parent, int field,
                               const Rect& place, formats::TextGenerator* generator,
                               bool readOnly) {
  // A null control falls through to ButtonsWindow::Make, which turns it down with 0.
  if (control != nullptr && control->kind() == formats::kOptionComboBox)
    return ComboWindow::Make(control, parent, field, place, generator, readOnly);
  return ButtonsWindow::Make(control, parent, field, place, generator, readOnly);
}

}  // namespace

ButtonsWindow::ButtonsWindow(formats::OptionListControl* control, formats::TextGenerator* generator,
                             int field, bool readOnly)
    : ChildWindowObject(kButtonsClass),
      control_(control),
      generator_(generator),
      field_(field),
      readOnly_(readOnly) {
  // This use is given back in the destructor, so the generator is held for as long as the window
  // object exists.
  if (generator_ != nullptr) generator_->addUse();
}

ButtonsWindow::~ButtonsWindow() {
  FontSet::release(fontSet_);
  formats::TextGenerator::releaseUse(generator_);
}

WindowHandle ButtonsWindow::Make(formats::OptionListControl* control, WindowHandle parent,
                                 int field, const Rect& place, formats::TextGenerator* generator,
                                 bool readOnly) {
  if (control == nullptr || control->kind() == formats::kOptionComboBox) return 0;
  auto* object = new ButtonsWindow(control, generator, field, readOnly);
  // When creation fails, deleting the object also gives back the generator use that the
  // constructor took.
  if (!object->create(parent, &place, field)) {
    delete object;
    return 0;
  }
  // The record window is found by walking up from this window, so this can only run after create.
  // Without its data no font set is fetched, and painting works from the device context's own
  // metrics.
  if (const PerWindow* data = PerWindow::fromWindow(object->recordWindow())) {
    const formats::Format* format = generator != nullptr ? generator->format() : nullptr;
    object->fontSet_ = formats::GetFieldFontSet(0, format, data->fontSet(), field);
  }
  // Focus on the first chosen option buttons' option, else on option 0.
  if (object->isRadio() && generator != nullptr) {
    object->focused_ = std::max(formats::ReadChosenOptions(control, object->positioned()), 0);
  }
  return object->window();
}

// Needs a non-null control, which Make ensures. A change is refused if the window is read-only,
// the control has no format file, or the field's current state carries the protected attribute.
bool ButtonsWindow::mayChange() const {
  const formats::OptionFieldState state = formats::FieldStateFor(*control_, generator_);
  return !readOnly_ && control_->formatFile() != nullptr &&
         (state.attributes & formats::kFieldProtected) == 0;
}

formats::TextGenerator* ButtonsWindow::positioned() {
  if (generator_ == nullptr) return nullptr;
  // The record's data may have arrived since the generator last read the
  // field: read it anew.
  generator_->invalidate();
  generator_->selectField(field_);
  return generator_;
}

// The record window is two levels up: the direct parent is a window in between, and that one gets
// the focus message instead.
WindowHandle ButtonsWindow::recordWindow() const { return GetParent(GetParent(window())); }

// Measures the options and then places them in the client area, leaving the positions in the
// control for drawing and hit testing. The returned box size and line height belong to the same
// layout, so callers should use them together.
formats::OptionDrawing ButtonsWindow::layOut(DcHandle dc) {
  Rect client;
  GetClientRect(window(), &client);
  if (fontSet_ != nullptr) {
    DrawingSurface surface;
    surface.init(dc);
    // The field's style has to be in the device context before measuring, or the widths would be
    // those of another font.
    surface.setStyle(0, fontSet_);
    const formats::OptionDrawing drawing = formats::OptionDrawingFor(fontSet_, dc);
    control_->measure(dc, drawing.box, drawing.charWidth);
    control_->layoutOptions(client, drawing.charWidth, drawing.lineHeight);
    surface.resetStyle();
    return drawing;
  }
  TextMetrics metrics;
  // If the metrics can't be read they are zeroed, and the lower bounds below still give a
  // character width and line height of 1.
  if (!GetTextMetrics(dc, &metrics)) metrics = TextMetrics{};
  formats::OptionDrawing drawing;
  drawing.box = metrics.ascent;
  drawing.charWidth = std::max(metrics.aveCharWidth, 1);
  drawing.lineHeight = std::max(metrics.height, 1);
  drawing.outline = GetTextColor(dc);
  drawing.chosen = drawing.outline;
  control_->measure(dc, drawing.box, drawing.charWidth);
  control_->layoutOptions(client, drawing.charWidth, drawing.lineHeight);
  return drawing;
}

void ButtonsWindow::onPaint() {
  PaintInfo paint;
  const DcHandle dc = BeginPaint(window(), &paint);
  if (dc == 0) return;
  Rect client;
  GetClientRect(window(), &client);
  GdiHandle background = 0;
  formats::OptionDrawing drawing;
  if (fontSet_ != nullptr) {
    // As the record face draws the field, with the current record's marks.
    DrawingSurface surface;
    surface.init(dc);
    formats::DrawOptionControl(control_, &surface, client, positioned(), fontSet_,
                               formats::kFaceEditCurrent);
    drawing = formats::OptionDrawingFor(fontSet_, dc);
  } else {
    background = CreateSolidBrush(GetBkColor(dc));
    drawing = layOut(dc);
    drawing.background = background;
    FillRect(dc, client, background);
    // Refreshes the chosen marks from the record before they are drawn.
    if (generator_ != nullptr) (void)formats::ReadChosenOptions(control_, positioned());
    control_->drawOptions(dc, client, drawing);
  }
  // The range check matters for a control with no options, where a focus of 0 points at nothing.
  if (focusShown_ && focused_ >= 0 && focused_ < control_->optionCount()) {
    const formats::OptionEntry& e = control_->options()[std::size_t(focused_)];
    // The focus frame goes round the label only, starting a third of a box width past the box.
    // With a box of 12 and e.x of 10 the label starts at 10 + 16 = 26.
    const Rect label{e.x + drawing.box * 4 / 3, e.y, e.x + e.width, e.y + drawing.lineHeight};
    DrawFocusRect(dc, label);
  }
  if (background != 0) DeleteObject(background);
  EndPaint(window(), &paint);
}

void ButtonsWindow::notify(bool on, int index) {
  valueSet_ = true;
  const WindowHandle record = recordWindow();
  if (record == 0) return;
  // The high word says on or off and the low word holds the field, so field 5 switched on gives
  // 0x10005. The mask keeps the field number out of the on flag.
  SendMessage(record, kRecordControlNotice, (WParam(on ? 1 : 0) << 16) | WParam(field_ & 0xFFFF),
              LParam(index));
}

void ButtonsWindow::countChange() {
  const WindowHandle record = recordWindow();
  if (record != 0) SendMessage(record, kMsgCommand, kCommandCountChange, 0);
}

bool ButtonsWindow::choose(int index) {
  // A result of 0 ends here, before focus, notice, macro or repaint, so none of them reports a
  // choice that was not stored.
  if (formats::SetSingleOption(control_, positioned(), index) == 0) return false;
  focused_ = index;
  notify(true, index);
  TheMacroRecorder().recordValue(MacroRecorder::kRecordedOptionValue, index);
  InvalidateRect(window(), nullptr, true);
  return true;
}

bool ButtonsWindow::toggle(int index) {
  if (index < 0 || index >= control_->optionCount()) return false;
  // The chosen flag is read anew because the new state is its opposite. The call to positioned
  // also leaves the generator on this field for ToggleOption.
  if (generator_ != nullptr) (void)formats::ReadChosenOptions(control_, positioned());
  const bool on = !control_->options()[std::size_t(index)].chosen;
  if (formats::ToggleOption(control_, generator_, index, on) == 0) return false;
  focused_ = index;
  notify(on, index);
  TheMacroRecorder().recordSetOption(index, on);
  InvalidateRect(window(), nullptr, true);
  return true;
}

void ButtonsWindow::keyDown(std::uint32_t key) {
  const int count = control_->optionCount();
  const int columns = std::max(control_->columnCount(), 1);
  if (count == 0) return;
  // At the first option with a value already set, Left and Up have nowhere to go. With no value
  // set they go on, so that radio buttons can choose option 0.
  if (focused_ == 0 && valueSet_ && (key == kButtonsKeyLeft || key == kButtonsKeyUp)) return;
  int next = focused_;
  switch (key) {
    case kButtonsKeyLeft:
      next = std::max(focused_ - 1, 0);
      break;
    case kButtonsKeyUp:
      next = std::max(focused_ - columns, 0);
      break;
    case kButtonsKeyRight:
    case kButtonsKeyDown:
      if (focused_ >= count - 1) return;
      // Right moves by one and Down by a row, both stopping at the last option. With 7 options in
      // 3 columns, Down from 5 gives min(8, 6) = 6, and Up from 5 gives 2.
      next = std::min(focused_ + (key == kButtonsKeyRight ? 1 : columns), count - 1);
      break;
    default:
      return;
  }
  // For radio buttons moving is choosing, so a field that may not change keeps its focus where it
  // is. Otherwise the arrows move only the focus, which is allowed even when read-only.
  if (isRadio()) {
    if (!mayChange()) return;
    (void)choose(next);
  } else {
    focused_ = next;
    InvalidateRect(window(), nullptr, true);
  }
  countChange();
}

void ButtonsWindow::character(std::uint32_t c) {
  if (c != ' ') return;
  if (isRadio()) {
    // Arrows already choose as they move, so Space is needed only to choose option 0 while no
    // value has been set.
    if (focused_ == 0 && !valueSet_ && mayChange()) (void)choose(0);
    return;
  }
  if (!mayChange() || !toggle(focused_)) MessageBeep(0);
}

void ButtonsWindow::click(int x, int y) {
  const DcHandle dc = GetDC(window());
  // Lays the options out again before the hit test, so that the click is compared with positions
  // for the present size and font.
  const formats::OptionDrawing drawing = layOut(dc);
  ReleaseDC(window(), dc);
  const int index = control_->hitTest(x, y, drawing.lineHeight);
  if (readOnly_ || index < 0) {
    MessageBeep(0);
    return;
  }
  if (isRadio()) {
    // A click on the radio button already chosen sends no second notice and records nothing.
    if (index == focused_ && valueSet_) return;
    if (!mayChange() || !choose(index)) MessageBeep(0);
  } else if (!mayChange() || !toggle(index)) {
    MessageBeep(0);
    return;
  }
  countChange();
}

LResult ButtonsWindow::onMessage(std::uint32_t message, WParam wParam, LParam lParam) {
  switch (message) {
    case kMsgSetFocus:
      // Only the parent is told here. The focus frame changes when this window itself receives
      // kMsgControlFocusShown.
      PostLocalMessage(GetParent(window()), kMsgControlFocusShown, 1, 0);
      break;
    case kMsgControlFocusShown:
      if ((wParam != 0) != focusShown_) {
        focusShown_ = wParam != 0;
        InvalidateRect(window(), nullptr, true);
      }
      return 0;
    case kMsgKeyDown:
      keyDown(static_cast<std::uint32_t>(wParam));
      return 0;
    case kMsgChar:
      character(static_cast<std::uint32_t>(wParam));
      return 0;
    case kMsgLButtonDown:
      // The casts keep the sign of the coordinates: a low word of 0xFFFE is x = -2, not 65534.
      click(static_cast<std::int16_t>(lParam & 0xFFFF),
            static_cast<std::int16_t>((lParam >> 16) & 0xFFFF));
      return 0;
    case kRecordSetFontSet: {
      // The field's font set over the new base set.
      const formats::Format* format = generator_ != nullptr ? generator_->format() : nullptr;
      FontSet* set =
          formats::GetFieldFontSet(0, format, reinterpret_cast<FontSet*>(lParam), field_);
      // Drops this window's hold on the old set once the new one has been fetched; the destructor
      // releases whichever set is held last.
      FontSet::release(fontSet_);
      fontSet_ = set;
      InvalidateRect(window(), nullptr, true);
      return 0;
    }
    case kMsgNcHitTest: {
      const LResult hit = ChildWindowObject::onMessage(message, wParam, lParam);
      // Reporting the client area as transparent lets the mouse through to the window beneath,
      // while other hit results stay as the base class gave them.
      return hit == kHtClient ? kHtTransparent : hit;
    }
    default:
      break;
  }
  return ChildWindowObject::onMessage(message, wParam, lParam);
}

void InstallButtonsWindows() { formats::InstallOptionWindowMaker(&MakeButtonsWindow); }

}  // namespace norvane::windows
