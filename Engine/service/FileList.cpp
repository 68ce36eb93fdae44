/*
 * Answers the server-level file requests and builds the list and text replies that other commands
 * share. A description request goes from the message to a checked name, a full path, the
 * description reader and at last one reply, either the final string or a failure. The reader is a
 * replaceable function pointer shared by all callers in the process. The senders treat a client
 * without a port as success, so false is left to mean that a reply was not sent.
 */
#include "Engine/service/FileList.h"

#include <cstring>

#include "Engine/service/Client.h"
#include "Engine/service/ClientReplies.h"
#include "Engine/service/CommandTable.h"
#include "Engine/service/EngineLog.h"
#include "Engine/service/shared/FormatMessages.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/storage/DatabaseDescription.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/DatabaseFileNames.h"
#include "Engine/storage/shared/PlatformQueries.h"

namespace norvane::engine {
namespace {

constexpr uint32_t kListLogMask1 = 0x8000000;

DescriptionReader descriptionReader = ReadDescriptionOfDatabase;

// Logs each zero-terminated name in the range. For the bytes "a", 0, "bc", 0 it stops at index 1
// and logs "a", then at index 4 logs "bc" from start 2. Bytes after the last zero are not logged,
// as they would have no end for %s.
void logListStrings(Client* client, const uint8_t* bytes, size_t length) {
  size_t start = 0;
  for (size_t i = 0; i < length; ++i) {
    if (bytes[i] != 0) continue;
    ClientLog(client->logTag(), 0, kListLogMask1, "S_LIST(%s)",
              reinterpret_cast<const char*>(bytes + start));
    start = i + 1;
  }
}

}  // namespace

bool SendList(Client* client, uint32_t conversation, const void* bytes1, size_t length1,
              const void* bytes2, size_t length2) {
  if (client == nullptr || client->port() == nullptr) return true;
  // The mask is tested first so that the ranges are scanned only when list logging is on.
  if ((TheEngineLog().highMask() & kListLogMask1) != 0) {
    logListStrings(client, static_cast<const uint8_t*>(bytes1), length1);
    logListStrings(client, static_cast<const uint8_t*>(bytes2), length2);
  }
  const auto* first = static_cast<const uint8_t*>(bytes1);
  const auto* second = static_cast<const uint8_t*>(bytes2);
  std::vector<uint8_t> names;
  names.reserve(length1 + length2);
  // A range of length zero may come with a null pointer, since neither the log scan nor this copy
  // touches it.
  if (length1 > 0) names.insert(names.end(), first, first + length1);
  if (length2 > 0) names.insert(names.end(), second, second + length2);
  return SendBuilt(client, wire::BuildNameListReply(conversation, names));
}

bool SendString(Client* client, uint32_t conversation, const std::string& text, bool final) {
  if (client == nullptr || client->port() == nullptr) return true;
  return SendBuilt(client, wire::BuildStringReply(conversation, text,
                                                  final ? wire::S_FINAL_STRING : wire::S_STRING));
}

// Takes effect for SendDescription and RunRequestFileDescription alike, as both read through this
// pointer.
void SetDescriptionReader(DescriptionReader reader) {
  descriptionReader = reader != nullptr ? reader : ReadDescriptionOfDatabase;
}

Status ReadDatabaseDescription(const std::string& path, std::string* description) {
  return descriptionReader(path, description);
}

// The result tells only whether the reply went out; a failed read is not reported, unlike in
// RunRequestFileDescription.
bool SendDescription(Client* client, uint32_t conversation, const std::string* path, bool final) {
  std::string description;
  // A database whose description cannot be read is listed with none.
  if (path != nullptr) (void)ReadDatabaseDescription(*path, &description);
  return SendString(client, conversation, description, final);
}

bool RunRequestFileList(CommandEntry& entry) {
  // The flag (bit 1 of the word at 18, when present) asks for nothing the
  // engine could list: it offers no list of files.
  SendEnd(entry.client(), entry.conversation());
  return true;
}

// Each way out sends a reply and returns true, so failures reach the client as messages and not
// through the result.
bool RunRequestFileDescription(CommandEntry& entry) {
  Client* client = entry.client();
  const uint32_t conversation = entry.conversation();
  // The body check has bounded the name inside the message.
  const wire::MessageReader reader(entry.message().data(), MessageTotal(entry.message()));
  const uint32_t n = reader.u32(18).value_or(0);
  std::string path;
  // The length test must come before the pointer is used: with n = 5 the name takes bytes 22 to
  // 26.
  if (!reader.has(kFileDescNameOffset, n) ||
      MakeFileName(reinterpret_cast<const char*>(reader.data() + kFileDescNameOffset), n,
                   kExtensionDatabase, path) != kStatusOk) {
    SendFail(client, conversation, kStatusOutOfMemory);
    return true;
  }
  ClientLog(client->logTag(), 12, 0, "C_REQFILEDESC(%d,%s)", static_cast<int32_t>(conversation),
            path.c_str());
  std::string description;
  // A file reported offline is not opened; the client gets an empty description as a success.
  if (IsFileOffline(path.c_str()) == 0) {
    const Status status = ReadDatabaseDescription(path, &description);
    if (status != kStatusOk) {
      ClientLog(client->logTag(), 12, 0, "C_REQFILEDESC: rejected because cannot open file");
      SendFail(client, conversation, status);
      return true;
    }
  }
  if (!SendString(client, conversation, description, true))
    SendFail(client, conversation, kStatusReplyNotBuilt);
  return true;
}

}  // namespace norvane::engine
