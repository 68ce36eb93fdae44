/*
 * Runs the search dialog, a container window holding one child page for each kind of search the
 * verb allows, with a single SearchDialogState shared by them. RunSearchDialog first hands
 * relational searches and certain multi-valued fields to dialogs of their own; otherwise
 * SearchDialog::run() makes the page objects and init() creates their windows and lays them out.
 * Edits and choices on a page lead to SearchPage::check(), which fills the shared spec from the
 * controls, shows the parser's message and lets the page switch OK on or off. OK checks once more
 * before the dialog ends with 1.
 */
#include <algorithm>
#include <string>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/search/SearchCommands.h"
#include "Client/Program/Source/search/dialogs/DialogTexts.h"
#include "Client/Program/Source/search/dialogs/IndexPreview.h"
#include "Client/Program/Source/search/dialogs/ListChoiceDialog.h"
#include "Client/Program/Source/search/dialogs/RelationalDialog.h"
#include "Client/Program/Source/search/dialogs/SearchCommandIds.h"
#include "Client/Program/Source/search/dialogs/SearchPageRules.h"
#include "Client/Program/Source/search/dialogs/SearchPages.h"
#include "Client/Program/Source/services/options/OptionsStore.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Components/qorv3msg/DialogIds.h"
#include "Components/qorv3msg/StringIds.h"
#include "Engine/storage/shared/TextNormalisation.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::selection {

namespace {

constexpr int kPageMargin = 4;
constexpr int kTextLimit = 10000000;

// Only spaces are cut; tabs and line breaks stay. Text made up of spaces alone gives an empty
// string, and "  red  " has first 2 and last 4, so three characters are kept.
std::u16string TrimBlanks(const std::u16string& text) {
  const std::size_t first = text.find_first_not_of(u' ');
  if (first == std::u16string::npos) return {};
  const std::size_t last = text.find_last_not_of(u' ');
  return text.substr(first, last - first + 1);
}

// When ComposeText sets no output pointer, the text comes back unchanged.
std::u16string Composed(const std::u16string& text) {
  if (text.empty()) return text;
  const char16_t* out = nullptr;
  const std::size_t length = ComposeText(&out, text.data(), text.size());
  return out != nullptr ? std::u16string(out, length) : text;
}

// On Windows kBmSetCheck raises no kBnClicked, so a page can set boxes from afterCheck() without
// starting another check().
void CheckDlgButton(WindowHandle dialog, int id, int state) {
  SendDlgItemMessage(dialog, id, kBmSetCheck, static_cast<WParam>(state), 0);
}

bool HasPastedBreaks(const std::u16string& text) {
  return text.find_first_of(u"\t\r\n") != std::u16string::npos;
}

// --- the pages -------------------------------------------------------------

class IndexPage final : public SearchPage {
 public:
  using SearchPage::SearchPage;

 protected:
  void init() override {
    fillFieldPicker(true);
    CheckDlgButton(window, kPageMatchAll, GetSearchMatchAll() ? 1 : 0);
  }
  int parse(SearchSpec* spec, const char16_t* text) override {
    SearchCondition& first = spec->conditions[0];
    first.field = static_cast<std::int16_t>(pickedField());
    // Another page's kind of search does not carry over.
    first.flags = IndexPageFlags(0, checked(kPageUnique), choice_);
    int fuzziness = 0;
    int skip = 0;
    // Bad fuzziness ends the parse before the words are looked at, so its message wins over one
    // about the text.
    if (checked(kPageFuzzy) && ParseFuzzinessText(window, kPageFuzzyBox, &skip, &fuzziness) == 0) {
      return kParseBadFuzziness;
    }
    first.fuzziness = checked(kPageFuzzy) ? fuzziness : 0;
    first.fuzzSkip = checked(kPageFuzzy) ? skip : 0;
    int code =
        SearchSpec::parseWordsText(state().format, text, spec, checked(kPageMatchAll), false);
    // An empty text is normally an error, but with the unique box ticked it becomes a range
    // condition and counts as good. emptyUnique_ remembers this for afterCheck(), which then has
    // no words or numbers to judge.
    if (code == kParseEmpty && checked(kPageUnique)) {
      spec->conditions[0].flags |= kConditionRange;
      code = kParseOk;
      emptyUnique_ = true;
    } else {
      emptyUnique_ = false;
    }
    return code;
  }
  void afterCheck() override {
    const SearchSpec& spec = state().spec;
    const int field = pickedField();
    // Field 0 and -1 both count as no field and keep OK off, even when the text parses. The
    // all-fields entry passes.
    const bool hasField = field != -1 && field != 0;
    const bool several = spec.conditionCount > 1;
    // The unique box goes with a single condition only. It is cleared here after parse() has read
    // it, so the change reaches the spec at the next check(), at the latest the one in accept().
    if (several) CheckDlgButton(window, kPageUnique, 0);
    enable(kPageUnique, !several);
    enable(kPageMatchAll, SearchSpec::hasSeveralTerms(spec));
    const bool parsed = code_ == kParseOk;
    container_->enableOk(hasField && parsed);
    okEnabled_ = hasField && parsed;
    // A unique search can be counted but not previewed, hence the extra test on this button alone.
    enable(kPagePreview, hasField && parsed && !checked(kPageUnique));
    enable(kPageCount, hasField && parsed);
    // Until the user picks a kind, the two buttons mirror what the parser found in the text. After
    // a choice they must stay as the user set them.
    if (choice_ == TermKindChoice::kParser && parsed && !emptyUnique_) {
      const bool numbers = (spec.conditions[0].flags & kConditionNumber) != 0;
      CheckDlgButton(window, kPageWords, numbers ? 0 : 1);
      CheckDlgButton(window, kPageNumbers, numbers ? 1 : 0);
    }
  }
  bool onCommand(int id, std::uint32_t code) override {
    // Returning true keeps dialogProc() from running check() a second time, since choose() has
    // already done so. The fuzzy box below returns false instead, so that the general click
    // handling does the check.
    if ((id == kPageWords || id == kPageNumbers) && code == kBnClicked) {
      choose(id == kPageWords ? TermKindChoice::kWords : TermKindChoice::kNumbers);
      return true;
    }
    if (id == kPageFuzzy && code == kBnClicked) {
      enable(kPageFuzzyBox, checked(kPageFuzzy));
    }
    return false;
  }

 private:
  // The user's first choice forces the kind from then on, and the label
  // loses its note about overriding.
  void choose(TermKindChoice choice) {
    // The label is cut only on the move away from kParser, at its first opening bracket; a label
    // without one stays as it is.
    if (choice_ == TermKindChoice::kParser) {
      std::u16string label = GetDlgItemText(window, kPageNumbers);
      const std::size_t open = label.find(u'(');
      if (open != std::u16string::npos) label = TrimBlanks(label.substr(0, open));
      SetDlgItemText(window, kPageNumbers, label);
    }
    choice_ = choice;
    CheckDlgButton(window, kPageWords, choice == TermKindChoice::kWords ? 1 : 0);
    CheckDlgButton(window, kPageNumbers, choice == TermKindChoice::kNumbers ? 1 : 0);
    check();
  }

  // Leaves kParser at the first click on words or numbers and does not go back while the page
  // lives.
  TermKindChoice choice_ = TermKindChoice::kParser;
  bool emptyUnique_ = false;
};

class DataPage final : public SearchPage {
 public:
  using SearchPage::SearchPage;

 protected:
  void init() override {
    fillFieldPicker(true);
    // Without a format the level counts as 0, here and again in parse(), so both take the same
    // view of the server.
    const int level = state().format != nullptr ? state().format->serverProtocolLevel() : 0;
    if (level <= kOldServerProtocolLevel) ShowWindow(GetDlgItem(window, 187), kSwHide);
  }
  // Blanks at the ends are part of the value when the entire field must match, so check() may not
  // trim them then.
  bool trimsText() const override { return !checked(184); }
  int parse(SearchSpec* spec, const char16_t* text) override {
    DataPageOptions options;
    options.entireField = checked(184);
    options.matchCase = checked(185);
    options.punctuation = checked(186);
    options.accents = checked(187);
    options.noExtraText = checked(188);
    const int level = state().format != nullptr ? state().format->serverProtocolLevel() : 0;
    SearchCondition& first = spec->conditions[0];
    first.flags = DataPageFlags(options, level);
    first.field = static_cast<std::int16_t>(pickedField());
    first.fuzziness = 0;
    first.fuzzSkip = 0;
    const std::u16string typed(text);
    // Without a window the text is handled as for a database that is not Unicode.
    const bool unicode = state().perWindow != nullptr && state().perWindow->databaseIsUnicode();
    // Any failure to store the text is reported as an empty search.
    return SearchSpec::setDataText(unicode, typed.data(), typed.size(), spec) == 0 ? kParseOk
                                                                                   : kParseEmpty;
  }
  // Box 188 is the user's to set only when all fields are searched; otherwise it follows the
  // field. Field 2 ticks it, field 0 clears it, and the negative all-fields value leaves it alone.
  // As parse() has already read the box, a change made here counts from the next check(), which
  // accept() always runs before OK.
  void afterCheck() override {
    const int field = pickedField();
    enable(188, field == kConditionAllFields);
    if (field >= 0) CheckDlgButton(window, 188, field != 0 ? 1 : 0);
    okEnabled_ = code_ == kParseOk;
    container_->enableOk(okEnabled_);
  }
  bool onCommand(int id, std::uint32_t code) override {
    // Typing both capitals and small letters ticks the match-case box. Nothing here clears it
    // again, so the user can still untick it by hand. The false return lets dialogProc() go on to
    // check(), which then reads the new tick.
    if (id == kPageText && code == kEnChange && MixesLetterCases(typedText())) {
      CheckDlgButton(window, 185, 1);
    }
    return false;
  }
};

class KeptPage final : public SearchPage {
 public:
  using SearchPage::SearchPage;

 protected:
  void init() override {
    // Button 199 stands for both kinds: parse() takes kBoth whenever neither 197 nor 198 is
    // checked.
    CheckDlgButton(window, 199, 1);
    CheckDlgButton(window, kPageMatchAll, GetSearchMatchAll() ? 1 : 0);
  }
  int parse(SearchSpec* spec, const char16_t* text) override {
    const KeptChoice choice = checked(197)   ? KeptChoice::kPrivate
                              : checked(198) ? KeptChoice::kShared
                                             : KeptChoice::kBoth;
    SearchCondition& first = spec->conditions[0];
    first.flags = KeptPageFlags(choice) | (checked(kPageUnique) ? kConditionUnique : 0);
    // A kept search is not tied to a field, so the condition says so outright and the command's
    // field plays no part.
    first.field = kConditionNoField;
    return SearchSpec::parseKeptText(state().format, text, spec, checked(kPageMatchAll));
  }
  void afterCheck() override {
    const bool several = state().spec.conditionCount > 1;
    const bool parsed = code_ == kParseOk;
    okEnabled_ = parsed;
    container_->enableOk(parsed);
    // Preview and count work on one condition, so a text with several turns both off while OK
    // stays on.
    enable(kPagePreview, parsed && !several);
    enable(kPageCount, parsed && !several);
    enable(kPageUnique, !several);
    enable(kPageMatchAll, SearchSpec::hasSeveralTerms(state().spec));
  }
};

class RecordNumberPage final : public SearchPage {
 public:
  using SearchPage::SearchPage;

 protected:
  void init() override {
    std::u16string text = GetDlgItemText(window, 111);
    const std::int32_t count =
        state().perWindow != nullptr ? state().perWindow->getRecordCount() : 0;
    // The dialog's text carries a "%lu" where the record count belongs. It is replaced by hand,
    // three characters for the digits; if the mark is absent, the text is shown as it is.
    const std::size_t at = text.find(u"%lu");
    if (at != std::u16string::npos) {
      const std::string number = std::to_string(count);
      text.replace(at, 3, std::u16string(number.begin(), number.end()));
    }
    SetDlgItemText(window, 111, text);
  }
  int parse(SearchSpec* spec, const char16_t* text) override {
    // The flags are set before parsePositions() fills in the rest, and they replace whatever
    // another page left in the condition.
    spec->conditions[0].flags = kConditionAllWords | kConditionPositions;
    const std::u16string typed(text);
    return SearchSpec::parsePositions(typed.data(), typed.size(), spec);
  }
  void afterCheck() override {
    okEnabled_ = code_ == kParseOk;
    container_->enableOk(okEnabled_);
  }
};

class WindowPage final : public SearchPage {
 public:
  using SearchPage::SearchPage;

 protected:
  void init() override {
    const WindowHandle self = state().window;
    // Walks the ring from this window until it comes back round or ends with 0, so the dialog's
    // own window is not listed.
    for (WindowHandle other = PerWindow::nextInRing(self, 1); other != 0 && other != self;
         other = PerWindow::nextInRing(other, 1)) {
      const LResult index = SendDlgItemMessage(
          window, 1129, kLbAddString, 0, reinterpret_cast<LParam>(GetWindowText(other).c_str()));
      if (index >= 0) {
        // The handle travels with the entry under the index the list gave back, so parse() can
        // find the window without relying on the order of the entries.
        SendDlgItemMessage(window, 1129, kLbSetItemData, static_cast<WParam>(index),
                           static_cast<LParam>(other));
      }
    }
    // Choosing the first entry at once gives the first check() something to accept.
    SendDlgItemMessage(window, 1129, kLbSetCurSel, 0, 0);
  }
  int parse(SearchSpec* spec, const char16_t*) override {
    const LResult index = SendDlgItemMessage(window, 1129, kLbGetCurSel, 0, 0);
    if (index < 0) return kParseEmpty;
    const auto other = static_cast<WindowHandle>(
        SendDlgItemMessage(window, 1129, kLbGetItemData, static_cast<WParam>(index), 0));
    // A window may have closed since the list was filled. Its handle then has no PerWindow, and
    // the choice counts as empty, which keeps OK off.
    if (GetPerWindow(other) == nullptr) return kParseEmpty;
    spec->conditions[0].flags = kConditionFromWindow;
    spec->otherWindow = other;
    spec->options = 0;
    return kParseOk;
  }
  void afterCheck() override {
    okEnabled_ = code_ == kParseOk;
    container_->enableOk(okEnabled_);
  }
  bool onCommand(int id, std::uint32_t code) override {
    // A double click acts as OK, but only if accept() agrees. All messages from the list end here,
    // so dialogProc() does not handle them again.
    if (id == 1129 && code == kLbnDoubleClick && accept()) container_->end(1);
    if (id == 1129 && code == kLbnSelChange) check();
    return id == 1129;
  }
};

}  // namespace

// --- SearchPage --------------------------------------------------------------

SearchDialogState& SearchPage::state() { return container_->state(); }

bool SearchPage::checked(int id) const {
  return SendDlgItemMessage(window, id, kBmGetCheck, 0, 0) != 0;
}

void SearchPage::enable(int id, bool on) { EnableWindow(GetDlgItem(window, id), on); }

std::u16string SearchPage::typedText() const { return GetDlgItemText(window, kPageText); }

void FillFieldCombo(WindowHandle picker, FormatFile* file, int selectedField, bool allFields,
                    FieldFilter filter) {
  // If no entry carries selectedField, the first entry added stays selected.
  int selected = 0;
  auto add = [&](const std::u16string& text, int field) {
    const LResult index =
        SendMessage(picker, kCbAddString, 0, reinterpret_cast<LParam>(text.c_str()));
    if (index < 0) return;
    SendMessage(picker, kCbSetItemData, static_cast<WParam>(index), static_cast<LParam>(field));
    if (field == selectedField) selected = static_cast<int>(index);
  };
  if (allFields) add(SearchUiText(IDS_SEARCH_ALL_FIELDS), kConditionAllFields);
  if (file != nullptr) {
    // The walk starts at -1 and stops at the first negative field. Fields without a name and those
    // the filter turns down get no entry.
    for (int field = file->nextFieldInOrder(-1); field >= 0;
         field = file->nextFieldInOrder(field)) {
      const char* name = file->getFieldName(field);
      if (name == nullptr || *name == '\0') continue;
      if (filter != nullptr && !filter(file, field)) continue;
      const std::string text(name);
      add(std::u16string(text.begin(), text.end()), field);
    }
  }
  SendMessage(picker, kCbSetCurSel, static_cast<WParam>(selected), 0);
}

// Gives the field stored with the chosen entry, not its position. A page without a picker, or a
// picker with nothing chosen, yields kConditionNoField.
int PickedComboField(WindowHandle picker) {
  if (picker == 0) return kConditionNoField;
  const LResult index = SendMessage(picker, kCbGetCurSel, 0, 0);
  if (index < 0) return kConditionNoField;
  return static_cast<int>(SendMessage(picker, kCbGetItemData, static_cast<WParam>(index), 0));
}

void SearchPage::fillFieldPicker(bool allFields) {
  FillFieldCombo(GetDlgItem(window, kPageField), state().formatFile, state().field, allFields);
}

int SearchPage::pickedField() const { return PickedComboField(GetDlgItem(window, kPageField)); }

// The central step of a page: fills the shared spec afresh from the controls, so the spec matches
// the page that was checked last.
void SearchPage::check() {
  SearchDialogState& shared = state();
  // Only the first condition's flags are carried across assign(). Pages that need a clean start
  // must therefore set the flags themselves in parse().
  SearchCondition model = shared.spec.conditions[0];
  (void)SearchSpec::assign(&shared.spec, nullptr);
  shared.spec.conditions[0].flags = model.flags;
  std::u16string text = typedText();
  // Trimming and composing come before parse(), and the result is also kept as shared.text, so
  // callers see the same text the parser saw.
  if (trimsText()) text = TrimBlanks(text);
  text = Composed(text);
  shared.text = text;
  const int previous = code_;
  code_ = parse(&shared.spec, text.c_str());
  const std::uint32_t message = SearchMessageString(code_);
  // With nothing to report, a single space clears the old message.
  SetDlgItemText(window, kPageMessage, message != 0 ? SearchUiText(message) : std::u16string(u" "));
  // Beeps only when a message first appears. Typing on in a text that is already wrong stays
  // silent until it has been right once.
  if (message != 0 && SearchMessageString(previous) == 0) MessageBeep(0);
  // Must come last, because the pages decide on their buttons from code_ and the new spec.
  afterCheck();
}

// Checks again because afterCheck() may have changed boxes after parse() had read them.
bool SearchPage::accept() {
  check();
  // Tests okEnabled_ rather than code_, since a page can ask for more than a good text; the index
  // page also needs a field.
  if (!okEnabled_) {
    MessageBeep(0);
    return false;
  }
  return true;
}

// The check() brings the spec up to date before the listing uses it. A true result from the
// preview ends the whole dialog as OK would; otherwise the user returns to the text box.
void SearchPage::preview(bool withCounts) {
  check();
  SearchDialogState& shared = state();
  if (RunIndexPreview(window, withCounts, shared.database, shared.text.empty(), shared.format,
                      shared.scope, &shared.spec)) {
    container_->end(1);
    return;
  }
  SetFocus(GetDlgItem(window, kPageText));
}

intptr_t SearchPage::dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                                LParam lParam) {
  (void)lParam;
  switch (message) {
    case kMsgInitDialog:
      // The window must be stored first, as init() and the helpers it calls reach the controls
      // through it.
      window = dialog;
      SendDlgItemMessage(dialog, kPageText, kEmLimitText, kTextLimit, 0);
      init();
      return 1;
    case kMsgCommand: {
      const int id = static_cast<int>(LowWord(wParam));
      const std::uint32_t code = HighWord(wParam);
      // The page sees a command first. True means it is dealt with; false lets the general
      // handling below run as well.
      if (onCommand(id, code)) return 1;
      if (id == kPageText && code == kEnChange) {
        const std::u16string text = typedText();
        // A paste keeps the search on one line.
        if (HasPastedBreaks(text)) {
          // Setting the text raises kEnChange again, and that second pass, with no breaks left,
          // runs check(). Checking here too would do the work twice.
          SetDlgItemText(dialog, kPageText, CollapseSearchBlanks(text));
          return 1;
        }
        check();
        return 1;
      }
      if (id == kPageField && code == kCbnSelChange) {
        state().field = pickedField();
        check();
        return 1;
      }
      if ((id == kPagePreview || id == kPageCount) && code == kBnClicked) {
        preview(id == kPageCount);
        return 1;
      }
      // Covers the remaining check boxes and radio buttons, whose state parse() reads.
      if (code == kBnClicked) check();
      return 1;
    }
    default:
      return 0;
  }
}

// --- SearchDialog ------------------------------------------------------------

SearchDialog::SearchDialog(SearchDialogState* state) : state_(state) {}
SearchDialog::~SearchDialog() = default;

void SearchDialog::enableOk(bool on) { EnableWindow(GetDlgItem(window, 1), on); }

// Keeps the result in the state as well as passing it to EndDialog, so whoever holds the state can
// read it afterwards.
void SearchDialog::end(intptr_t result) {
  state_->result = result;
  EndDialog(window, result);
}

int SearchDialog::run(WindowHandle owner) {
  const bool otherWindow = PerWindow::nextInRing(state_->window, 1) != 0;
  for (int kind : OfferedSearchPages(state_->verb, state_->restricted, otherWindow)) {
    pages_.push_back(MakeSearchPage(this, kind));
  }
  std::vector<int> kinds;
  // The kinds are read back from the pages, as MakeSearchPage() may return an index page for a
  // kind it does not know.
  for (const auto& page : pages_) kinds.push_back(page->kind());
  first_ = FirstSearchPage(kinds, state_->kind);
  // A kind the verb does not offer, such as the data page under include, is answered like a cancel
  // without opening a window.
  if (pages_.empty() || first_ < 0) return 0;
  HelpContextScope help(static_cast<std::uint32_t>(state_->kind + 10060));
  // Results other than 1, including a dialog that could not be created, are returned as 0.
  const intptr_t result = DoModalDialogObjectW(IDDLG_SEARCHNEW, owner, this);
  return result == 1 ? 1 : 0;
}

bool SearchDialog::init() {
  Rect combo;
  GetChildRect(GetDlgItem(window, kSearchHowCombo), &combo);
  const int top = combo.bottom + kPageMargin;
  int widest = 0;
  int tallest = 0;
  // Pages and entries are added in the same order, so an entry's position is also the page's index
  // in pages_; show() depends on this. All page windows start hidden.
  for (const auto& page : pages_) {
    if (CreateChildDialogObject(page->dialogId(), window, page.get()) == 0) return false;
    Rect size;
    GetClientRect(page->window, &size);
    widest = std::max(widest, size.right - size.left);
    tallest = std::max(tallest, size.bottom - size.top);
    MoveWindow(page->window, 0, top, size.right - size.left, size.bottom - size.top, false);
    ShowWindow(page->window, kSwHide);
    const std::u16string title = SearchUiText(page->title());
    SendDlgItemMessage(window, kSearchHowCombo, kCbAddString, 0,
                       reinterpret_cast<LParam>(title.c_str()));
  }
  // The buttons stand right of the largest page and the choice of page;
  // the dialog grows to hold them all.
  const int left = std::max(widest, combo.right) + kPageMargin;
  int buttonsRight = left;
  int buttonsBottom = 0;
  for (int id : {1, 2, kSearchDataButton}) {
    const WindowHandle button = GetDlgItem(window, id);
    Rect place;
    GetChildRect(button, &place);
    const int width = place.right - place.left;
    MoveWindow(button, left, place.top, width, place.bottom - place.top, false);
    buttonsRight = std::max(buttonsRight, left + width + kPageMargin);
    buttonsBottom = std::max(buttonsBottom, place.bottom);
  }
  Rect frame;
  Rect client;
  GetWindowRect(window, &frame);
  GetClientRect(window, &client);
  const int width = std::max(buttonsRight, client.right - client.left);
  const int height = std::max(
      {top + tallest + kPageMargin, buttonsBottom + kPageMargin, client.bottom - client.top});
  // The sizes worked out so far are for the inside of the window, so the frame is added back. With
  // a client area 300 wide in a 316 wide window, a needed width of 420 becomes 436.
  SetWindowPos(window, 0, 0, 0, width + (frame.right - frame.left) - (client.right - client.left),
               height + (frame.bottom - frame.top) - (client.bottom - client.top),
               kSwpNoMove | kSwpNoZOrder);
  show(first_);
  return true;
}

void SearchDialog::show(int index) {
  // Also stops the negative index a combo box gives when nothing is chosen.
  if (index < 0 || index >= static_cast<int>(pages_.size())) return;
  if (current_ >= 0) ShowWindow(pages_[static_cast<std::size_t>(current_)]->window, kSwHide);
  current_ = index;
  SearchPage& page = *pages_[static_cast<std::size_t>(index)];
  // Needed when the page was changed by a button rather than the combo box. The message raises no
  // kCbnSelChange on Windows, so it does not call show() again.
  SendDlgItemMessage(window, kSearchHowCombo, kCbSetCurSel, static_cast<WParam>(index), 0);
  state_->kind = page.kind();
  ShowWindow(GetDlgItem(window, kSearchDataButton),
             page.kind() == kSearchIndexTerms ? kSwShow : kSwHide);
  SetWindowText(window, SearchUiText(VerbNameString(state_->verb)) + u" (" +
                            SearchUiText(page.name()) + u")");
  ShowWindow(page.window, kSwShow);
  // Replaces what the page before left in the spec and sets OK for the page now shown.
  page.check();
  // The window page has no text box, so the page itself takes the focus.
  SetFocus(GetDlgItem(page.window, kPageText) != 0 ? GetDlgItem(page.window, kPageText)
                                                   : page.window);
}

// A kind that has no page leaves the present one in place.
void SearchDialog::showKind(int kind) {
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    if (pages_[i]->kind() == kind) show(static_cast<int>(i));
  }
}

intptr_t SearchDialog::dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                                  LParam lParam) {
  (void)lParam;
  switch (message) {
    case kMsgInitDialog:
      window = dialog;
      if (!init()) EndDialog(dialog, 0);
      // On Windows a zero return here keeps the focus that show() has set instead of moving it to
      // the first control.
      return 0;
    case kMsgCommand: {
      const int id = static_cast<int>(LowWord(wParam));
      const std::uint32_t code = HighWord(wParam);
      if (id == kSearchHowCombo && code == kCbnSelChange) {
        show(static_cast<int>(SendDlgItemMessage(dialog, kSearchHowCombo, kCbGetCurSel, 0, 0)));
      } else if (id == 1 && current_ >= 0) {
        if (pages_[static_cast<std::size_t>(current_)]->accept()) end(1);
      } else if (id == 2) {
        end(0);
      } else if (id == kSearchDataButton) {
        showKind(kSearchData);
      }
      return 1;
    }
    default:
      return 0;
  }
}

std::unique_ptr<SearchPage> MakeSearchPage(SearchDialog* container, int kind) {
  switch (kind) {
    case kSearchData:
      return std::make_unique<DataPage>(container, kind, IDDLG_SEARCH_MASK, IDS_PAGE_DATA_TITLE,
                                        IDS_PAGE_DATA);
    case kSearchKept:
      return std::make_unique<KeptPage>(container, kind, IDDLG_SEARCH_KEPT, IDS_PAGE_KEPT_TITLE,
                                        IDS_PAGE_KEPT);
    case kSearchRecordNumbers:
      return std::make_unique<RecordNumberPage>(container, kind, IDDLG_SEARCH_REC,
                                                IDS_PAGE_RECORD_NUMBERS_TITLE,
                                                IDS_PAGE_RECORD_NUMBERS);
    case kSearchFromWindow:
      return std::make_unique<WindowPage>(container, kind, IDDLG_SEARCH_WINDOW,
                                          IDS_PAGE_WINDOW_TITLE, IDS_PAGE_WINDOW);
    // Any other kind gets the index page under kSearchIndexTerms, so the page's kind can differ
    // from the one asked for.
    default:
      return std::make_unique<IndexPage>(container, kSearchIndexTerms, IDDLG_SEARCH,
                                         IDS_PAGE_INDEX_TITLE, IDS_PAGE_INDEX);
  }
}

int RunSearchDialog(SearchDialogState* state) {
  if (state->kind == kSearchRelational) {
    HelpContextScope help(IDDLG_SEARCH_REL);
    return RunRelationalDialog(state);
  }
  // Negative fields are all stored as -2, so -1 from the command also starts as a search of all
  // fields.
  state->spec.conditions[0].field = static_cast<std::int16_t>(state->field < 0 ? -2 : state->field);
  // The list of entries is offered only for an index search of one field that is both multi-valued
  // and has a control. The null tests come first because the later ones call through those
  // pointers.
  if (state->kind == kSearchIndexTerms && state->field >= 0 && state->format != nullptr &&
      state->formatFile != nullptr && state->format->fieldHasControl(state->field) &&
      state->formatFile->isFieldMultiValued(state->field)) {
    HelpContextScope help(IDDLG_SEARCH_BUTTONS);
    const int choice = RunListChoiceDialog(state);
    // Only a wish to type a text goes on to the Search dialog; any other answer is final. The
    // inner block also ends the list dialog's help context before run() sets its own.
    if (choice != kListChoiceTextSearch) return choice;
  }
  SearchDialog dialog(state);
  return dialog.run(state->window);
}

}  // namespace norvane::selection
