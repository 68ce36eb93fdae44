/*
 * Runs the modal dialog in which the user picks another record window and one of its fields, whose
 * terms are then searched for in this window's records. Opening fills the controls from the
 * SearchDialogState; after that each click or edit goes through onCommand(), which reads the
 * controls into choices_, settles conflicts and shows the result again. check() then decides
 * whether OK is enabled, and accept() writes the search into the state's spec. Changing the verb
 * in the system menu replaces the prepared level and records in the state at once, before OK.
 */
#include "Client/Program/Source/search/dialogs/RelationalDialog.h"

#include <string>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/SearchCommands.h"
#include "Client/Program/Source/search/dialogs/DialogTexts.h"
#include "Client/Program/Source/search/dialogs/RelationalRules.h"
#include "Client/Program/Source/search/dialogs/SearchDialogState.h"
#include "Client/Program/Source/search/dialogs/SearchPageRules.h"
#include "Client/Program/Source/search/dialogs/SearchPages.h"
#include "Client/Program/Source/search/dialogs/SearchScope.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/DialogObjects.h"
#include "Components/qorv3msg/DialogIds.h"
#include "Platform/core/IniFile.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/Menus.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::selection {

namespace {

constexpr int kFuzzyCheck = 196;
constexpr int kFuzzyBox = 194;

// -1 means not read yet; afterwards 0 or 1, kept until ForgetRelationalMatchEmptySetting() sets it
// back.
int g_matchEmptyDefault = -1;

bool MatchEmptyDefault() {
  if (g_matchEmptyDefault < 0) {
    // Reduced to 0 or 1 so that a negative number in the ini file cannot be taken for "not read
    // yet": -1 there is stored as 1.
    g_matchEmptyDefault =
        ReadIniInt("Norvane", "RelationalMatchEmptyField", 1, GetPrivateIniPath()) != 0 ? 1 : 0;
  }
  return g_matchEmptyDefault != 0;
}

class RelationalDialog final : public DialogObject {
 public:
  explicit RelationalDialog(SearchDialogState* state) : state_(state) {}

  intptr_t dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                      LParam lParam) override {
    switch (message) {
      case kMsgInitDialog:
        // Every helper below works on this handle, so it has to be set before init() runs.
        window = dialog;
        init();
        // By the Win32 convention 0 tells the dialog manager to leave the focus where init() put
        // it.
        return 0;
      case kMsgCtlColorStatic: {
        // Only the circular message is coloured; 0 leaves the other labels to the default drawing.
        if (GetDlgCtrlID(static_cast<WindowHandle>(lParam)) != kRelCircular) return 0;
        const auto dc = static_cast<DcHandle>(wParam);
        SetTextColor(dc, Rgb(128, 0, 0));
        SetBkColor(dc, GetSysColor(kColorBtnFace));
        // The brush has the same colour as the text background set above, so the label blends into
        // the dialog face.
        return static_cast<intptr_t>(GetSysColorBrush(kColorBtnFace));
      }
      case kMsgCommand:
        onCommand(static_cast<int>(LowWord(wParam)), HighWord(wParam));
        return 1;
      case kMsgSysCommand:
        // Verbs serve as system menu ids. Other system commands, such as moving or closing, must
        // get 0 so that they keep their default handling.
        if (wParam < kVerbSelect || wParam > kVerbInclude) return 0;
        changeVerb(static_cast<std::uint32_t>(wParam));
        return 1;
      default:
        return 0;
    }
  }

 private:
  void init() {
    WaitCursorScope wait;
    // The template has to be saved before the title is overwritten, because changeVerb() formats
    // it again for each new verb.
    titleTemplate_ = GetWindowText(window);
    SetWindowText(window, FormatTitle());
    // Beside the window searched, so that its record stays in view.
    PositionNearWindow(window, state_->window, false);
    addVerbMenu();
    SetDlgItemText(window, kRelSearchedTitle, GetWindowText(state_->window));
    const bool select = state_->verb == kVerbSelect;
    choices_.matchEmpty = select && MatchEmptyDefault();
    // A dialog opened for another verb loses this box for good, which is why later code asks
    // whether the control exists before using it.
    if (!select) DestroyWindow(GetDlgItem(window, kRelMatchEmpty));
    showChoices();
    FillFieldCombo(GetDlgItem(window, kRelSearchField), state_->formatFile, state_->field, true);
    // Read back from the combo, so the state holds the field that is really shown even when the
    // one asked for was not offered.
    state_->field = PickedComboField(GetDlgItem(window, kRelSearchField));
    int others = 0;
    WindowHandle only = 0;
    const WindowHandle self = state_->window;
    // The walk ends when the ring comes back to this window, which is thereby left out of its own
    // list, or when there is no next window.
    for (WindowHandle other = PerWindow::nextInRing(self, 0); other != 0 && other != self;
         other = PerWindow::nextInRing(other, 0)) {
      const std::u16string title = GetWindowText(other);
      const LResult index = SendDlgItemMessage(window, kRelSourceWindow, kCbAddString, 0,
                                               reinterpret_cast<LParam>(title.c_str()));
      if (index < 0) continue;
      // The handle is stored with the entry at the index the combo returned, so it is found again
      // whatever the order of the list.
      SendDlgItemMessage(window, kRelSourceWindow, kCbSetItemData, static_cast<WParam>(index),
                         static_cast<LParam>(other));
      ++others;
      only = other;
    }
    // A single candidate is chosen for the user. Setting the selection from code sends no change
    // notification, so chooseWindow() has to be called as well. With two or more, nothing is
    // chosen and the field list stays empty.
    if (others == 1) {
      SendDlgItemMessage(window, kRelSourceWindow, kCbSetCurSel, 0, 0);
      chooseWindow(only);
    }
    EnableWindow(GetDlgItem(window, kFuzzyBox), false);
    ShowWindow(GetDlgItem(window, kRelCircular), kSwHide);
    if (state_->field >= 0) SetFocus(GetDlgItem(window, kRelSourceWindow));
    // Comes last because it judges the fields and window chosen above, and it may show the
    // circular message hidden just before.
    check();
  }

  // The system menu offers the verbs, the current one marked.
  void addVerbMenu() {
    // With false this is the dialog's own copy of the menu, so the entries added do not appear in
    // other windows.
    const MenuHandle menu = GetSystemMenu(window, false);
    if (menu == nullptr) return;
    AppendMenuW(menu, kMfSeparator, 0, u"");
    for (std::uint32_t verb = kVerbSelect; verb <= kVerbInclude; ++verb)
      AppendMenuW(menu, kMfString, verb, SearchUiText(VerbNameString(verb)));
    markVerbs();
  }

  void markVerbs() {
    const MenuHandle menu = GetSystemMenu(window, false);
    if (menu == nullptr) return;
    for (std::uint32_t verb = kVerbSelect; verb <= kVerbInclude; ++verb) {
      // Both states are written for each verb, so the mark leaves the old verb when it moves to
      // the new one.
      CheckMenuItem(menu, verb, kMfByCommand | (verb == state_->verb ? kMfChecked : 0));
      EnableMenuItem(menu, verb, kMfByCommand | (verbAvailable(verb) ? kMfEnabled : kMfGrayed));
    }
  }

  bool verbAvailable(std::uint32_t verb) const {
    // The question is put for the window searched, not for the dialog.
    return (RecordWindows().getCommandState(verb, state_->window) & kCommandUnavailable) == 0;
  }

  // A verb chosen from the system menu: the records searched are prepared
  // again for it and the title follows. An unavailable verb, or one whose
  // preparation fails, changes nothing.
  void changeVerb(std::uint32_t verb) {
    if (verb == state_->verb) return;
    if (!verbAvailable(verb)) {
      MessageBeep(0);
      return;
    }
    PerWindow* perWindow = GetPerWindow(state_->window);
    Level* current = perWindow != nullptr ? perWindow->getCurrentLevel() : nullptr;
    Level* newLevel = nullptr;
    BMCB* scope = nullptr;
    // The new scope and level go into locals first. The state is touched only after success, so a
    // failure leaves the old pair in use.
    if (PrepareSearchScope(current, verb, &newLevel, &scope) != kStatusOk) {
      MessageBeep(0);
      return;
    }
    // The state's references to the old pair are given up here and the new pair takes their place.
    // Whoever owns the state releases that pair after the dialog has closed.
    BMCB::release(state_->scope);
    Level::release(state_->newLevel);
    state_->scope = scope;
    state_->newLevel = newLevel;
    state_->verb = verb;
    SetWindowText(window, FormatTitle());
    const WindowHandle matchEmpty = GetDlgItem(window, kRelMatchEmpty);
    // Hidden rather than destroyed, so its tick is still there when the user goes back to Select.
    if (matchEmpty != 0) ShowWindow(matchEmpty, verb == kVerbSelect ? kSwShow : kSwHide);
    markVerbs();
  }

  std::u16string FormatTitle() const {
    std::u16string title = titleTemplate_;
    // A template "Relational %s" and one without a placeholder, "Relational", both give
    // "Relational Select" for Select. Only the first "%s" is replaced.
    const std::size_t at = title.find(u"%s");
    const std::u16string verb = SearchUiText(VerbNameString(state_->verb));
    if (at == std::u16string::npos) return title + u" " + verb;
    return title.replace(at, 2, verb);
  }

  bool ticked(int id) const { return SendDlgItemMessage(window, id, kBmGetCheck, 0, 0) != 0; }
  void tick(int id, bool on) { SendDlgItemMessage(window, id, kBmSetCheck, on ? 1 : 0, 0); }

  // Writes choices_ to the controls. Setting a check from code sends no click, so this does not
  // lead back into onCommand().
  void showChoices() {
    tick(kRelIndexed, choices_.indexed);
    tick(kRelUnindexed, choices_.unindexed);
    tick(kRelWords, choices_.words);
    tick(kRelNumbers, choices_.numbers);
    for (int id : {kRelFirstTerm, kRelAnyTerm, kRelAllTerms}) tick(id, id == choices_.termUse);
    // Discard and wildcards are two views of one flag, so exactly one of them is ticked.
    tick(kRelDiscard, !choices_.rangesAndWildcards);
    tick(kRelWildcards, choices_.rangesAndWildcards);
    for (int id : {kRelExact, kRelRangeStart, kRelRangeEnd}) tick(id, id == choices_.firstTermUse);
    if (GetDlgItem(window, kRelMatchEmpty) != 0) tick(kRelMatchEmpty, choices_.matchEmpty);
    // How the first term is used matters only when just that term is searched for. The buttons are
    // disabled otherwise but keep their choice.
    const bool firstTerm = choices_.termUse == kRelFirstTerm;
    for (int id : {kRelFirstTermGroup, kRelExact, kRelRangeStart, kRelRangeEnd}) {
      EnableWindow(GetDlgItem(window, id), firstTerm);
    }
  }

  // The reverse of showChoices(). In a group of radio buttons with none ticked, the earlier value
  // stays.
  void readChoices() {
    choices_.indexed = ticked(kRelIndexed);
    choices_.unindexed = ticked(kRelUnindexed);
    choices_.words = ticked(kRelWords);
    choices_.numbers = ticked(kRelNumbers);
    for (int id : {kRelFirstTerm, kRelAnyTerm, kRelAllTerms}) {
      if (ticked(id)) choices_.termUse = id;
    }
    choices_.rangesAndWildcards = ticked(kRelWildcards);
    for (int id : {kRelExact, kRelRangeStart, kRelRangeEnd}) {
      if (ticked(id)) choices_.firstTermUse = id;
    }
    choices_.matchEmpty = GetDlgItem(window, kRelMatchEmpty) != 0 && ticked(kRelMatchEmpty);
  }

  void fillFields(int picker, FormatFile* file, int selectedField, bool indexedOnly) {
    const WindowHandle combo = GetDlgItem(window, picker);
    // Emptied before the test for a file, so a window without one leaves no fields of the previous
    // window behind.
    SendMessage(combo, kCbResetContent, 0, 0);
    if (file == nullptr) return;
    const FieldFilter indexed = [](FormatFile* f, int field) {
      return IsIndexedFieldAttributes(f->fieldAttributes(field));
    };
    FillFieldCombo(combo, file, selectedField, false, indexedOnly ? indexed : nullptr);
  }

  void chooseWindow(WindowHandle other) {
    // A handle that is no longer a record window becomes 0, the value for "none chosen". The field
    // is reset too, since its number belongs to the former window's file.
    other_ = GetPerWindow(other) != nullptr ? other : 0;
    otherField_ = -1;
    refillOtherFields();
  }

  void refillOtherFields() {
    PerWindow* other = GetPerWindow(other_);
    FormatFile* file = other != nullptr ? other->getFormatFile() : nullptr;
    // Fields without an index are offered only while "unindexed" is ticked. The present field is
    // asked for again and then read back, because the narrower list may no longer hold it.
    fillFields(kRelSourceField, file, otherField_, !choices_.unindexed);
    if (file == nullptr) {
      otherField_ = -1;
      return;
    }
    otherField_ = PickedComboField(GetDlgItem(window, kRelSourceField));
  }

  // The window named by the combo's text, typed or chosen.
  WindowHandle typedWindow() const {
    const std::u16string text = GetDlgItemText(window, kRelSourceWindow);
    // The search starts at the top of the list and ignores case, so "towns" finds "Towns". The
    // whole title has to match.
    const LResult index =
        SendDlgItemMessage(window, kRelSourceWindow, kCbFindStringExact, static_cast<WParam>(-1),
                           reinterpret_cast<LParam>(text.c_str()));
    if (index < 0 || text.empty()) return 0;
    return static_cast<WindowHandle>(SendDlgItemMessage(window, kRelSourceWindow, kCbGetItemData,
                                                        static_cast<WParam>(index), 0));
  }

  void clearFuzzy() {
    // Changing the text raises the edit notification, so onFuzzyChanged() runs from here; a value
    // of 0 forces no choices there.
    if (ticked(kFuzzyCheck)) SetDlgItemText(window, kFuzzyBox, u"0");
  }

  void onCommand(int id, std::uint32_t code) {
    switch (id) {
      case 1:
        // Checked again, since the other window may have gone since the last check.
        if (!check()) {
          MessageBeep(0);
          return;
        }
        accept();
        EndDialog(window, 1);
        return;
      case 2:
        EndDialog(window, 0);
        return;
      case kRelSourceWindow:
        if (code == kCbnSelChange) {
          // During this notification the combo's text may still be the old one, so the index is
          // used here and the text only for typing.
          const LResult index = SendDlgItemMessage(window, kRelSourceWindow, kCbGetCurSel, 0, 0);
          chooseWindow(index < 0 ? 0
                                 : static_cast<WindowHandle>(
                                       SendDlgItemMessage(window, kRelSourceWindow, kCbGetItemData,
                                                          static_cast<WParam>(index), 0)));
          check();
        } else if (code == kCbnEditChange) {
          chooseWindow(typedWindow());
          check();
        }
        return;
      case kRelSourceField:
        if (code == kCbnSelChange) {
          otherField_ = PickedComboField(GetDlgItem(window, kRelSourceField));
          check();
        }
        return;
      case kRelSearchField:
        if (code == kCbnSelChange) {
          state_->field = PickedComboField(GetDlgItem(window, kRelSearchField));
          check();
        }
        return;
      case kFuzzyBox:
        if (code == kEnChange) onFuzzyChanged();
        return;
      default:
        break;
    }
    if (code != kBnClicked) return;
    // Kept to notice a change of "unindexed" that came about indirectly, by the pair rule below
    // and not by a click on that box.
    const RelationalChoices before = choices_;
    readChoices();
    // Switching off one box of a pair switches the other on, so a search has at least one kind of
    // field and one kind of term.
    if (id == kRelIndexed) KeepOneTicked(choices_.indexed, &choices_.unindexed);
    if (id == kRelUnindexed) KeepOneTicked(choices_.unindexed, &choices_.indexed);
    if (id == kRelWords) KeepOneTicked(choices_.words, &choices_.numbers);
    if (id == kRelNumbers) KeepOneTicked(choices_.numbers, &choices_.words);
    showChoices();
    // Runs after showChoices(), because the edit notification it raises may read the controls
    // again.
    if (ClearsFuzzyValue(id)) clearFuzzy();
    if (id == kFuzzyCheck) EnableWindow(GetDlgItem(window, kFuzzyBox), ticked(kFuzzyCheck));
    if (before.unindexed != choices_.unindexed) refillOtherFields();
    check();
  }

  void onFuzzyChanged() {
    int skip = 0;
    int fuzziness = 0;
    // Text that cannot be read, or 0, leaves the choices alone; check() then decides whether OK
    // stays enabled.
    if (ParseFuzzinessText(window, kFuzzyBox, &skip, &fuzziness) != 0 && fuzziness != 0) {
      readChoices();
      ForceFuzzyChoices(&choices_);
      showChoices();
    }
    check();
  }

  bool fuzzyValue(int* fuzziness, int* skip) const {
    *fuzziness = 0;
    *skip = 0;
    // Without the tick the box is ignored whatever it holds: the result is valid with both values
    // 0.
    if (!ticked(kFuzzyCheck)) return true;
    // The parser takes skip before fuzziness, the opposite of this method's own order.
    return ParseFuzzinessText(window, kFuzzyBox, skip, fuzziness) != 0;
  }

  bool circular() const {
    PerWindow* self = GetPerWindow(state_->window);
    PerWindow* other = GetPerWindow(other_);
    if (self == nullptr || other == nullptr) return false;
    // Circular when both windows agree in ring key 2, or when the other window's level leads back
    // to this one through its links.
    return PerWindow::sameRingKey(self, 2, other) || IsCircularLink(other->getCurrentLevel(), self);
  }

  bool check() {
    state_->spec.conditions[0].flags = kConditionRelational;
    const bool isCircular = circular();
    ShowWindow(GetDlgItem(window, kRelCircular), isCircular ? kSwShow : kSwHide);
    int fuzziness = 0;
    int skip = 0;
    // The parsed numbers are dropped here; only whether the text can be read matters. accept()
    // parses them again.
    const bool ok = state_->field != kConditionNoField && other_ != 0 &&
                    GetPerWindow(other_) != nullptr && otherField_ >= 0 &&
                    fuzzyValue(&fuzziness, &skip) && !isCircular;
    EnableWindow(GetDlgItem(window, 1), ok);
    return ok;
  }

  // Runs only after check() has succeeded, so the fuzzy text is known to be readable and its
  // result can be ignored.
  void accept() {
    readChoices();
    int fuzziness = 0;
    int skip = 0;
    (void)fuzzyValue(&fuzziness, &skip);
    SearchCondition& condition = state_->spec.conditions[0];
    condition.flags = kConditionRelational;
    condition.field = static_cast<std::int16_t>(state_->field);
    condition.fuzziness = fuzziness;
    condition.fuzzSkip = skip;
    state_->spec.otherWindow = other_;
    // check() required a field of 0 or more; otherwise -1 would become 65535 in this unsigned
    // member.
    state_->spec.otherField = static_cast<std::uint16_t>(otherField_);
    // The verb goes in as well, because the tick for matching an empty text can outlast a change
    // from Select to another verb.
    state_->spec.options = RelationalOptionWord(choices_, state_->verb);
  }

  // Borrowed from the caller and written to while the dialog is open, so it has to outlive it.
  SearchDialogState* state_;
  std::u16string titleTemplate_;
  RelationalChoices choices_;
  WindowHandle other_ = 0;
  int otherField_ = -1;
};

}  // namespace

void ForgetRelationalMatchEmptySetting() { g_matchEmptyDefault = -1; }

int RunRelationalDialog(SearchDialogState* state) {
  RelationalDialog dialog(state);
  // The call returns only once the dialog has closed, so the object can live on the stack. Any
  // result but 1 counts as cancelled. Field, verb and prepared records changed in the dialog stay
  // changed in the state even then.
  return DoModalDialogObjectW(IDDLG_SEARCH_REL, state->window, &dialog) == 1 ? 1 : 0;
}

}  // namespace norvane::selection
