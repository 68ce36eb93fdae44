/*
 * Runs a modal dialog that lists the terms the first condition of a search would match and lets
 * the user narrow the search to some of them. The listing is driven by callbacks: start() launches
 * it, onEntry() adds what arrives, and onStatus() posts a message to the dialog so that finish()
 * can enable the buttons once the listing has ended. entries_ runs parallel to the rows of the
 * list box, so marks are read back by index, while terms the list box refused go to overflow_. OK
 * puts the marked terms into the caller's SearchSpec; Cancel takes back the one flag start() may
 * have set.
 */
#include "Client/Program/Source/search/dialogs/IndexPreview.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/ClientLocalFile.h"
#include "Client/Program/Source/search/IDESC.h"
#include "Client/Program/Source/search/SelectionEvaluation.h"
#include "Client/Program/Source/search/StringList.h"
#include "Client/Program/Source/search/dialogs/DialogTexts.h"
#include "Client/Program/Source/search/dialogs/PreviewFile.h"
#include "Client/Program/Source/search/dialogs/PreviewTexts.h"
#include "Client/Program/Source/serverlink/Conversation.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/ui/DialogObjects.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Components/qorv3msg/DialogIds.h"
#include "Components/qorv3msg/StringIds.h"
#include "Engine/storage/shared/TermRules.h"
#include "Platform/core/AsciiCase.h"
#include "Platform/core/GlobalMemory.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/Clipboard.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/FileDialogs.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::selection {

namespace {

constexpr int kTermList = 172;
constexpr int kStatusLine = 175;
constexpr int kWarningLine = 1299;
constexpr int kCopyButton = 1013;
constexpr int kSaveButton = 1044;
constexpr int kShowCounts = 1492;
constexpr int kUnderlinesBox = 1041;
constexpr std::uint32_t kUnicodeTextFormat = 13;
constexpr const char* kSaveKey = "Save Preview";

// Fills one placeholder only: the first "%d", or the first "%s" when there is no "%d". "%d terms"
// with "3" becomes "3 terms". The inserted value is not scanned again, so a path that itself
// contains "%s" survives, and a text without a placeholder comes back unchanged.
std::u16string Formatted(std::uint32_t id, const std::u16string& value) {
  std::u16string text = SearchUiText(id);
  for (const char16_t* pattern : {u"%d", u"%s"}) {
    const std::size_t at = text.find(pattern);
    if (at != std::u16string::npos) return text.replace(at, 2, value);
  }
  return text;
}

std::u16string Number(std::size_t n) {
  const std::string digits = std::to_string(n);
  return std::u16string(digits.begin(), digits.end());
}

class IndexPreviewDialog final : public DialogObject {
 public:
  IndexPreviewDialog(WindowHandle page, bool withCounts, LFCB* database, bool emptyText,
                     Format* format, BMCB* scope, SearchSpec* spec)
      : page_(page),
        withCounts_(withCounts),
        database_(database),
        emptyText_(emptyText),
        format_(format),
        scope_(scope),
        spec_(spec) {
    // Only the first condition decides what is listed. Zero here means index terms; any remaining
    // bit means kept terms, which onEntry() decodes differently.
    keptKind_ = spec->conditions[0].flags & kConditionKeptKinds;
    rules_ = format != nullptr ? const_cast<TermRules*>(format->termRules()) : nullptr;
  }
  // stop() may run again here after finish() or kMsgDestroy; it clears its pointers, so a second
  // call does nothing.
  ~IndexPreviewDialog() override { stop(); }

  intptr_t dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                      LParam lParam) override {
    (void)lParam;
    switch (message) {
      case kMsgInitDialog:
        window = dialog;
        start();
        return 1;
      case kMsgDestroy:
        stop();
        return 0;
      case kMsgCommand:
        command(static_cast<int>(LowWord(wParam)), HighWord(wParam));
        return 1;
      default:
        return 0;
    }
  }

 private:
  // Ends in one of three ways: a failed start and a listing with nothing to wait for both go
  // straight to finish(), otherwise a conversation stays open and onStatus() reports its end.
  void start() {
    const std::u16string pageTitle = GetWindowText(GetParent(page_));
    std::u16string caption = GetWindowText(window);
    const std::size_t at = caption.find(u"%s");
    if (at != std::u16string::npos) caption.replace(at, 2, pageTitle);
    SetWindowText(window, caption);
    // OK, copy and save stay off until finish(), so no answer is taken from a half-filled list.
    // Cancel stays usable throughout.
    for (int id : {1, kCopyButton, kSaveButton}) EnableWindow(GetDlgItem(window, id), false);
    // Set before the selection starts, because lineOf() reads this box for each row it builds.
    SendDlgItemMessage(window, kShowCounts, kBmSetCheck, 1, 0);
    if (!withCounts_) ShowWindow(GetDlgItem(window, kShowCounts), kSwHide);
    SetDlgItemText(window, kStatusLine, SearchUiText(IDS_PREVIEW_SEARCHING_INDEX));
    // An empty search text is listed as a range. cancel() clears the flag again, so the caller
    // gets the condition back without it; ok() leaves it set.
    if (emptyText_) spec_->conditions[0].flags |= kConditionRange;
    counts_ = BMCB::create();
    IRConv* conversation = nullptr;
    const Status started = RunSelection(&conversation, withCounts_ ? kListTermsCounted : kListTerms,
                                        spec_, nullptr, database_, ClientLocalDataFile(), format_,
                                        scope_, counts_, &onEntry, this, nullptr);
    if (started != kStatusOk) {
      // A failed start is treated like a broken listing: finish() then shows the interrupted
      // warning and keeps save disabled.
      interrupted_ = true;
      finish();
      return;
    }
    if (conversation == nullptr) {
      finish();
      return;
    }
    conversation_ = conversation;
    // node_ identifies this registration; stop() has to hand it back when it releases the
    // conversation.
    IRConv::addCallback(conversation_, &node_, &onStatus, this);
  }

  // Called for each term found, with the dialog passed through user. kind has two uses: for kept
  // terms only zero or nonzero matters, for index terms it goes to the decoder as it is. add()
  // returns true even when the list box is full, so the listing runs on to its end.
  static int onEntry(std::uint16_t kind, const std::uint8_t* bytes, std::size_t length,
                     std::uint32_t count, void* user) {
    auto* self = static_cast<IndexPreviewDialog*>(user);
    PreviewEntry entry;
    entry.bytes = self->keptKind_ != 0 ? KeptEntryBytes(bytes, length, kind != 0)
                                       : IndexEntryBytes(kind, bytes, length);
    entry.count = count;
    return self->add(std::move(entry)) ? 1 : 0;
  }

  // States other than done and failed are ignored. The end is posted instead of calling finish()
  // here, because finish() releases the very conversation whose callback is still running.
  static void onStatus(void* user, std::uint32_t status) {
    auto* self = static_cast<IndexPreviewDialog*>(user);
    const std::uint32_t state = StatusState(status);
    if (state != kStateDone && state != kStateFailed) return;
    if (state == kStateFailed) self->interrupted_ = true;
    self->finishLater_ = true;
    PostLocalMessage(self->window, kMsgCommand, MakeWParam(0, 0xFFFF), 0);
  }

  // Adds the entry to the list, or to the overflow once the list is full.
  bool add(PreviewEntry entry) {
    if (!full_) {
      const std::u16string text = lineOf(entry, false);
      const LResult index = SendDlgItemMessage(window, kTermList, kLbAddString, 0,
                                               reinterpret_cast<LParam>(text.c_str()));
      // The entry is stored only after the list box took its row, which keeps entries_[i] and row
      // i the same term. readMarks() and redrawList() depend on that.
      if (index >= 0) {
        entries_.push_back(std::move(entry));
        return true;
      }
      // The first refusal is final: later terms skip the list box even if it had room again, so
      // overflow_ holds just the tail of the listing in its original order.
      full_ = true;
      SetDlgItemText(window, kWarningLine, SearchUiText(IDS_PREVIEW_TOO_MANY));
    }
    overflow_.push_back(std::move(entry));
    return true;
  }

  PreviewTextOptions textOptions(bool forFile, bool convertUnderlines) const {
    PreviewTextOptions options;
    options.rules = rules_;
    options.formatFile = format_ != nullptr ? format_->formatFile() : nullptr;
    options.kept = keptKind_ != 0;
    options.allFields = spec_->conditions[0].field == kConditionAllFields;
    // True only when every bit of the kept-kinds mask is set, that is, when the search covers all
    // the kinds at once.
    options.bothKinds = keptKind_ == kConditionKeptKinds;
    options.hideCounts = hideCounts();
    options.convertUnderlines = forFile && convertUnderlines;
    return options;
  }

  std::u16string lineOf(const PreviewEntry& entry, bool convertUnderlines) const {
    std::u16string line = PreviewEntryLine(entry, textOptions(true, convertUnderlines));
    // A written line ends in a line break of two characters, which a list row must not show:
    // "GREEN,1\r\n" has 9 characters and is cut to the 7 of "GREEN,1".
    if (line.size() >= 2) line.resize(line.size() - 2);
    return line;
  }

  // A listing made without counts has none to show, so the hidden check box, though checked, is
  // not asked then.
  bool hideCounts() const {
    return !withCounts_ || SendDlgItemMessage(window, kShowCounts, kBmGetCheck, 0, 0) == 0;
  }

  void finish() {
    stop();
    // Both warnings share one line of the dialog; the notice that there are too many terms, set in
    // add(), takes precedence over this one.
    if (!full_ && interrupted_) {
      SetDlgItemText(window, kWarningLine, SearchUiText(IDS_PREVIEW_INTERRUPTED));
    }
    EnableWindow(GetDlgItem(window, 1), true);
    EnableWindow(GetDlgItem(window, kCopyButton), true);
    // A file is meant to hold the whole listing, so an interrupted one cannot be saved. A complete
    // but empty listing can.
    EnableWindow(GetDlgItem(window, kSaveButton), !interrupted_);
    updateStatus();
  }

  // Called from finish(), kMsgDestroy and the destructor. The member is cleared before the
  // release, so a call that comes in during the release finds nothing left to do. counts_ goes
  // last because the running selection was given it.
  void stop() {
    if (conversation_ != nullptr) {
      IRConv* conversation = conversation_;
      conversation_ = nullptr;
      IRConv::releaseWithCallback(conversation, node_);
      node_ = nullptr;
    }
    if (counts_ != nullptr) {
      BMCB::release(counts_);
      counts_ = nullptr;
    }
  }

  // The list box owns the marks; entries_ holds a copy that must be refreshed before anything uses
  // it. An error result is negative and counts as unmarked.
  void readMarks() {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      entries_[i].marked =
          SendDlgItemMessage(window, kTermList, kLbGetSel, static_cast<WParam>(i), 0) > 0;
    }
  }

  void updateStatus() {
    readMarks();
    std::size_t marked = 0;
    for (const PreviewEntry& entry : entries_) marked += entry.marked ? 1 : 0;
    SetDlgItemText(window, kStatusLine,
                   Formatted(PreviewStatusString(entries_.size(), marked), Number(marked)));
  }

  PreviewSearch searchForStatements() const {
    PreviewSearch search;
    search.spec = spec_;
    search.rules = rules_;
    search.withCounts = withCounts_;
    search.kept = keptKind_ != 0;
    search.emptyText = emptyText_;
    search.hideCounts = hideCounts();
    FormatFile* file = format_ != nullptr ? format_->formatFile() : nullptr;
    const int field = spec_->conditions[0].field;
    // The name stays empty when there is no format, when the field number is negative or when the
    // format has no name for it.
    if (file != nullptr && field >= 0 && file->getFieldName(field) != nullptr) {
      const std::string name = file->getFieldName(field);
      search.fieldName.assign(name.begin(), name.end());
    }
    return search;
  }

  void command(int id, std::uint32_t code) {
    // The pair of id 0 and code 0xFFFF is the message posted by onStatus(). finishLater_ makes it
    // count once, so a stray command with the same values has no effect.
    if (id == 0 && code == 0xFFFF) {
      if (finishLater_) {
        finishLater_ = false;
        finish();
      }
      return;
    }
    if (id == kTermList && code == kLbnSelChange) {
      updateStatus();
    } else if (id == kTermList && code == kLbnDoubleClick) {
      // A zero from notRecording() means a macro is being recorded. A double-click then leaves the
      // dialog as Cancel does, and otherwise accepts it as OK does.
      if (TheMacroRecorder().notRecording() == 0) {
        cancel();
      } else {
        ok();
      }
    } else if (id == 1) {
      ok();
    } else if (id == 2) {
      cancel();
    } else if (id == kCopyButton) {
      copy();
    } else if (id == kSaveButton) {
      save();
    } else if (id == kShowCounts) {
      redrawList();
    }
  }

  void redrawList() {
    // Must come before the reset, which discards the selection along with the rows. The rows are
    // rebuilt because the count is part of each row's text.
    readMarks();
    SendDlgItemMessage(window, kTermList, kLbResetContent, 0, 0);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const std::u16string text = lineOf(entries_[i], false);
      SendDlgItemMessage(window, kTermList, kLbAddString, 0,
                         reinterpret_cast<LParam>(text.c_str()));
      if (entries_[i].marked) {
        SendDlgItemMessage(window, kTermList, kLbSetSel, 1, static_cast<LParam>(i));
      }
    }
  }

  void ok() {
    // A double-click reaches this method without the button, so the disabled state during the
    // listing is checked here too.
    if (!IsWindowEnabled(GetDlgItem(window, 1))) {
      MessageBeep(0);
      return;
    }
    readMarks();
    const std::vector<std::string> terms = MarkedTerms(entries_, interrupted_);
    // With no terms returned the spec's term list is left alone and the dialog still ends as
    // accepted.
    if (!terms.empty()) {
      IDESC* list = nullptr;
      bool made = StringList::open(&list, ClientLocalDataFile());
      for (const std::string& term : terms) {
        // After the first failure the short circuit skips the remaining appends, and the
        // half-built list is never given to the spec: the dialog is cancelled instead.
        made = made && StringList::append(&list, term.data(),
                                          static_cast<std::uint32_t>(term.size())) == kStatusOk;
      }
      if (made) spec_->setTermList(list);
      // Drops this method's own reference, whether or not the spec was given the list.
      if (list != nullptr) IDESC::release(list);
      if (!made) {
        cancel();
        return;
      }
    }
    EndDialog(window, 1);
  }

  void cancel() {
    if (emptyText_) spec_->conditions[0].flags &= ~kConditionRange;
    EndDialog(window, 0);
  }

  void copy() {
    readMarks();
    RecordClipboardStatement(&TheMacroRecorder(), searchForStatements());
    std::u16string text;
    const PreviewTextOptions options = textOptions(false, false);
    for (const PreviewEntry* entry : EntriesToWrite(entries_, 0)) {
      text += PreviewEntryLine(*entry, options);
    }
    if (!OpenClipboard(window)) {
      MessageBeep(kMbIconHand);
      return;
    }
    EmptyClipboard();
    // Room for the closing null as well: 9 characters need (9 + 1) * 2 = 20 bytes.
    const std::size_t bytes = (text.size() + 1) * sizeof(char16_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, bytes);
    if (block != nullptr) {
      void* data = GlobalLock(block);
      if (data != nullptr) std::memcpy(data, text.c_str(), bytes);
      GlobalUnlock(block);
      // Once SetClipboardData succeeds the system owns the block and it must not be freed here;
      // only a refused block is still ours.
      if (SetClipboardData(kUnicodeTextFormat, block) == nullptr) GlobalFree(block);
    }
    CloseClipboard();
  }

  void save() {
    readMarks();
    char text[1024] = {};
    GetRegistryString(kSaveKey, "Character Set", "ANSI", text, sizeof text);
    // Evaluated now because the same buffer is read into again for the directory below.
    const bool wasUnicode = EqualsIgnoringAsciiCase(text, "Unicode");
    const bool convert = GetRegistryDword(kSaveKey, "Convert Underlines to Spaces", 0) != 0;
    GetRegistryString(kSaveKey, "Directory", "", text, sizeof text);
    const std::u16string folder = Utf8ToUtf16(text);
    std::u16string filter = SearchUiText(IDS_PREVIEW_SAVE_FILTER);
    // The file dialog expects the filter as null-separated pairs of label and pattern, while the
    // text resource uses '|' as separator.
    for (char16_t& c : filter) {
      if (c == u'|') c = u'\0';
    }
    const std::u16string title = SearchUiText(IDS_PREVIEW_SAVE_TITLE);
    // Serves as the suggested name going in and the chosen path coming out, so its size must agree
    // with maxFile. After a refusal the dialog reopens with the refused name still in it.
    char16_t file[4096] = u"*.txt";
    OpenFileNameW record;
    record.owner = window;
    record.filter = filter.c_str();
    record.filterIndex = wasUnicode ? 2 : 1;
    record.file = file;
    record.maxFile = 4096;
    record.initialDir = folder.empty() ? nullptr : folder.c_str();
    record.title = title.c_str();
    record.defExt = u"txt";
    record.flags =
        kOfnOverwritePrompt | kOfnHideReadOnly | kOfnShowHelp | kOfnPathMustExist | kOfnExplorer;
    std::u16string path;
    // Repeats until the user picks a path that is not an existing Norvane file, or cancels, in
    // which case no setting is changed and nothing is written.
    for (;;) {
      HelpContextScope help(IDDLG_SELECT_PREVIEW_SAVE);
      if (!GetSaveFileName(&record)) return;
      path = file;
      if (IsExistingNorvaneFile(path)) {
        ShowMessage(IDS_WILL_NOT_OVERWRITE, path, kMbIconHand);
        continue;
      }
      break;
    }
    // The chosen filter decides the encoding: entry 2 is UTF-8, stored in the settings as
    // "Unicode", and anything else is stored as "ANSI".
    const bool utf8 = record.filterIndex == 2;
    (void)SetRegistryString(kSaveKey, "Character Set", utf8 ? "Unicode" : "ANSI", "ANSI");
    (void)SetRegistryDword(kSaveKey, "Convert Underlines to Spaces", convert ? 1 : 0, 0);
    // "/data/out/terms.txt" stores "/data/out" as the next starting folder; a path without a slash
    // leaves the stored folder as it was.
    const std::size_t slash = path.find_last_of(u'/');
    if (slash != std::u16string::npos) {
      (void)SetRegistryString(kSaveKey, "Directory", Utf16ToUtf8(path.substr(0, slash)).c_str(),
                              nullptr);
    }
    RecordFileStatement(&TheMacroRecorder(), searchForStatements(), path, utf8, convert);
    // overflow_ is passed as well, so the file can hold terms that the list box had no room for.
    if (SavePreviewFile(path, utf8, entries_, overflow_, textOptions(true, convert)) != 0) {
      ShowMessage(IDS_PREVIEW_COULD_NOT_WRITE, path, kMbIconHand);
    }
  }

  void ShowMessage(std::uint32_t text, const std::u16string& path, std::uint32_t style) {
    (void)MessageBox(window, Formatted(text, path), SearchUiText(IDS_PREVIEW_SAVE_TITLE), style);
  }

  WindowHandle page_;
  bool withCounts_;
  LFCB* database_;
  bool emptyText_;
  Format* format_;
  BMCB* scope_;
  // Belongs to the caller and is changed in place: the range flag in start() and the term list in
  // ok().
  SearchSpec* spec_;
  TermRules* rules_ = nullptr;
  std::uint32_t keptKind_ = 0;
  BMCB* counts_ = nullptr;
  IRConv* conversation_ = nullptr;
  ConvCallbackNode* node_ = nullptr;
  std::vector<PreviewEntry> entries_;
  std::vector<PreviewEntry> overflow_;
  bool full_ = false;
  bool interrupted_ = false;
  bool finishLater_ = false;
};

}  // namespace

// The dialog object can live on the stack because the modal call returns only after the dialog has
// ended. Only the result 1, which ok() gives, counts as accepted.
bool RunIndexPreview(WindowHandle page, bool withCounts, LFCB* database, bool emptyText,
                     Format* format, BMCB* scope, SearchSpec* spec) {
  HelpContextScope help(IDDLG_SELECT_PREVIEW);
  IndexPreviewDialog dialog(page, withCounts, database, emptyText, format, scope, spec);
  return DoModalDialogObjectW(IDDLG_SELECT_PREVIEW, GetParent(page), &dialog) == 1;
}

}  // namespace norvane::selection
