/*
 * Builds a ShortcutEdit from plain values in a single call, next to short names for the
 * virtual-key flag and the three context masks, which may be combined in the contexts argument.
 */
#pragma once
// For the keyboard shortcut editor's tests: definitions as the edit list
// holds them.

#include <cstdint>

#include "Client/Program/Source/frame/customise/KeystrokeRows.h"

namespace norvane::keystroke_test {

inline constexpr std::uint8_t kVk = kKeyVirtual;
inline constexpr std::uint32_t kN = kKeyContextNoDatabase;
inline constexpr std::uint32_t kV = kKeyContextViewing;
inline constexpr std::uint32_t kE = kKeyContextEditing;

inline ShortcutEdit Definition(int level, std::uint8_t modifiers, std::uint16_t key,
                               std::uint16_t command, std::uint32_t contexts,
                               bool overridable = true) {
  ShortcutEdit edit;
  edit.entry.kind = level;
  edit.entry.modifiers = modifiers;
  edit.entry.key = key;
  edit.entry.command = command;
  edit.entry.contexts = contexts;
  // A definition that is not overridable has no flag set at all.
  edit.entry.flags = overridable ? kShortcutDefault : 0;
  // The canonical command starts out equal to the entry's own command.
  edit.canonical = command;
  return edit;
}

}  // namespace norvane::keystroke_test
