#pragma once
// The workspace records of open format files (kind 4) and loaded layouts
// (kind 12): their bytes, reading them back, their lines in the
// workspace's dump, and writing them through the workspace's item writer
// (each object once; a layout's record names its format file's record).
//
// A format-file record: uint16 open options (without bit 0x08), uint16
// profile number, uint16 credential kind, 8 reserved zero bytes, the
// display name and its NUL, a 40-byte credential when kind 2 or 3, then
// the conversation's saved state. A layout record: int32 the record
// number of its format file, the layout name and its NUL, then the saved
// state of its request.
//
// No credential is ever written: records go out with kind 0. Kind 2 (a
// credential kept plainly, from old workspaces) and kind 3 are read so
// that the rest of the record lines up; kind 2's bytes are handed to the
// caller, never written back and never traced.
//
// UI thread only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/serverlink/MessageCache.h"
#include "Client/Program/Source/services/files/WorkspaceItems.h"
#include "Engine/storage/shared/Status.h"

namespace norvane::formats {

inline constexpr std::uint32_t kItemFormatFile = 4;
inline constexpr std::uint32_t kItemFormat = 12;
// The fixed part and the name of a format-file record may not pass this.
inline constexpr std::size_t kFormatFileRecordLimit = 726;
inline constexpr std::size_t kCredentialBytes = 40;
inline constexpr std::uint16_t kCredentialNone = 0;
inline constexpr std::uint16_t kCredentialPlain = 2;  // read only
inline constexpr std::uint16_t kCredentialProtected = 3;
// Open option bit not kept in the record.
inline constexpr std::uint16_t kOpenOptionNotSaved = 0x08;

struct FormatFileRecord {
  std::uint16_t openOptions = 0;
  std::uint16_t profile = 0;
  std::uint16_t credentialKind = kCredentialNone;
  std::string name;
  // Kind 2 only: the plain credential of an old workspace.
  std::vector<std::uint8_t> credential;
  std::vector<std::uint8_t> savedState;
};

struct FormatRecord {
  std::int32_t formatFileRecord = 0;
  std::string name;
  std::vector<std::uint8_t> savedState;
};

// The record's bytes, credential kind 0 whatever the record says; empty
// when the fixed part and the name pass kFormatFileRecordLimit.
std::vector<std::uint8_t> BuildFormatFileRecord(const FormatFileRecord& record);
// 0, or 34 for a record too short, without the name's NUL, or with a
// credential kind other than 0, 2 and 3 or a credential cut short.
[[nodiscard]] Status ReadFormatFileRecord(const std::uint8_t* data, std::size_t length,
                                          FormatFileRecord* out);
std::vector<std::uint8_t> BuildFormatRecord(const FormatRecord& record);
[[nodiscard]] Status ReadFormatRecord(const std::uint8_t* data, std::size_t length,
                                      FormatRecord* out);

// "%04.4X FormatFile:\r\n\t\"%s\"\r\n\tnProfile=%d, bPasswordStored=%d"
std::string FormatFileDumpText(std::int32_t recordNumber, const FormatFileRecord& record);
// "%04.4X Format:\r\n\t\"%s\"\r\n\tFormatFile=%04.4X"
std::string FormatDumpText(std::int32_t recordNumber, const FormatRecord& record);

class FormatFileCommand;
class FormatCommand;

// The saved state of a record as a command context: the identifier and
// the enciphered reply; an empty or short state leaves the cache empty.
void RestoreSavedState(const std::vector<std::uint8_t>& state, MessageCache* context);
// The commands that open the record's format file and load its layout
// again, with their contexts from the saved states (the credential of an
// old record is not used: the profile is asked for again). Null when
// memory runs out.
FormatFileCommand* MakeReopenCommand(const FormatFileRecord& record);
FormatCommand* MakeReloadCommand(FormatFile* file, const FormatRecord& record);

// Writes the file's record the first time it is asked for: its item id
// (0 for no file, -1 when none could be had or the name is too long for
// the record, which is then not written).
std::int32_t FreezeFormatFileRecord(FormatFile* file, WorkspaceItemWriter* writer);
// Writes the layout's format file first, then the layout's record.
std::int32_t FreezeFormatRecord(Format* format, WorkspaceItemWriter* writer);

}  // namespace norvane::formats
