#pragma once
// The per-user runtime folder: "$XDG_RUNTIME_DIR/norvane", or "/tmp/norvane-<uid>"
// where XDG_RUNTIME_DIR is unset. Owner-only (mode 0700); it holds the window
// table, the registered-message table and the processes' post sockets.

#include <string>

#include "Platform/core/PlatformStatus.h"

namespace norvane {

// Creates the folder when missing and checks that it is a real folder (not a
// link) owned by this user and closed to everyone else; a folder of ours with
// a wider mode is narrowed to 0700. Fails with kPlatformNoRuntimeFolder.
[[nodiscard]] PlatformStatus RuntimeFolder(std::string* path);

// XDG_RUNTIME_DIR as read once (empty when unset). Threads that post ask
// often, and the environment is never read while another thread may be
// writing it: code that changes the variable calls ForgetRuntimeSetting
// (from one thread at a time).
std::string RuntimeSetting();
void ForgetRuntimeSetting();

}  // namespace norvane
