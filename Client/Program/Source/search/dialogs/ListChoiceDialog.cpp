/*
 * Shows the entries of a field's list control with their marks and turns the marks into the search
 * when the user confirms. Setup copies the entries' keys into entries_, a click changes one state
 * there, and the list box is then redrawn from it. The box therefore holds no state of its own,
 * and its row numbers serve as indexes into entries_. Confirming fills the spec in the caller's
 * state before the dialog ends with 1; other ways out leave the spec to the caller.
 */
#include "Client/Program/Source/search/dialogs/ListChoiceDialog.h"

#include <string>
#include <vector>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/search/dialogs/ListChoice.h"
#include "Client/Program/Source/search/dialogs/SearchPageRules.h"
#include "Client/Program/Source/ui/DialogObjects.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Components/qorv3msg/DialogIds.h"
#include "Engine/storage/shared/TermRules.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::selection {

namespace {

constexpr int kEntryList = 1219;
constexpr int kFieldLabel = 1263;
constexpr int kTextSearchButton = 1264;
constexpr int kMatchAllBox = 1192;

// Each byte becomes the code unit of the same value. The cast through unsigned char prevents sign
// extension: 0xE9 gives U+00E9, not U+FFE9. Null gives an empty string.
std::u16string Utf16OfAnsi(const char* text) {
  std::u16string out;
  for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
    out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
  }
  return out;
}

// The mark an entry's state shows in front of its text.
const char16_t* StateMark(int state) {
  switch (state) {
    case kListEntryWanted:
      return u"[+] ";
    case kListEntryExcluded:
      return u"[-] ";
    default:
      return u"[ ] ";
  }
}

// Works on the caller's state through a plain pointer, so that state has to outlive the dialog.
class ListChoiceDialog final : public DialogObject {
 public:
  explicit ListChoiceDialog(SearchDialogState* state) : state_(state) {}

  intptr_t dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                      LParam lParam) override {
    (void)lParam;
    if (message == kMsgInitDialog) {
      // Set before init(), which addresses the dialog's controls through it.
      window = dialog;
      init();
      return 1;
    }
    if (message != kMsgCommand) return 0;
    // The low word of a command holds the control's id and the high word its notification code.
    const int id = static_cast<int>(LowWord(wParam));
    const std::uint32_t code = HighWord(wParam);
    if (id == kEntryList && code == kLbnSelChange) {
      click();
    } else if (id == kEntryList && code == kLbnDoubleClick) {
      finish();
    } else if (id == 1) {
      finish();
    } else if (id == 2) {
      EndDialog(dialog, 0);
    } else if (id == kTextSearchButton) {
      EndDialog(dialog, kListChoiceTextSearch);
    }
    return 1;
  }

 private:
  void init() {
    char16_t title[256] = {};
    LoadUiStringW(VerbNameString(state_->verb), title, 256);
    SetWindowText(window, std::u16string(title));
    Format* format = state_->format;
    const int field = state_->field;
    // Without a format the list stays empty, nothing can be marked and OK stays disabled.
    const int count = format != nullptr ? format->listItemCount(field) : 0;
    for (int item = 0; item < count; ++item) {
      entries_.push_back({kListEntryNeutral, format->listItemKey(field, item)});
    }
    // The field name is added to the text the label already has in the dialog template.
    std::u16string label = GetDlgItemText(window, kFieldLabel);
    if (state_->formatFile != nullptr)
      label += Utf16OfAnsi(state_->formatFile->getFieldName(field));
    SetDlgItemText(window, kFieldLabel, label);
    redraw();
  }

  // Rows are added in the order of entries_, and click() relies on that order when it maps a row
  // back to its entry.
  void redraw() {
    SendDlgItemMessage(window, kEntryList, kLbResetContent, 0, 0);
    for (const ListChoiceEntry& entry : entries_) {
      const std::u16string text = StateMark(entry.state) + entry.key;
      SendDlgItemMessage(window, kEntryList, kLbAddString, 0,
                         reinterpret_cast<LParam>(text.c_str()));
    }
    int wanted = 0;
    int marked = 0;
    for (const ListChoiceEntry& entry : entries_) {
      wanted += entry.state == kListEntryWanted ? 1 : 0;
      marked += entry.state != kListEntryNeutral ? 1 : 0;
    }
    // OK needs at least one mark. The match-all box needs two wanted entries, because And or Or is
    // first written for the second one.
    EnableWindow(GetDlgItem(window, 1), marked > 0);
    EnableWindow(GetDlgItem(window, kMatchAllBox), wanted > 1);
  }

  // A click moves the entry on (back with Shift); Ctrl applies the state
  // chosen last again.
  void click() {
    const LResult index = SendDlgItemMessage(window, kEntryList, kLbGetCurSel, 0, 0);
    // A negative index means that no row is selected.
    if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) return;
    ListChoiceEntry& entry = entries_[static_cast<std::size_t>(index)];
    // The top bit of the key state tells that the key is down. After one entry was clicked to
    // wanted, Ctrl gives the next one wanted at once, even if it was excluded. Before the first
    // click lastState_ is -1 and Ctrl has no effect.
    if ((GetKeyState(kVkControl) & 0x8000) != 0 && lastState_ >= 0) {
      entry.state = lastState_;
    } else {
      entry.state = NextListChoiceState(entry.state, (GetKeyState(kVkShift) & 0x8000) != 0);
    }
    lastState_ = entry.state;
    // No entry stays selected, so that a second click on the same one
    // moves it on again.
    redraw();
  }

  void finish() {
    // A double click gets here without the OK button, so the button's state is tested to apply the
    // same condition to both.
    if (!IsWindowEnabled(GetDlgItem(window, 1))) {
      MessageBeep(0);
      return;
    }
    TermRules* rules =
        state_->format != nullptr ? const_cast<TermRules*>(state_->format->termRules()) : nullptr;
    // May be read from a disabled box: with fewer than two wanted entries the value changes
    // nothing in the program.
    const bool matchAll = SendDlgItemMessage(window, kMatchAllBox, kBmGetCheck, 0, 0) != 0;
    if (rules == nullptr ||
        BuildListChoiceSpec(&state_->spec, rules, state_->field, entries_, matchAll) != 0) {
      // A refused key or a missing format leaves the dialog open, with the marks kept for another
      // try.
      MessageBeep(0);
      return;
    }
    EndDialog(window, 1);
  }

  SearchDialogState* state_;
  std::vector<ListChoiceEntry> entries_;
  int lastState_ = -1;
};

}  // namespace

int RunListChoiceDialog(SearchDialogState* state) {
  // Can live on the stack because the modal call returns after the dialog has ended.
  ListChoiceDialog dialog(state);
  return static_cast<int>(DoModalDialogObjectW(IDDLG_SEARCH_BUTTONS, state->window, &dialog));
}

}  // namespace norvane::selection
