#pragma once
// A field's General page and the two small dialogs a new field passes
// through: the Field name dialog (the name, following the name rule and
// unique among the editor's fields) and the Field letter dialog (the
// letter an older program knows the field by). The page changes the
// caption at once; the rest is taken by ApplyFieldGeneralPage when the
// sheet ends with OK. A new field starts in the Field name dialog, and a
// cancelled name closes the sheet, so that an unnamed field is never
// confirmed.
//
// REQUIRES: the UI thread; one field page at a time.

#include <cstdint>
#include <string>

#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Platform/core/WindowMessages.h"

namespace norvane::designer {

inline constexpr uint32_t kFieldNameDialog = 10039;
inline constexpr uint32_t kFieldLetterDialog = 10066;

// Controls of the General page.
inline constexpr int kFieldNameText = 102;
inline constexpr int kFieldRenameButton = 114;
inline constexpr int kFieldCaptionLabel = 104;
inline constexpr int kFieldCaptionEdit = 105;
inline constexpr int kFieldDescriptionEdit = 116;
inline constexpr int kFieldTypeText = 126;
inline constexpr int kFieldTypeImage = 127;
inline constexpr int kFieldTypeObject = 128;
inline constexpr int kFieldIndexGroup = 106;
inline constexpr int kFieldIndexNone = 107;
inline constexpr int kFieldIndexAll = 110;
inline constexpr int kFieldReadOnlyBox = 129;
inline constexpr int kFieldSpellingBox = 1181;
inline constexpr int kFieldViewLabel = 130;
inline constexpr int kFieldViewCombo = 131;
inline constexpr int kFieldViewSetButton = 132;
inline constexpr int kFieldNumberText = 1216;
// Of the Field name dialog.
inline constexpr int kFieldNameEdit = 102;
inline constexpr int kFieldNameList = 116;
// Of the Field letter dialog.
inline constexpr int kFieldLetterEdit = 302;
inline constexpr int kFieldLetterList = 303;
inline constexpr int kFieldLetterNote = 305;
inline constexpr int kCancelCompatibilityBox = 304;

// Where the field numbers stop having letters.
inline constexpr int kFirstNumberWithoutLetter = 53;

// The page's state for field, kept until EndFieldGeneralPage.
void BeginFieldGeneralPage(FEDField* field);
void EndFieldGeneralPage();

intptr_t FieldGeneralPageProc(WindowHandle page, uint32_t message, WParam wParam, LParam lParam);

// The sheet's OK for a field: the page's name, type, indexing, spelling or
// read-only mark and description go to the field.
void ApplyFieldGeneralPage(FEDField* field, WindowHandle page);

// Runs the Field name dialog over owner for field. name holds the name
// shown at the start (empty for a new field) and the name taken on OK.
// True on OK; a cancelled new field has an empty name.
bool RunFieldNameDialog(WindowHandle owner, FEDField* field, std::string* name);

// Runs the Field letter dialog: on OK the field's number is the letter's.
// True on OK.
bool RunFieldLetterDialog(WindowHandle owner, FEDField* field);

// [Test] "Multiple Image Fields" of the private ini file, read once; tests
// forget it to read it again.
bool MultipleImageFieldsAllowed();
void ForgetMultipleImageFields();

}  // namespace norvane::designer
