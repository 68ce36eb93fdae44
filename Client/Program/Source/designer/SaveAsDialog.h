#pragma once
// The Save As dialog of the designer (template 10037): the name to save a
// format under, its description, and the names of the formats the format
// file holds already, listed from the server while the dialog is open;
// picking one shows its description. OK checks the user's right to the
// name and asks before an existing format is overwritten; the name and
// the description typed then go into the editor.
//
// One dialog at a time; its requests end with it, so replies that come
// later reach nothing.
//
// REQUIRES: the UI thread; the replies come through the server link's
// messages on the same thread.

#include <cstdint>

#include "Platform/core/WindowMessages.h"

namespace norvane::designer {

struct FormatEditor;

// Controls.
inline constexpr int kSaveAsNameEdit = 401;
inline constexpr int kSaveAsDescriptionEdit = 402;
inline constexpr int kSaveAsNameList = 207;
inline constexpr uint32_t kSaveAsDialog = 10037;

// UI strings.
inline constexpr uint32_t kTextOverwriteFormat = 29823;    // Yes / No / Cancel
inline constexpr uint32_t kSaveFormatCaption = 29846;      // "Save format"
inline constexpr uint32_t kTextInvalidFormatName = 29847;  //
inline constexpr uint32_t kTextNameNotAllowed = 29892;     // OK / Cancel
inline constexpr uint32_t kTextListingFormats = 29893;
inline constexpr uint32_t kTextCannotListFormats = 29894;
inline constexpr uint32_t kHelpNameNotAllowed = 20045;

// Runs the dialog owned by the frame window: 0 cancelled, 1 a new name, 2
// an existing format to overwrite; on 1 and 2 the editor holds the name
// and the description.
int RunSaveAsDialog(FormatEditor* editor);

// The dialog's procedure; lParam of its creation is the editor.
std::intptr_t SaveAsDialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                               LParam lParam);

}  // namespace norvane::designer
