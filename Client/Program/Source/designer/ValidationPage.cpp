/*
 * Runs the property page on which a field's validators are added, removed, reordered and set up.
 * BeginValidationPage turns the field's definitions into an editable set held in one global state,
 * the page procedure works on that set alone, and ApplyValidationPage builds new definitions from
 * it and puts them into the field. EndValidationPage releases the set and resets the state. Rows
 * of the list box and entries of the set share their indices, so changes to the set are followed
 * by refilling the list and selecting an entry again. As the state is global, only one field can
 * be edited at a time.
 */
#include "Client/Program/Source/designer/ValidationPage.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/designer/PageControls.h"
#include "Client/Program/Source/designer/ValidatorSettings.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/ValidatorStringIds.h"
#include "Client/Program/Source/formats/ValidatorTexts.h"
#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/NorvaneSheet.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/Menus.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

constexpr uint32_t kTextOutOfMemoryForValidators = 28772;
constexpr uint32_t kFieldSheetCaptionForValidators = 28973;

// Shared by the page, its nested settings page and the public functions. The settings procedure
// has no other way to reach the field and the set. A page handle of 0 means that there is no
// usable page, either because none is open or because its setup was refused.
struct ValidationState {
  FEDField* field = nullptr;
  ValidatorSet* set = nullptr;
  // The field holds a validator of a later version's kind: the page
  // cannot show its validators and leaves them as they are.
  bool outdated = false;
  WindowHandle page = 0;
  WindowHandle settings = 0;
  // Starts at -2, which is neither a kind nor the empty page, so the first showSettingsPage call
  // creates a window.
  int settingsKind = -2;  // the kind whose page is shown; -1 the empty page
  // Set while code fills the settings controls, so that their notifications are not taken for
  // edits by the user.
  bool filling = false;
};
ValidationState g_validation;

uint16_t fieldNumber() {
  // A negative identifier becomes 0 instead of wrapping round to a large number.
  return static_cast<uint16_t>(std::max<int>(g_validation.field->identifier, 0));
}

int selectedEntry(WindowHandle page) {
  return static_cast<int>(SendDlgItemMessage(page, kValidatorList, kLbGetCurSel, 0, 0));
}

std::u16string kindName(int kind) { return ValidatorText(IDS_VAL_KIND_NAME_FIRST + kind); }

// Resetting the list box also drops its selection, so callers follow this with selectEntry.
void fillList(WindowHandle page) {
  const WindowHandle list = GetDlgItem(page, kValidatorList);
  SendMessage(list, kLbResetContent, 0, 0);
  for (int i = 0; i < g_validation.set->count(); ++i) {
    const EditableValidator* validator = g_validation.set->at(i);
    // An empty entry still gets a row, which keeps row numbers equal to set indices.
    const std::u16string name = validator != nullptr ? kindName(validator->kind()) : u"";
    SendMessage(list, kLbAddString, 0, reinterpret_cast<LParam>(name.c_str()));
  }
}

// The title and description of the selected validator, as the stored
// definition it will become describes itself.
void refreshDescription(WindowHandle page) {
  const EditableValidator* validator = g_validation.set->at(selectedEntry(page));
  std::u16string title, text;
  if (validator != nullptr) {
    // The definition exists only to be asked for its texts and is released right away; the field
    // is not touched.
    if (ValidatorDefinition* definition = MakeValidatorDefinition(*validator, fieldNumber())) {
      title = definition->title();
      text = definition->describe();
      definition->release();
    }
    // Covers both a definition without a description and one that could not be made. Without a
    // selected validator the text stays empty, and both controls are hidden below.
    if (text.empty()) text = ValidatorText(IDS_VAL_NO_SETTINGS);
  }
  SetDlgItemText(page, kDescriptionTitle, title);
  SetDlgItemText(page, kDescriptionText, text);
  const bool shown = !text.empty();
  ShowWindow(GetDlgItem(page, kDescriptionTitle), shown ? kSwShowNa : kSwHide);
  ShowWindow(GetDlgItem(page, kDescriptionText), shown ? kSwShowNa : kSwHide);
}

intptr_t settingsPageProc(WindowHandle settings, uint32_t message, WParam wParam, LParam) {
  if (message == kMsgInitDialog) return 1;
  // Commands that arrive while the controls are being filled, or while there is no usable page,
  // must not change the validator.
  if (message != kMsgCommand || g_validation.filling || g_validation.page == 0) return 0;
  EditableValidator* validator = g_validation.set->at(selectedEntry(g_validation.page));
  ValidatorSettingsContext context;
  context.editor = g_validation.field->editor;
  // A command that the settings code does not handle leaves the description as it is; a handled
  // one may have changed the validator, so its text is built again.
  if (!ValidatorSettingsCommand(validator, settings, static_cast<int>(LowWord(wParam)),
                                HighWord(wParam), context))
    return 0;
  refreshDescription(g_validation.page);
  return 1;
}

// The settings page of kind (-1: the page that asks for Add) below the
// title, its caption in the title.
void showSettingsPage(WindowHandle page, int kind) {
  // Two validators of the same kind share one window; selectEntry only fills it with the other
  // one's values.
  if (kind == g_validation.settingsKind) return;
  if (g_validation.settings != 0) DestroyWindow(g_validation.settings);
  // Cleared before the new window is created, so a failed creation leaves 0 and selectEntry skips
  // the filling.
  g_validation.settings = 0;
  g_validation.settingsKind = kind;
  const uint32_t id = kind < 0 ? kNoValidatorPage : ValidatorSettingsTemplate(kind);
  const WindowHandle settings = UiCreatePageDialogW(id, page, &settingsPageProc, 0);
  if (settings == 0) return;
  Rect place{};
  // A control on the page marks the area; the settings window takes over its position and size.
  GetChildRect(GetDlgItem(page, kSettingsPlace), &place);
  SetWindowPos(settings, kHwndTop, place.left, place.top, place.width(), place.height(),
               kSwpNoActivate);
  SetDlgItemText(page, kSettingsTitle, GetWindowText(settings));
  ShowWindow(settings, kSwShowNa);
  g_validation.settings = settings;
}

// Brings everything that depends on the selection into line: list row, settings window, buttons
// and description. An index of -1 selects nothing and shows the empty page.
void selectEntry(WindowHandle page, int index) {
  const int count = g_validation.set->count();
  // After the last of three entries is deleted, index 2 becomes 1; with no entries left it becomes
  // -1.
  if (index >= count) index = count - 1;
  SendDlgItemMessage(page, kValidatorList, kLbSetCurSel, static_cast<WParam>(index), 0);
  const EditableValidator* validator = g_validation.set->at(index);
  showSettingsPage(page, validator != nullptr ? validator->kind() : -1);
  if (validator != nullptr && g_validation.settings != 0) {
    g_validation.filling = true;
    FillValidatorSettings(*validator, g_validation.settings);
    g_validation.filling = false;
  }
  EnableItem(page, kDeleteValidatorButton, count > 0);
  // With three entries, the first can only move down, the last only up, and the middle one both
  // ways. With index -1 both buttons are off.
  EnableItem(page, kValidatorUpButton, index > 0);
  EnableItem(page, kValidatorDownButton, index >= 0 && index < count - 1);
  refreshDescription(page);
}

void lackOfMemory(WindowHandle page) {
  MessageBoxRes(page, kTextOutOfMemoryForValidators, kFieldSheetCaptionForValidators,
                kMbOk | kMbIconHand);
}

void addValidator(WindowHandle page, int kind) {
  EditableValidator* validator = CreateEditableValidator(g_validation.field, kind, fieldNumber());
  // The list is refilled only once the set has accepted the validator, so a failure leaves the
  // page as it was.
  if (validator == nullptr || !g_validation.set->append(validator)) {
    lackOfMemory(page);
    return;
  }
  fillList(page);
  selectEntry(page, g_validation.set->count() - 1);
}

// The Add menu: every kind by name, below the button.
void chooseKindToAdd(WindowHandle page) {
  MenuHandle menu = CreatePopupMenu();
  if (menu == nullptr) return;
  // Kinds start at 0, so the command ids run from kAddKindCommand to kAddKindCommand +
  // kLastValidatorKind, the same range that pageCommand accepts.
  for (int kind = 0; kind <= kLastValidatorKind; ++kind)
    AppendMenuW(menu, 0, static_cast<uintptr_t>(kAddKindCommand + kind), kindName(kind));
  Rect button{};
  GetWindowRect(GetDlgItem(page, kAddValidatorButton), &button);
  const int chosen = TrackPopupMenu(menu, kTpmReturnCmd, button.left, button.bottom, page);
  DestroyMenu(menu);
  // Closing the menu without a choice returns 0, which the range check turns away.
  if (chosen >= kAddKindCommand && chosen <= kAddKindCommand + kLastValidatorKind)
    addValidator(page, chosen - kAddKindCommand);
}

void moveSelected(WindowHandle page, int step) {
  const int from = selectedEntry(page);
  // When the set refuses the move, the list and its selection stay as they are. Otherwise the
  // selection follows the moved entry, so repeated clicks carry it along.
  if (!g_validation.set->move(from, from + step)) return;
  fillList(page);
  selectEntry(page, from + step);
}

void deleteSelected(WindowHandle page) {
  const int index = selectedEntry(page);
  if (!g_validation.set->remove(index)) return;
  fillList(page);
  // The same index now names the entry that followed the deleted one; selectEntry steps back if
  // there is none.
  selectEntry(page, index);
}

void initPage(WindowHandle page) {
  g_validation.page = page;
  // A window for the settings from an earlier showing of the page is gone, so the next one has to
  // be created whatever its kind.
  g_validation.settingsKind = -2;
  if (g_validation.outdated || g_validation.set == nullptr) {
    const std::u16string caption = ValidatorText(IDS_VAL_CAPTION);
    if (g_validation.outdated)
      ShowInstalledMessageBoxW(page, 0, ValidatorText(IDS_VAL_OUTDATED).c_str(), caption.c_str(),
                               kMbOk | kMbIconExclamation);
    ShowInstalledMessageBoxW(page, 0, ValidatorText(IDS_VAL_SETUP_FAILED).c_str(), caption.c_str(),
                             kMbOk | kMbIconExclamation);
    for (int id : {kValidatorList, kAddValidatorButton, kDeleteValidatorButton, kValidatorUpButton,
                   kValidatorDownButton})
      EnableItem(page, id, false);
    // Marks the page as unusable: commands are ignored from here on, and pageAcceptable lets the
    // sheet close.
    g_validation.page = 0;
    return;
  }
  fillList(page);
  // An empty set selects -1, which brings up the page shown when there is no validator.
  selectEntry(page, g_validation.set->count() > 0 ? 0 : -1);
}

// OK: a kind that may appear once appears once; the second of them is
// selected and the page stays.
bool pageAcceptable(WindowHandle page) {
  if (g_validation.page == 0) return true;
  int offending = -1;
  // The result is 0 for an acceptable set and otherwise the id of the text to show. The offending
  // entry is selected first, so it is already visible behind the message.
  const uint32_t message = CheckValidatorSet(*g_validation.set, &offending);
  if (message == 0) return true;
  selectEntry(page, offending);
  ShowInstalledMessageBoxW(page, 0, ValidatorText(message).c_str(),
                           ValidatorText(IDS_VAL_INVALID_TYPE).c_str(), kMbOk | kMbIconExclamation);
  return false;
}

bool pageCommand(WindowHandle page, int id, uint32_t code) {
  if (id == kValidatorList) {
    if (code == kLbnSelChange) selectEntry(page, selectedEntry(page));
    // Every notification of the list counts as handled, though only a changed selection has an
    // effect.
    return true;
  }
  // Tested before the check for a click, so an add command is accepted whatever its notification
  // code.
  if (id >= kAddKindCommand && id <= kAddKindCommand + kLastValidatorKind) {
    addValidator(page, id - kAddKindCommand);
    return true;
  }
  if (code != kBnClicked) return false;
  switch (id) {
    case kAddValidatorButton:
      chooseKindToAdd(page);
      return true;
    case kDeleteValidatorButton:
      deleteSelected(page);
      return true;
    case kValidatorUpButton:
      moveSelected(page, -1);
      return true;
    case kValidatorDownButton:
      moveSelected(page, 1);
      return true;
    default:
      return false;
  }
}

}  // namespace

bool BeginValidationPage(FEDField* field) {
  // Releases what a previous field left behind, so starting twice does not lose a set.
  EndValidationPage();
  g_validation.field = field;
  g_validation.set = ValidatorSet::create();
  if (g_validation.set == nullptr) return false;
  for (const auto& definition : field->validators) {
    if (!definition) continue;
    if (!definition->known()) {
      // Reading goes on with the remaining definitions, but the flag keeps the page disabled and
      // makes ApplyValidationPage leave the field alone.
      g_validation.outdated = true;
      continue;
    }
    EditableValidator* validator = MakeEditableValidator(*definition, field);
    if (validator == nullptr || !g_validation.set->append(validator)) {
      // A half-filled set must not remain, since applying it would drop the field's other
      // validators. With a null set the page disables itself and applying changes nothing.
      g_validation.set->release();
      g_validation.set = nullptr;
      return false;
    }
  }
  return true;
}

void EndValidationPage() {
  if (g_validation.set != nullptr) g_validation.set->release();
  // Resets the window handles too, but destroys no windows. With the field null,
  // ValidationPageProc ignores later messages apart from passing them to the sheet.
  g_validation = ValidationState();
}

ValidatorSet* ValidationPageSet() { return g_validation.set; }
WindowHandle ValidationSettingsPage() { return g_validation.settings; }

intptr_t ValidationPageProc(WindowHandle page, uint32_t message, WParam wParam, LParam lParam) {
  SheetPageEntry* entry = nullptr;
  // The sheet's own handling sees every message first, even when no field is being edited.
  NorvaneSheetPageMessage(&entry, page, message, wParam, lParam);
  if (g_validation.field == nullptr) return 0;
  switch (message) {
    case kMsgInitDialog:
      initPage(page);
      return 1;
    case kMsgSheetMayLeave: {
      auto* answer = reinterpret_cast<int32_t*>(lParam);
      // The verdict goes back through the pointer in lParam; the return value only says that the
      // message was handled.
      if (answer != nullptr) *answer = pageAcceptable(page) ? 1 : 0;
      return 1;
    }
    case kMsgCommand:
      if (g_validation.page == 0) return 0;
      return pageCommand(page, static_cast<int>(LowWord(wParam)), HighWord(wParam)) ? 1 : 0;
    case kMsgDestroy:
      // The settings window is created with this page as its parent and goes with it, so both
      // handles are cleared together. The set stays, because it may still be applied after the
      // window is gone.
      if (page == g_validation.page) {
        g_validation.page = 0;
        g_validation.settings = 0;
      }
      return 0;
    default:
      return 0;
  }
}

// True also when there is nothing to apply: another field, no set, or validators that the page
// could not show. False means that the definitions could not be made, and the field then keeps its
// old ones.
bool ApplyValidationPage(FEDField* field) {
  if (g_validation.field != field || g_validation.set == nullptr || g_validation.outdated)
    return true;
  std::vector<ValidatorDefinition*> made;
  if (!MakeValidatorDefinitions(*g_validation.set, static_cast<uint16_t>(fieldNumber()), &made))
    return false;
  FieldValidators validators;
  for (ValidatorDefinition* definition : made) validators.emplace_back(definition);
  // The new list is complete before it replaces the old one in a single move, so the field does
  // not hold a mixture of both.
  field->validators = std::move(validators);
  return true;
}

}  // namespace norvane::designer
