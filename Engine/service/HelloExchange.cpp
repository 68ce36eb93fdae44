/*
 * Turns a client's first message into a Client and answers it with the engine's banner and
 * options. OnHello parses the message, creates the client, hands it the port, registers it with
 * link and scheduler, and then replies through SendHello. The reply takes its number from the
 * client, so the identity must be set before it is sent.
 */
#include "Engine/service/HelloExchange.h"

#include <cstdio>
#include <ctime>
#include <new>

#include "Engine/service/Client.h"
#include "Engine/service/ClientLink.h"
#include "Engine/service/ClientReplies.h"
#include "Engine/service/EngineLog.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/OsFile.h"
#include "Engine/storage/shared/PlatformQueries.h"

namespace norvane::engine {
namespace {

// Falls back to the bare path when the file cannot be opened or its time is not positive.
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
  // tm_mon counts from 0 and tm_year from 1900, so 2 and 124 print as 3 and 2024.
  std::snprintf(text, sizeof text, "  %d-%d-%2d  %2d:%02d:%02d  %u", t.tm_mday, t.tm_mon + 1,
                t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, static_cast<unsigned>(size));
  return line + text;
}

}  // namespace

HelloRequest ParseHello(const MessageBytes& message) {
  return wire::ParseHelloCommand(message.data(), message.size());
}

std::string BuildBanner(const std::string& separator) {
  char first[64];
  std::snprintf(first, sizeof first, "Norvane Engine Version 3.0 (Build %d)", kEngineBuildNumber);
  std::string banner = first + separator;
  banner += FormatWindowsVersion(separator.c_str());
  // The adjacent literals join before the + applies, so separator follows the whole stamp.
  banner += "proxy: " __DATE__ " " __TIME__ + separator;
  banner += programLine() + separator;
  return banner;
}

void SendHello(Client* client) {
  wire::HelloReply hello;
  hello.helloNumber = client->helloNumber();
  hello.banner = BuildBanner("\n");
  hello.protocolLevel = kProtocolLevel;
  hello.options = kEngineOptions;
  SendBuilt(client, wire::BuildHelloReply(hello));
}

Client* OnHello(std::unique_ptr<ClientLink> port, LinkClientHandler& handler,
                ClientScheduler* scheduler, const MessageBytes& message) {
  EngineLogPrintf(12, 0, "Remote C_HALLO received.");
  const HelloRequest hello = ParseHello(message);
  // Kept as a raw pointer because port is empty once it has moved into the client.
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
  // Only bit 8 reaches the link: options of 12 pass on 8.
  link->addOptions(hello.options & kLinkOptionFromHello);
  SendHello(client);
  ClientLog(client->logTag(), 20, 0, "S_HALLO(%d)", static_cast<int32_t>(hello.helloNumber));
  return client;
}

}  // namespace norvane::engine
