/*
 * Lets the user pick the fields a duplicate search compares and hands the choice to the command on
 * OK. Messages arrive in dialogProc, which passes them to the handlers. An index into entries_ is
 * also a row of the chosen list box, and an index into available_ and ticked_ is a row of the
 * available one, so list and vector must change together. Handlers that change the entries end
 * with showSelected, which loads the one selected entry into the match controls, and then
 * updateControls. The command learns nothing until accept.
 */
#include "Client/Program/Source/frame/dedup/DedupDialog.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "Client/Program/Source/frame/dedup/DedupCommand.h"
#include "Client/Program/Source/frame/dedup/DedupFields.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/windows/ListBoxHelpers.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Components/qorv3msg/DialogIds.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// init adds these in order and accept uses the selected row as an index back into the table, so
// row 3 means 10. Row 0 is the default.
constexpr std::uint32_t kAdjacencyChoices[] = {1, 2, 5, 10, 20, 50};

// A null format file or a null name becomes an empty string, so callers can pass the result
// straight to a control.
std::u16string FieldNameText(FormatFile* formatFile, int field) {
  const char* name = formatFile != nullptr ? formatFile->getFieldName(field) : nullptr;
  return AnsiToUtf16Text(name != nullptr ? name : "");
}

}  // namespace

// Both are kept as plain pointers and must stay valid while the dialog runs. A null command also
// means a null format file, and the available list then stays empty.
DedupDialog::DedupDialog(DedupCommand* command)
    : command_(command), formatFile_(command != nullptr ? command->formatFile() : nullptr) {}

intptr_t DedupDialog::dialogProc(WindowHandle window, std::uint32_t message, WParam wParam,
                                 LParam lParam) {
  switch (message) {
    case kMsgInitDialog:
      init();
      return 1;
    case kMsgDrawItem: {
      const auto* draw = reinterpret_cast<const DrawItemInfo*>(lParam);
      // Returning 0 leaves the drawing of other controls to the default handling.
      if (draw == nullptr || draw->controlId != kDedupAvailable) return 0;
      drawAvailable(*draw);
      return 1;
    }
    case kMsgCommand: {
      // The low word of wParam is the control number and the high word the notification code.
      const int id = static_cast<int>(wParam & 0xFFFF);
      const std::uint32_t code = static_cast<std::uint32_t>(wParam >> 16);
      switch (id) {
        case kDedupAdd:
          add();
          return 1;
        case kDedupAvailable:
          if (code == kLbnDoubleClick) add();
          return 1;
        case kDedupChosen:
          // Covers selection changes made by the user. Handlers that change the selection
          // themselves make the same two calls.
          if (code == kLbnSelChange) {
            showSelected();
            updateControls();
          }
          return 1;
        case kDedupRemove:
          removeSelected();
          return 1;
        case kDedupRemoveAll:
          removeAll();
          return 1;
        case kDedupMatchPunctuationBox:
          setSelectedFlag(kDedupMatchPunctuation, id);
          return 1;
        case kDedupMatchCaseBox:
          setSelectedFlag(kDedupMatchCase, id);
          return 1;
        case kDedupMatchAccentsBox:
          setSelectedFlag(kDedupMatchAccents, id);
          return 1;
        case kDedupFuzziness:
          // An edit control also reports a change when code sets its text, which is why
          // fuzzinessChanged checks showing_.
          if (code == kEnChange) fuzzinessChanged();
          return 1;
        case kIdOk:
          accept();
          return 1;
        case kIdCancel:
          EndDialog(window, 0);
          return 1;
        default:
          return 0;
      }
    }
    default:
      return 0;
  }
}

void DedupDialog::init() {
  for (const std::uint32_t choice : kAdjacencyChoices) {
    const std::u16string text = AnsiToUtf16Text(std::to_string(choice));
    SendDlgItemMessage(window, kDedupAdjacency, kCbAddString, 0,
                       reinterpret_cast<LParam>(text.c_str()));
  }
  SendDlgItemMessage(window, kDedupAdjacency, kCbSetCurSel, 0, 0);
  // A change notification raised here has no effect, because no entry is selected yet.
  SetDlgItemText(window, kDedupFuzziness, u"0");
  if (formatFile_ != nullptr) {
    // The walk starts from -1 and ends at the first negative number. Each field goes to the list
    // box and to available_ in the same pass, which keeps row and index equal.
    for (int field = formatFile_->nextFieldInOrder(-1); field >= 0;
         field = formatFile_->nextFieldInOrder(field)) {
      const std::u16string name = FieldNameText(formatFile_, field);
      SendDlgItemMessage(window, kDedupAvailable, kLbAddString, 0,
                         reinterpret_cast<LParam>(name.c_str()));
      available_.push_back(field);
    }
  }
  ticked_.assign(available_.size(), false);
  SendDlgItemMessage(window, kDedupAvailable, kLbSetCurSel, 0, 0);
  // Has to come last, since the Add button depends on the size of available_.
  updateControls();
}

// An available field: ticked once it is compared, its name and its
// description after the longest name.
void DedupDialog::drawAvailable(const DrawItemInfo& draw) {
  // An empty list box asks for item -1, passed as an unsigned number. The signed cast brings it
  // back below 0, and a blank row is drawn.
  const auto row = static_cast<std::int32_t>(draw.itemId);
  if (row < 0 || row >= static_cast<std::int32_t>(available_.size())) {
    DrawFieldListEntry(draw, FieldEntryMark::kNone, u"", u"", 0);
    return;
  }
  const auto dc = static_cast<DcHandle>(draw.dc);
  // Every name is measured, not just this row's, so that the descriptions of all rows start in the
  // same column.
  int widest = 0;
  for (const int field : available_) {
    Size size{};
    if (GetTextExtentPoint32(dc, FieldNameText(formatFile_, field), &size))
      widest = std::max(widest, size.cx);
  }
  const int field = available_[static_cast<std::size_t>(row)];
  const char* description =
      formatFile_ != nullptr ? formatFile_->getFieldDescription(field) : nullptr;
  DrawFieldListEntry(
      draw, ticked_[static_cast<std::size_t>(row)] ? FieldEntryMark::kTick : FieldEntryMark::kNone,
      FieldNameText(formatFile_, field), AnsiToUtf16Text(description != nullptr ? description : ""),
      FieldDescriptionColumn(dc, widest));
}

void DedupDialog::add() {
  const auto index =
      static_cast<int>(SendDlgItemMessage(window, kDedupAvailable, kLbGetCurSel, 0, 0));
  // No selection gives a negative index, which ends the call here.
  if (index < 0 || index >= static_cast<int>(available_.size())) return;
  const auto field = static_cast<std::uint32_t>(available_[index]);
  // Only the field bits are compared, since an entry may carry flags: field 1 with match case is
  // 0x2001, and masked with 0x0FFF it is still 1.
  for (const std::uint32_t entry : entries_)
    if ((entry & kDedupFieldMask) == field) return;
  // A new entry is the bare field number: no match letters and a fuzziness of 0.
  entries_.push_back(field);
  const std::u16string name = FieldNameText(formatFile_, available_[index]);
  SendDlgItemMessage(window, kDedupChosen, kLbAddString, 0, reinterpret_cast<LParam>(name.c_str()));
  // The new entry is the only one selected.
  SendDlgItemMessage(window, kDedupChosen, kLbSetSel, 0, -1);
  // The row just added is the last one, which relies on the list box keeping the order of
  // insertion.
  SendDlgItemMessage(window, kDedupChosen, kLbSetSel, 1, static_cast<LParam>(entries_.size() - 1));
  ticked_[index] = true;
  // The tick is held in ticked_ and not in the list box, so the list must be told to repaint.
  InvalidateRect(GetDlgItem(window, kDedupAvailable), nullptr, true);
  showSelected();
  updateControls();
}

// Returns the rows in ascending order, which removeSelected relies on. The test for more than 0
// also drops the negative error result.
std::vector<int> DedupDialog::selectedEntries() const {
  std::vector<int> selected;
  for (int i = 0; i < static_cast<int>(entries_.size()); ++i)
    if (SendDlgItemMessage(window, kDedupChosen, kLbGetSel, static_cast<WParam>(i), 0) > 0)
      selected.push_back(i);
  return selected;
}

void DedupDialog::untick(std::uint32_t entry) {
  for (std::size_t i = 0; i < available_.size(); ++i)
    if (static_cast<std::uint32_t>(available_[i]) == (entry & kDedupFieldMask)) ticked_[i] = false;
}

// Goes from the last row to the first, so that a removal does not shift rows still to be handled.
// With rows 0 and 2 selected, removing 0 first would turn row 2 into row 1. The entry is unticked
// before it is erased, while its field number can still be read.
void DedupDialog::removeSelected() {
  const std::vector<int> selected = selectedEntries();
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    untick(entries_[*it]);
    entries_.erase(entries_.begin() + *it);
    SendDlgItemMessage(window, kDedupChosen, kLbDeleteString, static_cast<WParam>(*it), 0);
  }
  InvalidateRect(GetDlgItem(window, kDedupAvailable), nullptr, true);
  showSelected();
  updateControls();
}

void DedupDialog::removeAll() {
  entries_.clear();
  ticked_.assign(available_.size(), false);
  SendDlgItemMessage(window, kDedupChosen, kLbResetContent, 0, 0);
  InvalidateRect(GetDlgItem(window, kDedupAvailable), nullptr, true);
  showSelected();
  updateControls();
}

// Copies the state of the box into the bit instead of toggling it, so a repeated notification does
// no harm. Does nothing unless exactly one entry is selected.
void DedupDialog::setSelectedFlag(std::uint32_t bit, int box) {
  const std::vector<int> selected = selectedEntries();
  if (selected.size() != 1) return;
  std::uint32_t& entry = entries_[selected[0]];
  if (SendDlgItemMessage(window, box, kBmGetCheck, 0, 0) != 0) {
    entry |= bit;
  } else {
    entry &= ~bit;
  }
}

void DedupDialog::fuzzinessChanged() {
  // Text set by showSelected is not typed input and must not be written back into an entry.
  if (showing_) return;
  const std::vector<int> selected = selectedEntries();
  if (selected.size() != 1) return;
  int m = 0;
  int n = 0;
  // A text that is not one is left as typed and changes nothing.
  if (ParseFuzzinessText(window, kDedupFuzziness, &m, &n) == 0) return;
  std::uint32_t& entry = entries_[selected[0]];
  // Replaces both numbers and keeps the field and its match letters.
  entry = WithDedupFuzziness(entry, static_cast<std::uint32_t>(m), static_cast<std::uint32_t>(n));
}

// The match group shows the one selected entry.
void DedupDialog::showSelected() {
  const std::vector<int> selected = selectedEntries();
  // With none or several selected only the caption is reset. The boxes and the fuzziness keep
  // their last values, and updateControls disables them.
  if (selected.size() != 1) {
    SetDlgItemText(window, kDedupMatchGroup, u"Match ");
    return;
  }
  showing_ = true;
  const std::uint32_t entry = entries_[selected[0]];
  SetDlgItemText(window, kDedupMatchGroup,
                 FieldNameText(formatFile_, static_cast<int>(entry & kDedupFieldMask)));
  SendDlgItemMessage(window, kDedupMatchPunctuationBox, kBmSetCheck,
                     (entry & kDedupMatchPunctuation) != 0 ? 1 : 0, 0);
  SendDlgItemMessage(window, kDedupMatchCaseBox, kBmSetCheck,
                     (entry & kDedupMatchCase) != 0 ? 1 : 0, 0);
  SendDlgItemMessage(window, kDedupMatchAccentsBox, kBmSetCheck,
                     (entry & kDedupMatchAccents) != 0 ? 1 : 0, 0);
  // Each number is at most 127, so the longest text is "127+127", well within the buffer.
  char text[24];
  const std::uint32_t m = DedupFuzzinessM(entry);
  const std::uint32_t n = DedupFuzzinessN(entry);
  // M = 2 and N = 7 show as "2+7"; M = 0 and N = 4 show as "4".
  if (m != 0) {
    std::snprintf(text, sizeof text, "%u+%u", m, n);
  } else {
    std::snprintf(text, sizeof text, "%u", n);
  }
  SetDlgItemText(window, kDedupFuzziness, AnsiToUtf16Text(text));
  showing_ = false;
}

void DedupDialog::updateControls() {
  const std::size_t selected = selectedEntries().size();
  // The focus is noted before any control is disabled. It counts as 0 when it lies outside this
  // dialog.
  const WindowHandle focus = GetFocus();
  const int focused = focus != 0 && IsChild(window, focus) ? GetDlgCtrlID(focus) : 0;
  auto enable = [&](int id, bool on) { EnableWindow(GetDlgItem(window, id), on); };
  enable(kIdOk, !entries_.empty());
  // add refuses duplicates, so equal sizes mean that every field has been chosen.
  enable(kDedupAdd, entries_.size() < available_.size());
  enable(kDedupRemove, selected != 0);
  enable(kDedupRemoveAll, !entries_.empty());
  for (const int id : {kDedupMatchGroup, kDedupMatchPunctuationBox, kDedupMatchCaseBox,
                       kDedupMatchAccentsBox, kDedupFuzzinessLabel, kDedupFuzziness}) {
    enable(id, selected == 1);
  }
  // Focus must not stay on a disabled control, or the keyboard would stop working in the dialog.
  // Removing the last entry moves it from Remove to Add; adding the last field moves it from Add
  // to Remove. Cancel is the fallback because nothing here disables it.
  if (focused == 0 || IsWindowEnabled(GetDlgItem(window, focused))) return;
  int target = kIdCancel;
  if (focused == kDedupRemove || focused == kDedupRemoveAll) target = kDedupAdd;
  if (focused == kDedupAdd) target = kDedupRemove;
  if (!IsWindowEnabled(GetDlgItem(window, target))) target = kIdCancel;
  SetFocus(GetDlgItem(window, target));
}

void DedupDialog::accept() {
  if (entries_.empty()) return;
  const auto choice =
      static_cast<int>(SendDlgItemMessage(window, kDedupAdjacency, kCbGetCurSel, 0, 0));
  const int last = static_cast<int>(sizeof kAdjacencyChoices / sizeof kAdjacencyChoices[0]) - 1;
  if (command_ != nullptr) {
    command_->setFieldSpecs(entries_);
    // The row is clamped to the table: no selection (-1) gives 1, and a row past the end gives 50.
    command_->setAdjacency(kAdjacencyChoices[choice < 0 ? 0 : (choice > last ? last : choice)]);
  }
  EndDialog(window, 1);
}

int RunDedupDialog(WindowHandle owner, DedupCommand* command) {
  DedupDialog dialog(command);
  // Only accept ends the dialog with 1. Any other result is reported as 0.
  return DoModalDialogObjectW(IDDLG_DEDUP, owner, &dialog) == 1 ? 1 : 0;
}

}  // namespace norvane
