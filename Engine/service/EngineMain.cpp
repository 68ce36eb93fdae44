// qorv3eng: the engine, started by the client through activation.

#include <algorithm>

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
  const int32_t cacheMegabytes =
      GetSettingInt("Server", "Page Cache MB", static_cast<int32_t>(kDefaultCacheSectors / 4096));
  PageCache::setCapacity(cacheMegabytes <= 0
                             ? kCacheEntries
                             : static_cast<uint32_t>(std::min(cacheMegabytes, 4096)) * 4096);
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
