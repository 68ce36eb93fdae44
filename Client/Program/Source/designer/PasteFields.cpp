/*
 * Matches the fields of a pasted layout with those of the receiving format and lets the user
 * settle what does not fit. PreparePasteFields makes the entries, RunPasteFields has them
 * confirmed, and the renaming functions carry the entries' names into braced references in text.
 * ValidatePasteFields is the one judge of conflicts: the dialog calls it on opening, after a
 * change and on OK. The dialog's functions share one static state that points at the caller's
 * entries, so the vector must keep its size and place while the dialog is open.
 */
#include "Client/Program/Source/designer/PasteFields.h"

#include <algorithm>
#include <vector>

#include "Client/Program/Source/designer/FEDObject.h"
#include "Client/Program/Source/designer/FieldNames.h"
#include "Client/Program/Source/designer/FormatBuilding.h"
#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/designer/PageControls.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/services/windows/UiLibrary.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Components/qorv3msg/StringIds.h"
#include "Platform/core/AsciiCase.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiMessages.h"

namespace norvane::designer {

namespace {

// Null equals nothing, not even another null.
bool PasteNamesEqual(const char* a, const char* b) {
  return a != nullptr && b != nullptr && EqualsIgnoringAsciiCase(a, b);
}

// A missing field and a field without a name both give the empty string, which showPasteEntry and
// the filling of the name list read as no name.
std::string PasteNameOf(const FEDField* field) {
  return field != nullptr && field->name != nullptr ? field->name : std::string();
}

// The state of the one dialog open at a time (it is modal).
struct PasteFieldsState {
  // Borrowed from the request, like entries; RunPasteFieldsDialog clears both when the dialog has
  // ended.
  FormatEditor* editor = nullptr;
  std::vector<PasteFieldEntry>* entries = nullptr;
  // The one of the two name controls that initPasteDialog leaves alive; code that reads or fills
  // the name must go through this id.
  int nameControl = kPasteFieldsNameEdit;
  // Widest row measured so far, in pixels; it only grows while a dialog is open.
  int widest = 0;
  int itemHeight = 16;
};

PasteFieldsState& pasteState() {
  static PasteFieldsState s;
  return s;
}

// A name clash and a target clash share one text. kPasteBadName has no case of its own and takes
// the default, so a problem added to the enum would read as a bad name until it gets a case here.
std::uint32_t pasteProblemText(int32_t problem) {
  switch (problem) {
    case kPasteFieldShown:
      return IDS_PASTE_DUPFIELD;
    case kPasteTypeMismatch:
      return IDS_PASTE_TYPEMISMATCH;
    case kPasteImageExists:
      return IDS_PASTE_DUPIMAGE;
    case kPasteNameTwice:
    case kPasteTargetTwice:
      return IDS_PASTE_DUPFIELDNAME;
    case kPasteNotFound:
      return IDS_PASTE_NOTFOUND;
    default:
      return IDS_PASTE_BADFIELDNAME;
  }
}

// Draws the entry in the rectangle, or with no output only measures it;
// the width from the rectangle's left to the end of the text.
int drawPasteEntry(WindowHandle dialog, DcHandle dc, const PasteFieldEntry& entry, const Rect& area,
                   bool selected, bool output) {
  const int saved = SaveDC(dc);
  const GdiHandle normal = static_cast<GdiHandle>(SendMessage(dialog, kMsgGetFont, 0, 0));
  const GdiHandle old = SelectObject(dc, GetDialogBoldFont());
  if (output) {
    SetTextColor(dc, GetSysColor(selected ? kColorHighlightText : kColorWindowText));
    SetBkColor(dc, GetSysColor(selected ? kColorHighlight : kColorWindow));
    // An empty string with the opaque flag draws no text but fills the whole row with the
    // background colour, wiping what was there.
    ExtTextOutA(dc, area.left, area.top, kEtoOpaque, &area, "");
  }
  int x = area.left + GetSystemMetrics(kSmCxBorder);
  // Advances x even when nothing is drawn, so measuring and painting run through the same steps
  // and give the same width.
  auto put = [&](const std::string& text) {
    if (output) ExtTextOutA(dc, x, area.top, 0, nullptr, text);
    Size size{};
    if (GetTextExtentPoint32A(dc, text, &size)) x += size.cx;
  };
  put(PasteNameOf(entry.pasted));
  // The pasted name is bold and the rest is in the dialog's own font; if the dialog reports none,
  // the bold font stays.
  if (normal != 0) SelectObject(dc, normal);
  if (entry.pastes()) {
    put(LoadInstalledUiText(IDS_PASTE_TO));
    put(entry.target != nullptr ? PasteNameOf(entry.target) : entry.newName);
    if (entry.problem >= kPasteFieldShown && entry.problem <= kPasteBadName) {
      // Colour values run blue, green, red from the high byte down, so 0x0000FF is red. The names
      // are already drawn by now, so only the problem text turns red; a selected row keeps the
      // highlight text colour.
      if (output && !selected) SetTextColor(dc, 0x0000FF);
      put(LoadInstalledUiText(pasteProblemText(entry.problem)));
    }
  } else {
    put(LoadInstalledUiText(IDS_DONTPASTE));
  }
  SelectObject(dc, old);
  RestoreDC(dc, saved);
  return x - area.left;
}

// A list box does not work out its horizontal extent itself, so the widest row is tracked and sent
// from here. With a client width of 200, a row of 180 only raises widest, while one of 230 also
// sets the extent to 230. The problem text counts in the width, so entries must be validated
// before they are measured.
void measurePasteEntry(WindowHandle dialog, const PasteFieldEntry& entry) {
  PasteFieldsState& s = pasteState();
  const WindowHandle list = GetDlgItem(dialog, kPasteFieldsList);
  const DcHandle dc = GetDC(list);
  if (dc == 0) return;
  const int width = drawPasteEntry(dialog, dc, entry, Rect{0, 0, 0, 0}, false, false);
  ReleaseDC(list, dc);
  if (width <= s.widest) return;
  s.widest = width;
  Rect client{};
  GetClientRect(list, &client);
  if (s.widest >= client.right - client.left)
    SendMessage(list, kLbSetHorizontalExtent, static_cast<WParam>(s.widest), 0);
}

// The item data is the address of an entry in the caller's vector, attached by initPasteDialog;
// growing the vector would leave it dangling. Null when no row is selected.
PasteFieldEntry* selectedPasteEntry(WindowHandle dialog) {
  const LResult index = SendDlgItemMessage(dialog, kPasteFieldsList, kLbGetCurSel, 0, 0);
  if (index < 0) return nullptr;
  return reinterpret_cast<PasteFieldEntry*>(
      SendDlgItemMessage(dialog, kPasteFieldsList, kLbGetItemData, static_cast<WParam>(index), 0));
}

// Besides setting the button, this rewrites every entry's problem and may turn a new name into a
// target.
void enablePasteOk(WindowHandle dialog) {
  PasteFieldsState& s = pasteState();
  EnableItem(dialog, kIdOk, ValidatePasteFields(s.editor, s.entries));
}

// Brings the check box and the name control in line with the selected row without changing the
// entry. No selection disables both. An entry that is not pasted leaves the check box usable but
// unchecked, so the user can still bring the field back.
void showPasteEntry(WindowHandle dialog) {
  const int control = pasteState().nameControl;
  const PasteFieldEntry* entry = selectedPasteEntry(dialog);
  EnableItem(dialog, kPasteFieldsPasteAs, entry != nullptr);
  if (entry == nullptr) {
    EnableItem(dialog, control, false);
    return;
  }
  const std::string name = entry->target != nullptr ? PasteNameOf(entry->target) : entry->newName;
  SetButtonCheck(dialog, kPasteFieldsPasteAs, !name.empty());
  EnableItem(dialog, control, !name.empty());
  if (name.empty()) return;
  const std::u16string wide = AnsiToUtf16Text(name);
  if (control == kPasteFieldsNameEdit) {
    SetDlgItemText(dialog, control, wide);
  } else {
    // The search is exact because the plain one would also accept a name that merely begins with
    // this one. No match gives -1, which clears the selection.
    const LResult found =
        SendDlgItemMessage(dialog, control, kCbFindStringExact, static_cast<WParam>(-1),
                           reinterpret_cast<LParam>(wide.c_str()));
    SendDlgItemMessage(dialog, control, kCbSetCurSel, static_cast<WParam>(found), 0);
  }
}

// Empty means that the field is not pasted: the box is unchecked, or no name is typed or chosen.
std::string chosenPasteName(WindowHandle dialog) {
  const int control = pasteState().nameControl;
  if (!IsButtonChecked(dialog, kPasteFieldsPasteAs)) return {};
  if (control == kPasteFieldsNameEdit)
    return Utf16ToAnsiText(GetDlgItemText(dialog, control).substr(0, kMaxFieldNameLength));
  const LResult index = SendDlgItemMessage(dialog, control, kCbGetCurSel, 0, 0);
  if (index < 0) return {};
  const LResult length =
      SendDlgItemMessage(dialog, control, kCbGetLbTextLen, static_cast<WParam>(index), 0);
  if (length <= 0) return {};
  // One more than the reported length, which does not count the terminating zero that is written
  // with the text.
  std::vector<char16_t> text(static_cast<size_t>(length) + 1, 0);
  SendDlgItemMessage(dialog, control, kCbGetLbText, static_cast<WParam>(index),
                     reinterpret_cast<LParam>(text.data()));
  return Utf16ToAnsiText(text.data());
}

// Stores the choice as a new name without a target and leaves it to ValidatePasteFields to turn it
// into a target. Typing SURNAME where a hidden SURNAME exists thus ends with target set and
// newName empty. With the box unchecked both stay empty and the field is left out. Validation
// comes before measuring because the problem text is part of the row's width.
void applyPasteChange(WindowHandle dialog) {
  PasteFieldEntry* entry = selectedPasteEntry(dialog);
  if (entry == nullptr) return;
  PasteFieldsState& s = pasteState();
  entry->newName = chosenPasteName(dialog);
  entry->target = nullptr;
  ValidatePasteFields(s.editor, s.entries);
  measurePasteEntry(dialog, *entry);
  // The whole list is redrawn because one change can alter other rows: of two entries named
  // NEWNAME, both lose their problem when one is renamed.
  InvalidateRect(GetDlgItem(dialog, kPasteFieldsList), nullptr, true);
  EnableItem(dialog, pasteState().nameControl, IsButtonChecked(dialog, kPasteFieldsPasteAs));
  enablePasteOk(dialog);
}

// Needs the editor and entries already in the state. It settles which name control survives before
// filling it, since the later steps address it through nameControl.
void initPasteDialog(WindowHandle dialog) {
  PasteFieldsState& s = pasteState();
  s.widest = 0;
  // The row height: the bold font's line with its leading.
  int height = 16;
  const WindowHandle list = GetDlgItem(dialog, kPasteFieldsList);
  if (const DcHandle dc = GetDC(list); dc != 0) {
    const GdiHandle old = SelectObject(dc, GetDialogBoldFont());
    TextMetrics metrics{};
    if (GetTextMetrics(dc, &metrics))
      height = std::max(height, metrics.height + metrics.externalLeading);
    SelectObject(dc, old);
    ReleaseDC(list, dc);
  }
  // Only a format that may change its format file takes a new name.
  if (MayChangeFormatFile(s.editor)) {
    s.nameControl = kPasteFieldsNameEdit;
    DestroyWindow(GetDlgItem(dialog, kPasteFieldsNameList));
  } else {
    s.nameControl = kPasteFieldsNameList;
    const WindowHandle edit = GetDlgItem(dialog, kPasteFieldsNameEdit);
    Rect place{};
    // The window rectangle is in screen coordinates while MoveWindow takes the dialog's, hence the
    // mapping. The edit must be measured before it is destroyed.
    GetWindowRect(edit, &place);
    Point corners[2] = {{place.left, place.top}, {place.right, place.bottom}};
    MapWindowPoints(0, dialog, corners, 2);
    MoveWindow(GetDlgItem(dialog, kPasteFieldsNameList), corners[0].x, corners[0].y,
               corners[1].x - corners[0].x, corners[1].y - corners[0].y, true);
    DestroyWindow(edit);
  }
  s.itemHeight = height;
  // Sorted by the pasted names, without regard to case.
  for (PasteFieldEntry& entry : *s.entries) {
    const std::u16string name = AnsiToUtf16Text(PasteNameOf(entry.pasted));
    // The list places the string itself, so the row is known only from the returned index, and the
    // entry's address is attached there. Row order may therefore differ from the order of the
    // vector.
    const LResult at = SendMessage(list, kLbAddString, 0, reinterpret_cast<LParam>(name.c_str()));
    if (at >= 0)
      SendMessage(list, kLbSetItemData, static_cast<WParam>(at), reinterpret_cast<LParam>(&entry));
  }
  // The fields defined in the database but not shown on this format.
  for (const FEDObject* o = s.editor->objects; o != nullptr; o = o->next) {
    if (o->isLive() || o->kind() != kKindField) continue;
    const std::u16string name = AnsiToUtf16Text(PasteNameOf(static_cast<const FEDField*>(o)));
    if (!name.empty())
      SendDlgItemMessage(dialog, s.nameControl, kCbAddString, 0,
                         reinterpret_cast<LParam>(name.c_str()));
  }
  // Validating first lets the widths below include the problem texts. Selecting a row by message
  // sends no selection notice, so showPasteEntry is called directly; with no entries it finds no
  // selection and disables the controls.
  enablePasteOk(dialog);
  for (const PasteFieldEntry& entry : *s.entries) measurePasteEntry(dialog, entry);
  SendMessage(list, kLbSetCurSel, 0, 0);
  showPasteEntry(dialog);
}

PasteFieldsRunner& installedRunner() {
  static PasteFieldsRunner runner = nullptr;
  return runner;
}

}  // namespace

// The entries point at fields of both layouts and own none, so both layouts must outlive them. Two
// pasted fields of one name get the same target or new name here, and the clash is left for
// ValidatePasteFields to report. A pasted field without a name gets neither and starts as not
// pasted.
std::vector<PasteFieldEntry> PreparePasteFields(const FormatEditor* target,
                                                const FormatEditor* pasted) {
  std::vector<PasteFieldEntry> entries;
  const bool mayChange = MayChangeFormatFile(target);
  for (FEDObject* o = pasted->objects; o != nullptr; o = o->next) {
    if (!o->isLive() || o->kind() != kKindField) continue;
    auto* field = static_cast<FEDField*>(o);
    PasteFieldEntry entry;
    entry.pasted = field;
    if (field->name != nullptr) entry.target = FindFieldByName(target, field->name);
    if (entry.target == nullptr && mayChange) entry.newName = PasteNameOf(field);
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Works in two passes. The first resolves new names and clears bit 0 of pasteMark on the targets;
// the second sets it for the first entry to claim a target, so that a later one finds it taken.
// All clearing must be done before the first mark is set, or a later entry with the same target
// would wipe it. With TOWN and PLACE aimed at one hidden field of their type, TOWN is fine and
// PLACE gets kPasteTargetTwice.
bool ValidatePasteFields(const FormatEditor* editor, std::vector<PasteFieldEntry>* entries) {
  for (PasteFieldEntry& entry : *entries) {
    entry.problem = kPasteFine;
    if (!entry.newName.empty()) {
      // This takes shown fields too: the name of a shown field makes it the target, and the second
      // pass then reports kPasteFieldShown.
      if (FEDField* existing = FindFieldByName(editor, entry.newName.c_str())) {
        entry.target = existing;
        entry.newName.clear();
      }
    }
    if (entry.target != nullptr) entry.target->pasteMark &= ~1u;
  }
  const bool main = MayChangeFormatFile(editor);
  bool fine = true;
  for (size_t i = 0; i < entries->size(); ++i) {
    PasteFieldEntry& entry = (*entries)[i];
    if (!entry.newName.empty()) {
      // The form of the name is judged first, so a malformed name is reported as bad even where no
      // new field could be made at all.
      if (!IsValidFieldName(entry.newName.c_str())) {
        entry.problem = kPasteBadName;
      } else if (!main) {
        entry.problem = kPasteNotFound;
      } else {
        // Compared with all other entries, not just the later ones, so both holders of a name get
        // the problem. An empty newName cannot match, as this one is not empty.
        for (size_t j = 0; j < entries->size(); ++j) {
          if (j != i && PasteNamesEqual((*entries)[j].newName.c_str(), entry.newName.c_str())) {
            entry.problem = kPasteNameTwice;
            break;
          }
        }
      }
    } else if (entry.target != nullptr) {
      // The first test that fits decides, so an image aimed at a hidden image field gets
      // kPasteImageExists although the types agree. Only an entry that passes every test claims
      // its target.
      if (entry.target->isLive()) {
        entry.problem = kPasteFieldShown;
      } else if (entry.pasted->fieldType == kFieldImage && FindImageField(editor) != nullptr) {
        entry.problem = kPasteImageExists;
      } else if (entry.pasted->fieldType != entry.target->fieldType) {
        entry.problem = kPasteTypeMismatch;
      } else if ((entry.target->pasteMark & 1u) != 0) {
        entry.problem = kPasteTargetTwice;
      } else {
        entry.target->pasteMark |= 1u;
      }
    }
    if (entry.problem != kPasteFine) fine = false;
  }
  return fine;
}

// The first entry with the name decides. A field that is left out keeps its reference unchanged,
// as does a name that no entry has.
std::string MapPastedFieldName(const std::vector<PasteFieldEntry>& entries,
                               const std::string& name) {
  for (const PasteFieldEntry& entry : entries) {
    if (!PasteNamesEqual(PasteNameOf(entry.pasted).c_str(), name.c_str())) continue;
    if (entry.target != nullptr) return PasteNameOf(entry.target);
    if (!entry.newName.empty()) return entry.newName;
    return name;
  }
  return name;
}

// Copies the text in one pass and swaps each finished name at the end of out. nameStart is the
// position in out just after the last open brace; a further brace moves it, so in {b{NAME}} only
// NAME is mapped. Mapped names are not scanned again, so mapping A to B and B to A swaps the two.
std::u16string RenameReferencesInText(const std::u16string& text,
                                      const std::function<std::string(const std::string&)>& map) {
  std::u16string out;
  out.reserve(text.size());
  size_t nameStart = std::u16string::npos;
  for (const char16_t c : text) {
    if (c == u'}' && nameStart != std::u16string::npos) {
      const std::string name = Utf16ToAnsiText(out.substr(nameStart));
      out.erase(nameStart);
      out += AnsiToUtf16Text(map(name));
      out += u'}';
      nameStart = std::u16string::npos;
      continue;
    }
    out += c;
    if (c == u'{') nameStart = out.size();
  }
  return out;
}

void RenameFieldReferences(FEDObject* block, const std::vector<PasteFieldEntry>& entries) {
  if (block->text == nullptr) return;
  const std::u16string renamed = RenameReferencesInText(
      block->text,
      [&entries](const std::string& name) { return MapPastedFieldName(entries, name); });
  // Compared by content, so a block whose references did not change is spared the repaint.
  if (renamed != block->text) block->setTextAndRepaint(renamed.c_str());
}

// Returns 1 for what it handles and 0 for the rest. The request is read only at kMsgInitDialog,
// where a fresh state takes over its two pointers; a request lacking either ends the dialog with
// 0.
std::intptr_t PasteFieldsDialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                                    LParam lParam) {
  PasteFieldsState& s = pasteState();
  switch (message) {
    case kMsgInitDialog: {
      const auto* request = reinterpret_cast<const PasteFieldsRequest*>(lParam);
      if (request == nullptr || request->editor == nullptr || request->entries == nullptr) {
        EndDialog(dialog, 0);
        return 1;
      }
      s = PasteFieldsState{};
      s.editor = request->editor;
      s.entries = request->entries;
      initPasteDialog(dialog);
      return 1;
    }
    case kMsgDrawItem: {
      const auto* draw = reinterpret_cast<const DrawItemInfo*>(lParam);
      if (draw == nullptr || draw->controlId != kPasteFieldsList) return 0;
      const auto dc = static_cast<DcHandle>(draw->dc);
      const bool paint = (draw->itemAction & (kOdaDrawEntire | kOdaSelect)) != 0;
      // An empty list reports item -1, and a mere focus change needs no repaint. Either way at
      // most the focus frame is drawn, which works by inversion, so drawing it again in the same
      // place removes it.
      if (static_cast<int32_t>(draw->itemId) < 0 || !paint) {
        if ((draw->itemAction & kOdaFocus) != 0) DrawFocusRect(dc, draw->area);
        return 1;
      }
      const auto* entry = reinterpret_cast<const PasteFieldEntry*>(draw->itemData);
      if (entry != nullptr)
        drawPasteEntry(dialog, dc, *entry, draw->area, (draw->itemState & kOdsSelected) != 0, true);
      return 1;
    }
    case kMsgMeasureItem: {
      auto* measure = reinterpret_cast<MeasureItemInfo*>(lParam);
      if (measure == nullptr || measure->controlId != kPasteFieldsList) return 0;
      measure->height = s.itemHeight;
      return 1;
    }
    case kMsgCommand: {
      const int id = static_cast<int>(wParam & 0xFFFF);
      const auto code = static_cast<std::uint32_t>((wParam >> 16) & 0xFFFF);
      switch (id) {
        case kPasteFieldsList:
          if (code == kLbnSelChange) showPasteEntry(dialog);
          return 1;
        case kPasteFieldsPasteAs:
          applyPasteChange(dialog);
          return 1;
        case kPasteFieldsNameEdit:
        case kPasteFieldsNameList:
          if (id != s.nameControl) return 1;
          // The combo box takes the chosen text after telling of it: the
          // change is applied once it has.
          if (code == kCbnSelChange)
            PostLocalMessage(dialog, kMsgCommand,
                             MakeWParam(static_cast<std::uint32_t>(id), kCbnEditChange), lParam);
          if (code == kCbnEditChange) applyPasteChange(dialog);
          return 1;
        case kIdOk:
          // Validated again instead of relying on the disabled button, since the command can also
          // arrive by message.
          if (ValidatePasteFields(s.editor, s.entries)) {
            EndDialog(dialog, 1);
          } else {
            MessageBeep(0);
          }
          return 1;
        case kIdCancel:
          // Changes made so far remain in the entries; the caller learns of the refusal only from
          // the 0.
          EndDialog(dialog, 0);
          return 1;
        default:
          return 0;
      }
    }
    default:
      return 0;
  }
}

// The request can live on the stack because the call returns only after the modal dialog has
// ended. Clearing the state then drops the pointers to the caller's data. Any result but 1 counts
// as not confirmed.
int RunPasteFieldsDialog(FormatEditor* editor, std::vector<PasteFieldEntry>* entries) {
  const PasteFieldsRequest request{editor, entries};
  const HelpContextScope help(kPasteFieldsDialog);
  const intptr_t result = UiDialogBox(kPasteFieldsDialog, GetFrameMainWindow(),
                                      &PasteFieldsDialogProc, reinterpret_cast<LParam>(&request));
  pasteState() = PasteFieldsState{};
  return result == 1 ? 1 : 0;
}

PasteFieldsRunner InstallPasteFieldsRunner(PasteFieldsRunner runner) {
  const PasteFieldsRunner old = installedRunner();
  installedRunner() = runner;
  return old;
}

// The runner's result is passed on unchanged, so an installed one must keep to the dialog's 1 for
// OK and 0 otherwise.
int RunPasteFields(FormatEditor* editor, std::vector<PasteFieldEntry>* entries) {
  const PasteFieldsRunner runner = installedRunner();
  return runner != nullptr ? runner(editor, entries) : RunPasteFieldsDialog(editor, entries);
}

}  // namespace norvane::designer
