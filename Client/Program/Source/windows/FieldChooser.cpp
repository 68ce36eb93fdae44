/*
 * Implements the field chooser, a control with a combo box of field names and, unless its style
 * rules it out, a button that starts picking a field from a window. Each chooser keeps its state
 * in a ChooserData held in the window's data slot from kMsgNcCreate to kMsgNcDestroy. Names that
 * are typed, selected, picked or set by message go through takeName, which turns them into a field
 * number, stores it and tells the parent when it changed. The list is filled late: a new source
 * only raises kFlagRefill, and refillList runs when the entries are next needed.
 * RegisterFieldChooserClass must run before a chooser can be created.
 */
#include "Client/Program/Source/windows/FieldChooser.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/windows/UiLibrary.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Client/Program/Source/windows/FieldPick.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Components/qorv3msg/StringIds.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/ComboTrailingText.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {

namespace {

constexpr std::uint32_t kChooserComboStyle = 0x50A00242;  // drop-down, strings, scrolling
constexpr std::uint32_t kChooserButtonStyle = kWsChild | kWsVisible | kBsOwnerDraw;
// Tells which type ChooserData::source points to; sourceFile and sourceFormat cast by it.
constexpr std::uint32_t kFlagFormatFileSource = 0x0001;
// The list no longer matches the source. Raised by setSource, cleared by refillList.
constexpr std::uint32_t kFlagRefill = 0x8000;
constexpr int kChooserNameLimit = 63;
constexpr int kChooserPickKindField = 4;
constexpr int kChooserPickKindObject = 11;

// The state of one chooser. The source is held as a bare pointer and is not deleted with this
// struct, so whoever sets it must keep it alive while the chooser uses it.
struct ChooserData {
  WindowHandle recordWindow = 0;
  void* source = nullptr;
  // The '/' or '\' typed last behind a chosen field; the parent reads it with
  // kChooserGetTerminator.
  std::uint16_t terminator = 0;
  // A field number of the current source file, or kChooserNoField or kChooserEmptyEntry. It loses
  // its meaning when the file changes, which is why setSource translates it.
  int field = kChooserNoField;
  int listPosition = -1;
  std::uint32_t flags = 0;
  const void* pickObject = nullptr;
  std::uint32_t emptyListText = IDS_CHOOSER_EMPTY_LIST_TEXT;
  std::uint32_t emptyDescription = IDS_CHOOSER_EMPTY_DESCRIPTION;
};

// The combo box class's own procedure, behind every chooser's combo box (the
// same for all of them, so it is there also while a chooser goes).
WindowProc g_chooserComboClassProc = nullptr;

// Null before kMsgNcCreate and after kMsgNcDestroy, so callers have to test it.
ChooserData* chooserData(WindowHandle chooser) {
  return reinterpret_cast<ChooserData*>(GetWindowData(chooser, 0));
}

std::uint32_t chooserStyle(WindowHandle chooser) {
  return static_cast<std::uint32_t>(GetWindowLongPtr(chooser, kGwlStyle));
}

WindowHandle chooserCombo(WindowHandle chooser) { return GetDlgItem(chooser, kChooserComboItem); }

// Uses the layout of an ordinary control notification: the chooser's id in the low word, the code
// in the high word, its handle in lParam. It is sent, not posted, so the parent has handled it
// when this returns; store new state before calling.
void notifyChooserParent(WindowHandle chooser, std::uint32_t code) {
  SendMessage(GetParent(chooser), kMsgCommand,
              MakeWParam(static_cast<std::uint32_t>(GetDlgCtrlID(chooser)), code),
              static_cast<LParam>(chooser));
}

formats::FormatFile* sourceFile(const ChooserData& data) {
  if (data.source == nullptr) return nullptr;
  // The pointer carries no type of its own. Changing source without this flag would cast it to the
  // wrong class.
  if ((data.flags & kFlagFormatFileSource) != 0) {
    return static_cast<formats::FormatFile*>(data.source);
  }
  return formats::Format::getFormatFile(static_cast<formats::Format*>(data.source));
}

// Null also when the source is a format file. Callers take that as "no layout to check against"
// and skip the shown-field test.
formats::Format* sourceFormat(const ChooserData& data) {
  if (data.source == nullptr || (data.flags & kFlagFormatFileSource) != 0) return nullptr;
  return static_cast<formats::Format*>(data.source);
}

bool formatShowsField(const formats::Format* format, int field) {
  struct Search {
    int field;
    bool found;
  } search{field, false};
  // The callback captures nothing, so the search travels through the user pointer. It answers 0 at
  // the first match and 1 for other fields.
  formats::Format::forEachField(
      format,
      [](int shown, void* user) {
        auto* s = static_cast<Search*>(user);
        if (shown != s->field) return 1;
        s->found = true;
        return 0;
      },
      &search);
  return search.found;
}

// Removes spaces at both ends only: "  Title " becomes "Title", while inner spaces and tabs stay.
// A name of nothing but spaces becomes empty.
std::string trimmedName(std::string name) {
  const auto first = name.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  name.erase(0, first);
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

// The field a typed or chosen name stands for under the style.
int fieldOfName(WindowHandle chooser, const ChooserData& data, const std::string& typed) {
  const std::uint32_t style = chooserStyle(chooser);
  const std::string name = trimmedName(typed);
  // An empty name is a choice of its own under kChooserAllowEmpty and no field otherwise.
  if (name.empty()) return (style & kChooserAllowEmpty) != 0 ? kChooserEmptyEntry : kChooserNoField;
  formats::FormatFile* file = sourceFile(data);
  if (file == nullptr) return kChooserNoField;
  const std::uint16_t found = file->findField(name, false);
  // A result at or past the field count means the name was not found.
  if (found >= file->getFieldCount()) return kChooserNoField;
  const int field = found;
  if (field == 0 && (style & kChooserNoExtraText) != 0) return kChooserNoField;
  // Works only with a format as source. With a format file there is no layout, and any field of
  // the file is accepted.
  if ((style & kChooserShownOnly) != 0) {
    const formats::Format* format = sourceFormat(data);
    if (format != nullptr && !formatShowsField(format, field)) return kChooserNoField;
  }
  return field;
}

// Searches by the field number kept as item data, not by text, so it does not depend on how the
// name was typed.
int findListEntry(WindowHandle combo, int field) {
  const int count = static_cast<int>(SendMessage(combo, kCbGetCount, 0, 0));
  for (int i = 0; i < count; ++i) {
    if (static_cast<int>(SendMessage(combo, kCbGetItemData, static_cast<WParam>(i), 0)) == field) {
      return i;
    }
  }
  return -1;
}

// The description goes behind the typed text, in the small dialog font.
void redrawDescription(WindowHandle chooser) {
  // Reads the description from the stored field, so it must come after that field has been
  // updated.
  SetComboTrailingText(chooserCombo(chooser), FieldChooserDescription(chooser),
                       GetLibrarySmallFont());
}

// The name (typed or chosen) becomes the chosen field.
void takeName(WindowHandle chooser, const std::string& name, bool selectEntry) {
  ChooserData* data = chooserData(chooser);
  if (data == nullptr) return;
  const int field = fieldOfName(chooser, *data, name);
  // The parent hears only of a real change; more typing that still means the same field stays
  // silent. The field is stored first, so a parent asking for it during the notification gets the
  // new one.
  if (field != data->field) {
    data->field = field;
    notifyChooserParent(chooser, kChooserFieldChanged);
    if (field >= 0 && selectEntry) {
      const WindowHandle combo = chooserCombo(chooser);
      const int entry = findListEntry(combo, field);
      if (entry >= 0 && SendMessage(combo, kCbGetCurSel, 0, 0) != entry) {
        // Selecting an entry writes its text into the edit part. The typed text is saved and put
        // back so that the user's typing is not overwritten.
        const std::u16string text = GetWindowText(combo);
        SendMessage(combo, kCbSetCurSel, static_cast<WParam>(entry), 0);
        SetWindowText(combo, std::u16string_view(text));
      }
    }
  }
  // Done even when the field is the same, because the text in front of the description may have
  // changed.
  redrawDescription(chooser);
}

std::string comboText(WindowHandle chooser) {
  return Utf16ToAnsiText(GetWindowText(chooserCombo(chooser)));
}

std::string entryText(WindowHandle combo, int entry) {
  const LResult length = SendMessage(combo, kCbGetLbTextLen, static_cast<WParam>(entry), 0);
  // A negative length is the combo box's error answer, for instance for an entry that does not
  // exist.
  if (length < 0) return std::string();
  // One character more than the length, for the terminator that the combo box writes; it is cut
  // off again below.
  std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
  SendMessage(combo, kCbGetLbText, static_cast<WParam>(entry),
              reinterpret_cast<LParam>(text.data()));
  text.resize(static_cast<std::size_t>(length));
  return Utf16ToAnsiText(text);
}

// Adds an entry for the field (its name), keeping the field as its data.
void addEntry(WindowHandle chooser, const char* name, int field) {
  // Tested by name and not by number, so the rule also holds for names added with kChooserAddName.
  if ((chooserStyle(chooser) & kChooserNoExtraText) != 0 && std::string_view(name) == "**") return;
  const WindowHandle combo = chooserCombo(chooser);
  const std::u16string wide = AnsiToUtf16Text(name);
  const LResult entry = SendMessage(combo, kCbAddString, 0, reinterpret_cast<LParam>(wide.c_str()));
  if (entry < 0) return;
  // findListEntry relies on this number. The index returned by the insertion says which entry gets
  // it.
  SendMessage(combo, kCbSetItemData, static_cast<WParam>(entry), static_cast<LParam>(field));
}

void showField(WindowHandle chooser, int field) {
  ChooserData* data = chooserData(chooser);
  const WindowHandle combo = chooserCombo(chooser);
  formats::FormatFile* file = data != nullptr ? sourceFile(*data) : nullptr;
  const char* name = field >= 0 && file != nullptr ? file->getFieldName(field) : nullptr;
  const int entry = field >= 0 ? findListEntry(combo, field) : -1;
  // The selection comes before the text because selecting rewrites the edit part. A field missing
  // from the list gives -1, which clears the selection, yet its name is still shown.
  SendMessage(combo, kCbSetCurSel, static_cast<WParam>(entry), 0);
  SetWindowText(combo, std::u16string_view(AnsiToUtf16Text(name != nullptr ? name : "")));
  // The name is resolved again, so the style rules apply here too: a field they refuse ends as
  // kChooserNoField. Without a name, the outcome is the empty entry or no field, depending on the
  // style.
  takeName(chooser, name != nullptr ? name : "", false);
}

void refillList(WindowHandle chooser) {
  ChooserData* data = chooserData(chooser);
  if (data == nullptr) return;
  data->flags &= ~kFlagRefill;
  const WindowHandle combo = chooserCombo(chooser);
  // Resetting the combo box also clears its edit part, so the text is kept and restored at the
  // end.
  const std::u16string typed = GetWindowText(combo);
  SendMessage(combo, kCbSetHorizontalExtent, 0, 0);
  SendMessage(combo, kCbResetContent, 0, 0);
  // Added first, so the empty entry stands at the top, where kChooserTakeFirst will find it.
  if ((chooserStyle(chooser) & kChooserAllowEmpty) != 0) addEntry(chooser, "", kChooserEmptyEntry);
  formats::FormatFile* file = sourceFile(*data);
  if (file != nullptr) {
    const formats::Format* format = sourceFormat(*data);
    // Walks the file's own field order, starting from -1 and ending at the first negative result.
    for (int field = file->nextFieldInOrder(-1); field >= 0;
         field = file->nextFieldInOrder(field)) {
      // With a format as source the list holds only the fields it shows, whatever the style.
      // Typing the name of another field still works unless kChooserShownOnly is set.
      if (format != nullptr && !formatShowsField(format, field)) continue;
      const char* name = file->getFieldName(field);
      if (name != nullptr && *name != '\0') addEntry(chooser, name, field);
    }
  }
  if (data->field >= 0) {
    const int entry = findListEntry(combo, data->field);
    // A chosen field that is no longer listed is dropped without a notification, and the -1 clears
    // the selection.
    if (entry < 0) data->field = kChooserNoField;
    SendMessage(combo, kCbSetCurSel, static_cast<WParam>(entry), 0);
  }
  // Last, as the selection above would otherwise leave its own text in the edit part.
  SetWindowText(combo, std::u16string_view(typed));
}

void setSource(WindowHandle chooser, void* source, bool isFormatFile) {
  ChooserData* data = chooserData(chooser);
  if (data == nullptr) return;
  // Must be read before source and flag change, since sourceFile works from both.
  formats::FormatFile* before = sourceFile(*data);
  data->source = source;
  data->flags = (data->flags & ~kFlagFormatFileSource) | (isFormatFile ? kFlagFormatFileSource : 0);
  formats::FormatFile* after = sourceFile(*data);
  // Another layout of the same file shows other fields: the list is made
  // again all the same.
  data->flags |= kFlagRefill;
  // Within one file the field numbers stay valid, so the chosen field can remain.
  if (after == before) return;
  // The chosen field goes over by its name.
  if (data->field >= 0) {
    // Numbers do not carry over between files: a name that is field 5 in the old one may be field
    // 3 in the new. The old file must still be alive here, as the name is read from it.
    const char* name = before != nullptr ? before->getFieldName(data->field) : nullptr;
    const std::uint16_t found =
        name != nullptr && after != nullptr ? after->findField(name, false) : 0xFFFF;
    // Without a name or a new file the field becomes kChooserNoField. The parent is not notified
    // of this change.
    data->field = after != nullptr && found < after->getFieldCount() ? found : kChooserNoField;
  }
}

void adoptWindow(WindowHandle chooser, WindowHandle window, int mode) {
  ChooserData* data = chooserData(chooser);
  if (data == nullptr) return;
  // Remembered even when the window turns out not to be a record window; the source then stays as
  // it was.
  data->recordWindow = window;
  PerWindow* record = PerWindow::fromWindow(window);
  if (record == nullptr) return;
  auto* format = dynamic_cast<formats::Format*>(record->getFormat());
  auto* file = dynamic_cast<formats::FormatFile*>(record->getFormatFile());
  // Mode 0 keeps the present kind of source: 2 for a format file, 1 for a format.
  if (mode == 0) mode = (data->flags & kFlagFormatFileSource) != 0 ? 2 : 1;
  // Mode 1 falls back to the format file when the window has no format of this type. With neither,
  // the source is unchanged.
  if (mode == 1 && format != nullptr) {
    setSource(chooser, format, false);
  } else if (file != nullptr) {
    setSource(chooser, file, true);
  }
}

// Only starts the pick. The result returns later as a kMsgCommand with the id kChooserPickDone,
// which onChooserCommand hands to completePick.
void beginPick(WindowHandle chooser) {
  ChooserData* data = chooserData(chooser);
  if (data == nullptr) return;
  if ((chooserStyle(chooser) & kChooserAnyWindow) != 0) {
    BeginFieldPick(chooser, kPickMinimizeSource, kChooserPickKindObject, data->pickObject, 0,
                   kChooserPickDone);
  } else {
    BeginFieldPick(chooser, kPickMinimizeSource, kChooserPickKindField, sourceFile(*data), 0,
                   kChooserPickDone);
  }
}

void completePick(WindowHandle chooser, const LinkQuery* picked) {
  ChooserData* data = chooserData(chooser);
  // The focus returns to the combo box even when nothing was picked.
  SetFocus(chooserCombo(chooser));
  if (data == nullptr || picked == nullptr || picked->value2 == 0) return;
  const std::uint32_t style = chooserStyle(chooser);
  const int field = static_cast<int>(picked->value1);
  // The same limits as in fieldOfName, but a refused pick is answered with a beep and the earlier
  // choice stays.
  if (field == 0 && (style & kChooserNoExtraText) != 0) {
    MessageBeep(0);
    return;
  }
  const formats::Format* format = sourceFormat(*data);
  if ((style & kChooserShownOnly) != 0 && format != nullptr && !formatShowsField(format, field)) {
    MessageBeep(0);
    return;
  }
  // The picked number belongs to the other window's file, so that source has to be adopted before
  // the field is shown. The parent learns of the adoption before it hears about the field.
  if ((style & kChooserAnyWindow) != 0) {
    adoptWindow(chooser, static_cast<WindowHandle>(picked->value2), 0);
    notifyChooserParent(chooser, kChooserAdoptedFormat);
  }
  // Adopting a source raises the flag, and showField needs the new entries to find the one to
  // select.
  if ((data->flags & kFlagRefill) != 0) refillList(chooser);
  showField(chooser, field);
  notifyChooserParent(chooser, kChooserFieldPicked);
}

// The combo box's own procedure behind the control's typing rules.
LResult chooserComboProc(WindowHandle combo, std::uint32_t message, WParam wParam, LParam lParam) {
  const WindowHandle chooser = GetParent(combo);
  ChooserData* data = chooserData(chooser);
  const WindowProc old = g_chooserComboClassProc;
  if (old == nullptr) return DefWindowProc(combo, message, wParam, lParam);
  if (data != nullptr && message == kMsgChar) {
    // A typed space goes in as an underscore: "Short Title" becomes "Short_Title".
    if (wParam == ' ') return CallWindowProc(old, combo, message, '_', lParam);
    // A slash ends the name and is not inserted. With a chosen field it is stored and reported to
    // the parent; without one there is only a beep. Returning 0 keeps the character from the combo
    // box.
    if (wParam == '/' || wParam == '\\') {
      if (data->field < 0) {
        MessageBeep(0xFFFFFFFFu);
      } else {
        data->terminator = static_cast<std::uint16_t>(wParam);
        notifyChooserParent(chooser, kChooserTerminatorTyped);
      }
      return 0;
    }
  } else if (message == kMsgDestroy) {
    // The class procedure is put back before the message goes on, so later messages no longer come
    // through here.
    SetWindowLongPtr(combo, kGwlpWndProc, reinterpret_cast<intptr_t>(old));
  }
  return CallWindowProc(old, combo, message, wParam, lParam);
}

bool createChooserChildren(WindowHandle chooser, std::uint32_t style) {
  // The two lowest bits hold the kind of combo box. The constant has 2 there, a drop-down with an
  // edit part; kChooserDropList turns it into 3, a plain list without typing.
  const std::uint32_t comboStyle =
      (style & kChooserDropList) != 0 ? (kChooserComboStyle & ~3u) | 3u : kChooserComboStyle;
  const WindowHandle combo = CreateWindowEx(0, "ComboBox", "", comboStyle, 0, 0, 0, 0, chooser,
                                            kChooserComboItem, nullptr);
  if (combo == 0) return false;
  SendMessage(combo, kCbLimitText, kChooserNameLimit, 0);
  SendMessage(combo, kMsgSetFont, static_cast<WParam>(GetLibraryNormalFont()), 0);
  // layOutChooser later looks for the button by its id and gives the combo box the full width when
  // there is none.
  if ((style & (kChooserDropList | kChooserNoButton)) == 0) {
    const WindowHandle button = CreateWindowEx(0, "Button", "", kChooserButtonStyle, 0, 0, 0, 0,
                                               chooser, kChooserButtonItem, nullptr);
    if (button == 0) return false;
  }
  return true;
}

// The pick button: a 3-D button holding a pointer, in the text colour.
void drawPickButton(DrawItemInfo* info) {
  // A zero result means there is no face to draw the pointer on.
  if (DrawButtonFrame3D(info, false) == 0) return;
  const Rect& face = info->area;
  // Two thirds of the shorter side, centred. A face of 20 by 20 gives 13 and an offset of 3, so
  // the corners are (3,3), (3,16), (6,12) and (12,12). Below 6 pixels the size falls under 4 and
  // nothing is drawn.
  const int size = std::min(face.width(), face.height()) * 2 / 3;
  if (size < 4) return;
  const int left = face.left + (face.width() - size) / 2;
  const int top = face.top + (face.height() - size) / 2;
  // A pointer with its tip at the top left.
  const Point arrow[] = {{left, top},
                         {left, top + size},
                         {left + size * 3 / 10, top + size * 7 / 10},
                         {left + size * 7 / 10, top + size * 7 / 10}};
  const auto dc = static_cast<DcHandle>(info->dc);
  const GdiHandle brush = CreateSolidBrush(GetSysColor(kColorBtnText));
  const GdiHandle oldBrush = SelectObject(dc, brush);
  // With the null pen the shape is filled without an outline.
  const GdiHandle oldPen = SelectObject(dc, GetStockObject(kNullPen));
  Polygon(dc, arrow, 4);
  // The old objects go back first, because a brush must not be deleted while it is selected.
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(brush);
}

void layOutChooser(WindowHandle chooser) {
  Rect client;
  GetClientRect(chooser, &client);
  const WindowHandle button = GetDlgItem(chooser, kChooserButtonItem);
  Rect comboRect;
  const WindowHandle combo = chooserCombo(chooser);
  GetChildRect(combo, &comboRect);
  // The combo box sets the height itself; only its width and position are decided here.
  const int height = std::max(comboRect.height(), 1);
  if (button == 0) {
    MoveWindow(combo, 0, 0, client.width(), height, true);
    return;
  }
  // One button width is the combo box's height.
  const int unit = height;
  // Two units are set aside: one for the button and half a unit on each side of it. With a width
  // of 200 and a height of 20 the combo box gets 160 and the button starts at 170. A very narrow
  // chooser leaves the combo box no width.
  const int comboWidth = std::max(client.width() - 2 * unit, 0);
  MoveWindow(combo, 0, 0, comboWidth, height, true);
  MoveWindow(button, comboWidth + unit / 2, 0, unit, height, true);
}

void onChooserCommand(WindowHandle chooser, WParam wParam, LParam lParam) {
  const std::uint32_t id = LowWord(wParam);
  const std::uint32_t code = HighWord(wParam);
  const WindowHandle combo = chooserCombo(chooser);
  // For a finished pick, lParam points to a LinkQuery; in a child's notification it is the child's
  // handle. Both children are ruled out before the cast.
  if (id == kChooserPickDone && static_cast<WindowHandle>(lParam) != combo &&
      lParam != static_cast<LParam>(GetDlgItem(chooser, kChooserButtonItem))) {
    completePick(chooser, reinterpret_cast<const LinkQuery*>(lParam));
    return;
  }
  if (id == kChooserButtonItem) {
    beginPick(chooser);
    return;
  }
  if (id != kChooserComboItem) return;
  ChooserData* data = chooserData(chooser);
  switch (code) {
    case kCbnEditChange:
      // Typed text also moves the list selection; an entry chosen from the list, below, is already
      // selected.
      takeName(chooser, comboText(chooser), true);
      break;
    case kCbnSelChange: {
      const LResult entry = SendMessage(combo, kCbGetCurSel, 0, 0);
      // The name comes from the list entry, as the edit part does not yet show the new selection
      // during this notification.
      if (entry >= 0) takeName(chooser, entryText(combo, static_cast<int>(entry)), false);
      break;
    }
    case kCbnDropDown:
      // The latest moment to fill the list: it is about to be seen.
      if (data != nullptr && (data->flags & kFlagRefill) != 0) refillList(chooser);
      break;
    case kCbnSelEndOk:
      // Reported only when the choice was made in the open list. It is posted so that the parent
      // acts after the combo box has finished with this notification.
      if (SendMessage(combo, kCbGetDroppedState, 0, 0) != 0) {
        PostLocalMessage(
            GetParent(chooser), kMsgCommand,
            MakeWParam(static_cast<std::uint32_t>(GetDlgCtrlID(chooser)), kChooserConfirmedDropped),
            static_cast<LParam>(chooser));
      }
      break;
    default:
      break;
  }
}

LResult chooserProc(WindowHandle chooser, std::uint32_t message, WParam wParam, LParam lParam) {
  ChooserData* data = chooserData(chooser);
  switch (message) {
    case kMsgNcCreate:
      SetWindowData(chooser, 0, reinterpret_cast<intptr_t>(new ChooserData));
      return 1;
    case kMsgCreate: {
      // A control without its children is no control.
      if (data == nullptr || !createChooserChildren(chooser, chooserStyle(chooser))) return -1;
      const WindowHandle combo = chooserCombo(chooser);
      const auto previous = reinterpret_cast<WindowProc>(
          SetWindowLongPtr(combo, kGwlpWndProc, reinterpret_cast<intptr_t>(&chooserComboProc)));
      // Storing our own procedure here would make chooserComboProc call itself without end.
      if (previous != &chooserComboProc) g_chooserComboClassProc = previous;
      layOutChooser(chooser);
      return 0;
    }
    case kMsgNcDestroy:
      delete data;
      // Cleared so that messages arriving after this find no data and take the default path.
      SetWindowData(chooser, 0, 0);
      return DefWindowProc(chooser, message, wParam, lParam);
    default:
      break;
  }
  if (data == nullptr) return DefWindowProc(chooser, message, wParam, lParam);
  const WindowHandle combo = chooserCombo(chooser);
  switch (message) {
    case kChooserSetSource:
      // Only an lParam of 1 marks a format file; any other value means the pointer is a format.
      setSource(chooser, reinterpret_cast<void*>(wParam), lParam == 1);
      return 0;
    case kChooserSetStyleByte: {
      const std::uint32_t style = chooserStyle(chooser);
      // Replaces only the low byte of the style. The rules read it afresh on each use, but the
      // children made at creation stay as they are.
      SetWindowLongPtr(chooser, kGwlStyle, (style & ~0xFFu) | (wParam & 0xFFu));
      return 0;
    }
    case kChooserSetWindow:
      adoptWindow(chooser, static_cast<WindowHandle>(wParam), static_cast<int>(lParam));
      return 0;
    case kChooserGetWindow:
      return static_cast<LResult>(data->recordWindow);
    case kChooserTypeName: {
      const char* name = reinterpret_cast<const char*>(lParam);
      // Comes before the new text, because refillList puts the old text back, and because takeName
      // looks for the entry in the list.
      if ((data->flags & kFlagRefill) != 0) refillList(chooser);
      SetWindowText(combo, std::u16string_view(AnsiToUtf16Text(name != nullptr ? name : "")));
      takeName(chooser, name != nullptr ? name : "", true);
      return 0;
    }
    case kChooserGetField:
      // Passes through 16 bits with the sign kept, so negative field values reach the caller as
      // negative.
      return static_cast<LResult>(static_cast<std::int16_t>(data->field));
    case kChooserSetField:
      if ((data->flags & kFlagRefill) != 0) refillList(chooser);
      // The low 16 bits are read as signed: 0xFFFF becomes -1, which clears the text and the
      // selection.
      showField(chooser, static_cast<int>(static_cast<std::int16_t>(wParam)));
      return 0;
    case kChooserGetTerminator:
      return data->terminator;
    case kChooserRefill:
      // A wParam other than 0 forces the refill even when the list is up to date.
      if (wParam != 0 || (data->flags & kFlagRefill) != 0) refillList(chooser);
      return 0;
    case kChooserAddName: {
      const char* name = reinterpret_cast<const char*>(lParam);
      formats::FormatFile* file = sourceFile(*data);
      const std::uint16_t field =
          file != nullptr && name != nullptr ? file->findField(name, false) : 0xFFFF;
      // A name the file does not know is still listed, with kChooserNoField as its data: the
      // 0xFFFF of a failed search is not below 0x4000.
      if (name != nullptr) addEntry(chooser, name, field < 0x4000 ? field : kChooserNoField);
      return 0;
    }
    case kChooserSelectRemembered:
      SendMessage(combo, kCbSetCurSel, static_cast<WParam>(data->listPosition), 0);
      return 0;
    case kChooserDropDown:
      SendMessage(combo, kCbShowDropDown, 1, 0);
      return 0;
    case kChooserSetPickObject:
      data->pickObject = reinterpret_cast<const void*>(wParam);
      return 0;
    case kChooserTakeFirst:
      if ((data->flags & kFlagRefill) != 0) refillList(chooser);
      // Takes whatever stands first, which is the empty entry under kChooserAllowEmpty. An empty
      // list leaves the chosen field alone.
      if (SendMessage(combo, kCbGetCount, 0, 0) > 0) {
        SendMessage(combo, kCbSetCurSel, 0, 0);
        takeName(chooser, entryText(combo, 0), false);
      }
      return 0;
    case kChooserSetEmptyTexts:
      data->emptyListText = static_cast<std::uint32_t>(wParam);
      data->emptyDescription = static_cast<std::uint32_t>(lParam);
      return 1;
    case kMsgSetFocus:
      // The chooser never keeps the focus itself; typing belongs in the combo box.
      SetFocus(combo);
      return 0;
    case kMsgGetDlgCode:
      // The combo box decides which keys it wants from the dialog, since it is the part that
      // handles them.
      return SendMessage(combo, message, wParam, lParam);
    case kMsgSize:
      layOutChooser(chooser);
      return 0;
    case kMsgEraseBackground:
      return 0;
    case kMsgDrawItem: {
      auto* info = reinterpret_cast<DrawItemInfo*>(lParam);
      if (info != nullptr && info->controlType == kOdtButton) drawPickButton(info);
      return 1;
    }
    case kMsgCommand:
      onChooserCommand(chooser, wParam, lParam);
      return 0;
    default:
      break;
  }
  return DefWindowProc(chooser, message, wParam, lParam);
}

}  // namespace

int RegisterFieldChooserClass() {
  WindowClass chooserClass;
  chooserClass.name = kFieldChooserClass;
  chooserClass.proc = chooserProc;
  // The one slot holds the ChooserData pointer that chooserData reads.
  chooserClass.dataSlots = 1;
  return UiRegisterClass(chooserClass);
}

// The text shown behind the name. It is empty when no field is chosen, when there is no source, or
// when the file has no description for the field.
std::u16string FieldChooserDescription(WindowHandle chooser) {
  const ChooserData* data = chooserData(chooser);
  if (data == nullptr) return std::u16string();
  char16_t text[256] = {};
  if (data->field == kChooserEmptyEntry) {
    // The style can change after the empty entry was chosen, so it is checked again.
    if ((chooserStyle(chooser) & kChooserAllowEmpty) == 0) return std::u16string();
    LoadUiStringW(data->emptyDescription, text, 256);
    return text;
  }
  // Field 0 has a fixed text from the resources, so it is described even without a source file.
  if (data->field == 0) {
    LoadUiStringW(IDS_CHOOSER_EXTRA_TEXT, text, 256);
    return text;
  }
  formats::FormatFile* file = sourceFile(*data);
  if (data->field < 0 || file == nullptr) return std::u16string();
  const std::string* description = std::as_const(*file).getFieldDescription(data->field);
  return description != nullptr ? AnsiToUtf16Text(*description) : std::u16string();
}

}  // namespace norvane::windows
