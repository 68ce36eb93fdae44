#pragma once
// Searching a database through the engine as a client would: the format
// file and the database opened as conversations, an empty bitmap
// conversation to receive the result, then C_BITMAP_SEARCH (mode 1) with
// the terms, and the records of its S_FINAL_BITMAP_DATA.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Engine/service/shared/ProbeLink.h"

namespace norvane::probe {

// The conversations the probes, their tests and the benchmarks open a
// format file and its database on.
inline constexpr uint32_t kProbeFormatFile = 5;
inline constexpr uint32_t kProbeDatabase = 6;

struct SearchRequest {
  uint32_t database = 0;      // an open data-file conversation with a format file
  uint32_t conversation = 0;  // the search's own number
  uint32_t bitmap = 0;        // the number of the bitmap conversation made for the result
  std::vector<std::string> terms;
  std::string expression;  // postfix ("=1=1&"); empty: the terms combined
  bool allAnd = false;     // without an expression: AND instead of OR
  int16_t field = -3;      // -3 any indexed field, -1 no field, else a field number
  uint32_t format = 0;     // a format conversation whose fields alone are searched, or 0
};

// A command's bytes as the link carries them from clientId: the message
// itself, or its chunks (under a chunk number of this process's own count)
// when it is longer than a client may write at once. Several commands'
// bytes may go into the link in one write.
std::string CommandBytes(std::vector<uint8_t> message, uint16_t clientId = 1);
// Sends a command as clientId (CommandBytes); false when the link refused
// it.
bool SendCommand(ProbeLink& link, std::vector<uint8_t> message, uint16_t clientId = 1);

// C_BITMAP_DATA with an empty set: a bitmap conversation of the database
// that a search can fill.
std::vector<uint8_t> EmptySetCommand(uint32_t conversation, uint32_t database);

// Opens the format file and the database of the base path (read-only when
// asked) as the two conversations, and links the database to the format
// file. 0, or the S_FAIL code (-1: no answer).
int32_t OpenDatabaseConversations(ProbeLink& link, const std::string& path,
                                  uint32_t formatConversation, uint32_t databaseConversation,
                                  bool readOnly);

// Makes an empty bitmap conversation of the database (C_BITMAP_DATA with an
// empty set); 0, or the code of its S_STATUS or S_FAIL (-1: no answer).
int32_t OpenEmptySet(ProbeLink& link, uint32_t conversation, uint32_t database);

// Runs the search; the records of the result, or nothing (with *failCode
// the S_FAIL code, -1 when no final reply came). Progress replies are
// passed over.
std::optional<std::vector<uint32_t>> RunSearch(ProbeLink& link, const SearchRequest& request,
                                               int32_t* failCode = nullptr);

// The live records of the database, ascending, through C_BITMAP_BASESET
// into a bitmap conversation of that number; nothing when no set came.
std::optional<std::vector<uint32_t>> LiveRecords(ProbeLink& link, uint32_t conversation,
                                                 uint32_t database);

// The records of a packed bitmap body; nothing when it does not read.
std::optional<std::vector<uint32_t>> RecordsOfBitmapBody(const std::vector<uint8_t>& body);

}  // namespace norvane::probe
