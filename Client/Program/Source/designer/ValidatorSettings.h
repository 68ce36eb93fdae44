#pragma once
// The settings page of each validator kind, shown below the list of the
// Validation page: its template, its controls set from a validator's
// options and data, and each control's change written back into the
// validator at once (the page then describes the validator again).
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <vector>

#include "Client/Program/Source/formats/ValidatorSet.h"
#include "Platform/core/WindowMessages.h"

namespace norvane::designer {

// The settings page shown while nothing is selected.
inline constexpr uint32_t kNoValidatorPage = 28816;

// Controls of the settings pages.
inline constexpr int kLookAtCombo = 200;
inline constexpr int kListTextEdit = 201;
inline constexpr int kListSourceCombo = 202;
inline constexpr int kExactMatchBox = 203;  // "Re&ject ..." on the numbers page
inline constexpr int kAllowOverrideBox = 204;
inline constexpr int kListButton = 205;
inline constexpr int kDayOfMonthCombo = 206;
inline constexpr int kUnmatchedTermsBox = 207;
inline constexpr int kDefaultTextEdit = 210;
inline constexpr int kInsertTodayButton = 211;
inline constexpr int kInsertMachineIdButton = 212;
inline constexpr int kInsertLongIdButton = 213;
inline constexpr int kOverrideEntryBox = 214;
inline constexpr int kTypeUnchangedBox = 215;
inline constexpr int kRangeEdit = 220;
inline constexpr int kFitVisibleRadio = 221;
inline constexpr int kLengthRangeRadio = 222;
inline constexpr int kWordsBox = 230;
inline constexpr int kNumbersBox = 231;
inline constexpr int kDatesBox = 232;
inline constexpr int kOnlyValidBox = 233;
inline constexpr int kSetFormBox = 240;
inline constexpr int kFormDmyRadio = 241;
inline constexpr int kFormMdyRadio = 242;
inline constexpr int kFormYmdRadio = 243;
inline constexpr int kSetYearBox = 244;
inline constexpr int kYearTwoRadio = 245;
inline constexpr int kYearFourRadio = 246;
inline constexpr int kCenturyLabel = 247;
inline constexpr int kCenturyEdit = 248;
inline constexpr int kCenturySpanText = 249;
inline constexpr int kSetMonthDayBox = 250;
inline constexpr int kNoLeadingZeroRadio = 251;
inline constexpr int kLeadingZeroRadio = 252;
inline constexpr int kUniqueRadio = 260;
inline constexpr int kMustExistRadio = 261;
inline constexpr int kUpperCaseRadio = 270;
inline constexpr int kLowerCaseRadio = 271;
inline constexpr int kCapitaliseFirstRadio = 272;
inline constexpr int kCapitaliseEveryRadio = 273;

// The settings page of kind; 0 for a kind this version does not know.
uint32_t ValidatorSettingsTemplate(int kind);

struct FormatEditor;

// What the settings of a list kind reach beyond the validator: the
// editor's shared lists (a named list's text comes back into the list
// given here, and the Shared Validation Lists dialog edits them).
struct ValidatorSettingsContext {
  FormatEditor* editor = nullptr;
};

// The shared validation lists of the editor: its own once edited, else
// its format file's (none without one).
const std::vector<NamedList>& EditorNamedLists(const FormatEditor* editor);

// The Shared Validation Lists dialog (28850) over owner, on a copy of the
// editor's lists: OK names the chosen list in the validator's data, keeps
// the edited text under that name (a new list for a new name) and gives
// the editor the copy. True on OK.
inline constexpr uint32_t kSharedListsDialog = 28850;
inline constexpr int kSharedListName = 100;
inline constexpr int kSharedListText = 101;
inline constexpr int kSharedListLoad = 102;
bool RunSharedListsDialog(WindowHandle owner, FormatEditor* editor, EditableValidator* validator);

// Sets the page's controls from the validator.
void FillValidatorSettings(const EditableValidator& validator, WindowHandle page);

// A control's notification: the validator takes the control's state; true
// when the command was one of the page's.
bool ValidatorSettingsCommand(EditableValidator* validator, WindowHandle page, int id,
                              uint32_t code, const ValidatorSettingsContext& context);

}  // namespace norvane::designer
