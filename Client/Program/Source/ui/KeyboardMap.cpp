/*
 * Gathers shortcut definitions from accelerator resources, stored byte records and an edit list,
 * and turns them into accelerator tables and menu texts. Maps form a parent chain: resolve()
 * reloads a map if needed, merges its own entries with its parent's, and the rows and tables are
 * then built on first use for one of three contexts. Changing a map's entries drops its tables and
 * marks the maps below it unresolved, while a generation number tells menus when their texts are
 * stale. Macros named by records are kept in a counted table and get command ids from a reserved
 * range. The edit list is a copy that reaches the maps only when it is serialised and loaded. All
 * of this shares unlocked global state.
 */
#include "Client/Program/Source/ui/KeyboardMap.h"

#include <cstdlib>
#include <cstring>

#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/ui/UiLanguage.h"

namespace norvane {
namespace {

constexpr uint8_t kRecordType = 'K';
// Length of the fixed part: two bytes of total length, then type, contexts, flags and modifiers
// with one byte each, then two bytes each for key and command. A macro name fills whatever
// follows, without a terminator.
constexpr size_t kRecordHeader = 10;
constexpr uint8_t kRecordMacro = 0x01;
constexpr uint8_t kRecordDefault = 0x10;
constexpr uint8_t kRecordLocation = 0x20;
constexpr uint8_t kModifierBits = kFShift | kFControl | kFAlt;

constexpr uint16_t kVkBackspace = 0x08;
constexpr uint16_t kVkEsc = 0x1B;
constexpr uint16_t kVkSpaceKey = 0x20;
constexpr uint16_t kVkInsert = 0x2D;
constexpr uint16_t kVkDelete = 0x2E;
constexpr uint16_t kVkF1Key = 0x70;
constexpr uint16_t kVkF3 = 0x72;
constexpr uint16_t kVkF4 = 0x73;
constexpr uint16_t kVkF6 = 0x75;

// Keys the table never holds, and the command each answers for.
struct FixedKey {
  // Holds only the Shift, Ctrl and Alt bits; code that builds a row or finds a slot from it adds
  // kFVirtKey itself.
  uint8_t modifiers;
  uint16_t key;
  uint16_t command;
};
constexpr FixedKey kReservedKeys[] = {
    {kFAlt, kVkF4, 106}, {kFControl, kVkF4, 1154}, {kFControl, 0, 820}, {0, kVkEsc, 9012}};
// Standard alternatives: left out of the built-in definitions, put back in
// any empty slot, never shown as a command's shortcut.
constexpr FixedKey kStandardAlternatives[] = {{kFControl, kVkInsert, 804},
                                              {kFShift, kVkInsert, 808},
                                              {kFShift, kVkDelete, 807},
                                              {kFAlt, kVkBackspace, 441},
                                              {kFAlt | kFShift, kVkBackspace, 442},
                                              {kFControl | kFShift, kVkSpaceKey, 40087},
                                              {0, kVkF1Key, 893}};

bool IsStandardAlternativeKey(uint8_t modifiers, uint16_t key) {
  if ((modifiers & kFVirtKey) == 0) return false;
  for (const FixedKey& alt : kStandardAlternatives) {
    if (alt.key == key && alt.modifiers == (modifiers & kModifierBits)) return true;
  }
  return false;
}

struct MapGlobals {
  // The maps are not owned: each puts itself at the front when constructed and takes itself out
  // when destroyed.
  std::vector<KeyboardMap*> list;
  // One counter serves all maps and is raised before use, so two maps show the same number only
  // when one has taken over its parent's.
  uint32_t generation = 0;
  KeyboardMap* current = nullptr;
  // Borrowed from a ShortcutSet, which clears it here before destroying the table.
  AcceleratorHandle currentTable = nullptr;
  std::function<bool()> f6Source;
  ShortcutMacroPlayer player;
  std::vector<ShortcutEdit> edits;
  std::vector<uint8_t> snapshot;
  bool hasSnapshot = false;
};
MapGlobals& Globals() {
  static MapGlobals globals;
  return globals;
}

struct MacroSlot {
  int useCount = 0;
  bool location = false;
  int loaderFlag = 0;
  std::string name;
};
// Never destroyed: toolbar sets that hold macro commands are static too,
// and when they go at exit they release their macros here, in an order of
// destruction no one controls.
std::vector<MacroSlot>& Macros() {
  static auto* macros = new std::vector<MacroSlot>();
  return *macros;
}
// Gives the slot of a live macro, or null for a command outside the macro range, past the end of
// the table, or whose slot has been freed. Callers can therefore pass ordinary commands without
// testing them first.
MacroSlot* MacroOf(uint16_t command) {
  if (command < kFirstMacroCommand || command > kLastMacroCommand) return nullptr;
  size_t index = command - kFirstMacroCommand;
  auto& macros = Macros();
  return index < macros.size() && macros[index].useCount > 0 ? &macros[index] : nullptr;
}

// Low byte first, so the bytes 24 03 read as 0x0324, which is 804.
uint16_t Le16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }
void PutLe16(std::vector<uint8_t>* out, uint16_t value) {
  out->push_back(static_cast<uint8_t>(value));
  out->push_back(static_cast<uint8_t>(value >> 8));
}

// The 'K' records of a buffer, each read within it: a length below 10 or
// past the end ends the list.
std::vector<ShortcutEntry> ParseRecords(const std::vector<uint8_t>& buffer, bool snapshot,
                                        int mapKind, int loaderFlag) {
  std::vector<ShortcutEntry> entries;
  size_t at = 0;
  const size_t size = buffer.size();
  for (;;) {
    int kind = mapKind;
    if (snapshot) {
      if (at >= size) break;
      // In a snapshot one signed byte with the map kind stands before each record and is not
      // counted in the record's length; other buffers take the kind from the map.
      kind = static_cast<int8_t>(buffer[at]);
      ++at;
    }
    if (at + 2 > size) break;
    const uint8_t* record = buffer.data() + at;
    size_t length = Le16(record);
    if (length < kRecordHeader || length > size - at) break;
    // Moves on before the type is tested, so a record of another type is skipped by its length and
    // the list goes on.
    at += length;
    if (record[2] != kRecordType) continue;
    ShortcutEntry entry;
    entry.kind = kind;
    entry.contexts = record[3];
    entry.modifiers = record[5];
    entry.key = Le16(record + 6);
    entry.flags = (record[4] & kRecordDefault) != 0 ? kShortcutDefault : 0;
    if ((record[4] & 0x0F) == kRecordMacro) {
      std::string name(reinterpret_cast<const char*>(record + kRecordHeader),
                       length - kRecordHeader);
      // Registering takes one use of the macro, which the set that receives the entries must
      // release. When no id is left the result is negative and only this record is dropped.
      int command = RegisterShortcutMacro((record[4] & kRecordLocation) != 0, name, loaderFlag);
      if (command < 0) continue;
      entry.command = static_cast<uint16_t>(command);
    } else {
      entry.command = Le16(record + 8);
    }
    entries.push_back(entry);
  }
  return entries;
}

// An installed source wins over the registry value, which counts as on when absent. The answer is
// used only while the built-in map reloads, so a later change shows only after that map is reset.
bool ExtraTextOnF6() {
  MapGlobals& globals = Globals();
  if (globals.f6Source) return globals.f6Source();
  return GetRegistryDword("User Interface", "F6 for Extra Text", 1) != 0;
}

// Adds a definition, or its context bits to the same definition already
// taken.
void AddDefinition(std::vector<ShortcutEntry>* entries, const ShortcutEntry& entry) {
  for (ShortcutEntry& known : *entries) {
    if (SameDefinition(known, entry)) {
      known.contexts |= entry.contexts;
      return;
    }
  }
  entries->push_back(entry);
}

void AddBuiltInRows(std::vector<ShortcutEntry>* entries, uint16_t resource, uint32_t contexts,
                    bool moveFunctionKeys) {
  AcceleratorHandle table = LoadUiAccelerators(resource);
  if (table == nullptr) return;
  // The first call, without a buffer, only returns the number of rows, which sizes the vector for
  // the second.
  std::vector<Accelerator> rows(static_cast<size_t>(CopyAcceleratorTable(table, nullptr, 0)));
  CopyAcceleratorTable(table, rows.data(), static_cast<int>(rows.size()));
  DestroyAcceleratorTable(table);
  for (Accelerator row : rows) {
    if (IsStandardAlternativeKey(row.flags, row.key)) continue;
    // With F6 not used for extra text, F3 moves to Shift+F4 and F6 takes over F3. Shift+F3 is
    // dropped because Shift+F6 becomes Shift+F3. Rows with Ctrl or Alt stay as they are, and each
    // row moves at most once, so an F6 turned into F3 does not go on to Shift+F4.
    if (moveFunctionKeys && (row.flags & kFVirtKey) != 0 &&
        (row.flags & (kFControl | kFAlt)) == 0) {
      if (row.key == kVkF3) {
        if ((row.flags & kFShift) != 0) continue;
        row.key = kVkF4;
        row.flags |= kFShift;
      } else if (row.key == kVkF6) {
        row.key = kVkF3;
      }
    }
    ShortcutEntry entry{row.flags, row.key, row.command, kMapBuiltIn, contexts, kShortcutDefault};
    AddDefinition(entries, entry);
  }
}

// The accelerator rows of one context index of a set of entries.
std::vector<Accelerator> BuildRows(const std::vector<ShortcutEntry>& entries, int index) {
  struct Slot {
    bool used = false;
    bool isDefault = false;
    int kind = 0;
    Accelerator row;
  };
  // Eight rows for the combinations of Shift, Ctrl and Alt on virtual keys and a ninth for
  // characters. Ctrl+Insert has modifiers 0x09, and 0x09 >> 2 is 2, so it sits at 2 * 256 + 0x2D =
  // 557. The shift also drops kFVirtKey and kFNoInvert.
  std::vector<Slot> table(9 * 256);
  auto slotOf = [&](uint8_t modifiers, uint16_t key) -> Slot* {
    bool virtualKey = (modifiers & kFVirtKey) != 0;
    if (!virtualKey && key == ' ') virtualKey = true;
    if (key > 0xFF) return nullptr;
    int row = virtualKey ? (modifiers >> 2) & 0x07 : 8;
    return &table[static_cast<size_t>(row) * 256 + key];
  };
  for (const ShortcutEntry& entry : entries) {
    if ((entry.contexts & (1u << index)) == 0) continue;
    uint8_t modifiers = entry.modifiers;
    // The space character and the space key have the same code, 0x20, so both are made the virtual
    // key and compete for one slot.
    if ((modifiers & kFVirtKey) == 0 && entry.key == ' ') modifiers |= kFVirtKey;
    Slot* slot = slotOf(modifiers, entry.key);
    if (slot == nullptr) continue;
    bool isDefault = (entry.flags & kShortcutDefault) != 0;
    // A definition that is not a default replaces whatever is there, so the last of them wins; as
    // resolve() appends a map's own new entries after the inherited ones, they beat the parent's.
    // A default never displaces a non-default, and between two defaults the higher kind wins, with
    // the earlier one kept on a tie.
    bool take = !slot->used || !isDefault || (slot->isDefault && slot->kind < entry.kind);
    if (!take) continue;
    *slot = Slot{true, isDefault, entry.kind, Accelerator{modifiers, entry.key, entry.command}};
  }
  // Runs after the entries are placed, so a definition that uses one of these keys is discarded
  // whatever its source.
  for (const FixedKey& reserved : kReservedKeys) {
    *slotOf(kFVirtKey | reserved.modifiers, reserved.key) = Slot{};
  }
  // Fills only slots that are still empty, so a definition for Ctrl+Insert keeps its own command.
  // Since none of these seven keys is reserved, even a set without entries yields seven rows.
  for (const FixedKey& alt : kStandardAlternatives) {
    Slot* slot = slotOf(kFVirtKey | alt.modifiers, alt.key);
    if (!slot->used) {
      *slot = Slot{true, true, 0,
                   Accelerator{static_cast<uint8_t>(kFVirtKey | kFNoInvert | alt.modifiers),
                               alt.key, alt.command}};
    }
  }
  std::vector<Accelerator> rows;
  for (const Slot& slot : table) {
    if (slot.used) rows.push_back(slot.row);
  }
  return rows;
}

}  // namespace

// --- Sets -----------------------------------------------------------------

ShortcutSet::~ShortcutSet() { replace({}); }

void ShortcutSet::dropTables() {
  for (int i = 0; i < 3; ++i) {
    if (tables[i] != nullptr) {
      // The current table may be this very handle, so it is cleared before the handle is
      // destroyed. It stays null until SetCurrentKeyboardMap is called again.
      if (Globals().currentTable == tables[i]) Globals().currentTable = nullptr;
      DestroyAcceleratorTable(tables[i]);
    }
    tables[i] = nullptr;
    rows[i].clear();
    built[i] = false;
  }
}

void ShortcutSet::replace(std::vector<ShortcutEntry> newEntries) {
  // Gives back the uses held by the old entries; commands that are not macros are ignored by the
  // release. The new entries must already hold their own uses, so a macro found in both lists goes
  // from 1 to 2 and back to 1 and keeps its id.
  if (ownsMacros) {
    for (const ShortcutEntry& entry : entries) ReleaseShortcutMacro(entry.command);
  }
  entries = std::move(newEntries);
  dropTables();
}

int ShortcutContextIndex(int contextCode) {
  return contextCode == 1 ? 1 : contextCode == 2 ? 2 : 0;
}

// Context bits are left out of the comparison on purpose, as callers join them when two
// definitions match. Commands match by their canonical id, so 804 and 1107 on the same key are one
// definition.
bool SameDefinition(const ShortcutEntry& a, const ShortcutEntry& b) {
  return a.key == b.key && CanonicalCommand(a.command) == CanonicalCommand(b.command) &&
         (a.modifiers & ~kFNoInvert) == (b.modifiers & ~kFNoInvert) &&
         (a.flags & kShortcutDefault) == (b.flags & kShortcutDefault) && a.kind == b.kind;
}

// --- Maps -----------------------------------------------------------------

KeyboardMap::KeyboardMap(KeyboardMap* parent, int kind) : parent_(parent), kind_(kind) {
  // The entries of own_ carry the macro uses taken while parsing. Entries copied into merged_ take
  // no uses of their own.
  own_.ownsMacros = true;
  newGeneration();
  Globals().list.insert(Globals().list.begin(), this);
}

KeyboardMap::~KeyboardMap() {
  auto& list = Globals().list;
  std::erase(list, this);
  if (Globals().current == this) {
    Globals().current = nullptr;
    Globals().currentTable = nullptr;
  }
  // Maps below lose their parent and may no longer use its set.
  for (KeyboardMap* map : list) {
    if (map->parent_ == this) {
      map->parent_ = nullptr;
      map->effective_ = &map->own_;
      map->resolved_ = false;
      // Maps further down may have borrowed the same set through this child, so they must also
      // resolve again before using it.
      MarkMapsBelowUnresolved(map);
    }
  }
}

void KeyboardMap::newGeneration() { generation_ = ++Globals().generation; }

// Stops at a map that is already unresolved. That is enough because resolving a map also resolves
// its parent, so a resolved map does not stand below an unresolved one; code that clears resolved_
// must keep this by calling here.
void MarkMapsBelowUnresolved(KeyboardMap* map) {
  for (KeyboardMap* other : Globals().list) {
    if (other->parent_ == map && other->resolved_) {
      other->resolved_ = false;
      MarkMapsBelowUnresolved(other);
    }
  }
}

KeyboardMap* FindKeyboardMapOfKind(int kind) {
  // As new maps go to the front of the list, the most recently constructed map of a kind is found.
  for (KeyboardMap* map : Globals().list) {
    if (map->kind() == kind) return map;
  }
  return nullptr;
}

void KeyboardMap::setOwn(std::vector<ShortcutEntry> entries) {
  // Empties the merged set first, since it holds copies of command ids whose macro uses are about
  // to be released.
  merged_.replace({});
  own_.replace(std::move(entries));
  effective_ = &own_;
  resolved_ = false;
  MarkMapsBelowUnresolved(this);
}

void KeyboardMap::load(std::vector<uint8_t> records, int loaderFlag) {
  records_ = std::move(records);
  setOwn(ParseRecords(records_, kind_ == kMapTemporary, kind_, loaderFlag));
  loaded_ = true;
  newGeneration();
}

// Keeps the present entries and only clears the flags; reload() runs when the map is next
// resolved.
void KeyboardMap::reset() {
  loaded_ = false;
  resolved_ = false;
  MarkMapsBelowUnresolved(this);
}

// Brings the effective set up to date, loading the map the first time and resolving its parents
// before itself. The result is the map's own set without a parent, the parent's set when the map
// has no entries, and otherwise a merged copy.
void KeyboardMap::resolve() {
  if (resolved_) return;
  if (!loaded_) {
    loaded_ = true;
    reload();
    newGeneration();
  }
  // Set only after reload(), because setOwn() clears it.
  resolved_ = true;
  merged_.replace({});
  effective_ = &own_;
  if (parent_ == nullptr) return;
  parent_->resolve();
  const ShortcutSet& parentSet = parent_->effective();
  if (own_.entries.empty()) {
    // Borrows the parent's set together with its built tables, and its generation too, so menus
    // already refreshed for the parent need no new pass.
    effective_ = const_cast<ShortcutSet*>(&parentSet);
    generation_ = parent_->generation();
    return;
  }
  std::vector<ShortcutEntry> merged = parentSet.entries;
  // Own entries are compared only with the inherited ones, not with those appended in this loop.
  const size_t inherited = merged.size();
  for (const ShortcutEntry& entry : own_.entries) {
    bool same = false;
    for (size_t i = 0; i < inherited && !same; ++i) {
      if (SameDefinition(merged[i], entry)) {
        merged[i].contexts |= entry.contexts;
        same = true;
      }
    }
    if (!same) merged.push_back(entry);
  }
  merged_.replace(std::move(merged));
  effective_ = &merged_;
  newGeneration();
}

const ShortcutSet& KeyboardMap::effective() {
  resolve();
  return *effective_;
}

// Builds the rows and the table of a context together on first use and keeps them in the effective
// set, which may be the parent's. The returned reference holds only until that set is replaced.
const std::vector<Accelerator>& KeyboardMap::acceleratorRows(int contextCode) {
  resolve();
  int index = ShortcutContextIndex(contextCode);
  ShortcutSet& set = *effective_;
  if (!set.built[index]) {
    set.rows[index] = BuildRows(set.entries, index);
    set.tables[index] =
        CreateAcceleratorTable(set.rows[index].data(), static_cast<int>(set.rows[index].size()));
    set.built[index] = true;
  }
  return set.rows[index];
}

AcceleratorHandle KeyboardMap::acceleratorTable(int contextCode) {
  // Called for its effect: it resolves the map and builds the table that the next line reads.
  acceleratorRows(contextCode);
  return effective_->tables[ShortcutContextIndex(contextCode)];
}

void BuiltInKeyboardMap::reload() {
  std::vector<ShortcutEntry> entries;
  bool move = !ExtraTextOnF6();
  // Each resource fills one context bit, and equal definitions are joined: one found in resources
  // 1 and 3 becomes a single entry with contexts 1 | 4 = 5.
  AddBuiltInRows(&entries, 1, 1u << 0, move);
  AddBuiltInRows(&entries, 2, 1u << 1, move);
  AddBuiltInRows(&entries, 3, 1u << 2, move);
  setOwn(std::move(entries));
}

void DesignerKeyboardMap::reload() {
  std::vector<ShortcutEntry> entries;
  AddBuiltInRows(&entries, resource_, 1u << 0, false);
  setOwn(std::move(entries));
}

std::vector<uint8_t> ComputerShortcutStore::read() {
  // Null and zero make an empty vector if nothing is read; a block that is returned belongs to
  // this function and is freed after copying.
  uint8_t* block = nullptr;
  uint32_t size = 0;
  GetRegistryChunked("User Interface", "Keyboard", &block, &size);
  std::vector<uint8_t> records(block, block + size);
  std::free(block);
  return records;
}

void ComputerShortcutStore::write(const std::vector<uint8_t>& records) {
  SetRegistryChunked("User Interface", "Keyboard", records.data(),
                     static_cast<uint32_t>(records.size()));
}

ComputerKeyboardMap::ComputerKeyboardMap(KeyboardMap* parent, ComputerShortcutStore* store)
    : KeyboardMap(parent, kMapComputer), store_(store) {
  static ComputerShortcutStore registryStore;
  // The map does not own its store, so one passed in must outlive it. Without one, the shared
  // registry store is used.
  if (store_ == nullptr) store_ = &registryStore;
}

void ComputerKeyboardMap::reload() {
  records_ = store_->read();
  setOwn(ParseRecords(records_, false, kMapComputer, 0));
}

void ComputerKeyboardMap::setShortcuts(std::vector<uint8_t> records) {
  // Makes sure the stored records have been read, so that the comparison below is with them and
  // unchanged shortcuts cause neither a write nor a new generation.
  resolve();
  if (records == records_) return;
  store_->write(records);
  load(std::move(records), 0);
}

// --- Current map, commands and texts ---------------------------------------

void SetExtraTextF6Source(std::function<bool()> source) { Globals().f6Source = std::move(source); }
void SetShortcutMacroPlayer(ShortcutMacroPlayer player) { Globals().player = std::move(player); }

void SetCurrentKeyboardMap(KeyboardMap* map, int contextCode) {
  Globals().current = map;
  Globals().currentTable = map == nullptr ? nullptr : map->acceleratorTable(contextCode);
}
KeyboardMap* CurrentKeyboardMap() { return Globals().current; }
AcceleratorHandle CurrentAcceleratorTable() { return Globals().currentTable; }

// Maps commands that share a shortcut to one id: 101, 112 and 126 all give 126. Every result maps
// to itself, so applying it twice is harmless; a new group must keep that.
uint16_t CanonicalCommand(uint16_t command) {
  switch (command) {
    case 101:
    case 112:
    case 126:
      return 126;
    case 103:
    case 124:
    case 1302:
    case 1304:
      return 1302;
    case 151:
    case 161:
      return 151;
    case 441:
    case 1101:
      return 441;
    case 531:
      return 530;
    case 532:
      return 8912;
    case 804:
    case 1107:
      return 804;
    case 807:
    case 1102:
      return 807;
    case 1152:
    case 1320:
      return 1152;
    case 1154:
    case 40085:
      return 1154;
    case 40005:
      return 819;
    case 40008:
      return 817;
    default:
      return command;
  }
}

bool ShortcutForCommand(KeyboardMap* map, int contextCode, uint16_t command, Accelerator* row) {
  // These keys are never in the rows, so they are answered here by exact command id, even without
  // a map.
  for (const FixedKey& reserved : kReservedKeys) {
    if (reserved.command == command) {
      *row = Accelerator{static_cast<uint8_t>(kFVirtKey | kFNoInvert | reserved.modifiers),
                         reserved.key, command};
      return true;
    }
  }
  if (map == nullptr) return false;
  uint16_t canonical = CanonicalCommand(command);
  for (const Accelerator& candidate : map->acceleratorRows(contextCode)) {
    if (CanonicalCommand(candidate.command) != canonical) continue;
    // Skips alternatives, so a command reachable only through one of them reports no shortcut.
    if (IsStandardAlternativeKey(candidate.flags, candidate.key)) continue;
    *row = candidate;
    return true;
  }
  return false;
}

std::string KeyNameText(uint8_t modifiers, uint16_t key) {
  bool virtualKey = (modifiers & kFVirtKey) != 0;
  // A plain character is its own name. The space character is instead named as the space key, with
  // its modifiers dropped.
  if (!virtualKey && key != ' ') {
    return Utf16ToAnsiText(std::u16string(1, static_cast<char16_t>(key)));
  }
  if (!virtualKey) {
    virtualKey = true;
    modifiers = kFVirtKey;
  }
  auto uiText = [](uint32_t id) {
    char text[64];
    int length = LoadUiString(id, text, sizeof text);
    return std::string(text, static_cast<size_t>(length > 0 ? length : 0));
  };
  std::string result;
  if ((modifiers & kFControl) != 0) {
    result += uiText(5105);
    // Ctrl alone is a valid entry, as reserved for command 820, and gives the name of Ctrl without
    // a plus sign.
    if (key == 0) return result;
    result += '+';
  }
  if ((modifiers & kFAlt) != 0) result += uiText(5104) + "+";
  if ((modifiers & kFShift) != 0) result += uiText(5106) + "+";
  static const std::pair<uint16_t, uint16_t> kNamedKeys[] = {
      {0x24, 5107}, {0x23, 5108}, {0x2D, 5109}, {0x2E, 5110}, {0x26, 5115}, {0x28, 5116},
      {0x25, 5113}, {0x27, 5114}, {0x21, 5111}, {0x22, 5112}, {0x13, 5117}, {0x0C, 5118},
      {0x6B, 5119}, {0x6D, 5120}, {0x6F, 5122}, {0x6A, 5121}, {0x6E, 5123}, {0x08, 5124},
      {0x09, 5125}, {0x0D, 5126}, {0x1B, 5127}, {0x20, 5128}};
  for (const auto& [vk, id] : kNamedKeys) {
    if (vk == key) return result + uiText(id);
  }
  // GetKeyNameTextW expects the scan code in bits 16 to 23, as in a key message.
  LParam lParam = static_cast<LParam>(MapVirtualKeyToScanCode(key)) << 16;
  if ((key >= 0x21 && key <= 0x28) || key == 0x2D || key == 0x2E) lParam |= LParam{1} << 24;
  char16_t name[64];
  int length = GetKeyNameTextW(lParam, name, 64);
  return result + Utf16ToAnsiText(std::u16string_view(name, static_cast<size_t>(length)));
}

std::string ShortcutTextForCommand(KeyboardMap* map, int contextCode, uint16_t command) {
  Accelerator row;
  if (!ShortcutForCommand(map, contextCode, command, &row)) return {};
  return KeyNameText(row.flags, row.key);
}

void RefreshMenuItemShortcut(KeyboardMap* map, MenuHandle popup, int position) {
  const LoadedPopup* entry = FindLoadedPopup(popup);
  int contextCode = entry == nullptr ? 0 : entry->contextCode;
  MenuItemInfo info;
  info.mask = kMiimFType | kMiimSubMenu | kMiimString | kMiimId;
  if (!GetMenuItemInfoW(popup, static_cast<uint32_t>(position), true, &info)) return;
  if ((info.type & (kMftBitmap | kMftSeparator | kMftOwnerDraw)) != 0) return;
  constexpr size_t kTextMax = 150;
  std::u16string text = info.text.substr(0, kTextMax);
  // The shortcut follows a backspace character. Cutting there removes the one from an earlier
  // pass, so repeated refreshes do not pile up.
  text = text.substr(0, text.find(u'\b'));
  std::string shortcut;
  if (info.subMenu != nullptr) {
    int prompt = FindPopupMenuId(info.subMenu);
    if (prompt != 750 && prompt != 760 && prompt != 770 && prompt != 1740 && prompt != 1750) {
      return;
    }
    // A submenu's shortcut is Alt with its marked letter, so "&File" gives Alt+F; lower case is
    // raised because virtual key codes of letters are the capitals.
    size_t amp = text.find(u'&');
    if (amp != std::u16string::npos && amp + 1 < text.size()) {
      char16_t letter = text[amp + 1];
      if (letter >= u'a' && letter <= u'z') letter = static_cast<char16_t>(letter - 32);
      if (letter >= u'A' && letter <= u'Z') {
        shortcut = KeyNameText(kFVirtKey | kFAlt, letter);
      }
    }
  } else {
    uint16_t command = CanonicalCommand(static_cast<uint16_t>(info.id));
    Accelerator row;
    bool found = ShortcutForCommand(map, contextCode, command, &row);
    // GetMenuState returns 0xFFFFFFFF for an item that does not exist, so 40136 lends its shortcut
    // to 8912 only where the popup contains both.
    if (!found && command == 8912 && GetMenuState(popup, 40136, kMfByCommand) != 0xFFFFFFFF) {
      found = ShortcutForCommand(map, contextCode, 40136, &row);
    }
    if (found) shortcut = KeyNameText(row.flags, row.key);
  }
  std::u16string updated = text;
  if (!shortcut.empty()) updated += u'\b' + AnsiToUtf16Text(shortcut);
  updated = updated.substr(0, kTextMax);
  if (updated == info.text) return;
  MenuItemInfo set;
  set.mask = kMiimString;
  set.text = updated;
  SetMenuItemInfoW(popup, static_cast<uint32_t>(position), true, set);
}

uint32_t RefreshMenuShortcuts(KeyboardMap* map, MenuHandle popup) {
  LoadedPopup* entry = FindLoadedPopup(popup);
  if (entry == nullptr || map == nullptr) return 0;
  // Must come before the comparison, since resolving can change the generation.
  map->resolve();
  if (entry->shortcutGeneration != static_cast<int32_t>(map->generation())) {
    for (int i = 0; i < GetMenuItemCount(popup); ++i) RefreshMenuItemShortcut(map, popup, i);
    entry->shortcutGeneration = static_cast<int32_t>(map->generation());
  }
  return map->generation();
}

// --- Macro table -----------------------------------------------------------

int RegisterShortcutMacro(bool location, const std::string& name, int loaderFlag) {
  auto& macros = Macros();
  for (size_t i = 0; i < macros.size(); ++i) {
    MacroSlot& slot = macros[i];
    if (slot.useCount > 0 && slot.location == location && slot.loaderFlag == loaderFlag &&
        slot.name == name) {
      ++slot.useCount;
      return kFirstMacroCommand + static_cast<int>(i);
    }
  }
  size_t free = 0;
  while (free < macros.size() && macros[free].useCount > 0) ++free;
  if (free == macros.size()) {
    // The table is full when its size equals the number of ids in the range, last minus first plus
    // one.
    if (macros.size() > kLastMacroCommand - kFirstMacroCommand) return -1;
    macros.reserve(macros.size() * 2 + 8);
    macros.emplace_back();
  }
  macros[free] = MacroSlot{1, location, loaderFlag, name};
  return kFirstMacroCommand + static_cast<int>(free);
}

void AddShortcutMacroRef(uint16_t command) {
  if (MacroSlot* slot = MacroOf(command)) ++slot->useCount;
}

void ReleaseShortcutMacro(uint16_t command) {
  if (MacroSlot* slot = MacroOf(command)) {
    // The slot stays in place with a count of zero, as erasing it would shift the ids of the
    // macros after it.
    if (--slot->useCount == 0) slot->name.clear();
  }
}

bool GetShortcutMacro(uint16_t command, bool* location, std::string* name) {
  const MacroSlot* slot = MacroOf(command);
  if (slot == nullptr) return false;
  *location = slot->location;
  *name = slot->name;
  return true;
}

void RunShortcutMacro(int context, uint16_t command) {
  const MacroSlot* slot = MacroOf(command);
  if (slot == nullptr || !Globals().player) return;
  Globals().player(context, slot->name, !slot->location, slot->loaderFlag);
}

// --- Edit list -------------------------------------------------------------

bool ShortcutEdit::operator==(const ShortcutEdit& other) const {
  // A macro is named by its name and location; its command id depends on
  // the table entry that loaded it.
  bool macros = !macroName.empty() && !other.macroName.empty();
  return entry.modifiers == other.entry.modifiers && entry.key == other.entry.key &&
         (macros || entry.command == other.entry.command) && entry.kind == other.entry.kind &&
         entry.contexts == other.entry.contexts && entry.flags == other.entry.flags &&
         macroName == other.macroName && macroLocation == other.macroLocation &&
         canonical == other.canonical;
}

std::vector<ShortcutEdit>& ShortcutEditList() { return Globals().edits; }

void LoadShortcutEditList(KeyboardMap* map) {
  auto& edits = Globals().edits;
  edits.clear();
  if (map == nullptr) return;
  for (const ShortcutEntry& entry : map->effective().entries) {
    ShortcutEdit edit;
    // The edit copies the macro's name and location and takes no use, so the list remains usable
    // after the map has released its macros.
    edit.entry = entry;
    if (entry.command >= kFirstMacroCommand && entry.command <= kLastMacroCommand) {
      if (!GetShortcutMacro(entry.command, &edit.macroLocation, &edit.macroName)) {
        // The macro no longer exists, so its id is cleared lest it later name another macro.
        edit.entry.command = 0;
      }
    } else {
      edit.canonical = CanonicalCommand(entry.command);
    }
    edits.push_back(edit);
  }
}

// Writes what ParseRecords reads. For kMapTemporary it writes every edit with its kind in front;
// for another kind it writes only the edits of that kind, without the extra byte.
std::vector<uint8_t> SerialiseShortcuts(int kind) {
  std::vector<uint8_t> out;
  for (const ShortcutEdit& edit : Globals().edits) {
    if (kind != kMapTemporary && edit.entry.kind != kind) continue;
    bool macro = !edit.macroName.empty() || (edit.entry.command >= kFirstMacroCommand &&
                                             edit.entry.command <= kLastMacroCommand);
    if (kind == kMapTemporary) out.push_back(static_cast<uint8_t>(edit.entry.kind));
    size_t nameLength = macro ? edit.macroName.size() : 0;
    // A macro name of 12 characters gives a length of 22; other commands always give 10.
    PutLe16(&out, static_cast<uint16_t>(kRecordHeader + nameLength));
    out.push_back(kRecordType);
    out.push_back(static_cast<uint8_t>(edit.entry.contexts));
    uint8_t flags =
        macro ? (edit.macroLocation ? kRecordMacro | kRecordLocation : kRecordMacro) : 0;
    // A default macro with the location bit ends up as 0x01 | 0x20 | 0x10 = 0x31.
    if ((edit.entry.flags & kShortcutDefault) != 0) flags |= kRecordDefault;
    out.push_back(flags);
    out.push_back(edit.entry.modifiers);
    PutLe16(&out, edit.entry.key);
    // Macro ids depend on the running table, so 0 is stored and the name is registered again on
    // load.
    PutLe16(&out, macro ? 0 : edit.entry.command);
    out.insert(out.end(), edit.macroName.begin(), edit.macroName.begin() + nameLength);
  }
  return out;
}

void ApplyUserShortcuts() {
  auto* computer = dynamic_cast<ComputerKeyboardMap*>(FindKeyboardMapOfKind(kMapComputer));
  if (computer != nullptr) computer->setShortcuts(SerialiseShortcuts(kMapComputer));
}

void ApplyFormatShortcuts() {
  KeyboardMap* workspace = FindKeyboardMapOfKind(kMapWorkspace);
  if (workspace != nullptr) workspace->load(SerialiseShortcuts(kMapWorkspace), 1);
}

void SnapshotShortcutEdits() {
  Globals().snapshot = SerialiseShortcuts(kMapTemporary);
  Globals().hasSnapshot = true;
}

void RestoreShortcutEdits(int loaderFlag) {
  if (!Globals().hasSnapshot) return;
  // Parses the snapshot through a parentless map, so the edits get exactly the saved entries and
  // kinds. Its destructor releases the macros after the names have been copied into the edits.
  FixedKeyboardMap temporary(nullptr, kMapTemporary);
  temporary.load(std::move(Globals().snapshot), loaderFlag);
  // A snapshot is used once; clearing also gives the moved-from vector a known state.
  Globals().snapshot.clear();
  Globals().hasSnapshot = false;
  LoadShortcutEditList(&temporary);
}

}  // namespace norvane
