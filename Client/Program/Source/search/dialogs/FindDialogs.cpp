/*
 * Runs the two modal dialogs that search a record window's fields and replace text in them. A
 * dialog object loads its controls from the shared specification; Find and Replace All write the
 * controls back there before they search, because the search functions, the journal and the macro
 * statements are given the specification and not the controls. The target's selection carries the
 * result from step to step: a match becomes the selection, and the preview and the next search
 * start from it. A state of idle, match or not found decides which buttons work, so update() has
 * to run after it changes.
 */
#include "Client/Program/Source/search/dialogs/FindDialogs.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>

#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/search/AttributedConversion.h"
#include "Client/Program/Source/search/dialogs/DialogTexts.h"
#include "Client/Program/Source/search/find/FindStatements.h"
#include "Client/Program/Source/ui/DialogObjects.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/core/Window.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/RichText.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {

// The mask drops the option bits that have nothing to do with this combo box; whatever is left
// that is neither of the two cases, 0 included, shows as entry 0.
int FindLookAtEntry(std::uint32_t options) {
  switch (options & kFindLookAtMask) {
    case kFindIndexed:
      return 1;
    case kFindUnindexed:
      return 2;
    default:
      return 0;
  }
}

// Entry 0 and a missing choice, which a combo box reports as -1, both give everything.
std::uint32_t FindLookAtOptions(int entry) {
  switch (entry) {
    case 1:
      return kFindIndexed;
    case 2:
      return kFindUnindexed;
    default:
      return kFindEverything;
  }
}

// Find is off during a match, where Skip and Replace lead on, and after a failed search until the
// text or an option changes. Replace All stays off once a match was skipped or replaced, because
// the dialog sets its skipped flag in both cases and does not clear it.
ReplaceButtons ReplaceButtonsOf(int state, bool findTextEmpty, bool skipped) {
  ReplaceButtons buttons;
  buttons.find = state == kFindDialogIdle && !findTextEmpty;
  buttons.skipAndReplace = state == kFindDialogMatch;
  buttons.replaceAll = state != kFindDialogNotFound && !findTextEmpty && !skipped;
  buttons.cancelInSecondPlace = state == kFindDialogMatch;
  buttons.defaultButton = state == kFindDialogMatch ? kReplaceButton : kFindButton;
  return buttons;
}

// A count of 0 would get the text for a few, so the caller asks only for counts above 0.
std::uint32_t ReplacementCountText(int count) {
  if (count == 1) return kTextOneReplacement;
  return count <= 4 ? kTextFewReplacements : kTextManyReplacements;
}

namespace {

// Codes 2 to 7 end a word for the preview. Code 1 also shows as a space there but does not stop
// the widening.
bool IsSeparatorCode(TextCell cell) {
  const unsigned char c = CellChar(cell);
  return c >= 2 && c <= 7;
}

// Cells [from, to) as text, codes below 33 shown as spaces.
std::u16string PreviewPiece(const TextCell* cells, std::int32_t from, std::int32_t to,
                            bool unicode) {
  if (to <= from) return u"";
  // Works on a copy, so that the field's own cells keep their codes.
  std::vector<TextCell> shown(cells + from, cells + to);
  for (TextCell& cell : shown) {
    if (CellChar(cell) < 33) cell = MakeCell(' ', CellAttribute(cell));
  }
  const char16_t* units = nullptr;
  // Goes in as the number of cells and comes back as the number of UTF-16 units, which can be
  // smaller: in a Unicode database an accented e takes two cells but one unit.
  std::size_t length = shown.size();
  if (AttributedTextToUtf16(&units, shown.data(), &length, unicode ? 0 : 3, nullptr) == nullptr) {
    return u"";
  }
  return std::u16string(units, length);
}

}  // namespace

ReplacePreviewText MakeReplacePreview(const TextCell* cells, std::int32_t count, std::int32_t start,
                                      std::int32_t end, bool withSelection, bool unicode) {
  ReplacePreviewText preview;
  if (cells == nullptr || count <= 0) return preview;
  // start is clamped first because it is the lower bound for end, and std::clamp needs a lower
  // bound no greater than the upper one.
  start = std::clamp(start, 0, count);
  end = std::clamp(end, start, count);
  const bool selection = withSelection && end > start;
  if (!selection) end = start;
  // The margin is at most start, so from cannot fall below 0. Example: for the selection [80, 83)
  // in 160 cells made of three-letter words with a separator each, the margin is 50 and the range
  // [30, 133), which the loops widen to [28, 135).
  const std::int32_t margin = selection ? std::min(start, 50) : 0;
  std::int32_t from = start - margin;
  std::int32_t to = selection ? std::min(count, end + margin) : std::min(count, start + 100);
  // Without a selection from stays equal to start, so before holds no text but at most the leading
  // dots.
  if (selection) {
    while (from > 0 && !IsSeparatorCode(cells[from - 1])) --from;
  }
  while (to < count && !IsSeparatorCode(cells[to])) ++to;
  preview.before = (from > 0 ? u"... " : u"") + PreviewPiece(cells, from, start, unicode);
  preview.selected = PreviewPiece(cells, start, end, unicode);
  preview.after = PreviewPiece(cells, end, to, unicode) + (to < count ? u" ..." : u"");
  return preview;
}

namespace {

using selection::SearchUiText;

bool Checked(WindowHandle dialog, int id) {
  return SendDlgItemMessage(dialog, id, kBmGetCheck, 0, 0) != 0;
}

void Check(WindowHandle dialog, int id, bool on) {
  SendDlgItemMessage(dialog, id, kBmSetCheck, on ? 1 : 0, 0);
}

// The entries' texts have consecutive ids: firstText 6704 with a count of 3 loads 6704, 6705 and
// 6706.
void FillCombo(WindowHandle dialog, int id, std::uint32_t firstText, int count, int chosen) {
  SendDlgItemMessage(dialog, id, kCbResetContent, 0, 0);
  for (int i = 0; i < count; ++i) {
    const std::u16string text = SearchUiText(firstText + std::uint32_t(i));
    SendDlgItemMessage(dialog, id, kCbAddString, 0, reinterpret_cast<LParam>(text.c_str()));
  }
  SendDlgItemMessage(dialog, id, kCbSetCurSel, WParam(chosen), 0);
}

// What Find and Find and Replace share: the search controls, their state
// and the search from the current selection.
class FindDialogObject : public DialogObject {
 public:
  // Dereferences the specification at once, so the context must have one; both Run functions check
  // that first. Context and specification are held by reference and must outlive the dialog.
  explicit FindDialogObject(FindDialogContext& context)
      : context_(context), specification_(*context.specification) {}

  intptr_t dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                      LParam lParam) override {
    (void)lParam;
    // window is set before initialise() because the helpers called there reach the controls
    // through it.
    if (message == kMsgInitDialog) {
      window = dialog;
      initialise();
      return 1;
    }
    if (message != kMsgCommand) return 0;
    command(int(LowWord(wParam)), HighWord(wParam));
    return 1;
  }

 protected:
  virtual void initialise() {
    FillCombo(window, kFindLookAtBox, kTextLookAtEverything, 3,
              FindLookAtEntry(specification_.options));
    FillCombo(window, kFindInBox, kTextInThisField, 2,
              (specification_.options & kFindSearchAllFields) != 0 ? 1 : 0);
    Check(window, kFindCaseBox, (specification_.options & kFindMatchCase) != 0);
    Check(window, kFindAccentsBox, (specification_.options & kFindMatchAccents) != 0);
    Check(window, kFindWordsBox, (specification_.options & kFindMatchWords) != 0);
    SetDlgItemText(window, kFindTextBox, EscapeFindText(specification_.findText));
    state_ = kFindDialogIdle;
    showFieldName();
    if (context_.placeClear) context_.placeClear(window);
  }

  virtual void update() {
    EnableWindow(GetDlgItem(window, kFindButton), state_ == kFindDialogIdle && !findTextEmpty());
    ShowWindow(GetDlgItem(window, kFindNotFoundLabel),
               state_ == kFindDialogNotFound ? kSwShow : kSwHide);
  }

  // A change to the search text or an option makes an earlier match or failure out of date, so the
  // state returns to idle and Find can work again.
  virtual void command(int id, std::uint32_t code) {
    if ((id == kFindTextBox && code == kEnChange) ||
        ((id == kFindLookAtBox || id == kFindInBox) && code == kCbnSelChange) ||
        ((id == kFindCaseBox || id == kFindAccentsBox || id == kFindWordsBox) &&
         code == kBnClicked)) {
      state_ = kFindDialogIdle;
      update();
      return;
    }
    if (id == kFindButton || id == kIdOk) {
      find();
    } else if (id == kIdCancel) {
      EndDialog(window, 0);
    }
  }

  bool findTextEmpty() const { return GetDlgItemText(window, kFindTextBox).empty(); }

  // The controls into the shared specification.
  void accept() {
    std::uint32_t options =
        FindLookAtOptions(int(SendDlgItemMessage(window, kFindLookAtBox, kCbGetCurSel, 0, 0)));
    if (SendDlgItemMessage(window, kFindInBox, kCbGetCurSel, 0, 0) == 1) {
      options |= kFindSearchAllFields;
    }
    if (Checked(window, kFindCaseBox)) options |= kFindMatchCase;
    if (Checked(window, kFindAccentsBox)) options |= kFindMatchAccents;
    if (Checked(window, kFindWordsBox)) options |= kFindMatchWords;
    // The index bits have no controls in the Find dialog and are carried over; the other bits are
    // built afresh from the controls.
    specification_.options = options | (specification_.options & kReplaceIndexMask);
    specification_.findText = UnescapeFindText(GetDlgItemText(window, kFindTextBox));
    // A plain find leaves the replacement equal to the text sought. The replace dialog overwrites
    // it afterwards in acceptReplacement().
    specification_.replacementText = specification_.findText;
    specification_.changed = true;
  }

  // Keeps the dialog open so that the user can change the search; the label shows until the state
  // is idle again.
  void notFound() {
    MessageBeep(kMbIconExclamation);
    state_ = kFindDialogNotFound;
    update();
  }

  // False when the field shown is still the current one.
  bool showFieldName() {
    const int field = context_.target->currentField();
    if (field == shownField_) return false;
    shownField_ = field;
    SetDlgItemText(window, kFindFieldName,
                   context_.fieldName ? context_.fieldName(field) : std::u16string());
    return true;
  }

  void journal(FindJournalKind kind) {
    if (context_.journal == nullptr || !context_.journal->recording()) return;
    if (auto item = MakeFindJournalItem(kind, specification_)) {
      context_.journal->addItem(std::move(item));
    }
  }
  void journalFindNext() {
    if (context_.journal != nullptr && context_.journal->recording()) {
      context_.journal->addCommand(kCommandFindNext);
    }
  }

  FindDialogContext& context_;
  FindSpecification& specification_;
  int state_ = kFindDialogIdle;
  // No field yet, so that the first field shown differs from it and gets its name written.
  int shownField_ = -1;

 private:
  // accept() has to come before the search, which reads the specification. A match found after
  // wrapping round counts as found: it closes the dialog with 1 too and only adds the mark.
  virtual void find() {
    if (findTextEmpty()) return;
    accept();
    const int found = FindNextInWindow(*context_.target, specification_, false);
    if (found != kFindNone) {
      if (found == kFindWrapped && context_.wrapMark) context_.wrapMark(true);
      EndDialog(window, 1);
    } else {
      notFound();
    }
  }
};

// Steps through matches one at a time or replaces them all. find() notes the origin and starts
// search(), which selects the next match and enters the match state; from there Skip searches on,
// and Replace changes the selection and then does the same through a posted Skip. The run ends
// when search() finds nothing more, when the user declines to go on past the end, or with Cancel.
class ReplaceDialogObject final : public FindDialogObject {
 public:
  using FindDialogObject::FindDialogObject;

 private:
  void initialise() override {
    // Both places in the dialog's own coordinates, which stay when the
    // dialog moves.
    cancelPlace_ = PlaceOf(kIdCancel);
    secondCancelPlace_ = PlaceOf(kSecondCancelPlace);
    // Both places must be known by now: setting the find text can send a change notification that
    // reaches update(), which moves Cancel to cancelPlace_.
    FindDialogObject::initialise();
    // This control only marks where Cancel goes during a match, so it can go once its place is
    // read.
    DestroyWindow(GetDlgItem(window, kSecondCancelPlace));
    createRichPreview();
    Check(window, kIndexOnBox, (specification_.options & kReplaceSetIndexOn) != 0);
    Check(window, kIndexOffBox, (specification_.options & kReplaceSetIndexOff) != 0);
    copyingFindText_ = false;
    SetDlgItemText(window, kReplacementBox, EscapeFindText(specification_.replacementText));
    // From here on a change of the find text is copied to the replacement. Earlier the copy would
    // be pointless, as the stored replacement text is loaded after the find text.
    copyingFindText_ = true;
    update();
    showPreview(false);
  }

  void update() override {
    FindDialogObject::update();
    const ReplaceButtons buttons = ReplaceButtonsOf(state_, findTextEmpty(), skipped_);
    EnableWindow(GetDlgItem(window, kSkipButton), buttons.skipAndReplace);
    EnableWindow(GetDlgItem(window, kReplaceButton), buttons.skipAndReplace);
    EnableWindow(GetDlgItem(window, kReplaceAllButton), buttons.replaceAll);
    const Point& place = buttons.cancelInSecondPlace ? secondCancelPlace_ : cancelPlace_;
    SetWindowPos(GetDlgItem(window, kIdCancel), 0, place.x, place.y, 0, 0,
                 kSwpNoSize | kSwpNoZOrder | kSwpNoActivate);
  }

  void command(int id, std::uint32_t code) override {
    if (id == kFindTextBox && code == kEnChange && copyingFindText_) {
      SetDlgItemText(window, kReplacementBox, GetDlgItemText(window, kFindTextBox));
    }
    // The two ticks exclude each other, but both may be off. Returning here leaves the state
    // alone, so a match stays ready to be replaced.
    if ((id == kIndexOnBox || id == kIndexOffBox) && code == kBnClicked) {
      if (Checked(window, id)) Check(window, id == kIndexOnBox ? kIndexOffBox : kIndexOnBox, false);
      return;
    }
    switch (id) {
      // OK does what the state offers: Replace during a match, otherwise Find.
      case kIdOk:
        if (state_ == kFindDialogMatch) {
          replace();
        } else {
          find();
        }
        return;
      case kSkipButton:
        skipped_ = true;
        search();
        return;
      case kReplaceButton:
        replace();
        return;
      case kReplaceAllButton:
        replaceAll();
        return;
      // Shrinks the selection to a caret at its start. The result is 0 even if single replacements
      // were made before.
      case kIdCancel: {
        FindTarget& target = *context_.target;
        target.selectFieldText(target.currentField(), target.selectionStart(), 0);
        target.noteEditField();
        EndDialog(window, 0);
        return;
      }
      default:
        FindDialogObject::command(id, code);
    }
  }

  // GetWindowRect gives screen coordinates; mapping from window 0, the screen, makes them the
  // dialog's own.
  Point PlaceOf(int id) const {
    Rect rect;
    if (!GetWindowRect(GetDlgItem(window, id), &rect)) return Point{};
    Point corner{rect.left, rect.top};
    MapWindowPoints(0, window, &corner, 1);
    return corner;
  }

  // accept() must run first, because it sets the replacement to the find text and keeps the old
  // index bits; both are then replaced by what the controls say.
  void acceptReplacement() {
    accept();
    specification_.replacementText = UnescapeFindText(GetDlgItemText(window, kReplacementBox));
    readIndexBits();
  }

  void readIndexBits() {
    specification_.options &= ~kReplaceIndexMask;
    if (Checked(window, kIndexOnBox)) specification_.options |= kReplaceSetIndexOn;
    if (Checked(window, kIndexOffBox)) specification_.options |= kReplaceSetIndexOff;
  }

  void find() override {
    if (findTextEmpty()) return;
    acceptReplacement();
    FindTarget& target = *context_.target;
    // Noted once for each Find, not for each Skip, so that later searches of the run are still
    // measured against the place where it began.
    origin_ = SearchOrigin{std::int16_t(target.currentField()), target.selectionStart(),
                           std::numeric_limits<std::int32_t>::max()};
    journal(FindJournalKind::kSetSpecification);
    search();
  }

  void search() {
    FindTarget& target = *context_.target;
    int field = target.currentField();
    std::int32_t start = target.selectionStart();
    std::int32_t end = target.selectionEnd();
    // field, start and end go in as the current selection and come out as the match. After a wrap
    // they already hold the match, so the answer Yes simply falls through to selecting it.
    const int result = FindInWindow(target, specification_, true, origin_, &field, &start, &end);
    if (result == kFindWrapped) {
      const int answer =
          MessageBox(window, SearchUiText(kTextEndOfField), SearchUiText(kTextReplaceCaption),
                     kMbYesNoCancel | kMbIconQuestion | kMbTaskModal);
      if (answer == kIdCancel) {
        EndDialog(window, 0);
        return;
      }
      if (answer == kIdNo) {
        // While idle this is the first search of a run and the dialog stays open to report the
        // failure; during a match the run has come to its end and the dialog closes.
        if (state_ != kFindDialogIdle) {
          EndDialog(window, 0);
        } else {
          notFound();
        }
        return;
      }
    }
    if (result == kFindNone) {
      if (state_ != kFindDialogIdle) {
        EndDialog(window, 0);
      } else {
        notFound();
      }
      return;
    }
    // The target must have the new selection before showPreview(), which reads it from there.
    target.selectFieldText(field, start, end - start);
    target.noteEditField();
    journalFindNext();
    TheFindStatements().recordFind(context_.recorder, specification_);
    state_ = kFindDialogMatch;
    update();
    showPreview(true);
  }

  void replace() {
    if (state_ != kFindDialogMatch) return;
    // Read again here, since the replacement and the index boxes may have changed after the match
    // was found without ending the match state.
    specification_.replacementText = UnescapeFindText(GetDlgItemText(window, kReplacementBox));
    readIndexBits();
    skipped_ = true;
    // Takes the origin by pointer, so the replacement can adjust it before the next search uses
    // it.
    ReplaceSelection(*context_.target, specification_, &origin_);
    journal(FindJournalKind::kReplace);
    TheFindStatements().recordReplaceHere(context_.recorder, specification_);
    // Posted rather than called, so the next search starts only after this command has returned.
    // The parameter holds the button's id in its low word and a code of 0 in its high word.
    PostLocalMessage(window, kMsgCommand, kSkipButton, 0);
  }

  void replaceAll() {
    if (findTextEmpty()) return;
    acceptReplacement();
    const int count = ReplaceAllInWindow(*context_.target, specification_, true);
    bool keep = count > 0;
    const bool recording =
        (context_.recorder != nullptr && context_.recorder->notRecording() == 0) ||
        (context_.journal != nullptr && context_.journal->recording());
    // Nothing was replaced here, but the step may still be wanted in a macro or batch edit, so the
    // user decides. Without a recording, or with the answer No, it counts as not found and is
    // neither journaled nor recorded.
    if (!keep && recording) {
      MessageBoxParams ask;
      ask.owner = window;
      ask.text = SearchUiText(kTextRecordAnyway);
      ask.caption = SearchUiText(kTextReplaceCaption);
      ask.style = kMbYesNo | kMbIconExclamation | kMbHelp;
      ask.contextHelpId = kHelpRecordAnyway;
      keep = MessageBoxIndirect(ask) == kIdYes;
    }
    if (!keep) {
      notFound();
      return;
    }
    journal(FindJournalKind::kReplaceAll);
    TheFindStatements().recordReplaceAll(context_.recorder, specification_);
    // A step kept with a count of 0 skips the report but still closes the dialog with 1.
    if (count > 0) {
      std::u16string text = SearchUiText(ReplacementCountText(count));
      const size_t at = text.find(u"%d");
      // The count takes the place of the two characters "%d"; a text without them is shown as it
      // is.
      if (at != std::u16string::npos) {
        text.replace(at, 2, Utf8ToUtf16(std::to_string(count)));
      }
      MessageBox(window, text, SearchUiText(kTextReplaceCaption), kMbOk | kMbIconAsterisk);
    }
    EndDialog(window, 1);
  }

  // The preview control becomes a read-only rich edit in the same place
  // with the dialog's font; without one it stays as it is.
  void createRichPreview() {
    const WindowHandle plain = GetDlgItem(window, kReplacePreview);
    if (plain == 0) return;
    Rect place;
    GetWindowRect(plain, &place);
    // Two corners are mapped, so that the size comes from their difference in dialog coordinates.
    Point corners[2] = {{place.left, place.top}, {place.right, place.bottom}};
    MapWindowPoints(0, window, corners, 2);
    const WindowHandle rich = CreateWindowEx(
        0, kRichTextClassName, "", kWsChild | kWsVisible | kWsBorder | kEsReadOnly | kEsMultiline,
        corners[0].x, corners[0].y, corners[1].x - corners[0].x, corners[1].y - corners[0].y,
        window, kReplacePreview, nullptr);
    if (rich == 0) return;
    const auto font = static_cast<GdiHandle>(SendMessage(window, kMsgGetFont, 0, 0));
    LogFont described;
    if (font != 0 && GetObject(font, sizeof described, &described) == sizeof described) {
      previewFace_ = Utf16ToUtf8(described.faceName);
      // Pixels to twips at 96 pixels and 1440 twips to the inch: a height of -11 gives 11 * 1440 /
      // 96 = 165. The height is negative when it measures the characters, hence the abs.
      previewTwips_ = std::abs(described.height) * 1440 / 96;
    }
    // Places the new control right behind the old one, which must still exist for that. Both have
    // the same id, so only after the old one is destroyed does the id mean the rich edit alone.
    SetWindowPos(rich, plain, 0, 0, 0, 0, kSwpNoMove | kSwpNoSize | kSwpNoActivate);
    DestroyWindow(plain);
    richPreview_ = true;
  }

  // The selection in the current field with its context, or the selection
  // alone without a rich edit; the dialog moves off a field newly current.
  void showPreview(bool withSelection) {
    // showFieldName() runs on each call, but the dialog moves only when the field has changed, so
    // it does not jump about between matches in one field.
    if (showFieldName() && context_.placeClear) context_.placeClear(window);
    FindTarget& target = *context_.target;
    std::int32_t count = 0;
    const TextCell* cells = target.fieldText(target.currentField(), &count);
    const ReplacePreviewText preview =
        MakeReplacePreview(cells, count, target.selectionStart(), target.selectionEnd(),
                           withSelection, target.databaseIsUnicode());
    if (!richPreview_) {
      SetDlgItemText(window, kReplacePreview, withSelection ? preview.selected : u"");
      return;
    }
    const WindowHandle rich = GetDlgItem(window, kReplacePreview);
    RichTextClear(rich);
    RichTextSetBackground(rich, GetSysColor(kColorBtnFace));
    const ColorRef text = GetSysColor(kColorBtnText);
    // The format is set before each insertion, so that the selection gets its own colour and the
    // text after it returns to the normal one.
    RichTextSetCharFormat(rich, text, previewTwips_, previewFace_.c_str());
    RichTextInsert(rich, preview.before, false);
    RichTextSetCharFormat(rich, kPreviewSelectionColour, previewTwips_, previewFace_.c_str());
    RichTextInsert(rich, preview.selected, true);
    RichTextSetCharFormat(rich, text, previewTwips_, previewFace_.c_str());
    RichTextInsert(rich, preview.after, false);
  }

  SearchOrigin origin_;
  Point cancelPlace_;
  Point secondCancelPlace_;
  bool skipped_ = false;
  bool copyingFindText_ = false;
  bool richPreview_ = false;
  // Face and size used when the dialog's font cannot be read; 160 twips are 8 points.
  std::string previewFace_ = "MS Shell Dlg";
  int previewTwips_ = 160;
};

}  // namespace

// Without a target or a specification no dialog opens and the result is 0. The object can live on
// the stack because the call is modal and returns only after the dialog has ended.
int RunFindDialog(FindDialogContext& context) {
  if (context.target == nullptr || context.specification == nullptr) return 0;
  FindDialogObject dialog(context);
  return int(DoModalDialogObjectW(kFindDialog, context.owner, &dialog));
}

int RunReplaceDialog(FindDialogContext& context) {
  if (context.target == nullptr || context.specification == nullptr) return 0;
  ReplaceDialogObject dialog(context);
  return int(DoModalDialogObjectW(kReplaceDialog, context.owner, &dialog));
}

}  // namespace norvane
