#pragma once
// Change notification for one registry key: another process (or thread)
// that changes the key's values or subkeys, or with watchSubtree anything
// below it, wakes a wait. Deleting the key counts as a change.

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/core/RegistryCodes.h"

namespace norvane::registry {

// REQUIRES: external synchronization (one thread uses an object at a time).
class ChangeWatch {
 public:
  ChangeWatch() = default;
  ~ChangeWatch();
  ChangeWatch(const ChangeWatch&) = delete;
  ChangeWatch& operator=(const ChangeWatch&) = delete;

  // Begins watching an open key in the state it has now.
  Result start(Key key, bool watchSubtree);

  // Waits until the key differs from its state at start() or at the last
  // change this wait reported: kSuccess then, kWaitTimeout once timeoutMs
  // have passed (a negative timeout waits without limit).
  Result wait(int timeoutMs);

  // A descriptor that becomes readable when the key may have changed, for a
  // poll loop; call wait(0) then to learn whether it did.
  int descriptor() const { return inotify_; }

 private:
  std::uint64_t currentDigest() const;

  int inotify_ = -1;
  int hive_ = 0;
  std::vector<std::string> names_;
  bool watchSubtree_ = false;
  std::uint64_t digest_ = 0;
};

}  // namespace norvane::registry
