#pragma once
// The workspace writer: one save builds one new workspace file. Items are
// allocated ids in increasing order from 1 as their writers ask; slot 0
// holds the directory, written by close, that lists every allocated id
// with its type in allocation order.
//
// The new file is written under a temporary name beside the target and
// renamed over it only once its directory is written and flushed, so a
// failed save leaves the previous workspace as it was.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/services/files/WorkspaceItems.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class LLFCB;

namespace workspace {

// The directory's magic ("QORV") and the version written.
inline constexpr std::uint8_t kDirectoryMagic[4] = {'Q', 'O', 'R', 'V'};
inline constexpr std::uint32_t kDirectoryVersion = 2;
inline constexpr std::uint32_t kDirectoryHeaderBytes = 12;
inline constexpr std::uint32_t kDirectoryPairBytes = 8;
// The workspace password check: the last 8 bytes of the password's SHA-1.
inline constexpr std::uint32_t kItemPasswordCheck = 23;
inline constexpr std::uint32_t kPasswordCheckBytes = 8;
inline constexpr std::uint32_t kPasswordDigestBytes = 20;
// The identity of an item of which a workspace holds one per type.
inline constexpr std::uintptr_t kNoIdentity = ~std::uintptr_t{0};
// Statuses of the workspace file beside the local files'.
inline constexpr Status kStatusNotWorkspace{18};
inline constexpr Status kStatusWorkspacePasswordRefused{35};
inline constexpr Status kStatusWorkspaceNoMemory{255};
inline constexpr Status kStatusWorkspaceBusy{15};

// Set while a workspace is being restored; no save is made meanwhile.
bool WorkspaceThawing();
// Set once a workspace's password was refused; stays set.
bool WorkspaceLocked();
namespace testing {
// Tests: forgets a refused password, so that a later test starts unlocked.
void UnlockWorkspace();
}  // namespace testing

// Stores the bytes as a new object of the workspace file (one of many
// sectors when need be) and points the slot at it.
[[nodiscard]] Status StoreSlotObject(LLFCB* file, std::uint32_t slot,
                                     const std::vector<std::uint8_t>& bytes);

class Freezer final : public WorkspaceItemWriter {
 public:
  Freezer() = default;
  Freezer(const Freezer&) = delete;
  Freezer& operator=(const Freezer&) = delete;
  // A save that was never closed leaves no file behind.
  ~Freezer();

  // Creates the new file (its folder too when missing); digest: the
  // workspace password's 20-byte SHA-1, or null for no password. False
  // while a workspace is restored, for an empty name or when the file
  // cannot be made; the trace log then names the status and the file.
  bool open(const char* name, const std::uint8_t* digest);
  // The status of the last failed open (0 after a successful one).
  Status openStatus() const { return openStatus_; }

  int itemFor(std::uint32_t type, std::uintptr_t identity, std::int32_t* itemId) override;
  // An item of which a workspace holds one per type.
  int newItem(std::uint32_t type, std::int32_t* itemId);
  int writeItem(std::int32_t itemId, const void* data, std::uint32_t length) override;
  LLFCB* itemFile() override { return file_; }
  // Writes the directory and puts the new file in the target's place;
  // true when both succeeded. Otherwise the new file is removed and the
  // previous workspace of that name stays.
  bool close();

 private:
  struct Entry {
    std::uint32_t type = 0;
    std::int32_t id = 0;
    std::uint32_t written = 0;
    std::uintptr_t identity = 0;
  };
  void abandon();

  std::vector<Entry> table_;
  LLFCB* file_ = nullptr;
  std::string target_;
  std::string temporary_;
  Status openStatus_ = kStatusOk;
};

}  // namespace workspace
}  // namespace norvane
