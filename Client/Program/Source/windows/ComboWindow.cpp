/*
 * Lays a child window with a drop-down list over a field and carries choices from the list to the
 * record. Make() creates the window, settles style and font set, fills the list and then fits it,
 * because fitting needs all three. Afterwards onMessage() directs the work: sizes and new font
 * sets lead to fit(), colour requests to colours(), a changed selection to chosen(). ComboListProc
 * stands before the list's own procedure to divert Tab keys and colour requests. After a
 * successful create() the window owns the object, so destroying the window frees it.
 */
#include "Client/Program/Source/windows/ComboWindow.h"

#include <string>

#include "Client/Program/Source/formats/FieldFontSet.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/windows/ControlFieldFunctions.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Platform/core/Window.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

constexpr char kComboWindowClass[] = "ButtonsHandler";
constexpr std::uint32_t kDropDownListStyle = 0x0003;
// Room for the list below the field.
constexpr int kComboListDrop = 200;
// Asks the window to give its list the focus unless the list has it.
constexpr WParam kComboTakeFocus = 1684;
// The height of a drop-down list's selection field (wParam -1) or of its
// list's items (wParam 0).
constexpr std::uint32_t kComboSetItemHeight = 0x0153;
constexpr WParam kComboSelectionField = static_cast<WParam>(-1);

// The drop-down lists' own procedure, which the subclass passes on to.
WindowProc g_comboListProc = nullptr;

// The record window of a drop-down window: its parent's parent.
WindowHandle ComboRecordWindow(WindowHandle combo) { return GetParent(GetParent(combo)); }

// Tab keys go to the record window, which moves to the next field; what
// the open list asks of colours goes to the window; all else is the list's
// own.
LResult ComboListProc(WindowHandle list, std::uint32_t message, WParam wParam, LParam lParam) {
  // Press, release and character are all diverted, so the list sees no part of a Tab. Without a
  // record window they are swallowed with the answer 0.
  if ((message == kMsgKeyDown || message == kMsgKeyUp || message == kMsgChar) && wParam == kVkTab) {
    const WindowHandle record = ComboRecordWindow(GetParent(list));
    return record != 0 ? SendMessage(record, message, wParam, lParam) : 0;
  }
  if (message == kMsgCtlColorListBox) return SendMessage(GetParent(list), message, wParam, lParam);
  return CallWindowProc(g_comboListProc, list, message, wParam, lParam);
}

}  // namespace

ComboWindow::ComboWindow(formats::OptionListControl* control, formats::TextGenerator* generator,
                         int field)
    : ChildWindowObject(kComboWindowClass),
      control_(control),
      generator_(generator),
      field_(field) {
  // This use is given back in the destructor, so the generator is held for as long as the object
  // exists.
  if (generator_ != nullptr) generator_->addUse();
}

ComboWindow::~ComboWindow() {
  FontSet::release(fontSet_);
  formats::TextGenerator::releaseUse(generator_);
}

WindowHandle ComboWindow::Make(formats::OptionListControl* control, WindowHandle parent, int field,
                               const Rect& place, formats::TextGenerator* generator,
                               bool readOnly) {
  if (control == nullptr || control->kind() != formats::kOptionComboBox) return 0;
  auto* object = new ComboWindow(control, generator, field);
  // The field number serves as the window's id. When creation fails the object does not own itself
  // yet and has to be deleted here.
  if (!object->create(parent, &place, field)) {
    delete object;
    return 0;
  }
  const formats::OptionFieldState state = formats::FieldStateFor(*control, generator);
  // Must precede fit(), which picks the font by style_.
  if ((state.attributes & formats::kFieldMultiValued) != 0) object->style_ = 2;
  // The record window is found through the new window's parents, so this can only follow create().
  // Without its data fontSet_ stays null, and fit() and colours() then leave font and colours
  // alone.
  if (const PerWindow* data = PerWindow::fromWindow(ComboRecordWindow(object->window())))
    object->takeFontSet(data->fontSet());
  if (!object->fill(readOnly)) {
    // Destroying the window deletes the object as well; a delete here would be the second, and
    // object must not be touched any more.
    DestroyWindow(object->window());
    return 0;
  }
  object->fit();
  return object->window();
}

void ComboWindow::takeFontSet(FontSet* base) {
  const formats::Format* format = generator_ != nullptr ? generator_->format() : nullptr;
  // The new set is fetched before the old reference is released, so that a set which serves both
  // times is not given up in between.
  FontSet* set = formats::GetFieldFontSet(0, format, base, field_);
  FontSet::release(fontSet_);
  fontSet_ = set;
}

void ComboWindow::fit() {
  // Sizes that arrive during creation find no list yet. moving_ stops the size message that the
  // MoveWindow of this window below sends back into fit().
  if (list_ == 0 || moving_) return;
  Rect client;
  GetClientRect(window(), &client);
  const int height = client.bottom - client.top;
  // The selection field and the items are set separately; both get the client height, so a 20
  // pixel field gives 20 pixel lines.
  SendMessage(list_, kComboSetItemHeight, kComboSelectionField, height);
  SendMessage(list_, kComboSetItemHeight, 0, height);
  if (fontSet_ != nullptr) {
    // The device context is needed only to look up the font and goes back before the list is told.
    // A font of 0 leaves the list with the one it has.
    const DcHandle dc = GetDC(window());
    const GdiHandle font =
        FontSet::getFont(fontSet_, dc, static_cast<std::uint8_t>(style_), nullptr);
    ReleaseDC(window(), dc);
    if (font != 0) SendMessage(list_, kMsgSetFont, static_cast<WParam>(font), 1);
  }
  // The extra scroll bar's width is added to the client width: 100 pixels with a 17 pixel bar make
  // 117. The height covers the opened list too, so the screen's height leaves it all the room
  // there is.
  MoveWindow(list_, 0, 0, client.right - client.left + GetSystemMetrics(kSmCxVScroll),
             GetSystemMetrics(kSmCyScreen), true);
  // The shift below happens once; repeating it at each new size or font set would make the window
  // creep up and left.
  if (fitted_) return;
  fitted_ = true;
  // The list's frame lies outside the field: the window moves over it.
  Rect place;
  // Taken relative to the parent, as MoveWindow expects for a child. The list's rectangle may be
  // in screen coordinates, since only its width and height are used.
  GetChildRect(window(), &place);
  Rect list;
  GetWindowRect(list_, &list);
  moving_ = true;
  MoveWindow(window(), place.left - 3 * GetSystemMetrics(kSmCxBorder),
             place.top - 3 * GetSystemMetrics(kSmCyBorder), list.right - list.left,
             list.bottom - list.top, true);
  moving_ = false;
}

LResult ComboWindow::colours(DcHandle dc) const {
  // Style 2 thus takes text colour 2 with background 1 and brush 1. The brush must use the same
  // index as the background, or the text would stand on patches of another colour.
  if (fontSet_ == nullptr) return 0;
  // The indexed style is drawn on the normal style's background.
  const int back = style_ == 2 ? 1 : style_;
  SetTextColor(dc, fontSet_->description.textColours[style_]);
  SetBkColor(dc, fontSet_->description.backgrounds[back]);
  return static_cast<LResult>(fontSet_->words[kWordBrushes + back]);
}

bool ComboWindow::fill(bool readOnly) {
  Rect client;
  GetClientRect(window(), &client);
  // A read-only field gets a disabled list, which still shows the chosen option but takes no
  // input.
  const std::uint32_t style =
      kWsChild | kWsVisible | kWsVScroll | kDropDownListStyle | (readOnly ? kWsDisabled : 0);
  list_ =
      CreateWindowEx(0, "ComboBox", "", style, 0, 0, client.right - client.left,
                     client.bottom - client.top + kComboListDrop, window(), kComboListId, nullptr);
  if (list_ == 0) return false;
  const WindowProc own = SetWindowProc(list_, &ComboListProc);
  // Kept from the first list only: all these lists are of the same window class and share one
  // procedure.
  if (g_comboListProc == nullptr) g_comboListProc = own;
  for (int i = 0; i < control_->optionCount(); ++i) {
    // The label must outlive the SendMessage below, which passes only its address.
    const std::u16string label = control_->shownLabel(i);
    SendMessage(list_, kCbAddString, 0, reinterpret_cast<LParam>(label.c_str()));
  }
  // -1 selects no entry, which is what the list shows without a generator.
  int chosen = -1;
  if (generator_ != nullptr) {
    // The generator is turned to this field before each read or write, here and in chosen(),
    // because it works on whichever field was selected last.
    generator_->invalidate();
    generator_->selectField(field_);
    chosen = formats::ReadChosenOptions(control_, generator_);
  }
  SendMessage(list_, kCbSetCurSel, static_cast<WParam>(chosen), 0);
  return true;
}

void ComboWindow::chosen(int index) {
  // An index below 0 means that the list has no selection, so there is nothing to store.
  if (generator_ == nullptr || index < 0) return;
  generator_->invalidate();
  generator_->selectField(field_);
  // When the value is not stored the user hears a beep, and neither the record window nor the
  // recorder learns of the choice.
  if (formats::SetSingleOption(control_, generator_, index) == 0) {
    MessageBeep(0);
    return;
  }
  const WindowHandle record = ComboRecordWindow(window());
  if (record != 0) {
    // The high word 1 marks the notice and the low word carries the field: field 5 sends 0x10005.
    // The mask keeps a larger field number out of the high word.
    SendMessage(record, kRecordControlNotice, (WParam{1} << 16) | WParam(field_ & 0xFFFF),
                LParam(index));
  }
  TheMacroRecorder().recordValue(MacroRecorder::kRecordedOptionValue, index);
  // Comes last, so the record window updates its counts with the new value already stored and
  // announced.
  if (record != 0) SendMessage(record, kMsgCommand, kCommandCountChange, 0);
}

void ComboWindow::onPaint() {
  // The list draws itself.
  PaintInfo paint;
  // Beginning and ending the paint marks the window as drawn; otherwise the paint message would
  // keep coming back.
  if (BeginPaint(window(), &paint) != 0) EndPaint(window(), &paint);
}

LResult ComboWindow::onMessage(std::uint32_t message, WParam wParam, LParam lParam) {
  switch (message) {
    case kMsgSetFocus:
      // The window has nothing to type into itself, so it passes the focus straight on to the
      // list.
      if (list_ != 0) SetFocus(list_);
      return 0;
    case kMsgKillFocus:
      return 0;
    case kMsgSize:
      fit();
      return 0;
    case kMsgCtlColorEdit:
    case kMsgCtlColorListBox:
      return colours(static_cast<DcHandle>(wParam));
    case kRecordSetFontSet:
      // Only the base set comes with the message; the field's own set is derived from it again,
      // and fit() then gives the list the new font.
      takeFontSet(reinterpret_cast<FontSet*>(lParam));
      fit();
      InvalidateRect(window(), nullptr, true);
      if (list_ != 0) InvalidateRect(list_, nullptr, true);
      return 0;
    case kMsgCommand: {
      // Compared as a whole before the id is split off, since this request carries no notification
      // code. listFocused_ avoids setting a focus that the list already has.
      if (wParam == kComboTakeFocus) {
        if (!listFocused_ && list_ != 0) SetFocus(list_);
        return 0;
      }
      // The low word is the sender's id and the high word its notification. Commands from others,
      // and notifications not handled below, go on to the base class.
      if ((wParam & 0xFFFF) != static_cast<WParam>(kComboListId)) break;
      const WParam code = (wParam >> 16) & 0xFFFF;
      if (code == kCbnSelChange) {
        chosen(static_cast<int>(SendMessage(list_, kCbGetCurSel, 0, 0)));
      } else if (code == kCbnSetFocus) {
        // The record window goes to this field.
        listFocused_ = true;
        // The command is posted, not sent, so that the record window changes fields only after the
        // present focus change has run its course.
        const WindowHandle record = ComboRecordWindow(window());
        if (record != 0) {
          (void)PostMessage(record, kMsgCommand, kCommandGoToFieldIn, static_cast<LParam>(field_));
        }
      } else if (code == kCbnKillFocus) {
        listFocused_ = false;
      } else {
        break;
      }
      return 0;
    }
    default:
      break;
  }
  return ChildWindowObject::onMessage(message, wParam, lParam);
}

}  // namespace norvane::windows
