// qorv3eng: the engine, started by the client through activation.

#include <algorithm>
#include <climits>
#include <cstdint>

#include "Engine/service/EngineLog.h"
#include "Engine/service/EngineProcess.h"
#include "Engine/service/EngineServer.h"
#include "Engine/service/EngineSettings.h"
#include "Engine/service/Poller.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/proxy/SpellingDictionary.h"
#include "Engine/service/shared/CrashReport.h"
#include "Engine/service/shared/EngineCommandLine.h"
#include "Engine/storage/DataFileHooks.h"
#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/PageCache.h"
#include "Engine/storage/shared/ReservedMemory.h"
#include "Platform/com/Com.h"

int main(int argc, char** argv) {
  using namespace norvane;
  // Stack walks of a crash report stop at this frame.
  SetCrashAnchor();
  InstallCrashGuard();
  (void)CoInitialize(nullptr);  // S_FALSE when done already; a failure fails the first object made
  StartEngineLog();
  PageCache::setMemoryProtection(GetSettingInt("Server", "Memory Protection", 0) != 0);
  // The page cache's size in megabytes; out-of-range values are clamped.
  // Without the setting the cache starts at its default size and grows with
  // a bulk load's file, up to a 16th of the machine's memory.
  constexpr int32_t kNoSetting = INT32_MIN;
  const int32_t cacheMegabytes = GetSettingInt("Server", "Page Cache MB", kNoSetting);
  if (cacheMegabytes == kNoSetting) {
    PageCache::setLargestCapacity(
        static_cast<uint32_t>(std::min<uint64_t>(PhysicalMemoryBytes() / 16 / 256, UINT32_MAX)));
  } else {
    PageCache::setCapacity(cacheMegabytes <= 0
                               ? kCacheEntries
                               : static_cast<uint32_t>(std::min(cacheMegabytes, 4096)) * 4096);
  }
  // Record deletes and saves reach the database's live-record set and
  // sequence cache through these.
  InstallDataFileHooks();
  // The conversations on open files sit above the engine service.
  engine::RegisterProxyCommands();
  // Words clients added that no store wrote yet reach their files.
  engine::ThePoller().addShutdownStep(engine::WritePendingSpellingDictionaries);
  const int code = engine::RunEngine(engine::CommandLineFromArguments(argc - 1, argv + 1));
  engine::RevokeEngineClassObject();
  CoUninitialize();
  EngineLogPrintf(1, 0, "This program has now shut down.");
  CloseEngineLog();
  return code;
}
