#pragma once
// Keyboard-shortcut maps in layers: built-in (the client's accelerator
// resources with the language's letter shortcuts), this computer (the
// registry value "Keyboard" of "User Interface"), the workspace, the format
// file and the format, each overriding its parent. A map keeps its own
// definitions as 'K' records; the effective shortcuts are merged on demand
// and built into one accelerator table per shortcut context. The same maps
// give menus their shortcut texts and feed the keystroke dialog an edit
// list.
//
// 'K' record (little-endian): length (2, at least 10), 'K', context mask,
// flags (low 4 bits 1: macro; 0x10 default definition; 0x20 the macro's
// location flag), modifiers, key (2), command (2), then for a macro its
// name (length - 10 bytes, no terminator). Snapshot form: each record is
// preceded by one byte, the kind of the map that defines it.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Client/Program/Source/ui/UiMenus.h"

namespace norvane {

// Kinds of map.
inline constexpr int kMapBuiltIn = 0;
inline constexpr int kMapComputer = 1;
inline constexpr int kMapWorkspace = 2;
inline constexpr int kMapDatabase = 3;
inline constexpr int kMapFormat = 4;
inline constexpr int kMapTemporary = -1;

inline constexpr uint32_t kShortcutDefault = 1;  // entry flag: gives way to ordinary ones
inline constexpr uint16_t kFirstMacroCommand = 11000;
inline constexpr uint16_t kLastMacroCommand = 11999;

struct ShortcutEntry {
  uint8_t modifiers = 0;  // kFVirtKey, kFNoInvert, kFShift, kFControl, kFAlt
  uint16_t key = 0;
  uint16_t command = 0;
  int32_t kind = 0;
  uint32_t contexts = 0;  // bit n: context index n
  uint32_t flags = 0;     // kShortcutDefault
};

// One map's definitions, or a merged result, with its accelerator tables.
struct ShortcutSet {
  ShortcutSet() = default;
  ~ShortcutSet();
  ShortcutSet(const ShortcutSet&) = delete;
  ShortcutSet& operator=(const ShortcutSet&) = delete;
  void replace(std::vector<ShortcutEntry> entries);  // releases old macro refs, tables
  void dropTables();

  std::vector<ShortcutEntry> entries;
  AcceleratorHandle tables[3] = {};
  std::vector<Accelerator> rows[3];
  bool built[3] = {};
  bool ownsMacros = false;
};

// The context index of a context code: 1 for 1, 2 for 2, else 0.
int ShortcutContextIndex(int contextCode);
// Same definition: key, canonical command, modifiers apart from
// kFNoInvert, default flag and kind.
bool SameDefinition(const ShortcutEntry& a, const ShortcutEntry& b);

class KeyboardMap {
 public:
  KeyboardMap(KeyboardMap* parent, int kind);
  virtual ~KeyboardMap();
  KeyboardMap(const KeyboardMap&) = delete;
  KeyboardMap& operator=(const KeyboardMap&) = delete;

  // Replaces the definitions by the buffer's records (snapshot form for a
  // temporary map); marks this map and every map below it unresolved.
  void load(std::vector<uint8_t> records, int loaderFlag);
  // The next use reloads the map's definitions.
  void reset();

  void resolve();
  const ShortcutSet& effective();
  // The accelerator table of a context (null when it has no rows).
  AcceleratorHandle acceleratorTable(int contextCode);
  const std::vector<Accelerator>& acceleratorRows(int contextCode);

  int kind() const { return kind_; }
  uint32_t generation() const { return generation_; }
  KeyboardMap* parent() const { return parent_; }
  const std::vector<uint8_t>& records() const { return records_; }

 protected:
  // Fills the own set; called on first use and after reset.
  virtual void reload() {}
  void setOwn(std::vector<ShortcutEntry> entries);
  void newGeneration();
  std::vector<uint8_t> records_;

 private:
  friend void MarkMapsBelowUnresolved(KeyboardMap* map);
  KeyboardMap* parent_;
  int kind_;
  uint32_t generation_ = 0;
  ShortcutSet own_;
  ShortcutSet merged_;
  ShortcutSet* effective_ = &own_;
  bool resolved_ = false;
  bool loaded_ = false;
};

void MarkMapsBelowUnresolved(KeyboardMap* map);
// The first map of that kind in the list of maps; null when none.
KeyboardMap* FindKeyboardMapOfKind(int kind);

// The definitions of the accelerator resources 1, 2 and 3 (context bits
// 0, 1, 2), the seven standard alternatives left out; with "F6 for Extra
// Text" off, F3 moves to Shift+F4, Shift+F3 goes and F6 moves to F3.
class BuiltInKeyboardMap : public KeyboardMap {
 public:
  BuiltInKeyboardMap() : KeyboardMap(nullptr, kMapBuiltIn) {}

 protected:
  void reload() override;
};

// The format designer's built-in maps: one resource (121 or 122), context
// bit 0, no parent.
class DesignerKeyboardMap : public KeyboardMap {
 public:
  explicit DesignerKeyboardMap(uint16_t resource)
      : KeyboardMap(nullptr, kMapBuiltIn), resource_(resource) {}

 protected:
  void reload() override;

 private:
  uint16_t resource_;
};

// Where the computer map's records live: the chunked binary registry value
// "Keyboard" of "User Interface".
class ComputerShortcutStore {
 public:
  virtual ~ComputerShortcutStore() = default;
  virtual std::vector<uint8_t> read();
  virtual void write(const std::vector<uint8_t>& records);
};

class ComputerKeyboardMap : public KeyboardMap {
 public:
  // store defaults to the registry; it must outlive the map.
  explicit ComputerKeyboardMap(KeyboardMap* parent, ComputerShortcutStore* store = nullptr);
  // Loads and stores the records unless they equal the stored ones.
  void setShortcuts(std::vector<uint8_t> records);

 protected:
  void reload() override;

 private:
  ComputerShortcutStore* store_;
};

// The options dialog resets the built-in map when "F6 for Extra Text"
// changes; the keystroke dialog stores this computer's shortcuts.
inline void ResetKeyboardMap(KeyboardMap* map) { map->reset(); }
inline void SetComputerShortcuts(ComputerKeyboardMap* map, std::vector<uint8_t> records) {
  map->setShortcuts(std::move(records));
}

// Workspace, format-file, format and temporary maps: only load() fills them.
class FixedKeyboardMap : public KeyboardMap {
 public:
  using KeyboardMap::KeyboardMap;
};

// Whether "F6 for Extra Text" is on (the built-in map asks when it builds);
// by default the registry number setting of "User Interface", default 1.
void SetExtraTextF6Source(std::function<bool()> source);

// Plays a macro by name for a shortcut (the scripting subsystem installs
// it): location flag inverted and the loader flag.
using ShortcutMacroPlayer =
    std::function<void(int context, const std::string& name, bool location, int loaderFlag)>;
void SetShortcutMacroPlayer(ShortcutMacroPlayer player);

// Makes a map and its table for a context current; null clears both.
void SetCurrentKeyboardMap(KeyboardMap* map, int contextCode);
KeyboardMap* CurrentKeyboardMap();
AcceleratorHandle CurrentAcceleratorTable();

// The row that runs the command in the context; false when none.
bool ShortcutForCommand(KeyboardMap* map, int contextCode, uint16_t command, Accelerator* row);
// The display text (ANSI) of that row, empty when none.
std::string ShortcutTextForCommand(KeyboardMap* map, int contextCode, uint16_t command);
// The display text of a key with modifiers ("Ctrl+Shift+C", "+", "F5").
std::string KeyNameText(uint8_t modifiers, uint16_t key);
// Rewrites the shortcut texts of a registered popup when the map's
// generation changed; returns the generation, 0 when not registered.
uint32_t RefreshMenuShortcuts(KeyboardMap* map, MenuHandle popup);
void RefreshMenuItemShortcut(KeyboardMap* map, MenuHandle popup, int position);

uint16_t CanonicalCommand(uint16_t command);

// Macro shortcuts: command 11000 + index.
int RegisterShortcutMacro(bool location, const std::string& name, int loaderFlag);
void AddShortcutMacroRef(uint16_t command);
void ReleaseShortcutMacro(uint16_t command);
bool GetShortcutMacro(uint16_t command, bool* location, std::string* name);
void RunShortcutMacro(int context, uint16_t command);

// The keystroke dialog's edit list.
struct ShortcutEdit {
  ShortcutEntry entry;
  std::string macroName;  // macro shortcuts
  bool macroLocation = false;
  uint16_t canonical = 0;  // command shortcuts
  // Macros compare by name and location, not by their command ids.
  bool operator==(const ShortcutEdit& other) const;
};
void LoadShortcutEditList(KeyboardMap* map);
std::vector<ShortcutEdit>& ShortcutEditList();  // in definition order
// The 'K' records of the edits of a kind; all kinds in snapshot form for
// -1. Empty when none is selected.
std::vector<uint8_t> SerialiseShortcuts(int kind);
void ApplyUserShortcuts();
void ApplyFormatShortcuts();
void SnapshotShortcutEdits();
void RestoreShortcutEdits(int loaderFlag);

}  // namespace norvane
