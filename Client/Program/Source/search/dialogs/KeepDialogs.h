#pragma once
// Keep this selection (735, 771) and Clear kept (772): the dialogs that ask
// for the name (10020, 10021), privately or shared, and what the record
// window does with the answer it is sent (message 1033): the window's
// current selection kept under the name, replaced or appended to, or the
// name cleared, with the macro statement of it.
//
// REQUIRES: the UI thread.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/storage/shared/Status.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {
class PerWindow;
}  // namespace norvane

namespace norvane::selection {

inline constexpr std::uint32_t kKeepDialog = 10020;
inline constexpr std::uint32_t kClearKeptDialog = 10021;
// The flags of message 1033.
inline constexpr WParam kKeepShared = 0x1;
inline constexpr WParam kKeepAppend = 0x2;
inline constexpr WParam kKeepClear = 0x4;
// The longest kept name the dialogs take or show.
inline constexpr std::size_t kKeptNameLimit = 64;

// The control identifiers of both dialogs.
inline constexpr int kKeepPrivateButton = 133;
inline constexpr int kKeepSharedButton = 134;
inline constexpr int kKeepNameCombo = 136;
inline constexpr int kKeepAppendButton = 137;
inline constexpr int kClearKeptDeleteButton = 138;
inline constexpr int kKeepInvalidNote = 139;

// 1 when a name was given (and sent to the window); 0 when cancelled or
// when the window has no database or format file.
int RunKeepDialog(WindowHandle window, PerWindow* records);
int RunClearKeptDialog(WindowHandle window, PerWindow* records);

// Message 1033: keeps the window's current selection under the name
// (cleared with kKeepClear), in the client's local data file or, with
// kKeepShared, on the server; the macro statement once that worked.
// KeepTerm's status.
[[nodiscard]] Status KeepOrClearKept(PerWindow* records, WParam flags, const char16_t* name);

// A name as typed: upper case, a space as '_', at most 64 characters.
std::u16string TypedKeptName(const std::u16string& text);

}  // namespace norvane::selection
