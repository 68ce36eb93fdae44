#pragma once
// The per-user window table: which process owns each window handle, with the
// window's class name and title. Every process of the user reads it to post
// to, enumerate and find windows of other processes.
//
// Stored as "windows.table" in the runtime folder, replaced as a whole
// (written beside it and renamed) under a lock on "windows.lock", so readers
// need no lock and never see half a table. Entries of processes that have
// ended are left out by readers and dropped by the next writer.
//
// Layout, little-endian: "NVWT", version (u32, 1), next handle (u32), count
// (u32); then per window: handle (u32), process id (u32), process start time
// (u64), class length (u16), title length (u16), class bytes, title bytes.

#include <sys/types.h>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/core/PlatformStatus.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {

struct WindowInfo {
  WindowHandle handle = 0;
  pid_t pid = 0;
  uint64_t startTime = 0;  // of the owning process, to tell a reused pid
  std::string className;
  std::string title;
};

class WindowTable {
 public:
  static constexpr size_t kMaxClassName = 256;
  static constexpr size_t kMaxTitle = 4096;
  static constexpr size_t kMaxEntries = 65536;
  // Handles from here up (kThreadMessagesOnly excepted) belong to windows
  // known to their own process alone (CreateInfo::processOnly); the table
  // gives none of them.
  static constexpr WindowHandle kFirstProcessOnly = 0xC0000000u;

  // Gives a new handle, never 0 nor kThreadMessagesOnly and not in use, and
  // records it for this process.
  [[nodiscard]] static PlatformStatus add(std::string_view className, std::string_view title,
                                          WindowHandle* handle);
  [[nodiscard]] static PlatformStatus remove(WindowHandle handle);
  // Windows of running processes, oldest first.
  static std::vector<WindowInfo> list();
  // The entry of a handle whose process runs; false when there is none.
  static bool find(WindowHandle handle, WindowInfo* info);

  // The stored form. parse fails (false) on any damage.
  static std::string serialize(uint32_t nextHandle, const std::vector<WindowInfo>& windows);
  static bool parse(std::string_view bytes, uint32_t* nextHandle, std::vector<WindowInfo>* windows);
};

}  // namespace norvane
