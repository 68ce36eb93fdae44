#pragma once
// The server-level commands that need no conversation (C_REQFILELIST,
// C_REQFILEDESC) and the reply builders other commands use: S_LIST from
// two byte ranges, and the text replies S_STRING and S_FINAL_STRING.
//
// REQUIRES: the engine's main thread only.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/storage/shared/Status.h"

namespace norvane::engine {

class Client;
class CommandEntry;

// S_LIST: 14 the length N of the list, 18 the two ranges one after the
// other. False when no buffer could be made.
bool SendList(Client* client, uint32_t conversation, const void* bytes1, size_t length1,
              const void* bytes2, size_t length2);
// S_STRING, or S_FINAL_STRING when final: 14 the length T, 18 the text and
// a zero byte. False when no buffer could be made.
bool SendString(Client* client, uint32_t conversation, const std::string& text, bool final);

// Reads the description of the database at path (the "fil" file): 0 with
// the text, or the status of the failed open.
using DescriptionReader = Status (*)(const std::string& path, std::string* description);
// The reader opens the database read-only in the probe role and reads its
// description (ReadDescriptionOfDatabase); tests may put another in place.
void SetDescriptionReader(DescriptionReader reader);  // null: that default
Status ReadDatabaseDescription(const std::string& path, std::string* description);

// The description as S_FINAL_STRING (final) or S_STRING; an empty one
// without a path.
bool SendDescription(Client* client, uint32_t conversation, const std::string* path, bool final);

// The runs of the server entries.
bool RunRequestFileList(CommandEntry& entry);
bool RunRequestFileDescription(CommandEntry& entry);

// C_REQFILEDESC: 18 the length n of the name (0 to 512), 22 the name.
inline constexpr uint32_t kFileDescNameOffset = 22;
inline constexpr uint32_t kFileDescNameLimit = 512;

}  // namespace norvane::engine
