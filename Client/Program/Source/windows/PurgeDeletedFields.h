#pragma once
// Tools > Management: Purge Deleted Fields (127), which lists the fields
// the format file marks as deleted, and once confirmed has the engine take
// their values out of every record and the definitions out of the file;
// and Adjust Indexing (887), which has the engine bring the indexes in line
// with the fields' settings. Both show their progress dialog, whose Cancel
// cancels the request.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/windows/PerWindow.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {
namespace selection {
class LFCB;
}  // namespace selection
using selection::LFCB;
}  // namespace norvane

namespace norvane::windows {

inline constexpr std::uint32_t kCommandPurgeDeletedFields = 127;
inline constexpr std::uint32_t kCommandAdjustIndexing = 887;
inline constexpr std::uint32_t kPurgeDialog = 10068;
inline constexpr std::uint32_t kPurgeProgressDialog = 10140;
inline constexpr std::uint32_t kAdjustIndexingProgressDialog = 10144;
inline constexpr int kPurgeFieldList = 100;
inline constexpr int kPurgeHelpButton = 101;

// Without an owner: whether the file has deleted fields. With one: dialog
// 10068 listing them; true when the user pressed OK.
bool PurgeDeletedFieldsDialog(WindowHandle owner, formats::FormatFile* file);
// The engine's purge of the database, waited for over progress dialog
// 10140; on success the file forgets the deleted fields. The request's
// status (249 when cancelled), 245 without a database conversation.
Status PurgeDeletedFields(formats::FormatFile* file, LFCB* database, WindowHandle owner);
// The same with the adjust-indexing request and dialog 10144; the file is
// left as it is.
Status AdjustIndexing(formats::FormatFile* file, LFCB* database, WindowHandle owner);

// 127 and 887 for a record window: the dialog, then the request; a
// failure other than a cancel is shown.
void RunMaintenanceCommand(PerWindow* window, std::uint32_t id);

}  // namespace norvane::windows
