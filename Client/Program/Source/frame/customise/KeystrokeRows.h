#pragma once
// What the keyboard shortcut editor edits, apart from its window: a copy
// of the shortcut edit list (every definition in force, of every level),
// the rows it shows in their sort order, and the rules the rows are drawn
// and edited by. Only the definitions of the level on show change; the
// edit list itself changes only when store() is called (the editor's OK).
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Client/Program/Source/ui/KeyboardMap.h"

namespace norvane {

// Context bits of a definition (the keyboard-context bits).
inline constexpr std::uint32_t kKeyContextNoDatabase = 1;
inline constexpr std::uint32_t kKeyContextViewing = 2;
inline constexpr std::uint32_t kKeyContextEditing = 4;

// Modifier bits of a keystroke; bit 1 never counts when keystrokes are
// compared.
inline constexpr std::uint8_t kKeyVirtual = 0x01;
inline constexpr std::uint8_t kKeyIgnoredBit = 0x02;
inline constexpr std::uint8_t kKeyShift = 0x04;
inline constexpr std::uint8_t kKeyCtrl = 0x08;
inline constexpr std::uint8_t kKeyAlt = 0x10;

// One definition as the editor holds it: the edit list's entry and whether
// its action is a macro (a macro still without a name has none).
struct KeystrokeDefinition {
  ShortcutEdit edit;
  bool macro = false;

  int level() const { return edit.entry.kind; }
  std::uint32_t contexts() const { return edit.entry.contexts; }
  bool overridable() const { return (edit.entry.flags & kShortcutDefault) != 0; }
  // The command the action page shows: 0 for a macro.
  std::uint16_t command() const { return macro ? 0 : edit.canonical; }
};

// The same keystroke: key and modifiers, bit 1 apart.
bool SameKeystroke(const KeystrokeDefinition& a, const KeystrokeDefinition& b);
// Whether "Editing records" may be a context of a keystroke: not for a
// character, nor for Tab or Enter with no modifier but Shift (those type
// into the record).
bool EditingContextAllowed(std::uint8_t modifiers, std::uint16_t key);

// How a row's check mark in a context column is drawn.
enum class CheckShade { kNormal, kShadowed, kClash };

// Sort columns.
inline constexpr int kSortKeystroke = 0;
inline constexpr int kSortLevel = 1;
inline constexpr int kSortViewing = 2;
inline constexpr int kSortEditing = 3;
inline constexpr int kSortNoDatabase = 4;

class KeystrokeRows {
 public:
  // The edit list's definitions in list order, shown in that order.
  void load(const std::vector<ShortcutEdit>& list);
  // The definitions back into the edit list, in list order (a new one
  // after the one it was added after).
  void store(std::vector<ShortcutEdit>* list) const;

  int count() const { return static_cast<int>(rows_.size()); }
  KeystrokeDefinition* row(int index) const;
  // The row that shows a definition, -1 when none.
  int rowOf(const KeystrokeDefinition* definition) const;

  // Stable ascending sort of the rows by a column (0 to 4).
  void sortBy(int column);
  int sortColumn() const { return sortColumn_; }

  // The check mark of a row's context (1, 2 or 4): shadowed when a lower
  // level's definition of the same keystroke in that context may not be
  // overridden, else a clash when another definition of the same or a
  // higher level has the same keystroke in that context.
  CheckShade shade(int index, std::uint32_t context) const;

  // A new definition of the level after the row (or at the end when the
  // row is -1), taking its contexts, override bit and macro flag; its row.
  int add(int afterRow, int level);
  // Deletes the row's definition.
  bool remove(int index);

 private:
  std::vector<std::unique_ptr<KeystrokeDefinition>> definitions_;  // list order
  std::vector<KeystrokeDefinition*> rows_;                         // shown order
  int sortColumn_ = -1;
};

}  // namespace norvane
