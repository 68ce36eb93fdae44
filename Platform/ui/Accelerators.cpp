/*
 * Keeps accelerator tables behind handles, matches key and character messages against their rows,
 * and looks up key names and scan codes. Both ways of making a table end in
 * CreateAcceleratorTable, which enters it in the set of live tables. The functions that take a
 * handle check that set before they touch the table. Key names and scan codes share no state with
 * the tables; they go from virtual key to Qt key to key code.
 */
#include "Platform/ui/Accelerators.h"

#include <QKeySequence>
#include <QString>
#include <unordered_set>
#include <vector>

#include "Platform/core/Window.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {

struct AcceleratorTable {
  std::vector<Accelerator> rows;
  // Set for tables cached by LoadAcceleratorsW; DestroyAcceleratorTable refuses these, since the
  // cache would otherwise hand out a freed pointer.
  bool fromModule = false;
};

namespace {

// Never destroyed, like the module tables it holds: they live as long as
// the process, and still reach their rows while it ends.
std::unordered_set<AcceleratorHandle>& LiveTables() {
  static auto* tables = new std::unordered_set<AcceleratorHandle>;
  return *tables;
}

// Looks up the pointer's value without following it, so a handle already destroyed is refused
// rather than read.
bool IsTable(AcceleratorHandle table) { return table != nullptr && LiveTables().count(table); }

constexpr uint16_t kResourceLastRow = 0x80;

uint16_t Word(const char* at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(at[0]) | static_cast<uint8_t>(at[1]) << 8);
}

bool IsKeypadKey(uint32_t virtualKey) { return virtualKey >= 0x60 && virtualKey <= 0x6F; }

}  // namespace

AcceleratorHandle LoadAcceleratorsW(ModuleHandle module, const ResourceId& name) {
  if (module == nullptr) return nullptr;
  const ResourceEntry* entry = module->find(kResourceAccelerator, name);
  if (entry == nullptr) return nullptr;
  // A resource is loaded once per module and kept, as the system does.
  static auto* loadedTables = new std::vector<std::pair<const ResourceEntry*, AcceleratorHandle>>;
  std::vector<std::pair<const ResourceEntry*, AcceleratorHandle>>& loaded = *loadedTables;
  // The cache is keyed by the entry's address and also holds null results, so an empty resource is
  // not parsed again.
  for (auto& [known, table] : loaded) {
    if (known == entry) return table;
  }
  std::vector<Accelerator> rows;
  // A row takes 8 bytes: flags, key and command as little-endian words, then two bytes that are
  // not read. A cut-off row at the end is ignored.
  for (size_t at = 0; at + 8 <= entry->bytes.size(); at += 8) {
    const char* row = entry->bytes.data() + at;
    uint16_t flags = Word(row);
    rows.push_back(Accelerator{static_cast<uint8_t>(flags & 0x7F), Word(row + 2), Word(row + 4)});
    // Tested after the push because the marked row is itself part of the table.
    if ((flags & kResourceLastRow) != 0) break;
  }
  AcceleratorHandle table = CreateAcceleratorTable(rows.data(), static_cast<int>(rows.size()));
  if (table != nullptr) table->fromModule = true;
  loaded.emplace_back(entry, table);
  return table;
}

AcceleratorHandle CreateAcceleratorTable(const Accelerator* rows, int count) {
  if (rows == nullptr || count <= 0) return nullptr;
  auto* table = new AcceleratorTable;
  table->rows.assign(rows, rows + count);
  LiveTables().insert(table);
  return table;
}

int CopyAcceleratorTable(AcceleratorHandle table, Accelerator* rows, int count) {
  if (!IsTable(table)) return 0;
  int total = static_cast<int>(table->rows.size());
  if (rows == nullptr) return total;
  int copied = count < total ? count : total;
  for (int i = 0; i < copied; ++i) rows[i] = table->rows[i];
  return copied;
}

bool DestroyAcceleratorTable(AcceleratorHandle table) {
  if (!IsTable(table) || table->fromModule) return false;
  LiveTables().erase(table);
  delete table;
  return true;
}

const Accelerator* MatchAccelerator(AcceleratorHandle table, uint32_t virtualKey, bool shift,
                                    bool control, bool alt) {
  if (!IsTable(table)) return nullptr;
  // The three modifiers must match exactly: Ctrl+Shift gives 0x0C, so a row with only kFControl
  // (0x08) does not match. The mask below leaves kFNoInvert out of the comparison. The returned
  // pointer lies inside the table and ends with it.
  uint8_t wanted =
      static_cast<uint8_t>((shift ? kFShift : 0) | (control ? kFControl : 0) | (alt ? kFAlt : 0));
  for (const Accelerator& row : table->rows) {
    if ((row.flags & kFVirtKey) == 0) continue;
    if (row.key == virtualKey && (row.flags & (kFShift | kFControl | kFAlt)) == wanted) return &row;
  }
  return nullptr;
}

bool TranslateAccelerator(WindowHandle window, AcceleratorHandle table, const Msg& message) {
  if (window == 0 || !IsTable(table)) return false;
  const Accelerator* match = nullptr;
  if (message.message == kMsgKeyDown || message.message == kMsgSysKeyDown) {
    match =
        MatchAccelerator(table, static_cast<uint32_t>(message.wParam), GetKeyState(kVkShift) < 0,
                         GetKeyState(kVkControl) < 0, GetKeyState(kVkMenu) < 0);
  } else if (message.message == kMsgChar || message.message == kMsgSysChar) {
    // Character rows are compared by code alone; the modifier state is not looked at.
    for (const Accelerator& row : table->rows) {
      if ((row.flags & kFVirtKey) == 0 && row.key == message.wParam) {
        match = &row;
        break;
      }
    }
  }
  if (match == nullptr) return false;
  SendMessage(window, kMsgCommand, 0x10000u | match->command, 0);
  return true;
}

uint32_t MapVirtualKeyToScanCode(uint32_t virtualKey) {
  bool keypad = false;
  int qtKey = QtKeyOfVirtualKey(virtualKey, &keypad);
  if (qtKey == 0) return 0;
  return KeyCodeOfQtKey(qtKey, keypad ? unsigned{Qt::KeypadModifier} : 0u).scanCode;
}

int GetKeyNameTextW(LParam lParam, char16_t* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  uint32_t scan = static_cast<uint32_t>(lParam >> 16) & 0xFF;
  bool extended = ((lParam >> 24) & 1) != 0;
  std::u16string name;
  for (uint32_t vk = 1; vk < 256 && name.empty(); ++vk) {
    bool keypad = false;
    int qtKey = QtKeyOfVirtualKey(vk, &keypad);
    if (qtKey == 0) continue;
    KeyCode code = KeyCodeOfQtKey(qtKey, keypad ? unsigned{Qt::KeypadModifier} : 0u);
    // Several virtual keys could lead to one Qt key, so only one that maps back to itself is
    // accepted. The extended bit must agree too: lParam 0x01350000 asks for scan code 0x35 with
    // extended set.
    if (code.virtualKey != vk || code.scanCode != scan || code.extended != extended) continue;
    if (IsKeypadKey(vk)) {
      static const char16_t* const kKeypadNames[16] = {
          u"Num 0", u"Num 1", u"Num 2", u"Num 3", u"Num 4", u"Num 5", u"Num 6",   u"Num 7",
          u"Num 8", u"Num 9", u"Num *", u"Num +", u"",      u"Num -", u"Num Del", u"Num /"};
      name = kKeypadNames[vk - 0x60];
    } else {
      name = QKeySequence(qtKey).toString(QKeySequence::PortableText).toStdU16String();
    }
  }
  // Room is kept for the terminator: "Num 0" with size 4 gives "Num" and returns 3.
  int count = static_cast<int>(name.size()) < size - 1 ? static_cast<int>(name.size()) : size - 1;
  name.copy(buffer, static_cast<size_t>(count));
  buffer[count] = 0;
  return count;
}

}  // namespace norvane
