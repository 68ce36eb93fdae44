#pragma once
// The commands that create, edit, duplicate, delete and undelete formats
// from a record window: New Format (851), Edit Format (853), Duplicate
// Format (1318), Delete Format (854) and Undo Format Deletion (855). The
// designer itself is reached through the designer services.
//
// REQUIRES: the frame thread.

#include <cstdint>

#include "Client/Program/Source/windows/PerWindow.h"

namespace norvane::windows {

inline constexpr std::uint32_t kCommandNewFormat = 851;
inline constexpr std::uint32_t kCommandEditFormat = 853;
inline constexpr std::uint32_t kCommandDeleteFormat = 854;
inline constexpr std::uint32_t kCommandUndoFormatDeletion = 855;
inline constexpr std::uint32_t kCommandDuplicateFormat = 1318;

inline constexpr std::uint32_t kTextDeleteFormatCaption = 6060;
inline constexpr std::uint32_t kTextNativeNotReloaded = 6061;
inline constexpr std::uint32_t kTextNativeNotDeletable = 6062;
inline constexpr std::uint32_t kTextFormatBeingEdited = 6065;
inline constexpr std::uint32_t kTextEditFormatCaption = 6200;
inline constexpr std::uint32_t kTextFormatNotAuthorised = 6201;
inline constexpr std::uint32_t kTextFormatsNotAuthorised = 6202;
inline constexpr std::uint32_t kTextIncludePrinterSettings = 29710;
inline constexpr std::uint32_t kEditFormatHelpContext = 20046;

// The designer's modes.
inline constexpr int kDesignEdit = 0;
inline constexpr int kDesignDuplicate = 1;
inline constexpr int kDesignViewOnly = 2;
inline constexpr int kDesignSaveAsNew = 3;

// One of the five commands for the window; nothing without a format and a
// format file, or for any other id.
void RunFormatCommand(PerWindow* window, std::uint32_t id);
// 854: the format in use marked deleted on its engine and every window of
// the database showing it moved to the window's previous format, else the
// native one; the deleted format is kept for 855. Refused (6065) while the
// format is being edited, and for the native format (6062).
void DeleteFormat(PerWindow* window);
// 855: the format deleted last unmarked and shown again in the window.
void UndoFormatDeletion(PerWindow* window);

}  // namespace norvane::windows
