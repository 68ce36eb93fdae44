#pragma once
// The lists of command ids that the command-state rules test, and the
// rights a command needs of the window's profile. A window-list block is
// named in them by its first id - 1 (8300 for Fetch > Format).
//
// REQUIRES: nothing; constant data.

#include <cstdint>
#include <span>

namespace norvane::windows {

// Ids first to last.
struct CommandIdRange {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
};

enum class CommandList {
  kMacroWait,
  kBackup,
  kMaintenance,
  kSeveralWindows,
  kMacro,
  kNotRecordable,
  kPicking,
  kNeedsDatabase,
  kNeedsFormat,
  kSelectionNonEmpty,
  kCurrentRecord,
  kBlackTags,
  kRedTags,
  kAlso,
  kUndoLevel,
  kWritesDatabase,
  kWritesFormatFile,
  kKept,
  kEditableFormat,
  kImages,
  kEditOnly,
  kValidationPick,
  kValidate,
  kNoBatch,
  kSelectionChange,
  kPositionChange,
  kNeedsSibling,
};

std::span<const CommandIdRange> CommandListIds(CommandList list);
bool InCommandList(CommandList list, std::uint32_t id);

// The rights mask of a command that needs some; 0 for the others.
std::uint32_t CommandRightsMask(std::uint32_t id);

}  // namespace norvane::windows
