#include "Engine/service/HelloExchange.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "Engine/service/Client.h"
#include "Engine/service/ClientLink.h"
#include "Engine/service/ClientReplies.h"
#include "Engine/service/EngineLog.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/OsFile.h"
#include "Engine/storage/shared/PlatformQueries.h"

namespace norvane::engine {
namespace {

constexpr size_t kNameOffsetField = 18;
constexpr size_t kNameLengthField = 20;

std::string programLine() {
  std::string line = GetModulePath();
  OsFile* file = OpenOsFileReadOnly(line.c_str());
  if (file == nullptr) return line;
  const int64_t seconds = OsFile::modifiedTime(file);
  const uint64_t size = file->logicalLength_;
  OsFile::close(file);
  const time_t when = static_cast<time_t>(seconds);
  struct tm t {};
  if (seconds <= 0 || gmtime_r(&when, &t) == nullptr) return line;
  char text[96];
  std::snprintf(text, sizeof text, "  %d-%d-%2d  %2d:%02d:%02d  %u", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900,
                t.tm_hour, t.tm_min, t.tm_sec, static_cast<unsigned>(size));
  return line + text;
}

}  // namespace

HelloRequest ParseHello(const MessageBytes& message) {
  HelloRequest hello;
  if (message.size() < wire::kHeadSize) return hello;
  uint64_t total = getLe32(message.data() + wire::kTotalLengthOffset);
  if ((getLe16(message.data() + wire::kFlagsOffset) & wire::kFlagTrailer) != 0) {
    total = total >= wire::kTrailerSize ? total - wire::kTrailerSize : 0;
  }
  if (total > message.size()) total = message.size();
  const wire::MessageReader reader(message.data(), static_cast<size_t>(total));
  hello.clientId = getLe16(message.data() + wire::kClientIdOffset);
  hello.helloNumber = reader.u32(wire::kCommandConversationOffset).value_or(0);
  const uint64_t nameOffset = reader.u16(kNameOffsetField).value_or(0);
  const uint64_t nameLength = reader.u16(kNameLengthField).value_or(0);
  // A name said to start inside the header would make the version and
  // options words overlap the header: they then read as 0.
  if (nameOffset < kNameLengthField + 2) return hello;
  if (nameOffset + nameLength <= total) {
    hello.name.assign(reinterpret_cast<const char*>(message.data() + nameOffset), nameLength);
  }
  const uint64_t versionAt = nameOffset + nameLength + 1;
  if (versionAt + 4 <= total) hello.version = reader.u32(versionAt).value_or(0);
  if (versionAt + 8 <= total) hello.options = reader.u32(versionAt + 4).value_or(0);
  return hello;
}

std::string BuildBanner(const std::string& separator) {
  char first[64];
  std::snprintf(first, sizeof first, "Norvane Engine Version 3.0 (Build %d)", kEngineBuildNumber);
  std::string banner = first + separator;
  banner += FormatWindowsVersion(separator.c_str());
  banner += "proxy: " __DATE__ " " __TIME__ + separator;
  banner += programLine() + separator;
  return banner;
}

void SendHello(Client* client) {
  const std::string banner = BuildBanner("\n");
  const size_t length = banner.size();
  MessagePtr m = AllocMessage(client, wire::S_HALLO, 0, length + 17);
  if (!m) return;
  uint8_t* p = m->data();
  putLe32(p + wire::kReplyConversationOffset, client->helloNumber());
  putLe32(p + 14, static_cast<uint32_t>(length));
  std::memcpy(p + 18, banner.data(), length);
  p[18 + length] = 0;
  putLe32(p + 19 + length, kProtocolLevel);
  putLe32(p + 23 + length, kEngineOptions);
  putLe32(p + 27 + length, 0);
  Send(client, std::move(m));
}

Client* OnHello(std::unique_ptr<ClientLink> port, LinkClientHandler& handler, ClientScheduler* scheduler,
                const MessageBytes& message) {
  EngineLogPrintf(12, 0, "Remote C_HALLO received.");
  const HelloRequest hello = ParseHello(message);
  ClientLink* link = port.get();
  Client* client = new (std::nothrow) Client(hello.clientId, handler, link, scheduler);
  if (client == nullptr) {
    link->markClosing();
    return nullptr;
  }
  client->adoptPort(std::move(port));
  link->addClient(client);
  if (scheduler != nullptr) scheduler->addClient(client);
  client->setIdentity(hello.helloNumber, hello.version, hello.options);
  client->setName(hello.name);
  link->addOptions(hello.options & kLinkOptionFromHello);
  SendHello(client);
  ClientLog(client->logTag(), 20, 0, "S_HALLO(%d)", static_cast<int32_t>(hello.helloNumber));
  return client;
}

}  // namespace norvane::engine
