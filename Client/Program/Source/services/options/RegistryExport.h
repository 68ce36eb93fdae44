#pragma once
// The registry export of the automation method SaveRegistryOptions: the
// whole program key as a "REGEDIT4" text file (8-bit text, lines ended by
// CR LF; keys parents first, each key's values in enumeration order, then
// its subkeys). Protected option values are written only as their opaque
// blobs: older forms are upgraded first, and one that stays in an older
// form is left out.
//
// REQUIRES: UI thread.

#include <cstdint>
#include <string>

#include "Platform/com/HResult.h"
#include "Platform/core/RegistryCodes.h"

namespace norvane {

// Limits of the exporter: a key's path below its root and a value name.
inline constexpr std::size_t kMaxExportKeyPath = 495;
inline constexpr std::size_t kMaxExportValueName = 255;

// E_INVALIDARG for a null path; the system error as an HRESULT when the
// file cannot be made; E_FAIL (and no file left) when the export fails.
[[nodiscard]] HRESULT SaveRegistryOptions(const char16_t* path);

// The export's pieces, appended to out.
void WriteRegExportHeader(std::string* out);
void WriteRegKeyHeader(registry::Key root, const std::string& ansiPath, std::string* out);
// "@" for the unnamed value, else the name quoted with '\' and '"' escaped.
std::string FormatRegValueName(const std::string& ansiName);
void WriteRegStringValue(const std::string& formattedName, const std::string& ansiText,
                         std::string* out);
void WriteRegDwordValue(const std::string& formattedName, std::uint32_t value, std::string* out);
void WriteRegHexValue(const std::string& formattedName, std::uint32_t type,
                      const std::string& bytes, std::string* out);

// Exports the key at path (UTF-8) below root with its subkeys into the
// file handle; false when the key cannot be opened or a write fails.
bool ExportRegistryKey(registry::Key root, const std::string& path, int file);

}  // namespace norvane
