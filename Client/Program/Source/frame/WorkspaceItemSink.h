#pragma once
// The writing side of workspace items as the objects that save themselves
// see it: one call writes one item of a type of which a workspace holds a
// single instance (its own id is the writer's business). The workspace
// writer implements it; tests record the items. The reading side is the
// StaticHandler of seams/FormatServices.h, whose receiveItem gets
// each item of the types it takes.
//
// REQUIRES: the UI thread.

#include <cstdint>

namespace norvane {

// Item types of the workspace settings.
inline constexpr std::uint32_t kItemRememberedPassword = 24;
inline constexpr std::uint32_t kItemStartupMacro = 995;
inline constexpr std::uint32_t kItemMacroFolder = 996;
inline constexpr std::uint32_t kItemDebugMacroOnError = 997;
inline constexpr std::uint32_t kItemWorkspaceTitle = 998;

class WorkspaceItemSink {
 public:
  // Writes a new item of the type with length bytes of data; 0, or the
  // status of the failed write.
  virtual int writeItemOfType(std::uint32_t type, const void* data, std::uint32_t length) = 0;

 protected:
  ~WorkspaceItemSink() = default;
};

}  // namespace norvane
