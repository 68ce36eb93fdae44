/*
 * Lets a user type a character by its number while Alt is held, by watching keyboard messages as
 * they leave the queue. The hook passes them to KeypadEntryFilter, which gathers digits in g_state
 * as keys go down and turns the number into UTF-16 when Alt is released. Messages used up by an
 * entry are blanked so that the window does not act on them as well. A hexadecimal entry that ends
 * at zero asks the main window to start the character map, through a launcher that can be
 * replaced.
 */
#include "Client/Program/Source/services/windows/KeypadEntry.h"

#include <cstring>
#include <string>

#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Engine/storage/shared/CodePageTables.h"
#include "Platform/core/IniFile.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/ProgramStart.h"
#include "Platform/core/Window.h"
#include "Platform/core/WindowTable.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/MessageHooks.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr std::uint32_t kVkMultiply = 0x6A;
constexpr std::uint32_t kVkAdd = 0x6B;
constexpr std::uint32_t kVkSubtract = 0x6D;
constexpr std::uint32_t kVkDecimal = 0x6E;
constexpr std::uint32_t kVkDivide = 0x6F;
constexpr LParam kExtendedKey = 1 << 24;
constexpr char kHexDigits[] = "0123456789abcdef";

KeypadEntryState g_state;

struct CharMapProcess {
  pid_t pid = 0;
};
// A pid of 0 means that none was started yet or that the last start failed.
CharMapProcess g_charMap;

class DesktopLauncher : public CharacterMapLauncher {
 public:
  pid_t start(const char* program) override { return StartProgram({program}); }
  bool isRunning(pid_t pid) override { return IsProgramRunning(pid); }
  void bringForward(pid_t pid) override {
    const WindowHandle window = FindProcessWindow(pid);
    if (window != 0 && IsWindow(window)) RaiseWindowNoActivate(window);
  }
};

CharacterMapLauncher* g_launcher = nullptr;

CharacterMapLauncher& launcher() {
  static DesktopLauncher desktop;
  return g_launcher != nullptr ? *g_launcher : desktop;
}

void swallow(Msg* msg) { msg->message = kMsgNull; }

// Straight to the window's procedure, so that no other hook or translation
// sees the units again.
void deliver(const Msg& msg, const char16_t* units, int count) {
  const WindowProc proc = GetWindowProc(msg.window);
  // Sets the repeat count in the low word to 1 and keeps the high word: 0xC0380003 becomes
  // 0xC0380001.
  const LParam lParam =
      static_cast<LParam>((static_cast<std::uint32_t>(msg.lParam) & 0xFFFF0001u) | 1u);
  for (int i = 0; i < count; ++i) CallWindowProc(proc, msg.window, kMsgChar, units[i], lParam);
}

// The hexadecimal digit a key stands for in an entry, or -1.
int hexDigitOfKey(std::uint32_t key, LParam lParam) {
  switch (key) {
    case kVkDivide:
      return 10;
    case kVkMultiply:
      return 11;
    case kVkSubtract:
      return 12;
    case kVkAdd:
      return 13;
    case kVkDecimal:
      return 15;
    case kVkReturn:
      // Only the keypad's Enter is a digit.
      if ((lParam & kExtendedKey) != 0) return 14;
      return -1;
    default:
      break;
  }
  // The ordinary keys 0 to 9 and A to F count as well. Keypad digits do not get this far, because
  // onSysKeyDown handles them first.
  for (int digit = 15; digit >= 0; --digit) {
    if (VirtualKeyOfCharacter(kHexDigits[digit]) == key) return digit;
  }
  return -1;
}

void onSysKeyDown(Msg* msg) {
  if (g_state.disabled != 0) return;
  const auto key = static_cast<std::uint32_t>(msg->wParam);
  if (key >= kVkNumpad0 && key <= kVkNumpad0 + 9) {
    if (g_state.active == 0) {
      g_state.active = 1;
      // The first digit alone decides the table: Alt+0233 starts with 0 and uses the ANSI one,
      // Alt+130 the one for code page 437.
      g_state.ansiSource = key == kVkNumpad0 ? 1 : 0;
      g_state.base = 10;
      g_state.value = 0;
    }
    // Uses the base of the running entry, so a keypad digit also extends a hexadecimal one: 0xA
    // followed by 5 gives 0xA5.
    g_state.value = g_state.value * g_state.base + (key - kVkNumpad0);
    swallow(msg);
    return;
  }
  // Alt repeating while the number is typed keeps what the entry knows
  // (also the Alt+U that started it).
  if (key == kVkMenu) return;
  g_state.uKeyData = key == VirtualKeyOfCharacter('U') ? msg->lParam : 0;
  // The keypad's decimal key opens an entry when none is active and is the digit F inside a
  // hexadecimal one, which is why the start is checked before the digits.
  if ((g_state.uKeyData != 0 || key == kVkDecimal) && g_state.active == 0) {
    g_state.active = 1;
    g_state.base = 16;
    g_state.value = 0;
    swallow(msg);
    return;
  }
  if (g_state.active != 0 && g_state.base == 16) {
    const int digit = hexDigitOfKey(key, msg->lParam);
    if (digit >= 0) {
      g_state.value = g_state.value * 16 + static_cast<std::uint32_t>(digit);
      swallow(msg);
      return;
    }
  }
  g_state.active = 0;
}

void onAltReleased(Msg* msg) {
  char16_t units[2];
  int count = 0;
  const std::uint32_t value = g_state.value;
  if (value == 0) {
    if (g_state.base == 16) {
      PostLocalMessage(GetFrameMainWindow(), kMsgStartCharacterMap,
                       reinterpret_cast<WParam>(static_cast<FrameCallback>(&StartCharacterMap)), 0);
    }
  } else if (g_state.base == 10 && value <= 255) {
    // Decimal numbers up to 255 are positions in a code page. Larger ones, and hexadecimal ones
    // from 1 up, are taken as Unicode values.
    const char16_t* table =
        BuiltInCodePageTable(g_state.ansiSource != 0 ? kCodePageKindAnsi : kCodePageKind437);
    units[count++] = table[value];
  } else if (value <= 0xFFFF) {
    units[count++] = static_cast<char16_t>(value);
  } else {
    // A surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper bits give 0xD83D; the low ten
    // bits, 0x200, give 0xDE00.
    units[count++] = static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
    units[count++] = static_cast<char16_t>(0xDC00 + (value & 0x3FF));
  }
  deliver(*msg, units, count);
  if (g_state.uKeyData != 0) {
    // The window still gets the Alt+U keystroke that started the entry.
    msg->message = kMsgSysChar;
    msg->wParam = 'U';
    // Keeps the scan code and adds a repeat count of 1 and bit 29, which marks Alt as held.
    msg->lParam = static_cast<LParam>((static_cast<std::uint32_t>(g_state.uKeyData) & 0x00FF0000u) |
                                      0x20000001u);
  } else {
    swallow(msg);
  }
  g_state.active = 0;
}

}  // namespace

void InstallKeypadHook() {
  if (g_state.hook == 0) g_state.hook = SetWindowsHook(kWhGetMessage, &KeypadHookProc);
}

void RemoveKeypadHook() {
  if (g_state.hook != 0) UnhookWindowsHook(g_state.hook);
  g_state.hook = 0;
}

void SetKeypadEntryDisabled(int flag) { g_state.disabled = flag; }

const KeypadEntryState& KeypadEntry() { return g_state; }

LResult KeypadHookProc(int code, WParam removal, LParam message) {
  auto* msg = reinterpret_cast<Msg*>(message);
  // Messages that are only peeked at are skipped, since they come round again and a digit would be
  // counted twice.
  if (code >= 0 && removal == kHookRemoved && msg != nullptr &&
      (msg->message == kMsgKeyDown || msg->message == kMsgKeyUp || msg->message == kMsgChar ||
       msg->message == kMsgSysKeyDown) &&
      IsWindowUnicodeSafe(msg->window) != 0) {
    KeypadEntryFilter(msg);
  }
  return CallNextHook(g_state.hook, code, removal, message);
}

void KeypadEntryFilter(Msg* msg) {
  switch (msg->message) {
    case kMsgKeyDown:
      g_state.active = 0;  // an ordinary key press abandons an entry
      break;
    case kMsgSysKeyDown:
      onSysKeyDown(msg);
      break;
    case kMsgKeyUp:
      // Digits released while Alt is down arrive as system key-ups, which the hook does not pass
      // on, so they do not end the entry here.
      if (msg->wParam == kVkMenu && g_state.active != 0) {
        onAltReleased(msg);
      } else {
        g_state.active = 0;
      }
      break;
    default:
      break;  // every window takes UTF-16 characters as they are typed
  }
}

// The launcher is borrowed, so it must outlive its use here; null goes back to the desktop one.
void InstallCharacterMapLauncher(CharacterMapLauncher* installed) { g_launcher = installed; }

const char* CharacterMapProgram(char* buffer, std::uint32_t size) {
  ReadIniString("Norvane", "Character Map", "gucharmap", buffer, size, GetPrivateIniPath());
  return buffer;
}

int StartCharacterMap(LParam /*ignored*/) {
  // A running character map is raised instead of started twice. A pid left from one that has ended
  // is replaced by the start below.
  if (g_charMap.pid != 0 && launcher().isRunning(g_charMap.pid)) {
    launcher().bringForward(g_charMap.pid);
    return 1;
  }
  char program[260];
  g_charMap.pid = launcher().start(CharacterMapProgram(program, sizeof program));
  return g_charMap.pid != 0 ? 1 : 0;
}

pid_t CharacterMapProcessId() { return g_charMap.pid; }

WindowHandle FindProcessWindow(pid_t pid) {
  WindowHandle found = 0;
  EnumWindows([&](const WindowInfo& info) {
    // Returning true goes on to the next window and false stops at the first match; found stays 0
    // if there is none.
    if (info.pid != pid) return true;
    // Windows of other processes are taken as they are listed; this
    // process's must be shown.
    if (IsWindow(info.handle) && !IsWindowVisible(info.handle)) return true;
    found = info.handle;
    return false;
  });
  return found;
}

}  // namespace norvane
