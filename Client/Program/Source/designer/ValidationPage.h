#pragma once
// The Validation page of a field's properties: the field's validators in
// a list with buttons to add, delete and reorder them, below it the
// settings page of the selected validator's kind and a description of
// what it does. The page edits a validator set made from the field's
// validators; OK checks that no kind appears twice that may appear once
// (the offending entry is selected and the page stays), and the sheet's
// OK gives the field the set's validators.
//
// REQUIRES: the UI thread; one Validation page at a time.

#include <cstdint>

#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/formats/ValidatorSet.h"
#include "Platform/core/WindowMessages.h"

namespace norvane::designer {

inline constexpr uint32_t kValidationPage = 28817;

// Controls of the page.
inline constexpr int kValidatorList = 100;
inline constexpr int kAddValidatorButton = 102;
inline constexpr int kDeleteValidatorButton = 103;
inline constexpr int kValidatorUpButton = 1058;
inline constexpr int kValidatorDownButton = 1059;
inline constexpr int kSettingsTitle = 1035;
inline constexpr int kSettingsPlace = 1034;
inline constexpr int kDescriptionTitle = 1036;
inline constexpr int kDescriptionText = 1037;
// The entries of the Add menu: this base plus the kind.
inline constexpr int kAddKindCommand = 0x7100;

// The page's state for field: a set made from its validators. False when
// the set cannot be made.
bool BeginValidationPage(FEDField* field);
void EndValidationPage();

intptr_t ValidationPageProc(WindowHandle page, uint32_t message, WParam wParam, LParam lParam);

// The set the page edits (null while no page is begun), and the settings
// page shown for the selected entry (0 for none).
ValidatorSet* ValidationPageSet();
WindowHandle ValidationSettingsPage();

// The sheet's OK: when the page was shown, the field's validators become
// the set's; false when they could not be made (the field keeps its own).
bool ApplyValidationPage(FEDField* field);

}  // namespace norvane::designer
