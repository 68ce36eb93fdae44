#pragma once
// The hello exchange: a C_HALLO creates the session's Client, which joins
// its link and the poller, and the engine answers S_HALLO with its version
// banner, protocol level 22 and options 4.
//
// REQUIRES: the engine's main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "Engine/service/QueuedCommand.h"
#include "Engine/service/shared/HelloMessage.h"

namespace norvane::engine {

class Client;
class ClientLink;
class ClientScheduler;
class LinkClientHandler;

inline constexpr uint32_t kProtocolLevel = 22;
inline constexpr uint32_t kEngineOptions = 4;
inline constexpr int kEngineBuildNumber = 152;
// The client's option that the link keeps.
inline constexpr uint32_t kLinkOptionFromHello = 8;

// What a C_HALLO carries (the shared wire form's reading).
using HelloRequest = wire::HelloCommand;

// Reads the C_HALLO as wire::ParseHelloCommand does.
HelloRequest ParseHello(const MessageBytes& message);

// The version banner, its lines ended by separator: the engine's version
// and build, the operating system with the build stamp, and the program
// file with its modification time (UTC) and size.
std::string BuildBanner(const std::string& separator);

// Handles a C_HALLO read by the link. The new client adopts the port, joins
// the link and the scheduler (which owns it from then on) and gets S_HALLO.
// Null when no client could be made: the link then closes once its send
// queue is empty.
Client* OnHello(std::unique_ptr<ClientLink> port, LinkClientHandler& handler,
                ClientScheduler* scheduler, const MessageBytes& message);

// Builds and sends S_HALLO.
void SendHello(Client* client);

}  // namespace norvane::engine
