#pragma once
// Keys as the system stores and compares them: virtual-key codes, set-1 scan
// codes and the extended-key bit, made from Qt's key events; and the key
// state the UI thread has seen.

#include <cstdint>

#include "Platform/core/WindowMessages.h"

class QKeyEvent;

namespace norvane {

// Virtual-key codes used by the layer (the values stored data carries).
inline constexpr uint32_t kVkLButton = 0x01;
inline constexpr uint32_t kVkRButton = 0x02;
inline constexpr uint32_t kVkMButton = 0x04;
inline constexpr uint32_t kVkBack = 0x08;
inline constexpr uint32_t kVkTab = 0x09;
inline constexpr uint32_t kVkReturn = 0x0D;
inline constexpr uint32_t kVkShift = 0x10;
inline constexpr uint32_t kVkControl = 0x11;
inline constexpr uint32_t kVkMenu = 0x12;  // Alt
inline constexpr uint32_t kVkEscape = 0x1B;
inline constexpr uint32_t kVkSpace = 0x20;
inline constexpr uint32_t kVkLeft = 0x25;
inline constexpr uint32_t kVkUp = 0x26;
inline constexpr uint32_t kVkRight = 0x27;
inline constexpr uint32_t kVkDown = 0x28;
inline constexpr uint32_t kVkApps = 0x5D;  // the menu key
inline constexpr uint32_t kVkNumpad0 = 0x60;
inline constexpr uint32_t kVkF1 = 0x70;
inline constexpr uint32_t kVkF10 = 0x79;

// A key as a message carries it.
struct KeyCode {
  uint32_t virtualKey = 0;  // 0 when Qt's key has no virtual key
  uint32_t scanCode = 0;
  bool extended = false;
};

// The virtual key, scan code and extended bit of a Qt key (a Qt::Key with
// Qt::KeyboardModifiers; the keypad modifier picks the keypad's codes).
KeyCode KeyCodeOfQtKey(int qtKey, unsigned qtModifiers);
// The Qt::Key of a virtual key (0 when it has none), and whether it is a
// keypad key.
int QtKeyOfVirtualKey(uint32_t virtualKey, bool* keypad);

// The virtual key that types an ASCII character on the layout (letters in
// either case, digits and the punctuation of the key table); 0 for none.
uint32_t VirtualKeyOfCharacter(char character);

// lParam of a key message: repeat count 1, scan code, extended bit, Alt
// down (context), previously down, and the key-up transition.
LParam KeyMessageLParam(const KeyCode& key, bool altDown, bool wasDown, bool keyUp);

// The message number of a key event: kMsgSysKeyDown/Up with Alt (without
// Ctrl) or for F10, else kMsgKeyDown/Up.
uint32_t KeyMessageNumber(const KeyCode& key, bool altDown, bool controlDown, bool keyUp);

// The UI thread's record of keys seen, kept twice. GetKeyState answers for
// the key message being handled: a key queued as a message counts once that
// message is retrieved, so Ctrl let go while Ctrl+F4 still waits in the queue
// is down for the F4. It gives the high bit (0x8000 as a negative value) while
// a key is down and bit 0 toggled by each press. GetAsyncKeyState answers for
// the keyboard now, as keys arrive, and adds bit 0 when the key was pressed
// since the last call; keys held back by a retrieval that takes no input count
// there too, so Escape is noticed while input waits.
int16_t GetKeyState(uint32_t virtualKey);
int16_t GetAsyncKeyState(uint32_t virtualKey);
// A key seen by both records: one that is not queued as a message.
void NoteKeyState(uint32_t virtualKey, bool down);
// A key as it arrives, queued as a message for later.
void NoteArrivedKeyState(uint32_t virtualKey, bool down);
// A key as its queued message is retrieved.
void NoteRetrievedKeyState(uint32_t virtualKey, bool down);
// A window of the thread became active: the release of a key pressed
// before may have gone to no window of the thread (the one it was pressed
// in closed on the press, the next not yet given the focus), so no key is
// held any more (the modifiers and the mouse buttons are left as they are).
void NoteKeysAtActivation();

}  // namespace norvane
