/*
 * Runs the modeless dialog that lists a record's validation rules with their states and lets the
 * user recheck them, override them or step through failing terms. The rules stay in the
 * RecordValidator's entries; the window holds only pointers to them in rows_ and selected_, which
 * refresh brings up to date before the detail texts and buttons are set from them. A selection
 * goes through selectRule, which lets the previous rule go and, for the term-check group, starts
 * stepTerm to move the record window to a failing term. Once asked for, the window is hidden and
 * brought back along with the record window and the application.
 */
#include "Client/Program/Source/windows/ValidationWindow.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/services/windows/UiLibrary.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/ui/ProgressDialog.h"
#include "Client/Program/Source/ui/UiMenus.h"
#include "Client/Program/Source/windows/PopupPlacement.h"
#include "Client/Program/Source/windows/RecordValidator.h"
#include "Client/Program/Source/windows/ValidationTerms.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/WindowMessages.h"
#include "Platform/ui/Bitmaps.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

constexpr int kFadeTicks = 6;
// These controls serve the term-check group alone; showTermControls shows, hides and enables them
// together.
constexpr int kTermControls[] = {kValidationTermsLabel, kValidationTerm,  kValidationPrevious,
                                 kValidationNext,       kValidationIndex, kValidationEndOfField};

int channel(ColorRef colour, int shift) { return static_cast<int>((colour >> shift) & 0xFF); }

// The row's entry index is looked up in the validator's current entries, so a row must not outlive
// a change to them. Without a format file or a name the result is empty.
std::u16string fieldNameOf(const RecordValidator& validator, const ValidationRow& row) {
  std::u16string text;
  const FieldValidationEntry* entry = validator.entries()[static_cast<std::size_t>(row.entry)];
  FormatFile* file = entry->words.formatFile();
  const char* name = file != nullptr ? file->getFieldName(entry->field) : nullptr;
  if (name != nullptr) text.assign(name, name + std::strlen(name));
  return text;
}

std::u16string rowText(const RecordValidator& validator, const ValidationRow& row) {
  return fieldNameOf(validator, row) + u":\t" + row.rule->shortText();
}

// stateIcon uses the position in this table as the slot in icons_ too, so an icon added here needs
// a slot there.
constexpr int kStateIcons[] = {kIconRuleOverridden, kIconRulePassed, kIconRuleWarning,
                               kIconRuleError, kIconRuleUnchecked};

}  // namespace

// The order of the tests matters. An override hides any result, and a rule due for a check shows
// as unchecked even if an older result is still stored. A result of 0 counts as passed only with
// kRuleChecked set, since 0 is also the value a rule starts with.
int ValidationStateIcon(const ValidationRule& rule) {
  if (rule.getOverride() == kOverridden) return kIconRuleOverridden;
  if ((rule.flags() & kRuleNeedsCheck) != 0) return kIconRuleUnchecked;
  if (rule.result() == kRuleError) return kIconRuleError;
  if (rule.result() == kRuleWarning) return kIconRuleWarning;
  if ((rule.flags() & kRuleChecked) != 0) return kIconRulePassed;
  return kIconRuleUnchecked;
}

// Besides building the rows, this writes each rule's list position: its row number, or -1 when it
// is not listed. selectRule and fillRows rely on that number to set the list box selection, so
// positions and rows must come from the same call.
std::vector<ValidationRow> ValidationRows(const RecordValidator& validator) {
  std::vector<ValidationRow> rows;
  const std::vector<FieldValidationEntry*>& entries = validator.entries();
  for (std::size_t e = 0; e < entries.size(); ++e) {
    for (std::size_t r = 0; r < entries[e]->rules.size(); ++r) {
      ValidationRule* rule = entries[e]->rules[r];
      if (rule->listed() != 1) {
        rule->setListPosition(-1);
        continue;
      }
      rule->setListPosition(static_cast<int>(rows.size()));
      rows.push_back({rule, static_cast<int>(e), static_cast<int>(r)});
    }
  }
  return rows;
}

// True while some listed rule has neither been checked nor is due, and is not overridden. The
// "check all" command marks rules by the same test, so the two conditions must change together.
bool CheckAllEnabled(const RecordValidator& validator) {
  for (const FieldValidationEntry* entry : validator.entries()) {
    for (const ValidationRule* rule : entry->rules) {
      // listed() is not a const method, hence the cast.
      if (const_cast<ValidationRule*>(rule)->listed() != 1) continue;
      if ((rule->flags() & (kRuleNeedsCheck | kRuleChecked)) == 0 &&
          rule->getOverride() != kOverridden) {
        return true;
      }
    }
  }
  return false;
}

// Mixes the two colours channel by channel in sixths. Counts up to 1 give the face colour and 7 or
// more the full text colour; count 4 is step 3, so a channel going from 240 to 0 stands at 120.
// The mix stays between its two ends, so no channel spills into the next.
ColorRef EndOfFieldColour(int count, ColorRef face, ColorRef text) {
  const int step = count < 1 ? 0 : (count > kFadeTicks + 1 ? kFadeTicks : count - 1);
  ColorRef out = 0;
  for (int shift : {0, 8, 16}) {
    const int from = channel(face, shift);
    const int to = channel(text, shift);
    out |= static_cast<ColorRef>(from + (to - from) * step / kFadeTicks) << shift;
  }
  return out;
}

ValidationWindow::ValidationWindow(RecordValidator* validator, WindowHandle owner)
    : validator_(validator), owner_(owner) {}

ValidationWindow::~ValidationWindow() {
  // The window goes first, because its rows are drawn with the icons freed below.
  if (window != 0) DestroyWindow(window);
  for (IconHandle icon : icons_) {
    if (icon != 0) DestroyIcon(icon);
  }
}

// The rows' font: the dialog's, else the library's normal one.
GdiHandle ValidationWindow::rowFont() const {
  const auto font = static_cast<GdiHandle>(SendMessage(window, kMsgGetFont, 0, 0));
  return font != 0 ? font : GetLibraryNormalFont();
}

// Takes the taller of the text and the icon as it will be drawn. With text of 16 and an icon of 32
// the icon is halved and the row is 16; with text of 20 the icon keeps its size and the row is 32.
int ValidationWindow::rowHeight() const {
  const DcHandle dc = CreateScreenDc();
  const GdiHandle old = SelectObject(dc, rowFont());
  TextMetrics metrics;
  const int text = GetTextMetrics(dc, &metrics) ? metrics.height : 0;
  // The old font goes back in before the device context is deleted, so that the row font is not
  // left selected in it.
  SelectObject(dc, old);
  DeleteDC(dc);
  const int icon = GetSystemMetrics(kSmCySmIcon);
  // An icon of twice the text's height or more is drawn at half its size.
  return std::max(text, icon >= 2 * text ? icon / 2 : icon);
}

// Loads each icon on first use and keeps it until the window object is destroyed. A load that
// fails leaves the slot 0 and is tried again at the next draw; 0 makes drawRow leave the icon out.
IconHandle ValidationWindow::stateIcon(int id) {
  for (std::size_t i = 0; i < std::size(kStateIcons); ++i) {
    if (kStateIcons[i] != id) continue;
    if (icons_[i] == 0) {
      icons_[i] = LoadIconImage(ClientResources(), static_cast<std::uint16_t>(id),
                                GetSystemMetrics(kSmCxSmIcon), GetSystemMetrics(kSmCySmIcon));
    }
    return icons_[i];
  }
  return 0;
}

// The state icon, the field's name and, from the first multiple of the
// width of "WW:" past the name, the rule's short text.
void ValidationWindow::drawRow(const DrawItemInfo& item) {
  // An empty list box may ask for item -1, which as an unsigned number lies past the end and is
  // dropped here.
  if (item.itemId >= rows_.size()) return;
  const ValidationRow& row = rows_[item.itemId];
  const bool selected = (item.itemState & kOdsSelected) != 0;
  const GdiHandle background = GetSysColorBrush(selected ? kColorHighlight : kColorWindow);
  FillRect(item.dc, item.area, background);
  const int iconWidth = GetSystemMetrics(kSmCxSmIcon);
  const int iconHeight = GetSystemMetrics(kSmCySmIcon);
  const int height = item.area.bottom - item.area.top;
  // Must agree with rowHeight, which made the row lower than the icon only when the icon is to be
  // halved.
  const int scale = height < iconHeight ? 2 : 1;  // the row holds half the icon
  if (const IconHandle icon = stateIcon(ValidationStateIcon(*row.rule))) {
    DrawIconEx(item.dc, item.area.left + 1, item.area.top + (height - iconHeight / scale) / 2, icon,
               iconWidth / scale, iconHeight / scale);
  }
  const GdiHandle old = SelectObject(item.dc, rowFont());
  SetBkMode(item.dc, kTransparent);
  SetTextColor(item.dc, GetSysColor(selected ? kColorHighlightText : kColorWindowText));
  const std::u16string name = fieldNameOf(*validator_, row) + u":";
  Size nameSize;
  Size step;
  GetTextExtentPoint32(item.dc, name, &nameSize);
  GetTextExtentPoint32(item.dc, u"WW:", &step);
  const int left = item.area.left + iconWidth / scale + 4;
  Rect text{left, item.area.top, item.area.right, item.area.bottom};
  DrawText(item.dc, name, &text, kDtLeft | kDtVCenter | kDtSingleLine | kDtNoPrefix);
  // At least 1, so that a failed measurement cannot lead to a division by zero.
  const int tab = std::max(1, static_cast<int>(step.cx));
  // With a tab of 40, a name 95 wide puts the text at 120. A name exactly 80 wide also gives 120,
  // so the text never touches the name.
  text.left = left + (nameSize.cx / tab + 1) * tab;
  DrawText(item.dc, row.rule->shortText(), &text,
           kDtLeft | kDtVCenter | kDtSingleLine | kDtNoPrefix | kDtEndEllipsis);
  SelectObject(item.dc, old);
}

// The dialog is created on the first call and reused afterwards, since hide only hides it; false
// means it could not be created. refresh restores the selection in the list, but only selectRule
// calls the rule's select and finds the group's failing term, hence the second step.
bool ValidationWindow::show(bool openedBySave) {
  if (window == 0 && CreateDialogObjectW(kValidationDialog, owner_, this) == 0) return false;
  asked_ = true;
  openedBySave_ = openedBySave;
  refresh();
  if (selected_ != nullptr) selectRule(selected_);
  ShowWindow(window, kSwShow);
  SetFocus(window);
  // Its keys (Escape, Enter, Tab, mnemonics) go through the dialog manager
  // while it shows.
  NoteModelessDialogActivation(window, true);
  return true;
}

// The rule is let go even when no window exists. Clearing asked_ keeps followRecordWindow from
// bringing the window back.
void ValidationWindow::hide() {
  asked_ = false;
  selectRule(nullptr);
  if (window == 0) return;
  NoteModelessDialogActivation(window, false);
  ShowWindow(window, kSwHide);
}

void ValidationWindow::followRecordWindow(bool active) {
  recordWindowActive_ = active;
  if (!asked_ || window == 0) return;
  // Shown without being activated, so the record window keeps the focus. asked_ is left alone,
  // which is how the window returns after the user comes back.
  ShowWindow(window, recordWindowActive_ && applicationActive_ ? kSwShowNa : kSwHide);
}

void ValidationWindow::followApplication(bool active) {
  applicationActive_ = active;
  // Passing the stored state on leaves the decision to show or hide in one place.
  followRecordWindow(recordWindowActive_);
}

void ValidationWindow::refresh() {
  if (window == 0) return;
  // The rows come first: fillRows settles selected_, which the two calls after it read.
  fillRows();
  updateDetail();
  updateButtons();
}

// Rebuilds the list and keeps the selection if its rule is still listed. The list box must keep
// the order of insertion, because drawRow and onCommand use its index directly as an index into
// rows_.
void ValidationWindow::fillRows() {
  rows_ = ValidationRows(*validator_);
  SendDlgItemMessage(window, kValidationRules, kLbResetContent, 0, 0);
  for (const ValidationRow& row : rows_) {
    const std::u16string text = rowText(*validator_, row);
    const LResult at = SendDlgItemMessage(window, kValidationRules, kLbAddString, 0,
                                          reinterpret_cast<LParam>(text.c_str()));
    SendDlgItemMessage(window, kValidationRules, kLbSetItemData, static_cast<WParam>(at),
                       static_cast<LParam>(row.itemData()));
  }
  // The validator's own selected rule is used only when nothing is selected here. The wanted
  // pointer is merely compared with the rows, so a rule that is gone is not read and the selection
  // ends up null.
  ValidationRule* wanted = selected_ != nullptr ? selected_ : validator_->selectedRule();
  selected_ = nullptr;
  for (const ValidationRow& row : rows_) {
    if (row.rule == wanted) selected_ = wanted;
  }
  if (selected_ != nullptr) {
    SendDlgItemMessage(window, kValidationRules, kLbSetCurSel,
                       static_cast<WParam>(selected_->listPosition()), 0);
  }
}

// Makes the rule current, or clears the selection when it is null. Calling it again with the same
// rule skips deselect but repeats select, which show and onActivate use to bring the rule's state
// back.
void ValidationWindow::selectRule(ValidationRule* rule) {
  if (selected_ != nullptr && selected_ != rule) selected_->deselect(false);
  selected_ = rule;
  if (rule != nullptr) rule->select();
  if (window == 0) return;
  // Setting the selection by message sends no change notification, so this does not come back
  // through onCommand; -1 clears it.
  SendDlgItemMessage(window, kValidationRules, kLbSetCurSel,
                     static_cast<WParam>(rule != nullptr ? rule->listPosition() : -1), 0);
  updateDetail();
  updateButtons();
  // The group shows its first failing term.
  if (rule != nullptr && rule->kind() == kTermCheckGroupKind && rule->entry() != nullptr) {
    // The search has to start from the beginning, not from wherever an earlier step left the word
    // buffer.
    rule->entry()->words.resetPosition();
    stepTerm(true);
  }
}

void ValidationWindow::updateDetail() {
  SetDlgItemText(window, kValidationTitle,
                 selected_ != nullptr ? selected_->title() : std::u16string());
  SetDlgItemText(window, kValidationText,
                 selected_ != nullptr ? selected_->longText() : std::u16string());
  const bool overridable = selected_ != nullptr && selected_->overridable() != 0;
  EnableWindow(GetDlgItem(window, kValidationOverride), overridable);
  SendDlgItemMessage(window, kValidationOverride, kBmSetCheck,
                     selected_ != nullptr && selected_->getOverride() == kOverridden ? 1 : 0, 0);
  showTermControls(selected_ != nullptr && selected_->kind() == kTermCheckGroupKind);
}

// For the group the controls are visible but respond only while its result is an error or a
// warning not overridden; otherwise there is no failing term to step to. "End of field" also needs
// fading_, which stepTerm clears as soon as it finds a term.
void ValidationWindow::showTermControls(bool shown) {
  for (int id : kTermControls) {
    const bool visible = shown && (id != kValidationEndOfField || fading_);
    ShowWindow(GetDlgItem(window, id), visible ? kSwShow : kSwHide);
  }
  ShowWindow(GetDlgItem(window, kValidationRecheck), kSwHide);
  const bool active =
      shown && selected_ != nullptr &&
      (selected_->result() == kRuleError ||
       (selected_->result() == kRuleWarning && selected_->getOverride() != kOverridden));
  for (int id : kTermControls) EnableWindow(GetDlgItem(window, id), active);
}

void ValidationWindow::updateButtons() {
  EnableWindow(GetDlgItem(window, kValidationCheckAll), CheckAllEnabled(*validator_));
  ShowWindow(GetDlgItem(window, kValidationSave), openedBySave_ ? kSwShow : kSwHide);
  // Saving anyway is offered only when the worst result is a warning. An error keeps the button
  // disabled, and so does a record whose rules all pass.
  EnableWindow(GetDlgItem(window, kValidationSave),
               openedBySave_ && validator_->worstResult() == kRuleWarning);
}

// Setting the count back to 0 starts the fade over; the timer in dialogProc then raises it step by
// step.
void ValidationWindow::showEndOfField() {
  fading_ = true;
  fadeCount_ = 0;
  if (window == 0) return;
  ShowWindow(GetDlgItem(window, kValidationEndOfField), kSwShow);
  ShowWindow(GetDlgItem(window, kValidationRecheck), kSwHide);
}

ColorRef ValidationWindow::endOfFieldColour() const {
  return EndOfFieldColour(fadeCount_, GetSysColor(kColorBtnFace), GetSysColor(kColorBtnText));
}

// The next (previous) term of the group's field that fails its check; at
// the end of the field every rule runs again and the search starts once
// more from the other end; with none, "End of field".
void ValidationWindow::stepTerm(bool forwards) {
  if (selected_ == nullptr || selected_->kind() != kTermCheckGroupKind) return;
  FieldValidationEntry* entry = selected_->entry();
  FieldWordBuffer& words = entry->words;
  for (int pass = 0; pass < 2; ++pass) {
    while (forwards ? words.nextWord() != 0 : words.previousWord() != 0) {
      ValidationTerm term;
      std::u16string text;
      // A word that cannot be read ends this pass just as the end of the field does.
      if (!ReadValidationTerm(words, nullptr, &term, &text)) break;
      if (selected_->checkTerm(term) != 0) continue;
      std::int32_t start = 0;
      std::int32_t end = 0;
      words.wordRange(&start, &end);
      // Moves the record window's caret to the start of the term, so that the user sees it in its
      // place.
      if (validator_->host() != nullptr) validator_->host()->selectField(entry->field, start);
      SetDlgItemText(window, kValidationTerm, term.text);
      SendDlgItemMessage(window, kValidationIndex, kBmSetCheck,
                         (term.termClass & kTermIndexed) != 0 ? 1 : 0, 0);
      fading_ = false;
      ShowWindow(GetDlgItem(window, kValidationEndOfField), kSwHide);
      return;
    }
    if (pass == 0) {
      // The field may have been edited since its last check. After this the second pass covers it
      // from one end, so a sole failing term that is already showing is found again instead of
      // "End of field" appearing.
      validator_->checkField(entry->field);
      words.resetPosition();
      if (!forwards) {
        // Going backwards, the buffer is first run through to its end, because resetPosition puts
        // it at the start.
        while (words.nextWord() != 0) {
        }
        words.nextWord();
      }
    }
  }
  showEndOfField();
}

void ValidationWindow::onInit() {
  // Marlett is the Windows symbol font, from which the two buttons take their arrows.
  for (int id : {kValidationPrevious, kValidationNext}) SetDlgItemMarlettFont(window, id);
  ShowWindow(GetDlgItem(window, kValidationOverrideBatch), kSwHide);
  // The timer runs as long as the dialog exists, but its ticks do nothing unless a fade is under
  // way.
  SetTimer(window, kValidationTimer, kValidationTickMs);
  refresh();
}

// Active, the window is brought up to date: the rules due run, the rows
// and buttons are refreshed and the rule selected before is selected
// again. Inactive, it lets the rule go (the record window shows no rule's
// term any more) and remembers it for the next activation.
void ValidationWindow::onActivate(bool active) {
  NoteModelessDialogActivation(window, active);
  if (!active) {
    // helpPushed_ pairs each push with one pop, even if two activations arrive in a row.
    if (helpPushed_) (void)PopHelpContext();
    helpPushed_ = false;
    // Copied first, because selectRule(nullptr) clears selected_.
    ValidationRule* selected = selected_;
    selectRule(nullptr);
    reselect_ = selected;
    validator_->clearBeepState();
    return;
  }
  if (!helpPushed_) (void)PushHelpContext(kValidationDialog);
  helpPushed_ = true;
  for (FieldValidationEntry* entry : validator_->entries()) {
    // One rule that is due is enough to have its whole field checked again; fields with none due
    // are left alone.
    const bool due =
        std::any_of(entry->rules.begin(), entry->rules.end(),
                    [](ValidationRule* rule) { return (rule->flags() & kRuleNeedsCheck) != 0; });
    if (due) (void)validator_->checkField(entry->field);
  }
  validator_->clearBeepState();
  // A rule remembered at deactivation is taken only while it is still
  // listed (the rows compare it, never read it).
  if (selected_ == nullptr) selected_ = std::exchange(reselect_, nullptr);
  refresh();
  if (selected_ != nullptr) selectRule(selected_);
}

void ValidationWindow::onCommand(int id, int notification) {
  switch (id) {
    case kValidationRules:
      if (notification == static_cast<int>(kLbnSelChange)) {
        // With no selection the list box answers a negative index, which becomes a null rule and
        // clears the detail texts.
        const LResult at = SendDlgItemMessage(window, kValidationRules, kLbGetCurSel, 0, 0);
        selectRule(at >= 0 && static_cast<std::size_t>(at) < rows_.size()
                       ? rows_[static_cast<std::size_t>(at)].rule
                       : nullptr);
      }
      return;
    case kValidationCheckAll:
      // Only listed rules not yet checked are marked; results already there and overrides stay as
      // they are. The marking comes before the checks so that checkField finds the rules due.
      for (const ValidationRow& row : rows_) {
        if ((row.rule->flags() & (kRuleNeedsCheck | kRuleChecked)) == 0 &&
            row.rule->getOverride() != kOverridden) {
          row.rule->markDirty();
        }
      }
      for (FieldValidationEntry* entry : validator_->entries())
        validator_->checkField(entry->field);
      refresh();
      return;
    case kValidationOverride:
      if (selected_ != nullptr && selected_->overridable() != 0) {
        // The check box has already changed when this arrives, so its new state is read back.
        // refresh then updates the row icon and the Save button, which depend on the override.
        selected_->setOverride(SendDlgItemMessage(window, kValidationOverride, kBmGetCheck, 0, 0) ==
                               1);
        refresh();
      }
      return;
    case kValidationPrevious:
    case kValidationNext:
      stepTerm(id == kValidationNext);
      return;
    case kValidationSave:
      // Set before the command goes out, so that it is in place when the owner saves. The command
      // is posted rather than sent, which lets this window hide before the owner handles it.
      validator_->setSaveAnyway(true);
      if (owner_ != 0) {
        PostLocalMessage(owner_, kMsgCommand, static_cast<WParam>(validator_->saveCommand()), 0);
      }
      hide();
      return;
    case kValidationGoToRecord:
    case kIdOk:
      // Only the focus moves to the record window; this one stays open.
      if (owner_ != 0) SetFocus(owner_);
      return;
    case kValidationClose:
    case kIdCancel:
      hide();
      return;
    default:
      return;
  }
}

intptr_t ValidationWindow::dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                                      LParam lParam) {
  switch (message) {
    case kMsgInitDialog:
      // onInit and all it calls reach the controls through window, so it is set first.
      window = dialog;
      onInit();
      return 1;
    case kMsgCommand:
      // The low word of wParam holds the control's id, the high word its notification code.
      onCommand(static_cast<int>(wParam & 0xFFFF), static_cast<int>((wParam >> 16) & 0xFFFF));
      return 1;
    case kMsgTimer:
      // The count stops at 7, where EndOfFieldColour has reached the full text colour. Repainting
      // starts at 2, since counts 0 and 1 both give the face colour and would change nothing on
      // screen.
      if (wParam == kValidationTimer && fading_ && fadeCount_ <= kFadeTicks) {
        ++fadeCount_;
        if (fadeCount_ >= 2)
          InvalidateRect(GetDlgItem(window, kValidationEndOfField), nullptr, true);
      }
      return 1;
    case kMsgMeasureItem: {
      auto* measure = reinterpret_cast<MeasureItemInfo*>(lParam);
      if (measure->controlId != static_cast<std::uint32_t>(kValidationRules)) return 0;
      measure->height = rowHeight();
      return 1;
    }
    case kMsgDrawItem: {
      const auto* item = reinterpret_cast<const DrawItemInfo*>(lParam);
      if (item->controlId != static_cast<std::uint32_t>(kValidationRules)) return 0;
      drawRow(*item);
      return 1;
    }
    case kMsgCtlColorStatic:
      // "End of field" fades in: each repaint asks its colour.
      if (static_cast<WindowHandle>(lParam) != GetDlgItem(dialog, kValidationEndOfField)) return 0;
      SetTextColor(static_cast<DcHandle>(wParam), endOfFieldColour());
      SetBkMode(static_cast<DcHandle>(wParam), kTransparent);
      // For this message the dialog procedure returns the background brush itself; 0, as above,
      // leaves the default colours.
      return static_cast<intptr_t>(GetSysColorBrush(kColorBtnFace));
    case kMsgActivate:
      // Only the low word tells the activation state; the high word says whether the window is
      // minimized.
      onActivate(LowWord(wParam) != kWaInactive);
      return 0;
    case kMsgActivateApp:
      followApplication(wParam != 0);
      return 0;
    case kMsgMove:
      NotePopupMoved(dialog);
      return DialogObject::dialogProc(dialog, message, wParam, lParam);
    case kMsgSetCursor:
      // Shift held over the window while another one is active (and the
      // left button up, so that no click is under way) moves it out of the
      // user's way.
      if (GetActiveWindow() != dialog && GetKeyState(kVkShift) < 0 &&
          GetKeyState(kVkLButton) >= 0) {
        const Point at = GetCursorPos();
        MovePopupAwayFromPoint(dialog, at.x, at.y, true);
      }
      return DialogObject::dialogProc(dialog, message, wParam, lParam);
    case kMsgDestroy:
      NoteModelessDialogActivation(dialog, false);
      if (std::exchange(helpPushed_, false)) (void)PopHelpContext();
      KillTimer(dialog, kValidationTimer);
      // Lets show create a new dialog later, and makes the methods that test window for 0 skip the
      // controls that are gone.
      window = 0;
      return 0;
    default:
      return DialogObject::dialogProc(dialog, message, wParam, lParam);
  }
}

}  // namespace norvane::windows
