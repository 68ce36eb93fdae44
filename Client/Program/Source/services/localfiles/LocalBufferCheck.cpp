// The "DebugBuffers" shadow check of the client's page cache
// (LocalPageCache.h): a copy of the cache that every change of the layer
// refreshes, compared before each change and on the check window's timer.

#include <cstdio>
#include <cstring>

#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/localfiles/LocalFileAlerts.h"
#include "Client/Program/Source/services/localfiles/LocalPageCache.h"
#include "Engine/storage/shared/BlockFile.h"
#include "Engine/storage/shared/FileHeader.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"

namespace norvane {

uint8_t* LocalCacheRegion();
BlockFile* LocalCacheBlockAt(uint32_t offset, uint32_t* firstSector);
bool LocalCacheChangeOpen();

namespace {

constexpr uint32_t kDumpLineBytes = 16;
constexpr const char* kAlteredText =
    "An internal error has occurred.  See NORVANE.LOG for details.\n"
    "Please note what you have been doing and contact Norvane Software Ltd.";
constexpr const char* kAlteredCaption = "Buffer Illegally Altered";

// Set by EnableBufferCheck and not cleared again, so the check stays on until the process ends.
// The contents of shadow mean nothing while this is false.
bool shadowOn = false;
uint8_t shadow[kLocalCacheBytes];
WindowHandle checkWindow = 0;

// Formats print as their "%0n.nX" forms would (zero flag and precision
// n give the same digits).
// The block as 32 lines of 16 old bytes (a changed byte marked '*'), each
// line with a change followed by the line's new bytes.
void dumpBlock(const uint8_t* now, const uint8_t* old, uint64_t filePosition) {
  for (uint32_t line = 0; line < kLocalCacheBlockBytes; line += kDumpLineBytes) {
    // The longest line is 16 hex digits and a colon, then 16 bytes of three characters: 17 + 48 =
    // 65 characters, well inside the buffer.
    char text[160];
    int n =
        std::snprintf(text, sizeof text, "%08lX:", static_cast<unsigned long>(filePosition + line));
    bool changed = false;
    for (uint32_t i = line; i < line + kDumpLineBytes; ++i) {
      const bool differs = now[i] != old[i];
      changed = changed || differs;
      // The star takes the place of the space, so changed and unchanged bytes stay in the same
      // columns.
      n += std::snprintf(text + n, sizeof text - n, differs ? "*%.2X" : " %.2X", old[i]);
    }
    AlertErrorLogLine(text);
    if (!changed) continue;
    n = std::snprintf(text, sizeof text, "    %.4X:", TraceAddress(now + line));
    for (uint32_t i = line; i < line + kDumpLineBytes; ++i) {
      n += std::snprintf(text + n, sizeof text - n, " %.2X", now[i]);
    }
    AlertErrorLogLine(text);
  }
}

// Returns the number of altered bytes, or 0 when the check is off or nothing differs. The whole
// region is compared first, so the walk through blocks and bytes runs just when there is something
// to report.
uint32_t runCheck() {
  if (!shadowOn) return 0;
  uint8_t* region = LocalCacheRegion();
  if (std::memcmp(region, shadow, kLocalCacheBytes) == 0) return 0;
  uint32_t differing = 0;
  for (uint32_t block = 0; block < kLocalCacheBytes; block += kLocalCacheBlockBytes) {
    uint32_t firstSector = 0;
    BlockFile* file = LocalCacheBlockAt(block, &firstSector);
    const uint64_t blockPosition = uint64_t{firstSector} * kSectorBytes;
    bool reportedBlock = false;
    for (uint32_t i = 0; i < kLocalCacheBlockBytes; ++i) {
      const uint8_t* now = region + block + i;
      const uint8_t old = shadow[block + i];
      if (*now == old) continue;
      char line[96];
      std::snprintf(line, sizeof line, "BUFFER ALTERED: %.4X(%8lX), %.2X=>%.2X", TraceAddress(now),
                    static_cast<unsigned long>(blockPosition + i), old, *now);
      AlertErrorLogLine(line);
      if (!reportedBlock) {
        reportedBlock = true;
        AlertErrorLogLine(file != nullptr ? file->path_.c_str() : "(no file)");
        dumpBlock(region + block, shadow + block, blockPosition);
        // The count is still 0 only at the first altered byte of the whole check, so the box
        // appears once even when several blocks are dumped. This has to stay ahead of the
        // increment below.
        if (differing == 0)
          AlertMessageBox(kAlteredText, kAlteredCaption, kAlertSystemModal | kAlertStopIcon);
      }
      ++differing;
      AlertBreakpoint();
    }
  }
  // The altered contents become the new reference; otherwise the next check would report the same
  // bytes again.
  std::memcpy(shadow, region, kLocalCacheBytes);
  return differing;
}

LResult checkWindowProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  switch (message) {
    case kMsgCreate:
      SetTimer(window, kBufferCheckTimerId, kBufferCheckIntervalMs);
      return 0;
    case kMsgTimer:
      // The timer goes through CheckCacheShadow, which leaves the cache alone while a change is
      // open.
      if (wParam == kBufferCheckTimerId) CheckCacheShadow();
      return 0;
    case kMsgDestroy:
      KillTimer(window, kBufferCheckTimerId);
      // With the handle back at 0, a later EnableBufferCheck creates a new window.
      checkWindow = 0;
      return 0;
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}

}  // namespace

void ShadowBeforeChange() { (void)runCheck(); }

// Copies without comparing, since the differences at this point are the layer's own change.
// ShadowBeforeChange has to run before that change, or a stray write would be copied in here
// unnoticed.
void ShadowAfterChange() {
  if (shadowOn) std::memcpy(shadow, LocalCacheRegion(), kLocalCacheBytes);
}

void ShadowCreateIfAsked(bool asked) {
  if (asked) (void)EnableBufferCheck();
}

bool EnableBufferCheck() {
  // A repeated call keeps the existing copy, so an alteration that has not been reported yet is
  // not lost.
  if (!shadowOn) {
    std::memcpy(shadow, LocalCacheRegion(), kLocalCacheBytes);
    shadowOn = true;
  }
  if (checkWindow != 0) return true;
  RegisterClassOnce(WindowClass{kBufferCheckClass, &checkWindowProc, 1});
  checkWindow = CreateWindow(kBufferCheckClass, "", nullptr);
  // False means that there is no timer. The shadow is on all the same, and the comparisons around
  // changes still work.
  return checkWindow != 0;
}

bool BufferCheckEnabled() { return shadowOn; }

uint32_t CheckCacheShadow() {
  // In the middle of a change the region rightly differs from the shadow, so a comparison would
  // raise a false alarm.
  if (LocalCacheChangeOpen()) return 0;
  return runCheck();
}

}  // namespace norvane
