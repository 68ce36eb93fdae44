/*
 * Runs the General page of a field's property sheet, with the name and letter dialogs that open
 * from it. BeginFieldGeneralPage loads a field into g_fieldPage, the page procedure keeps that
 * state in step with the controls, ApplyFieldGeneralPage writes it to the field and
 * EndFieldGeneralPage lets it go. As the state is a single global, one field can be edited at a
 * time. A caption is passed to the field while it is typed and a letter when its dialog is
 * confirmed; name, type, indexing and description wait for ApplyFieldGeneralPage.
 */
#include "Client/Program/Source/designer/FieldPropertyPage.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "Client/Program/Source/designer/FieldNames.h"
#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/designer/PageControls.h"
#include "Client/Program/Source/designer/ViewControl.h"
#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/NorvaneSheet.h"
#include "Platform/core/IniFile.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

constexpr uint32_t kTextNoFieldName = 28991;
constexpr uint32_t kFieldSheetCaption = 28973;
constexpr uint32_t kChangeFieldNameCaption = 29809;
constexpr uint32_t kTextFieldNameTaken = 29810;
constexpr uint32_t kCancelCompatibilityCaption = 29840;
constexpr uint32_t kTextConfirmCancelCompatibility = 29841;
constexpr uint32_t kAddFieldCaption = 29842;
constexpr uint32_t kTextNewFieldBreaksCompatibility = 29843;
constexpr uint32_t kChangeTypeCaption = 4345;
constexpr uint32_t kTextChangeType = 4346;
constexpr uint32_t kChangeTypeHelpContext = 20078;
constexpr uint32_t kSimpleBeep = 0xFFFFFFFF;
// Posted by the name dialog to itself: the letter step, once it is shown.
constexpr uint32_t kMsgRunLetterStep = kMsgUser + 1;

// The page being shown, and what the name and letter dialogs share with it.
struct FieldPage {
  // Null while no field is being edited; the page procedure then leaves the messages alone.
  FEDField* field = nullptr;
  // A working copy: the field keeps its old name until ApplyFieldGeneralPage. Empty means not
  // named yet, or a new field given up in the name dialog.
  std::string name;
  // Derived from an empty name, not from kObjectNew, which typeClicked looks at separately.
  bool newField = false;
  bool nameChanged = false;
  // The last type accepted, which typeClicked goes back to when the user declines a change.
  int type = kFieldText;
  // The Index controls are out of view (their texts without mnemonics).
  bool indexMoved = false;
  std::u16string indexTexts[kFieldIndexAll - kFieldIndexNone + 1];
  ViewChoice view;
};
FieldPage g_fieldPage;

// -1 means not read yet; MultipleImageFieldsAllowed then fetches the setting.
int g_multipleImageFields = -1;

WindowProc g_nameEditProc = nullptr;

std::u16string wide(const std::string& ansi) { return AnsiToUtf16Text(ansi); }

// The name edits take what the name rule allows: a blank is "_", small
// letters are capitals, and punctuation is refused with a beep.
LResult nameEditProc(WindowHandle edit, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgChar) {
    const char16_t typed = FieldNameCharFilter(static_cast<char16_t>(wParam));
    if (typed == 0) {
      MessageBeep(kSimpleBeep);
      // The old procedure is not called, so the refused character does not reach the text.
      return 0;
    }
    wParam = typed;
  }
  return g_nameEditProc(edit, message, wParam, lParam);
}

void filterNameEdit(WindowHandle edit) {
  SendMessage(edit, kEmLimitText, kMaxFieldNameLength, 0);
  const auto old = reinterpret_cast<WindowProc>(
      SetWindowLongPtr(edit, kGwlpWndProc, reinterpret_cast<intptr_t>(&nameEditProc)));
  // If the edit already has this procedure, storing it as the old one would make nameEditProc call
  // itself without end.
  if (old != &nameEditProc) g_nameEditProc = old;
}

std::u16string loadWide(uint32_t id) {
  char16_t text[1024] = {};
  LoadInstalledUiStringW(id, text, 1024);
  return text;
}

// The other fields of the editor, by name; with withLetters each one's
// letter before it.
void listOtherFields(WindowHandle list, const FEDField* field, bool withLetters) {
  // Deleted fields are listed too, as FieldNameInUse and typedLetterNumber also count them: the
  // list shows every name or letter that can stand in the way.
  for (const FEDObject* o = field->editor->objects; o != nullptr; o = o->next) {
    if (o == field || o->kind() != kKindField) continue;
    const auto* other = static_cast<const FEDField*>(o);
    std::u16string entry = wide(other->name != nullptr ? other->name : "");
    if (withLetters) {
      // Number 3 with the name TOTAL gives "[C]  TOTAL"; a number past the letters, such as 53,
      // gives "[ ]" so that the brackets remain.
      const std::u16string letter = FieldLetterText(other->identifier);
      entry = u"[" + (letter.empty() ? std::u16string(u" ") : letter) + u"]  " + entry;
    }
    SendMessage(list, kLbAddString, 0, reinterpret_cast<LParam>(entry.c_str()));
  }
}

// The lists are for reference: a selection goes at once and the typing
// goes on in the edit.
void dropListSelection(WindowHandle dialog, int list, int edit) {
  // Clearing the selection by message sends no selection notice back, so the handler that calls
  // this is not entered again.
  SendDlgItemMessage(dialog, list, kLbSetCurSel, static_cast<WParam>(-1), 0);
  SetFocus(GetDlgItem(dialog, edit));
}

// "Are you sure?" for leaving the older programs behind; OK marks the
// editor.
bool confirmCancelCompatibility(WindowHandle owner, FormatEditor* editor) {
  if (MessageBoxRes(owner, kTextConfirmCancelCompatibility, kCancelCompatibilityCaption,
                    kMbOkCancel | kMbIconExclamation) != kIdOk)
    return false;
  // The flag goes onto the editor at once, without waiting for the page to be applied.
  editor->flags |= kEditorCompatibilityCancelled;
  return true;
}

// Letter dialog.

struct LetterDialog {
  FEDField* field = nullptr;
};

// Returns 0 for every answer that cannot be taken: no character, one that is not a letter, or a
// letter another field holds. Case matters: "C" is 3 and "c" is 29, so two fields may hold them
// side by side.
int typedLetterNumber(WindowHandle dialog, const FEDField* field) {
  const std::u16string text = GetDlgItemText(dialog, kFieldLetterEdit);
  if (text.size() != 1) return 0;
  const int number = FieldLetterNumber(text[0]);
  if (number == 0) return 0;
  for (const FEDObject* o = field->editor->objects; o != nullptr; o = o->next)
    if (o != field && o->kind() == kKindField && o->identifier == number) return 0;
  return number;
}

void confirmLetter(WindowHandle dialog, FEDField* field) {
  const int number = typedLetterNumber(dialog, field);
  if (number == 0) {
    MessageBeep(kSimpleBeep);
    return;
  }
  // Declining the question leaves the dialog open with the letter not yet stored, so the user can
  // clear the box and press OK again.
  if (IsButtonChecked(dialog, kCancelCompatibilityBox) &&
      !confirmCancelCompatibility(dialog, field->editor))
    return;
  field->identifier = static_cast<int16_t>(number);
  EndDialog(dialog, kIdOk);
}

intptr_t letterDialogProc(WindowHandle dialog, uint32_t message, WParam wParam, LParam lParam) {
  static LetterDialog state;
  switch (message) {
    case kMsgInitDialog: {
      // Set before the edit is filled, since a change notice from the edit makes the handler read
      // state.field.
      state.field = reinterpret_cast<FEDField*>(lParam);
      if (WindowHandle owner = GetParent(dialog)) PositionNearWindow(dialog, owner, false);
      listOtherFields(GetDlgItem(dialog, kFieldLetterList), state.field, true);
      SendDlgItemMessage(dialog, kFieldLetterEdit, kEmLimitText, 1, 0);
      SetDlgItemText(dialog, kFieldLetterEdit, FieldLetterText(state.field->identifier));
      EnableItem(dialog, kIdOk, typedLetterNumber(dialog, state.field) != 0);
      return 1;
    }
    case kMsgCommand: {
      const int id = static_cast<int>(LowWord(wParam));
      const uint32_t code = HighWord(wParam);
      if (id == kFieldLetterEdit && code == kEnChange) {
        EnableItem(dialog, kIdOk, typedLetterNumber(dialog, state.field) != 0);
      } else if (id == kFieldLetterList && code == kLbnSelChange) {
        dropListSelection(dialog, kFieldLetterList, kFieldLetterEdit);
      } else if (id == kIdOk) {
        confirmLetter(dialog, state.field);
      } else if (id == kIdCancel) {
        EndDialog(dialog, kIdCancel);
      } else {
        return 0;
      }
      return 1;
    }
    default:
      return 0;
  }
}

// Name dialog.

struct NameDialog {
  FEDField* field = nullptr;
  // Points to the caller's string: confirmName writes the accepted name there, and cancelName
  // clears it for a new field.
  std::string* name = nullptr;
  bool newField = false;
};

// Field names are stored as ANSI strings, so the rule and the comparison work on the converted
// text.
std::string typedFieldName(WindowHandle dialog) {
  return Utf16ToAnsiText(GetDlgItemText(dialog, kFieldNameEdit));
}

// A new field's letter: a number past the letters leaves the older
// programs behind (asked twice), one with a letter is given one. False
// when the user refused.
bool runLetterStep(WindowHandle dialog, FEDField* field) {
  FormatEditor* editor = field->editor;
  if (field->identifier >= kFirstNumberWithoutLetter) {
    if (MessageBoxRes(dialog, kTextNewFieldBreaksCompatibility, kAddFieldCaption,
                      kMbYesNoCancel | kMbIconQuestion) != kIdYes)
      return false;
    return confirmCancelCompatibility(dialog, editor);
  }
  // Either is enough: a confirmed letter, or an editor that has given up compatibility and so
  // needs no letter.
  return RunFieldLetterDialog(dialog, field) ||
         (editor->flags & kEditorCompatibilityCancelled) != 0;
}

void confirmName(WindowHandle dialog, const NameDialog& state) {
  const std::string name = typedFieldName(dialog);
  // Checked on OK as well as while typing. The rule comes before the search, so the message about
  // a taken name appears just for well-formed names.
  if (!IsValidFieldName(name.c_str())) {
    MessageBeep(kSimpleBeep);
    return;
  }
  // The field itself is left out of the search, so confirming its present name is accepted.
  if (FieldNameInUse(state.field->editor, name.c_str(), state.field)) {
    MessageBoxRes(dialog, kTextFieldNameTaken, kChangeFieldNameCaption, kMbOk | kMbIconExclamation);
    return;
  }
  *state.name = name.substr(0, kMaxFieldNameLength);
  EndDialog(dialog, kIdOk);
}

void cancelName(WindowHandle dialog, const NameDialog& state) {
  // The empty name tells renameClicked that the new field was given up. For an existing field the
  // old name stays, and cancelling changes nothing.
  if (state.newField) state.name->clear();
  EndDialog(dialog, kIdCancel);
}

intptr_t nameDialogProc(WindowHandle dialog, uint32_t message, WParam wParam, LParam lParam) {
  static NameDialog state;
  switch (message) {
    case kMsgInitDialog: {
      // Copies the record, but its name pointer still leads to the caller's string.
      state = *reinterpret_cast<NameDialog*>(lParam);
      if (WindowHandle owner = GetParent(dialog)) PositionNearWindow(dialog, owner, false);
      listOtherFields(GetDlgItem(dialog, kFieldNameList), state.field, false);
      WindowHandle edit = GetDlgItem(dialog, kFieldNameEdit);
      filterNameEdit(edit);
      if (state.newField) {
        SetDlgItemText(dialog, kFieldNameEdit,
                       wide(DefaultFieldName(state.field->editor, state.field)));
        // The suggested name is selected, so the first key typed replaces it. When no default name
        // is free the edit stays empty and OK is disabled.
        SendMessage(edit, kEmSetSel, 0, -1);
      } else {
        SetDlgItemText(dialog, kFieldNameEdit, wide(*state.name));
      }
      // Pasted text does not come through the character filter, so the whole name is judged here
      // and again on each change.
      EnableItem(dialog, kIdOk, IsValidFieldName(typedFieldName(dialog).c_str()));
      if (state.newField && (state.field->editor->flags & kEditorCompatibilityCancelled) == 0)
        PostLocalMessage(dialog, kMsgRunLetterStep, 0, 0);
      SetFocus(edit);
      // 0 keeps the focus on the edit; with 1 the dialog manager would put it on its own first
      // control.
      return 0;
    }
    case kMsgRunLetterStep:
      // Refusing the letter step gives up the whole field: cancelName empties the name, and
      // renameClicked then closes the sheet.
      if (!runLetterStep(dialog, state.field)) cancelName(dialog, state);
      return 1;
    case kMsgCommand: {
      const int id = static_cast<int>(LowWord(wParam));
      const uint32_t code = HighWord(wParam);
      if (id == kFieldNameEdit && code == kEnChange) {
        EnableItem(dialog, kIdOk, IsValidFieldName(typedFieldName(dialog).c_str()));
      } else if (id == kFieldNameList && code == kLbnSelChange) {
        dropListSelection(dialog, kFieldNameList, kFieldNameEdit);
      } else if (id == kIdOk) {
        confirmName(dialog, state);
      } else if (id == kIdCancel) {
        cancelName(dialog, state);
      } else {
        return 0;
      }
      return 1;
    }
    default:
      return 0;
  }
}

// General page.

bool anotherImageField(const FEDField* field) {
  // Deleted image fields count too, as the flags are not looked at.
  for (const FEDObject* o = field->editor->objects; o != nullptr; o = o->next)
    if (o != field && o->kind() == kKindField &&
        static_cast<const FEDField*>(o)->fieldType == kFieldImage)
      return true;
  return false;
}

std::u16string withoutMnemonic(std::u16string text) {
  text.erase(std::remove(text.begin(), text.end(), u'&'), text.end());
  return text;
}

// The Index controls go out of view (one screen width to the left, their
// mnemonics gone, so that no key reaches them) or come back.
void moveIndexControls(WindowHandle page, bool out) {
  FieldPage& state = g_fieldPage;
  // Moving out twice would shift the controls by two screens and overwrite the kept texts with
  // ones that have already lost their mnemonics.
  if (state.indexMoved == out) return;
  // On a screen 1920 wide a control at 20 goes to -1900, and the same amount added later brings it
  // back to 20.
  const int shift = out ? -GetSystemMetrics(kSmCxScreen) : GetSystemMetrics(kSmCxScreen);
  for (int id = kFieldIndexGroup; id <= kFieldIndexAll; ++id) {
    WindowHandle control = GetDlgItem(page, id);
    Rect r{};
    GetChildRect(control, &r);
    MoveWindow(control, r.left + shift, r.top, r.width(), r.height(), true);
    // Ids below kFieldIndexNone have no slot in indexTexts; those controls move but keep their
    // text.
    if (id < kFieldIndexNone) continue;
    std::u16string& kept = state.indexTexts[id - kFieldIndexNone];
    if (out) {
      kept = GetWindowText(control);
      SetWindowText(control, std::u16string_view(withoutMnemonic(kept)));
    } else {
      SetWindowText(control, std::u16string_view(kept));
    }
  }
  state.indexMoved = out;
}

// What only a text field has: the indexing, the spelling mark, the caption
// and the view.
void followType(WindowHandle page) {
  const FieldPage& state = g_fieldPage;
  const bool text = state.type == kFieldText;
  const bool full = IsFullDefinitionMode(state.field->editor);
  // The radios stay on the page with their state while out of view, and ApplyFieldGeneralPage
  // still asks which one is checked.
  moveIndexControls(page, !text);
  // Indexing and spelling belong to the field's definition, so they need full definition mode as
  // well as a text field; caption and view need just the text type.
  for (int id = kFieldIndexGroup; id <= kFieldIndexAll; ++id) EnableItem(page, id, text && full);
  EnableItem(page, kFieldSpellingBox, text && full);
  EnableItem(page, kFieldCaptionLabel, text);
  EnableItem(page, kFieldCaptionEdit, text);
  EnableItem(page, kFieldViewLabel, text);
  EnableItem(page, kFieldViewCombo, text);
  FollowViewChoice(page, text);
}

// A field already stored asks before its type changes; the radio goes
// back when the user does not confirm.
void typeClicked(WindowHandle page, int id) {
  FieldPage& state = g_fieldPage;
  // The radio ids run in the order of the type values, so the distance from the first one is the
  // type.
  const int type = id - kFieldTypeText;
  // Clicking the present type again, or changing an object still marked kObjectNew, asks nothing.
  // Cancel is the default button, so a hasty Enter keeps the old type.
  if (type != state.type && (state.field->flags & kObjectNew) == 0) {
    const std::u16string text = loadWide(kTextChangeType);
    const std::u16string caption = loadWide(kChangeTypeCaption);
    if (ShowInstalledMessageBoxW(page, kChangeTypeHelpContext, text.c_str(), caption.c_str(),
                                 kMbOkCancel | kMbDefButton2 | kMbIconExclamation | kMbHelp) !=
        kIdOk) {
      CheckOneOf(page, kFieldTypeText, kFieldTypeObject, kFieldTypeText + state.type);
      return;
    }
  }
  state.type = type;
  CheckOneOf(page, kFieldTypeText, kFieldTypeObject, id);
  followType(page);
}

void renameClicked(WindowHandle page) {
  FieldPage& state = g_fieldPage;
  if (RunFieldNameDialog(page, state.field, &state.name)) {
    SetDlgItemText(page, kFieldNameText, wide(state.name));
    // A cancelled rename of an existing field leaves its name in place and ends here without
    // effect. An empty name means a new field was given up, so the sheet is closed, by a posted
    // message that lets this handler finish first.
    state.nameChanged = true;
  } else if (state.name.empty()) {
    PostLocalMessage(GetParent(page), kMsgClose, 0, 0);
  }
}

void initFieldPage(WindowHandle page) {
  FieldPage& state = g_fieldPage;
  FEDField* field = state.field;
  FormatEditor* editor = field->editor;
  if (editor->canvasWindow != 0) PositionNearWindow(page, editor->canvasWindow, false);
  // A new field starts as if Rename had been clicked. The click is posted, so the name dialog
  // opens after the page has been set up, not in the middle of it.
  if (state.newField) {
    PostLocalMessage(page, kMsgCommand, MakeWParam(kFieldRenameButton, kBnClicked),
                     GetDlgItem(page, kFieldRenameButton));
  } else {
    SetDlgItemText(page, kFieldNameText, wide(state.name));
  }
  if (field->identifier >= 0)
    SetDlgItemText(page, kFieldNumberText, wide(std::to_string(field->identifier)));
  SetDlgItemText(page, kFieldCaptionEdit, field->text != nullptr ? field->text : u"");
  SetDlgItemText(page, kFieldDescriptionEdit, field->text2 != nullptr ? field->text2 : u"");
  // Stored values out of range show as the nearest choice, so one radio is checked in each group:
  // an indexing of 7 appears as 3.
  state.type = std::clamp<int>(field->fieldType, kFieldText, kFieldObject);
  CheckOneOf(page, kFieldTypeText, kFieldTypeObject, kFieldTypeText + state.type);
  CheckOneOf(page, kFieldIndexNone, kFieldIndexAll,
             kFieldIndexNone + std::clamp<int>(field->indexing, 0, 3));
  SendDlgItemMessage(page, kFieldSpellingBox, kBmSetCheck,
                     (field->fieldFlags & kFieldHighlightDubiousSpellings) != 0 ? 1 : 0, 0);
  FillViewChoices(field, page, &state.view);

  const bool full = IsFullDefinitionMode(editor);
  // Outside full definition mode the name, type and description are fixed, and the read-only box
  // takes their place. It is enabled in this mode alone, matching the branches in
  // ApplyFieldGeneralPage.
  if (!full) {
    ShowWindow(GetDlgItem(page, kFieldRenameButton), kSwHide);
    EnableItem(page, kFieldRenameButton, false);
    SendDlgItemMessage(page, kFieldDescriptionEdit, kEmSetReadOnly, 1, 0);
    for (int id = kFieldTypeText; id <= kFieldTypeObject; ++id) EnableItem(page, id, false);
    SendDlgItemMessage(page, kFieldReadOnlyBox, kBmSetCheck,
                       (field->options & kFieldReadOnly) != 0 ? 1 : 0, 0);
  }
  EnableItem(page, kFieldReadOnlyBox, !full);
  // The image type is barred when another field has it already. A field that is itself an image
  // keeps the choice, so its own type can still be selected.
  if (full && field->fieldType != kFieldImage && anotherImageField(field) &&
      !MultipleImageFieldsAllowed())
    EnableItem(page, kFieldTypeImage, false);
  followType(page);
  SetFocus(GetDlgItem(page, kFieldCaptionEdit));
}

// May the sheet take the page? A field needs a name that follows the rule
// and a view that can be made.
bool fieldPageAcceptable(WindowHandle page) {
  FieldPage& state = g_fieldPage;
  // Tested first because this case gets a message, while a name that breaks the rule is refused
  // without one.
  if (state.name.empty()) {
    MessageBoxRes(page, kTextNoFieldName, kFieldSheetCaption, kMbOk | kMbIconExclamation);
    return false;
  }
  // A name the database already has stands as it is (older files allow
  // small letters); a new one was made to follow the rule.
  const bool kept = !state.nameChanged && !state.newField;
  // The view is applied after the name has passed; a refused name leaves it alone.
  return (kept || IsValidFieldName(state.name.c_str())) &&
         ApplyViewChoice(state.field, page, &state.view);
}

}  // namespace

bool MultipleImageFieldsAllowed() {
  // The setting is read once and then kept. A missing entry reads as 0, so several image fields
  // are off by default.
  if (g_multipleImageFields == -1)
    g_multipleImageFields = ReadIniInt("Test", "Multiple Image Fields", 0, GetPrivateIniPath());
  return g_multipleImageFields != 0;
}

// The next question reads the setting afresh.
void ForgetMultipleImageFields() { g_multipleImageFields = -1; }

// Ends any earlier page first, which releases its view, and then resets every flag, since the
// global keeps its values from one field to the next.
void BeginFieldGeneralPage(FEDField* field) {
  EndFieldGeneralPage();
  g_fieldPage.newField = false;
  g_fieldPage.nameChanged = false;
  g_fieldPage.type = kFieldText;
  g_fieldPage.indexMoved = false;
  g_fieldPage.field = field;
  g_fieldPage.name = field->name != nullptr ? field->name : "";
  g_fieldPage.newField = g_fieldPage.name.empty();
}

// Clearing the field also switches the page procedure off, so messages that arrive after this do
// not reach a field that is no longer edited.
void EndFieldGeneralPage() {
  g_fieldPage.view.release();
  g_fieldPage.field = nullptr;
  g_fieldPage.name.clear();
}

intptr_t FieldGeneralPageProc(WindowHandle page, uint32_t message, WParam wParam, LParam lParam) {
  SheetPageEntry* entry = nullptr;
  // The sheet sees each message first, even when no field is set.
  NorvaneSheetPageMessage(&entry, page, message, wParam, lParam);
  if (g_fieldPage.field == nullptr) return 0;
  switch (message) {
    case kMsgInitDialog:
      initFieldPage(page);
      return 0;
    case kMsgSheetMayLeave: {
      auto* answer = reinterpret_cast<int32_t*>(lParam);
      // The verdict goes through the pointer; the returned 1 just says that the message was
      // handled.
      if (answer != nullptr) *answer = fieldPageAcceptable(page) ? 1 : 0;
      return 1;
    }
    case kMsgCommand: {
      const int id = static_cast<int>(LowWord(wParam));
      const uint32_t code = HighWord(wParam);
      if (id == kFieldCaptionEdit && code == kEnChange) {
        g_fieldPage.field->setTextAndRepaint(GetDlgItemText(page, kFieldCaptionEdit).c_str());
      } else if (id >= kFieldTypeText && id <= kFieldTypeObject && code == kBnClicked) {
        typeClicked(page, id);
      } else if (id == kFieldRenameButton && code == kBnClicked) {
        renameClicked(page);
      } else if (id == kFieldViewCombo && code == kCbnSelChange) {
        FollowViewChoice(page, g_fieldPage.type == kFieldText);
      } else if (id == kFieldViewSetButton && code == kBnClicked) {
        EditViewSettings(g_fieldPage.field, page, &g_fieldPage.view);
      } else {
        return 0;
      }
      return 1;
    }
    default:
      return 0;
  }
}

// Copies the page's state and controls into the field. It relies on fieldPageAcceptable having
// passed the name, as it does no checking of its own.
void ApplyFieldGeneralPage(FEDField* field, WindowHandle page) {
  const FieldPage& state = g_fieldPage;
  // Allocated before anything is touched, so running out of memory leaves the field as it was.
  auto* name = new (std::nothrow) char[state.name.size() + 1];
  if (name == nullptr) {
    MessageBeep(kSimpleBeep);
    return;
  }
  std::memcpy(name, state.name.c_str(), state.name.size() + 1);
  FormatEditor* editor = field->editor;
  // Invalidated here with its old properties, and once more at the end with the new ones.
  field->invalidate();
  delete[] field->name;
  field->name = name;
  // Each mode writes the box it offers and leaves the other flag as stored.
  if (IsFullDefinitionMode(editor)) {
    field->fieldFlags = IsButtonChecked(page, kFieldSpellingBox)
                            ? field->fieldFlags | kFieldHighlightDubiousSpellings
                            : field->fieldFlags & ~kFieldHighlightDubiousSpellings;
  } else {
    field->options = static_cast<uint8_t>(IsButtonChecked(page, kFieldReadOnlyBox)
                                              ? field->options | kFieldReadOnly
                                              : field->options & ~kFieldReadOnly);
  }
  const int indexing = CheckedOf(page, kFieldIndexNone, kFieldIndexAll);
  const int type = CheckedOf(page, kFieldTypeText, kFieldTypeObject);
  // The comparison has to come before the two assignments below, which would make the values
  // equal. A negative result means no radio was found checked and changes nothing.
  if ((indexing >= 0 && indexing != field->indexing) || (type >= 0 && type != field->fieldType))
    editor->flags |= kEditorFieldsChanged;
  if (indexing >= 0) field->indexing = static_cast<int16_t>(indexing);
  if (type >= 0) field->fieldType = type;

  std::u16string description = GetDlgItemText(page, kFieldDescriptionEdit);
  // The caption serves as description just for a new field whose description was not touched:
  // "Post-code: " becomes "Post-code". A user who typed something and cleared it again keeps the
  // empty description.
  if (description.empty() && state.newField && TextLengthOf(field->text) > 0 &&
      SendDlgItemMessage(page, kFieldDescriptionEdit, kEmGetModify, 0, 0) == 0)
    description = DescriptionFromCaption(field->text);
  char16_t* copy = DuplicateText(description.c_str());
  // When no copy can be made, the old description stays.
  if (copy != nullptr) {
    delete[] field->text2;
    field->text2 = copy;
  }
  TakeViewChoice(field, &g_fieldPage.view, IsFullDefinitionMode(editor));
  field->invalidate();
  if (state.nameChanged) editor->flags |= kEditorFieldsChanged;
}

bool RunFieldNameDialog(WindowHandle owner, FEDField* field, std::string* name) {
  NameDialog state;
  state.field = field;
  state.name = name;
  // An empty name puts the dialog into its new-field form, with a suggested name and, unless
  // compatibility is cancelled, the letter step.
  state.newField = name->empty();
  return UiDialogBox(kFieldNameDialog, owner, &nameDialogProc, reinterpret_cast<LParam>(&state)) ==
         kIdOk;
}

// Nothing needs copying back: confirmLetter stores the number in the field itself, and cancelling
// leaves the old one.
bool RunFieldLetterDialog(WindowHandle owner, FEDField* field) {
  return UiDialogBox(kFieldLetterDialog, owner, &letterDialogProc,
                     reinterpret_cast<LParam>(field)) == kIdOk;
}

}  // namespace norvane::designer
