/*
 * Runs the two dialogs that keep the current records under a name or clear a kept name, and
 * carries out such requests. One dialog class serves both; the clear_ flag selects the buttons and
 * the rule for a valid name. The dialog stores nothing itself: answer() sends the flags and the
 * name to the record window, and KeepOrClearKept() acts on flags of that form through KeepTerm()
 * and records a macro statement. Private names are read from the client's local file, shared ones
 * from a selection whose conversation is held in listing_ until the list is refilled or the dialog
 * closes.
 */
#include "Client/Program/Source/search/dialogs/KeepDialogs.h"

#include <algorithm>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/search/ClientLocalFile.h"
#include "Client/Program/Source/search/KeptLists.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/SelectionEvaluation.h"
#include "Client/Program/Source/ui/DialogObjects.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Engine/storage/shared/TermRules.h"
#include "Engine/storage/shared/TextNormalisation.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::selection {

namespace {

constexpr std::uint32_t kRightKeepShared = 0x40;
constexpr std::uint16_t kOpenReadOnly = 0x1;

// Strips spaces and tabs at both ends: in " ABC " the first kept position is 1 and the last is 3,
// giving 3 characters. A blank text becomes empty.
std::u16string Trimmed(const std::u16string& text) {
  const std::size_t first = text.find_first_not_of(u" \t");
  if (first == std::u16string::npos) return {};
  const std::size_t last = text.find_last_not_of(u" \t");
  return text.substr(first, last - first + 1);
}

// Shared keeping needs an open data file, a format file, write access and the right itself.
// Read-only is tested both as a property of the file and as the way it was opened; either one is
// enough to refuse.
bool MayKeepShared(PerWindow* records) {
  LFCB* database = records->getDatabase();
  ROpenDataFile* file = database != nullptr ? database->conversation : nullptr;
  FormatFile* formatFile = records->getFormatFile();
  if (file == nullptr || formatFile == nullptr) return false;
  if ((file->flags() & ROpenDataFile::kReadOnly) != 0 || (file->openMode() & kOpenReadOnly) != 0)
    return false;
  return (formatFile->getRights() & kRightKeepShared) != 0;
}

// Both dialogs: the mode, the names of that kind in the combo box, and the
// name sent to the window.
class KeptNameDialog final : public DialogObject {
 public:
  KeptNameDialog(PerWindow* records, bool clear) : records_(records), clear_(clear) {
    FormatFile* formatFile = records->getFormatFile();
    rules_ = formatFile != nullptr ? const_cast<TermRules*>(formatFile->termRules()) : nullptr;
  }
  ~KeptNameDialog() override { stopListing(); }
  // Copying is ruled out because a copy would release the same listing a second time, and the
  // running listing holds the address of this object.
  KeptNameDialog(const KeptNameDialog&) = delete;
  KeptNameDialog& operator=(const KeptNameDialog&) = delete;

  intptr_t dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                      LParam lParam) override {
    (void)lParam;
    switch (message) {
      case kMsgInitDialog:
        window = dialog;
        init();
        // The name takes the keyboard first.
        SetFocus(combo());
        // Zero tells the dialog manager that the focus has been set here, so it does not move it
        // to the first control.
        return 0;
      case kMsgDestroy:
        stopListing();
        return 0;
      case kMsgCommand:
        command(static_cast<int>(LowWord(wParam)), HighWord(wParam));
        return 1;
      default:
        return 0;
    }
  }

 private:
  WindowHandle combo() const { return GetDlgItem(window, kKeepNameCombo); }

  void init() {
    // Agrees with the initial mode_ of 0; fill() reads mode_, not the button.
    SendDlgItemMessage(window, kKeepPrivateButton, kBmSetCheck, 1, 0);
    EnableWindow(GetDlgItem(window, kKeepSharedButton), MayKeepShared(records_));
    SendDlgItemMessage(window, kKeepNameCombo, kCbLimitText, kKeptNameLimit, 0);
    enableAnswers(false);
    ShowWindow(GetDlgItem(window, kKeepInvalidNote), kSwHide);
    fill();
  }

  void enableAnswers(bool on) {
    if (clear_) {
      EnableWindow(GetDlgItem(window, kClearKeptDeleteButton), on);
    } else {
      EnableWindow(GetDlgItem(window, 1), on);
      EnableWindow(GetDlgItem(window, kKeepAppendButton), on);
    }
  }

  void command(int id, std::uint32_t code) {
    if (id == kKeepPrivateButton || id == kKeepSharedButton) {
      const int mode = id == kKeepSharedButton ? 1 : 0;
      // Clicking the button that is already chosen does not start the listing again. After a real
      // change the name is checked once more, since the other kind has a different list.
      if (mode != mode_) {
        mode_ = mode;
        fill();
        check();
      }
    } else if (id == kKeepNameCombo && code == kCbnEditChange) {
      typed();
    } else if (id == kKeepNameCombo && code == kCbnSelChange) {
      // A name picked from the list already exists as a kept name, so the buttons are enabled
      // without going through check().
      enableAnswers(true);
      ShowWindow(GetDlgItem(window, kKeepInvalidNote), kSwHide);
    } else if (id == 1 || id == kKeepAppendButton) {
      if (!clear_) answer(id == kKeepAppendButton ? kKeepAppend : 0);
    } else if (id == kClearKeptDeleteButton) {
      // Checked against the list again at the moment of deletion, so that only a name shown there
      // can be cleared.
      if (clear_ && isListed(name())) answer(kKeepClear);
    } else if (id == 2) {
      EndDialog(window, 0);
    }
  }

  // The text of the combo box: the chosen entry, else what was typed.
  std::u16string name() const {
    const LResult chosen = SendMessage(combo(), kCbGetCurSel, 0, 0);
    if (chosen >= 0) {
      const LResult length = SendMessage(combo(), kCbGetLbTextLen, static_cast<WParam>(chosen), 0);
      if (length >= 0) {
        // One extra character for the closing null that the combo box writes; it is cut off again
        // right after.
        std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
        SendMessage(combo(), kCbGetLbText, static_cast<WParam>(chosen),
                    reinterpret_cast<LParam>(text.data()));
        text.resize(static_cast<std::size_t>(length));
        // The selected entry counts only while it equals the text shown. If the user has edited
        // the name since choosing it, the text in the box is used instead.
        if (text == GetWindowText(combo())) return Trimmed(text.substr(0, kKeptNameLimit));
      }
    }
    return Trimmed(GetWindowText(combo()).substr(0, kKeptNameLimit));
  }

  bool isListed(const std::u16string& text) const {
    // The start index of -1 makes the search cover the whole list from its first entry.
    return !text.empty() && SendMessage(combo(), kCbFindStringExact, static_cast<WParam>(-1),
                                        reinterpret_cast<LParam>(text.c_str())) != kCbErr;
  }

  // What was typed, in upper case with '_' for a space, then checked.
  void typed() {
    const std::u16string text = GetWindowText(combo());
    const std::u16string shown = TypedKeptName(text);
    if (shown != text) SetWindowText(combo(), shown);
    check();
  }

  void check() {
    const std::u16string text = name();
    if (clear_) {
      enableAnswers(isListed(text));
      return;
    }
    // Without a database, file or bitmap this call serves purely as a test of whether the name is
    // acceptable under the rules. The clear dialog does not need it, since there the name has to
    // be in the list.
    const bool valid = !text.empty() && KeepTerm(nullptr, nullptr, rules_, nullptr, text.data(),
                                                 text.size(), false) == kStatusOk;
    enableAnswers(valid);
    // An empty box disables the buttons but shows no note, because nothing wrong has been typed
    // yet.
    ShowWindow(GetDlgItem(window, kKeepInvalidNote), !valid && !text.empty() ? kSwShow : kSwHide);
  }

  // Sent and not posted, because the message carries a pointer to the local text, which must stay
  // alive until the window has handled it. An empty name leaves the dialog open.
  void answer(WParam flags) {
    const std::u16string text = name();
    if (text.empty()) return;
    SendMessage(records_->getWindow(), kRecordKeepOrClearKept, flags | static_cast<WParam>(mode_),
                reinterpret_cast<LParam>(text.c_str()));
    EndDialog(window, 1);
  }

  void fill() {
    // An earlier shared listing must end first, or its late names would be added to the new list.
    stopListing();
    // Resetting the combo box also clears its text, so what the user typed is saved here and put
    // back after the refill.
    const std::u16string text = GetWindowText(combo());
    SendMessage(combo(), kCbResetContent, 0, 0);
    if (mode_ == 0) {
      (void)ListKeptTerms(records_->getDatabase(), ClientLocalDataFile(), rules_, combo(),
                          kCbInsertString, static_cast<WParam>(-1));
    } else {
      // Shared names are gathered by an ordinary term listing on the shared-kept condition and
      // arrive through onSharedName(). If the selection cannot be started, the list simply stays
      // empty.
      SearchSpec spec;
      spec.conditions[0].flags = kConditionSharedKept;
      IRConv* conversation = nullptr;
      if (RunSelection(&conversation, kListTerms, &spec, nullptr, records_->getDatabase(),
                       ClientLocalDataFile(), records_->getFormat(), nullptr, nullptr,
                       &onSharedName, this, nullptr) == kStatusOk) {
        listing_ = conversation;
      }
    }
    SetWindowText(combo(), text);
    EnableWindow(combo(), false);
    EnableWindow(combo(), true);
  }

  static int onSharedName(std::uint16_t, const std::uint8_t* key, std::size_t length, std::uint32_t,
                          void* user) {
    auto* self = static_cast<KeptNameDialog*>(user);
    // Without rules the key cannot be turned into text, and without a window there is nowhere to
    // put it.
    if (self->rules_ == nullptr || self->window == 0) return 0;
    const char16_t* text = nullptr;
    const std::size_t count = self->rules_->keyToTextUtf16(&text, key, length, nullptr, nullptr);
    // A name longer than the dialogs show is cut for display.
    const std::u16string name(text != nullptr ? text : u"",
                              text != nullptr ? std::min(count, kKeptNameLimit) : 0);
    // Inserting at -1 appends at the end without sorting, so the names keep the order in which
    // they arrive.
    SendMessage(self->combo(), kCbInsertString, static_cast<WParam>(-1),
                reinterpret_cast<LParam>(name.c_str()));
    return 1;
  }

  void stopListing() {
    // Never called from inside the listing's own dispatch (the names
    // arrive through onSharedName, which does not stop it).
    if (listing_ == nullptr) return;
    listing_->Release();
    listing_ = nullptr;
  }

  PerWindow* records_;
  bool clear_;
  TermRules* rules_ = nullptr;
  // 0 for private names, 1 for shared ones. answer() puts it into the message flags unchanged, so
  // the 1 has to match kKeepShared.
  int mode_ = 0;
  // Owned reference to the running shared listing, null when there is none; stopListing() releases
  // it.
  IRConv* listing_ = nullptr;
};

// A result of 0 stands both for a cancelled dialog and for one that was not opened because the
// records, database or format file are absent.
int RunKeptNameDialog(std::uint32_t dialogId, WindowHandle window, PerWindow* records, bool clear) {
  if (records == nullptr || records->getDatabase() == nullptr ||
      records->getFormatFile() == nullptr)
    return 0;
  HelpContextScope help(dialogId);
  KeptNameDialog dialog(records, clear);
  return DoModalDialogObjectW(dialogId, window, &dialog) == 1 ? 1 : 0;
}

}  // namespace

int RunKeepDialog(WindowHandle window, PerWindow* records) {
  return RunKeptNameDialog(kKeepDialog, window, records, false);
}

int RunClearKeptDialog(WindowHandle window, PerWindow* records) {
  return RunKeptNameDialog(kClearKeptDialog, window, records, true);
}

// Turns "red car" into "RED_CAR". If the normalisation gives no text, the typed letters are kept
// and only the spaces are replaced.
std::u16string TypedKeptName(const std::u16string& text) {
  std::u16string name = text.substr(0, kKeptNameLimit);
  const char16_t* upper = nullptr;
  const std::size_t count = NormaliseText(&upper, name.data(), name.size(), kNormaliseUpperCase);
  if (upper != nullptr) name.assign(upper, count);
  for (char16_t& c : name) {
    if (c == u' ') c = u'_';
  }
  // Cut a second time because upper-casing can lengthen a text, as when one letter becomes two.
  if (name.size() > kKeptNameLimit) name.resize(kKeptNameLimit);
  return name;
}

Status KeepOrClearKept(PerWindow* records, WParam flags, const char16_t* name) {
  if (records == nullptr || name == nullptr) return kStatusNothingToDo;
  const bool shared = (flags & kKeepShared) != 0;
  const bool append = (flags & kKeepAppend) != 0;
  const bool clear = (flags & kKeepClear) != 0;
  Level* level = records->getCurrentLevel();
  FormatFile* formatFile = records->getFormatFile();
  auto* rules = formatFile != nullptr ? const_cast<TermRules*>(formatFile->termRules()) : nullptr;
  // Clearing uses the same call as keeping, but with no bitmap.
  BMCB* bitmap = clear || level == nullptr ? nullptr : level->bitmap;
  const std::u16string text(name);
  // Without the client's own file a private name would go to the server
  // and be shared with everyone: refused instead.
  LLFCB* privateFile = shared ? nullptr : ClientLocalDataFile();
  if (!shared && privateFile == nullptr && records->getDatabase() != nullptr)
    return kStatusObjectMissing;
  // Clear wins over append when both flags are set.
  const Status kept = KeepTerm(records->getDatabase(), privateFile, rules, bitmap, text.data(),
                               text.size(), append && !clear);
  // A failed request returns before the recorder is touched, so a macro contains only statements
  // that succeeded.
  if (kept != kStatusOk) return kept;
  MacroRecorder& recorder = TheMacroRecorder();
  if (recorder.notRecording()) return kept;
  if (clear) {
    recorder.appendText("Database.ClearKept ");
    recorder.appendQuoted(text.c_str());
    recorder.appendText(shared ? ",qvxKeepShared" : ",0");
  } else {
    recorder.appendText("Records.Keep ");
    recorder.appendQuoted(text.c_str());
    if (shared) recorder.appendText(",qvxKeepShared");
    // The options are joined with '+' after the first: shared and append together give
    // ",qvxKeepShared+qvxKeepAppend", append alone ",qvxKeepAppend", and neither of them ",0".
    if (append) recorder.appendText(shared ? "+qvxKeepAppend" : ",qvxKeepAppend");
    if (!shared && !append) recorder.appendText(",0");
  }
  recorder.endStatement(0);
  return kept;
}

}  // namespace norvane::selection
