#pragma once
// What the import and export commands share in driving themselves: their
// deferred steps, their status while the count message is due, and the
// count message itself.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <functional>

#include "Client/Program/Source/services/commands/Command.h"

namespace norvane {

class PerWindow;

// Runs step at once, or, while the local link handles its own window
// messages, has the frame run it later, with a reference on command held
// until then (in place when there is no frame to ask).
void RunOutsideLinkMessages(Command* command, const std::function<void()>& step);

// The status a waiting caller reads: a failure as stored; while the count
// message is due, pending when the user can be asked, else 0x80041208;
// otherwise the stored status.
[[nodiscard]] HRESULT TransferStatus(Command* command, HRESULT stored, bool needsInteraction);

// The record window a File menu transfer command runs for (the given
// window, else the active record window) once its format file's rights
// include right: S_OK with *target set, E_UNEXPECTED without such a
// window, or noRight.
[[nodiscard]] HRESULT TransferCommandTarget(WindowHandle window, std::uint32_t right,
                                            HRESULT noRight, PerWindow** target);

// The count message (format holds one %lu) with its caption over owner.
void ShowRecordCount(WindowHandle owner, const char* format, const char* caption,
                     std::int32_t count);

}  // namespace norvane
