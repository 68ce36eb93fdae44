#pragma once
// The bodies of a server's administration conversation: the client opens
// it with C_SERVER_MANAGEMENT, proves the administration password by the
// password exchange (PasswordExchange.h), is granted with
// S_SERVER_MANAGEMENT, then reads and writes the two sections of the
// server's file list. Client and tests read and write them only here.
//
// C_SERVER_MANAGEMENT (1253): 14 conversation, 18 32-bit 0; total 22.
// S_SERVER_MANAGEMENT (254): 10 conversation, 14 32-bit grant; total 18.
// C_SERVER_GETFILE (255): 14 conversation, 18 32-bit section; total 22.
// S_SERVER_GETFILE (256): 10 conversation, 14 32-bit low byte section and
//   bit 8 read-only, 18 32-bit text length n, 22 the n text bytes.
// C_SERVER_PUTFILE (257): 14 conversation, 18 32-bit section, 22 32-bit
//   length n, 26 the n text bytes (no zero byte).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::wire {

// Sections of the file list.
inline constexpr uint32_t kFileListNamedSection = 0;
inline constexpr uint32_t kFileListHiddenSection = 1;
// S_SERVER_GETFILE: the section may not be changed.
inline constexpr uint32_t kFileListReadOnly = 0x100;

inline constexpr size_t kServerManagementLength = 22;
inline constexpr size_t kServerGetFileLength = 22;
inline constexpr size_t kServerPutFileTextOffset = 26;

std::vector<uint8_t> BuildServerManagementCommand(uint32_t conversation);
std::vector<uint8_t> BuildServerManagementReply(uint32_t conversation, uint32_t grant);
// Nothing for a message too short for the grant.
std::optional<uint32_t> ParseServerManagementReply(const uint8_t* message, size_t size);

std::vector<uint8_t> BuildServerGetFileCommand(uint32_t conversation, uint32_t section);
std::optional<uint32_t> ParseServerGetFileCommand(const uint8_t* message, size_t size);

struct ServerFileSection {
  uint32_t section = 0;  // 0 or 1 (the low byte of the wire word)
  bool readOnly = false;
  std::string text;
};
std::vector<uint8_t> BuildServerGetFileReply(uint32_t conversation, const ServerFileSection& file);
// Nothing for a message whose text length reaches past its end.
std::optional<ServerFileSection> ParseServerGetFileReply(const uint8_t* message, size_t size);

std::vector<uint8_t> BuildServerPutFileCommand(uint32_t conversation, uint32_t section,
                                               std::string_view text);
// Nothing for a message whose text length reaches past its end.
std::optional<ServerFileSection> ParseServerPutFileCommand(const uint8_t* message, size_t size);

}  // namespace norvane::wire
