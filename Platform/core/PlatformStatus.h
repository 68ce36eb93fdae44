#pragma once
// Status codes of the platform layer. 0 is success; each other value names
// one failure. Kept apart from the engine's codes: the platform sits below
// the engine and knows nothing of it.

namespace norvane {

using PlatformStatus = int;

inline constexpr PlatformStatus kPlatformOk = 0;
// The receiver's queue is full; the message was not posted. Try again later.
inline constexpr PlatformStatus kPlatformQueueFull = 1;
// The per-user runtime folder (window table, sockets) cannot be used.
inline constexpr PlatformStatus kPlatformNoRuntimeFolder = 2;
// An argument was out of range (a null handle where one is needed, a name
// that is empty or too long).
inline constexpr PlatformStatus kPlatformBadArgument = 3;
// The window, thread or class named does not exist (in this process).
inline constexpr PlatformStatus kPlatformNotFound = 4;
// The name is registered already.
inline constexpr PlatformStatus kPlatformExists = 5;
// A system call failed for another reason.
inline constexpr PlatformStatus kPlatformSystemError = 6;
// The object belongs to another thread and cannot be used from this one.
inline constexpr PlatformStatus kPlatformWrongThread = 7;
// Bytes read from outside are damaged: a length, count or offset runs past
// them.
inline constexpr PlatformStatus kPlatformDamaged = 8;

}  // namespace norvane
