#pragma once
// The bodies of a database rebuild and of the two walks over a database's
// records after its format file changed. Engine, client and tests read and
// write them only here.
//
// A rebuild: C_REBUILDFIL_START opens the rebuild conversation on an open
// data-file conversation; C_REBUILDFIL_STARTPASS1 copies the readable
// records into a new file and answers S_REBUILDFIL_ENDPASS1 with its
// counts; C_REBUILDFIL_STARTPASS2 builds the new file's word index,
// exchanges the files and answers S_END. Progress of both passes comes as
// S_SEARCH_PROGRESS on the rebuild conversation.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace norvane::wire {

// C_REBUILDFIL_START (1221): 14 the new rebuild conversation, 18 the
// data-file conversation; total 22.
// C_REBUILDFIL_STARTPASS2 (225): 14 the pass's own conversation, 18 the
// rebuild conversation; total 22.
// C_ADJUST_INDEXING (1151) and C_PURGE_DELETED_FIELDS (1153): 14 the
// command's own conversation, 18 the data-file conversation; total 22.
inline constexpr size_t kRebuildParentOffset = 18;
inline constexpr size_t kRebuildCommandLength = 22;
// C_REBUILDFIL_STARTPASS1 (1223): the same and 22 32-bit options; total 26.
inline constexpr size_t kRebuildOptionsOffset = 22;
inline constexpr size_t kRebuildPass1Length = 26;

// Options of pass 1.
inline constexpr uint32_t kRebuildRenumber = 1;
inline constexpr uint32_t kRebuildKeepDamaged = 2;
inline constexpr uint32_t kRebuildMarkUtf8 = 4;
// Asks to end the engine after a successful pass 2; the engine logs it and
// goes on (ending at once would cost other clients their unflushed work).
inline constexpr uint32_t kRebuildEndEngine = 8;

// The field number of the progress reports: 0xFFFF in pass 1, 0xFFFE in
// pass 2.
inline constexpr uint16_t kRebuildPass1ProgressField = 0xFFFF;
inline constexpr uint16_t kRebuildPass2ProgressField = 0xFFFE;

struct RebuildCommand {
  uint16_t number = 0;        // one of the four 22-byte commands, or pass 1
  uint32_t conversation = 0;  // wire 14
  uint32_t parent = 0;        // wire 18
  uint32_t options = 0;       // pass 1 only
};
// C_REBUILDFIL_START, C_REBUILDFIL_STARTPASS2, C_ADJUST_INDEXING and
// C_PURGE_DELETED_FIELDS take 22 bytes; C_REBUILDFIL_STARTPASS1 26.
std::vector<uint8_t> BuildRebuildCommand(const RebuildCommand& command);
// Nothing for a message of another number or too short for its fields.
std::optional<RebuildCommand> ParseRebuildCommand(const uint8_t* message, size_t size,
                                                  uint16_t number);

// S_REBUILDFIL_ENDPASS1 (9224): 10 the pass conversation, 14 intact, 18
// repaired, 22 damaged, 26 missing object references; total 30.
struct RebuildPass1Counts {
  uint32_t conversation = 0;
  uint32_t intact = 0;
  uint32_t repaired = 0;
  uint32_t damaged = 0;
  uint32_t missingObjects = 0;
};
inline constexpr size_t kRebuildIntactOffset = 14;
inline constexpr size_t kRebuildRepairedOffset = 18;
inline constexpr size_t kRebuildDamagedOffset = 22;
inline constexpr size_t kRebuildMissingObjectsOffset = 26;
inline constexpr size_t kRebuildPass1ReplyLength = 30;
std::vector<uint8_t> BuildRebuildPass1Reply(const RebuildPass1Counts& counts);
std::optional<RebuildPass1Counts> ParseRebuildPass1Reply(const std::vector<uint8_t>& message);

// C_REBUILDFRM (1233): 14 the command's own conversation, 18 the
// format-file conversation, 22 the data-file conversation or 0; total 26.
// S_REBUILDFRM (9234): 10 the command's conversation, 14 32-bit 1 when the
// database may hold object names the new definitions were made without
// (its object index has keys, or it is older than format version 7).
inline constexpr size_t kFormatFileRebuildFormatOffset = 18;
inline constexpr size_t kFormatFileRebuildDatabaseOffset = 22;
inline constexpr size_t kFormatFileRebuildLength = 26;
inline constexpr size_t kFormatFileRebuildScanOffset = 14;
inline constexpr size_t kFormatFileRebuildReplyLength = 18;

struct FormatFileRebuildCommand {
  uint32_t conversation = 0;
  uint32_t formatFile = 0;
  uint32_t database = 0;
};
std::vector<uint8_t> BuildFormatFileRebuildCommand(const FormatFileRebuildCommand& command);
std::optional<FormatFileRebuildCommand> ParseFormatFileRebuildCommand(const uint8_t* message,
                                                                      size_t size);

struct FormatFileRebuildReply {
  uint32_t conversation = 0;
  uint32_t scanResult = 0;
};
std::vector<uint8_t> BuildFormatFileRebuildReply(const FormatFileRebuildReply& reply);
std::optional<FormatFileRebuildReply> ParseFormatFileRebuildReply(
    const std::vector<uint8_t>& message);

}  // namespace norvane::wire
