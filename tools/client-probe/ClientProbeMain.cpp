// client-probe: reaches the local engine through the client's server link.
//
//   client-probe [--server HOST:PORT] hello
//                        open the server, wait for sign-on, print the
//                        server text and the protocol level, close again
//   client-probe open-fmt FILE
//                        open the format file FILE (created when missing)
//                        through the format-file conversation and print
//                        its profile count, default profile, file flags
//                        and the length of its format-file blob
//
// Without --server hello runs over the local link to the engine; with it,
// over the remote link to that address.

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Client/Program/Source/serverlink/LocalServer.h"
#include "Client/Program/Source/serverlink/RemoteServer.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Platform/com/Com.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/TickCount.h"

namespace {

using norvane::IRServer;

constexpr std::uint32_t kWaitMs = 20000;

// Dispatches the loop's messages until done() or the time is up.
template <typename Done>
bool pump(Done done) {
  const std::uint64_t deadline = norvane::MonotonicMilliseconds() + kWaitMs;
  norvane::Msg msg;
  while (!done()) {
    if (norvane::MonotonicMilliseconds() >= deadline) return false;
    if (norvane::PeekMessage(&msg, 0, 0, 0, norvane::kPeekRemove)) {
      norvane::DispatchMessage(&msg);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return true;
}

// The remote server's address (--server), or empty for the local engine.
std::string g_address;

bool signedOnOrFailed(std::uint32_t status) {
  return status == 0x402 || status == 0x502 || norvane::StatusState(status) == norvane::kStateFailed;
}

bool isSignedOn(std::uint32_t status) { return status == 0x402 || status == 0x502; }

// Opens the server every verb uses: the remote one of --server, else the
// local engine.
HRESULT openServer(IRServer** server) {
  return IRServer::open(server, g_address.c_str(), nullptr, nullptr, nullptr);
}

// Runs the loop until every server of the process has gone.
void pumpUntilClosed() {
  pump([] { return norvane::LSERVER::firstLocal() == nullptr && norvane::RSERVER::firstRemote() == nullptr; });
}

int runHello() {
  IRServer* server = nullptr;
  const HRESULT result = openServer(&server);
  if (FAILED(result) || server == nullptr) {
    std::printf("open failed: 0x%08X\n", static_cast<unsigned>(result));
    return 1;
  }
  const bool ended = pump([&] { return signedOnOrFailed(server->status()); });
  int code = 0;
  if (!ended || !isSignedOn(server->status())) {
    std::printf("sign-on failed: status 0x%08X\n", static_cast<unsigned>(server->status()));
    code = 1;
  } else {
    std::vector<char> text(server->serverText(nullptr) + 1);
    server->serverText(text.data());
    std::printf("server: %s\nlevel: %u\n", text.data(), static_cast<unsigned>(server->level()));
  }
  server->releaseTraced(nullptr, "client-probe");
  pumpUntilClosed();
  return code;
}

int countBlob(void* user, const void*, std::size_t length) {
  *static_cast<std::size_t*>(user) = length;
  return 0;
}

int runOpenFormatFile(const char* name) {
  norvane::RFORMATFILE* file = nullptr;
  std::size_t blobLength = 0;
  const norvane::Status status =
      norvane::OpenFormatFileSync(&file, name, nullptr, 0, false, countBlob, &blobLength, nullptr);
  int code = 0;
  if (status != 0 || file == nullptr) {
    std::printf("open failed: %d\n", static_cast<int>(status));
    code = 1;
  } else {
    std::printf("profiles: %u\ndefault profile: %d\nflags: 0x%X\nblob: %zu bytes\n",
                static_cast<unsigned>(file->profileCount()), static_cast<int>(file->defaultProfileIndex()),
                static_cast<unsigned>(file->fileFlags()), blobLength);
    file->Release();
  }
  pump([] { return norvane::LSERVER::firstLocal() == nullptr; });
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  norvane::MessageLoop::attachCurrentThread();
  CoInitialize(nullptr);
  int code = 2;
  int verb = 1;
  if (argc >= 3 && std::strcmp(argv[1], "--server") == 0) {
    g_address = argv[2];
    verb = 3;
  }
  if (argc == verb + 1 && std::strcmp(argv[verb], "hello") == 0) {
    code = runHello();
  } else if (argc == 3 && std::strcmp(argv[1], "open-fmt") == 0) {
    code = runOpenFormatFile(argv[2]);
  } else {
    std::fprintf(stderr, "usage: client-probe [--server HOST:PORT] hello | open-fmt FILE\n");
  }
  CoUninitialize();
  return code;
}
