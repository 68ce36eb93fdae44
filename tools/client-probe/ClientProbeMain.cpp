// client-probe: reaches the local engine through the client's server link.
//
//   client-probe hello   open the local server, wait for sign-on, print the
//                        server text and the protocol level, close again
//   client-probe open-fmt FILE
//                        open the format file FILE (created when missing)
//                        through the format-file conversation and print
//                        its profile count, default profile, file flags
//                        and the length of its format-file blob

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Client/Program/Source/serverlink/LocalServer.h"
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

int runHello() {
  IRServer* server = nullptr;
  const HRESULT result = IRServer::openLServer(&server, nullptr, nullptr, nullptr);
  if (FAILED(result) || server == nullptr) {
    std::printf("open failed: 0x%08X\n", static_cast<unsigned>(result));
    return 1;
  }
  const bool ended = pump([&] {
    return server->status() == 0x402 || norvane::StatusState(server->status()) == norvane::kStateFailed;
  });
  int code = 0;
  if (!ended || server->status() != 0x402) {
    std::printf("sign-on failed: status 0x%08X\n", static_cast<unsigned>(server->status()));
    code = 1;
  } else {
    std::vector<char> text(server->serverText(nullptr) + 1);
    server->serverText(text.data());
    std::printf("server: %s\nlevel: %u\n", text.data(), static_cast<unsigned>(server->level()));
  }
  server->releaseTraced(nullptr, "client-probe");
  pump([] { return norvane::LSERVER::firstLocal() == nullptr; });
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
  if (argc == 2 && std::strcmp(argv[1], "hello") == 0) {
    code = runHello();
  } else if (argc == 3 && std::strcmp(argv[1], "open-fmt") == 0) {
    code = runOpenFormatFile(argv[2]);
  } else {
    std::fprintf(stderr, "usage: client-probe hello | open-fmt FILE\n");
  }
  CoUninitialize();
  return code;
}
