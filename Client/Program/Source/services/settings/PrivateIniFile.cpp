/*
 * Finds the client's own ini file, reads and writes integers in it, and answers questions about
 * the platform and the program's folder. The path is worked out once and shared by the switches
 * and by writes that name no file. One switch is cached behind a flag, while the other goes back
 * to the file on each call. The version answers are constants.
 */
#include "Client/Program/Source/services/settings/PrivateIniFile.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Engine/storage/shared/PlatformQueries.h"
#include "Platform/core/AtomicReplace.h"
#include "Platform/core/IniFile.h"
#include "Platform/core/KnownFolders.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/core/WindowTable.h"

namespace norvane {

const char* GetPrivateIniPath() {
  // The initialiser runs once, on the first call. Returning a pointer into this static string is
  // what keeps the result valid after the call.
  static const std::string path = [] {
    const std::string folder = platform::ConfigurationFolder();
    return folder.empty() ? std::string() : folder + "/" + kPrivateIniFileName;
  }();
  return path.c_str();
}

namespace {
// A separate flag marks the cache as filled, because any integer, 0 included, can be a real value
// of the switch.
bool g_useMessageBoxFontsRead = false;
int g_useMessageBoxFonts = 1;
}  // namespace

int GetUseMessageBoxFonts() {
  if (!g_useMessageBoxFontsRead) {
    g_useMessageBoxFonts = ReadIniInt("Norvane", "Use Message Box Fonts", 1, GetPrivateIniPath());
    g_useMessageBoxFontsRead = true;
  }
  return g_useMessageBoxFonts;
}

void ForgetUseMessageBoxFonts() { g_useMessageBoxFontsRead = false; }

int GetDebugSecurity() { return ReadIniInt("Debug", "Security", 1, GetPrivateIniPath()); }

int WritePrivateProfileInt(const char* section, const char* key, int value, const char* file) {
  // The longest 32-bit value, -2147483648, needs 11 characters and a zero, so 16 bytes are enough.
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  if (file == nullptr) {
    // The configuration folder may not exist before the first setting.
    const std::string path = GetPrivateIniPath();
    const std::size_t slash = path.rfind('/');
    // A folder that cannot be made fails the write below, which says so.
    if (slash != std::string::npos && slash > 0) (void)MakeFolders(path.substr(0, slash), 0700);
  }
  return WriteIniString(section, key, text, file != nullptr ? file : GetPrivateIniPath()) ? 1 : 0;
}

int GetPathBesideProgram(const char* fileName, char* buffer, std::uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  const std::string& module = GetModulePath();
  // The separator stays with the folder: "/opt/app/client" gives "/opt/app/". A path without one
  // gives an empty folder, and the result is then the bare file name.
  const std::size_t cut = module.find_last_of("/\\:");
  const std::string folder = cut == std::string::npos ? std::string() : module.substr(0, cut + 1);
  const std::size_t nameLength = fileName != nullptr ? std::strlen(fileName) : 0;
  // With "/opt/app/" and "versions.txt" the test is 9 + 12 + 1 = 22 bytes. Nothing is copied
  // unless the whole path fits, so a cut path is not returned.
  if (folder.size() + nameLength + 1 > size) {
    buffer[0] = '\0';
    return 0;
  }
  std::memcpy(buffer, folder.data(), folder.size());
  if (nameLength != 0) std::memcpy(buffer + folder.size(), fileName, nameLength);
  buffer[folder.size() + nameLength] = '\0';
  return 1;
}

// This system has none of the 9x family's limits and every feature the
// newer versions brought.
int IsWindows9xPlatform() { return 0; }
int IsWindows98OrLater() { return 1; }
int IsWindows2000OrLater() { return 1; }
int IsWindows2000Only() { return 0; }
int IsWindowsXPOrLater() { return 1; }
int IsCommonControls471OrLater() { return 1; }

int IsWindowUnicodeSafe(WindowHandle window) {
  WindowInfo info;
  // Handle 0 is rejected before the table is searched.
  return window != 0 && WindowTable::find(window, &info) ? 1 : 0;
}

SimpleWString GetWindowsVersionText() {
  std::string text = FormatWindowsVersion("");
  if (IsRunningOnWine()) text += " (Wine)";
  return SimpleWString(Utf8ToUtf16(text).c_str());
}

}  // namespace norvane
