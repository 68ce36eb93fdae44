#pragma once
// The client's private ini file, "NORVANE3.INI" in the user's configuration
// folder (beside the registry hives), the few ini switches this library
// reads itself, and the tests by which the client adapts to the system it
// runs on. The version tests answer as this system is: never of the
// Windows 9x family, never the Wine layer, and every newer-version feature
// present.
//
// REQUIRES: UI thread for the cached answers (a second fill
// from another thread would store the same value).

#include <cstdint>

#include "Client/Program/Source/services/text/WideString.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {

inline constexpr const char* kPrivateIniFileName = "NORVANE3.INI";

// The path of the private ini file, computed on the first call and kept for
// the process (later changes of the environment do not move it). Empty when
// no configuration folder is known.
const char* GetPrivateIniPath();

// [Norvane] "Use Message Box Fonts" (default 1), read once and kept. Tests
// forget the kept value to read it again.
int GetUseMessageBoxFonts();
void ForgetUseMessageBoxFonts();
// [Debug] "Security" (default 1), read on every call.
int GetDebugSecurity();

// Writes value as decimal text at section and key of file, or of the
// private ini file when file is null; 1 on success, else 0.
int WritePrivateProfileInt(const char* section, const char* key, int value, const char* file);

// The program's own folder followed by fileName into buffer; 1, or 0 with
// an empty buffer when the two do not fit size bytes with their zero.
int GetPathBesideProgram(const char* fileName, char* buffer, std::uint32_t size);

// Version tests.
int IsWindows9xPlatform();
int IsWindows98OrLater();
int IsWindows2000OrLater();
int IsWindows2000Only();
int IsWindowsXPOrLater();
int IsCommonControls471OrLater();

// 1 for a live window: every window here takes UTF-16 text.
int IsWindowUnicodeSafe(WindowHandle window);

// The version text of diagnostics (About information, system report).
SimpleWString GetWindowsVersionText();

}  // namespace norvane
