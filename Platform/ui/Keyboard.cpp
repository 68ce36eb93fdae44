/*
 * Translates keys between Qt's codes and virtual-key and scan codes by table lookup, packs them
 * into key messages, and records which keys are down. KeyMessageNumber and KeyMessageLParam take
 * the KeyCode that KeyCodeOfQtKey yields. The Note functions feed two records in one per-thread
 * table, one as keys arrive and one as their messages are retrieved; GetAsyncKeyState reads the
 * first and GetKeyState the second.
 */
#include "Platform/ui/Keyboard.h"

#include <Qt>
#include <array>

#include "Platform/ui/UiMessages.h"

namespace norvane {
namespace {

// Searched by qtKey in one direction and by virtualKey in the other, and the first match wins, so
// row order matters: Tab stands before Backtab, and 0x09 therefore maps back to Key_Tab.
struct KeyRow {
  int qtKey;
  uint32_t virtualKey;
  uint32_t scanCode;
  bool extended;
};

// Keys other than letters and digits, with their US-layout scan codes.
constexpr KeyRow kKeys[] = {
    {Qt::Key_Escape, 0x1B, 0x01, false},     {Qt::Key_Backspace, 0x08, 0x0E, false},
    {Qt::Key_Tab, 0x09, 0x0F, false},        {Qt::Key_Backtab, 0x09, 0x0F, false},
    {Qt::Key_Return, 0x0D, 0x1C, false},     {Qt::Key_Enter, 0x0D, 0x1C, true},
    {Qt::Key_Shift, 0x10, 0x2A, false},      {Qt::Key_Control, 0x11, 0x1D, false},
    {Qt::Key_Alt, 0x12, 0x38, false},        {Qt::Key_Pause, 0x13, 0x45, false},
    {Qt::Key_CapsLock, 0x14, 0x3A, false},   {Qt::Key_Space, 0x20, 0x39, false},
    {Qt::Key_PageUp, 0x21, 0x49, true},      {Qt::Key_PageDown, 0x22, 0x51, true},
    {Qt::Key_End, 0x23, 0x4F, true},         {Qt::Key_Home, 0x24, 0x47, true},
    {Qt::Key_Left, 0x25, 0x4B, true},        {Qt::Key_Up, 0x26, 0x48, true},
    {Qt::Key_Right, 0x27, 0x4D, true},       {Qt::Key_Down, 0x28, 0x50, true},
    {Qt::Key_Print, 0x2C, 0x37, true},       {Qt::Key_Insert, 0x2D, 0x52, true},
    {Qt::Key_Delete, 0x2E, 0x53, true},      {Qt::Key_Meta, 0x5B, 0x5B, true},
    {Qt::Key_Menu, 0x5D, 0x5D, true},        {Qt::Key_NumLock, 0x90, 0x45, false},
    {Qt::Key_ScrollLock, 0x91, 0x46, false}, {Qt::Key_Semicolon, 0xBA, 0x27, false},
    {Qt::Key_Colon, 0xBA, 0x27, false},      {Qt::Key_Equal, 0xBB, 0x0D, false},
    {Qt::Key_Plus, 0xBB, 0x0D, false},       {Qt::Key_Comma, 0xBC, 0x33, false},
    {Qt::Key_Less, 0xBC, 0x33, false},       {Qt::Key_Minus, 0xBD, 0x0C, false},
    {Qt::Key_Underscore, 0xBD, 0x0C, false}, {Qt::Key_Period, 0xBE, 0x34, false},
    {Qt::Key_Greater, 0xBE, 0x34, false},    {Qt::Key_Slash, 0xBF, 0x35, false},
    {Qt::Key_Question, 0xBF, 0x35, false},   {Qt::Key_QuoteLeft, 0xC0, 0x29, false},
    {Qt::Key_AsciiTilde, 0xC0, 0x29, false}, {Qt::Key_BracketLeft, 0xDB, 0x1A, false},
    {Qt::Key_BraceLeft, 0xDB, 0x1A, false},  {Qt::Key_Backslash, 0xDC, 0x2B, false},
    {Qt::Key_Bar, 0xDC, 0x2B, false},        {Qt::Key_BracketRight, 0xDD, 0x1B, false},
    {Qt::Key_BraceRight, 0xDD, 0x1B, false}, {Qt::Key_Apostrophe, 0xDE, 0x28, false},
    {Qt::Key_QuoteDbl, 0xDE, 0x28, false},
};

// The keypad's keys (with Qt::KeypadModifier), number lock on.
constexpr KeyRow kKeypad[] = {
    {Qt::Key_0, 0x60, 0x52, false},
    {Qt::Key_1, 0x61, 0x4F, false},
    {Qt::Key_2, 0x62, 0x50, false},
    {Qt::Key_3, 0x63, 0x51, false},
    {Qt::Key_4, 0x64, 0x4B, false},
    {Qt::Key_5, 0x65, 0x4C, false},
    {Qt::Key_6, 0x66, 0x4D, false},
    {Qt::Key_7, 0x67, 0x47, false},
    {Qt::Key_8, 0x68, 0x48, false},
    {Qt::Key_9, 0x69, 0x49, false},
    {Qt::Key_Asterisk, 0x6A, 0x37, false},
    {Qt::Key_Plus, 0x6B, 0x4E, false},
    {Qt::Key_Minus, 0x6D, 0x4A, false},
    {Qt::Key_Period, 0x6E, 0x53, false},
    {Qt::Key_Comma, 0x6E, 0x53, false},
    {Qt::Key_Slash, 0x6F, 0x35, true},
    {Qt::Key_Enter, 0x0D, 0x1C, true},
    // Number lock off: the keypad's navigation keys are not extended.
    {Qt::Key_Insert, 0x2D, 0x52, false},
    {Qt::Key_End, 0x23, 0x4F, false},
    {Qt::Key_Down, 0x28, 0x50, false},
    {Qt::Key_PageDown, 0x22, 0x51, false},
    {Qt::Key_Left, 0x25, 0x4B, false},
    {Qt::Key_Clear, 0x0C, 0x4C, false},
    {Qt::Key_Right, 0x27, 0x4D, false},
    {Qt::Key_Home, 0x24, 0x47, false},
    {Qt::Key_Up, 0x26, 0x48, false},
    {Qt::Key_PageUp, 0x21, 0x49, false},
    {Qt::Key_Delete, 0x2E, 0x53, false},
};

// Scan codes of the letters A-Z and the digits 0-9 on a US layout.
constexpr uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                     0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                     0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
// Indexed by the digit's value, so 0 comes first although its key stands after 9.
constexpr uint8_t kDigitScan[10] = {0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};

// Indexed by virtual key; the Note functions leave entry 0 unset, since 0 means no key.
struct KeyStateTable {
  std::array<bool, 256> down{};  // as the retrieved messages say
  std::array<bool, 256> toggled{};
  std::array<bool, 256> arrivedDown{};  // as the keys arrived
  std::array<bool, 256> pressedSinceAsked{};
};
// One table per thread: keys noted on one thread are not seen by a query on another.
thread_local KeyStateTable t_keys;

}  // namespace

KeyCode KeyCodeOfQtKey(int qtKey, unsigned qtModifiers) {
  // Searched first because digits, signs and navigation keys exist in both places: Key_5 gives
  // 0x65 with scan 0x4C here, but 0x35 with scan 0x06 below. A key without a keypad row falls
  // through to the general lookup.
  if ((qtModifiers & Qt::KeypadModifier) != 0) {
    for (const KeyRow& row : kKeypad) {
      if (row.qtKey == qtKey) return KeyCode{row.virtualKey, row.scanCode, row.extended};
    }
  }
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) {
    return KeyCode{static_cast<uint32_t>(qtKey), kLetterScan[qtKey - Qt::Key_A], false};
  }
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) {
    return KeyCode{static_cast<uint32_t>(qtKey), kDigitScan[qtKey - Qt::Key_0], false};
  }
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) {
    uint32_t n = static_cast<uint32_t>(qtKey - Qt::Key_F1);
    // F1 to F10 have consecutive scan codes, F11 and F12 stand apart, and later ones get 0. F5 has
    // n = 4, hence scan 0x3F.
    uint32_t scan = n < 10 ? 0x3B + n : n == 10 ? 0x57 : n == 11 ? 0x58 : 0;
    return KeyCode{kVkF1 + n, scan, false};
  }
  for (const KeyRow& row : kKeys) {
    if (row.qtKey == qtKey) return KeyCode{row.virtualKey, row.scanCode, row.extended};
  }
  return KeyCode{};
}

int QtKeyOfVirtualKey(uint32_t virtualKey, bool* keypad) {
  // Cleared first, so the early returns below report a key off the keypad.
  if (keypad != nullptr) *keypad = false;
  if ((virtualKey >= 'A' && virtualKey <= 'Z') || (virtualKey >= '0' && virtualKey <= '9')) {
    return static_cast<int>(virtualKey);
  }
  if (virtualKey >= kVkF1 && virtualKey < kVkF1 + 24) {
    return Qt::Key_F1 + static_cast<int>(virtualKey - kVkF1);
  }
  // The range keeps out codes that kKeypad shares with the main keys: 0x0D must come back as
  // Key_Return, not as the keypad's Enter.
  if (virtualKey >= 0x60 && virtualKey <= 0x6F) {
    for (const KeyRow& row : kKeypad) {
      if (row.virtualKey == virtualKey) {
        if (keypad != nullptr) *keypad = true;
        return row.qtKey;
      }
    }
  }
  for (const KeyRow& row : kKeys) {
    if (row.virtualKey == virtualKey) return row.qtKey;
  }
  return 0;
}

uint32_t VirtualKeyOfCharacter(char character) {
  int qtKey = static_cast<unsigned char>(character);
  // Qt numbers letters by their upper-case codes, so lower case is folded; other printable ASCII
  // characters already equal their Qt::Key. Both '/' and '?' give 0xBF, and the need for Shift is
  // not reported.
  if (character >= 'a' && character <= 'z') qtKey = Qt::Key_A + (character - 'a');
  if (qtKey < 0x20 || qtKey > 0x7E) return 0;
  return KeyCodeOfQtKey(qtKey, 0).virtualKey;
}

// The left arrow (scan 0x4B, extended) gives 0x014B0001 on its first press, 0x414B0001 on a repeat
// and 0xC14B0001 on release.
LParam KeyMessageLParam(const KeyCode& key, bool altDown, bool wasDown, bool keyUp) {
  uint32_t value = 1 | (key.scanCode & 0xFF) << 16;
  if (key.extended) value |= 1u << 24;
  if (altDown) value |= 1u << 29;
  // A key being released was down before, so bit 30 is set then whatever wasDown says.
  if (wasDown || keyUp) value |= 1u << 30;
  if (keyUp) value |= 1u << 31;
  return static_cast<LParam>(value);
}

uint32_t KeyMessageNumber(const KeyCode& key, bool altDown, bool controlDown, bool keyUp) {
  // Ctrl cancels Alt's effect, but F10 and Alt itself count as system keys whatever the modifiers.
  bool system = (altDown && !controlDown) || key.virtualKey == kVkF10 || key.virtualKey == kVkMenu;
  if (system) return keyUp ? kMsgSysKeyUp : kMsgSysKeyDown;
  return keyUp ? kMsgKeyUp : kMsgKeyDown;
}

void NoteArrivedKeyState(uint32_t virtualKey, bool down) {
  if (virtualKey == 0 || virtualKey > 0xFF) return;
  // Only the change from up to down counts, so the auto-repeat of a held key does not set the mark
  // again.
  if (down && !t_keys.arrivedDown[virtualKey]) t_keys.pressedSinceAsked[virtualKey] = true;
  t_keys.arrivedDown[virtualKey] = down;
}

void NoteRetrievedKeyState(uint32_t virtualKey, bool down) {
  if (virtualKey == 0 || virtualKey > 0xFF) return;
  // Tested before down is overwritten: a press with three repeats flips toggled once, not four
  // times.
  if (down && !t_keys.down[virtualKey]) t_keys.toggled[virtualKey] = !t_keys.toggled[virtualKey];
  t_keys.down[virtualKey] = down;
}

void NoteKeyState(uint32_t virtualKey, bool down) {
  NoteArrivedKeyState(virtualKey, down);
  NoteRetrievedKeyState(virtualKey, down);
}

void NoteKeysAtActivation() {
  // The mouse buttons and the modifiers stay: every mouse event tells the
  // buttons and every key event the modifiers, and the press that activates
  // a window may start a drag or a Shift+click.
  for (uint32_t key = 0; key < t_keys.down.size(); ++key) {
    if (key == kVkLButton || key == kVkRButton || key == kVkMButton || key == kVkShift ||
        key == kVkControl || key == kVkMenu)
      continue;
    // Both records forget the key, so its next press counts as a new one. The toggled and
    // pressedSinceAsked marks stay, since nothing was pressed or asked.
    t_keys.down[key] = false;
    t_keys.arrivedDown[key] = false;
  }
}

int16_t GetKeyState(uint32_t virtualKey) {
  if (virtualKey == 0 || virtualKey > 0xFF) return 0;
  uint16_t value = (t_keys.down[virtualKey] ? 0x8000 : 0) | (t_keys.toggled[virtualKey] ? 1 : 0);
  // Through int16_t the high bit becomes the sign, so callers can test for a held key with < 0.
  return static_cast<int16_t>(value);
}

int16_t GetAsyncKeyState(uint32_t virtualKey) {
  if (virtualKey == 0 || virtualKey > 0xFF) return 0;
  uint16_t value = (t_keys.arrivedDown[virtualKey] ? 0x8000 : 0) |
                   (t_keys.pressedSinceAsked[virtualKey] ? 1 : 0);
  // Asking uses the mark up: a second call without a new press in between returns bit 0 clear.
  t_keys.pressedSinceAsked[virtualKey] = false;
  return static_cast<int16_t>(value);
}

}  // namespace norvane
