/*
 * Writes the program's registry key, with its values and subkeys, to a text file that a registry
 * editor can read back. SaveRegistryOptions upgrades the protected settings, creates the file,
 * writes the format line and passes the open descriptor to ExportRegistryKey, which calls itself
 * for subkeys. Text is built one key header or one value line at a time in a string, then sent out
 * by WriteAll, so the order of calls is the order of the file. Names, paths and string data are
 * turned into the ANSI code page on the way, while the registry itself is walked with UTF-8 paths.
 */
#include "Client/Program/Source/services/options/RegistryExport.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "Client/Program/Source/services/files/FileUtilities.h"
#include "Client/Program/Source/services/options/OptionsStore.h"
#include "Client/Program/Source/services/secrets/UserKeyProtection.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Engine/storage/shared/OsError.h"
#include "Platform/core/Registry.h"
#include "Platform/core/Utf16Text.h"

namespace norvane {
namespace {

// Three roots have a case of their own; whatever else is passed prints as HKEY_USERS, so another
// root needs its own case here.
const char* RootName(registry::Key root) {
  switch (root) {
    case registry::kClassesRoot:
      return "HKEY_CLASSES_ROOT";
    case registry::kCurrentUser:
      return "HKEY_CURRENT_USER";
    case registry::kLocalMachine:
      return "HKEY_LOCAL_MACHINE";
    default:
      return "HKEY_USERS";
  }
}

// What the 8-bit interface gives for a value's data: string types in the
// ANSI code page, everything else as stored.
std::string AnsiData(std::uint32_t type, const std::string& stored) {
  // Binary and number types must skip the conversion, which would read their bytes as UTF-16 units
  // and change them.
  if (!registry::IsStringType(type)) return stored;
  return Utf16ToAnsiText(BytesToUtf16(stored));
}

// A short write counts as a failure even when the status is good, so a truncated file is not
// reported as a complete export.
bool WriteAll(int file, const std::string& text) {
  int status = 0;
  const auto size = static_cast<std::uint32_t>(text.size());
  return WriteFileBytes(file, text.data(), size, &status) == size && status == kFileStatusOk;
}

// The path below the program key of a key in the current user's root, or
// null when the key is not inside it.
const char* ProgramSubkey(registry::Key root, const std::string& ansiPath) {
  const std::size_t prefix = std::strlen(kProgramKeyPath);
  // The length test comes first because it keeps the index in the last test inside the string. The
  // backslash test turns away a sibling key whose name merely begins alike: below
  // Software\Norvane\Norvane 3.0, the key Email gives "Email", while "Norvane 3.0x\Email" gives
  // null. The program key itself gives null too.
  if (root != registry::kCurrentUser || ansiPath.size() <= prefix + 1 ||
      ansiPath.compare(0, prefix, kProgramKeyPath) != 0 || ansiPath[prefix] != '\\') {
    return nullptr;
  }
  // Points into ansiPath, so the result lasts only as long as that string stays unchanged.
  return ansiPath.c_str() + prefix + 1;
}

// One value's line, or nothing for a type that is left out and for a
// protected value that is not (yet) a blob.
void AppendValueLine(registry::Key root, const std::string& ansiPath, const std::string& ansiName,
                     std::uint32_t type, const std::string& stored, std::string* out) {
  const char* subkey = ProgramSubkey(root, ansiPath);
  // Tested on the raw stored bytes, before anything is appended, so a withheld value leaves
  // neither its name nor its data in out.
  if (subkey != nullptr && IsProtectedSettingValue(subkey, ansiName.c_str()) &&
      !IsProtectedBlob(stored.data(), stored.size())) {
    return;
  }
  const std::string name = FormatRegValueName(ansiName);
  const std::string data = AnsiData(type, stored);
  switch (type) {
    case registry::kRegSz:
      // Drops the stored terminator and anything after it. Without a zero, find gives npos and
      // substr keeps the whole text.
      WriteRegStringValue(name, data.substr(0, data.find('\0')), out);
      return;
    case registry::kRegDword: {
      // Zero-filled so that short data still gives a number: the bytes 05 01 become 0x00000105.
      // Data beyond four bytes is ignored.
      std::uint8_t bytes[4] = {};
      std::memcpy(bytes, data.data(), data.size() < 4 ? data.size() : 4);
      // The shifts read the bytes as little-endian on any host: ff 00 00 00 becomes 255.
      WriteRegDwordValue(name,
                         static_cast<std::uint32_t>(bytes[0]) |
                             static_cast<std::uint32_t>(bytes[1]) << 8 |
                             static_cast<std::uint32_t>(bytes[2]) << 16 |
                             static_cast<std::uint32_t>(bytes[3]) << 24,
                         out);
      return;
    }
    default:
      // Types numbered above kRegResourceList get no line; in the Windows numbering this leaves
      // out QWORD. Expandable and multi-string values also come here, and their data is not cut at
      // the first zero.
      if (type <= registry::kRegResourceList) WriteRegHexValue(name, type, data, out);
      return;
  }
}

}  // namespace

void WriteRegExportHeader(std::string* out) { out->append("REGEDIT4\r\n"); }

// The leading line break puts a blank line before each key, which is why the format line and the
// value writers end with just one break. An empty path names the root alone, as in
// [HKEY_CURRENT_USER].
void WriteRegKeyHeader(registry::Key root, const std::string& ansiPath, std::string* out) {
  out->append("\r\n[");
  out->append(RootName(root));
  if (!ansiPath.empty()) {
    out->push_back('\\');
    out->append(ansiPath);
  }
  out->append("]\r\n");
}

// The value writers append this result as it stands, so escaping happens here once. A value really
// named @ comes out in quotes and cannot be taken for the unnamed one.
std::string FormatRegValueName(const std::string& ansiName) {
  if (ansiName.empty()) return "@";
  std::string quoted = "\"";
  for (const char c : ansiName) {
    if (c == '\\' || c == '"') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

void WriteRegStringValue(const std::string& formattedName, const std::string& ansiText,
                         std::string* out) {
  out->append(formattedName);
  out->append("=\"");
  // Walks by index because the CR case looks at the next character. In "one CR LF two CR three LF"
  // only the first CR is doubled; a lone CR or LF passes through as it is.
  for (std::size_t i = 0; i < ansiText.size(); ++i) {
    const char c = ansiText[i];
    if (c == '\\' || c == '"') out->push_back('\\');
    // A CR LF inside the text is written CR CR LF.
    if (c == '\r' && i + 1 < ansiText.size() && ansiText[i + 1] == '\n') out->push_back('\r');
    out->push_back(c);
  }
  out->append("\"\r\n");
}

void WriteRegDwordValue(const std::string& formattedName, std::uint32_t value, std::string* out) {
  char number[16];
  // Eight zero-padded digits, so 1 is written as 00000001.
  std::snprintf(number, sizeof number, "%08x", value);
  out->append(formattedName);
  out->append("=dword:");
  out->append(number);
  out->append("\r\n");
}

void WriteRegHexValue(const std::string& formattedName, std::uint32_t type,
                      const std::string& bytes, std::string* out) {
  out->append(formattedName);
  if (type == registry::kRegBinary) {
    out->append("=hex:");
  } else {
    // The longest result, "=hex(4294967295):" with its terminator, takes 18 bytes.
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "=hex(%u):", type);
    out->append(prefix);
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Holds exactly a comma, two digits and the terminator. The cast through uint8_t below keeps a
    // byte such as 0xab from being sign-extended to ffffffab. Empty data leaves the bare prefix.
    char pair[4];
    std::snprintf(pair, sizeof pair, i == 0 ? "%02x" : ",%02x",
                  static_cast<unsigned>(static_cast<std::uint8_t>(bytes[i])));
    out->append(pair);
  }
  out->append("\r\n");
}

bool ExportRegistryKey(registry::Key root, const std::string& path, int file) {
  registry::Key key = 0;
  if (registry::OpenKey(root, path, &key) != registry::kSuccess) return false;
  // The ANSI form serves only the file's text and the length limit; keys are opened, and child
  // paths built, from the UTF-8 path.
  const std::string ansiPath = Utf8ToAnsiText(path);
  std::string text;
  WriteRegKeyHeader(root, ansiPath, &text);
  registry::KeyInfo info;
  // A key that opens but cannot be queried still gets its header, without values or subkeys, and
  // the result then tells only whether that write worked.
  if (registry::QueryInfoKey(key, &info) != registry::kSuccess) {
    registry::CloseKey(key);
    return WriteAll(file, text);
  }
  bool ok = WriteAll(file, text);
  for (std::uint32_t index = 0; ok; ++index) {
    std::u16string name;
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    // With a null buffer this call yields just the data size, which the second call needs. A
    // failure here is also how the end of the list is noticed.
    if (registry::EnumValueW(key, index, &name, &type, nullptr, &size) != registry::kSuccess) break;
    std::string stored(size, '\0');
    if (registry::EnumValueW(key, index, &name, &type, stored.data(), &size) !=
        registry::kSuccess) {
      // A value that could be sized but not read is passed over, and the loop goes on with the
      // next index.
      continue;
    }
    stored.resize(size);
    const std::string ansiName = Utf16ToAnsiText(name);
    // Counted in ANSI bytes: a name of 255 is written, one of 256 is skipped.
    if (ansiName.size() > kMaxExportValueName) continue;
    text.clear();
    AppendValueLine(root, ansiPath, ansiName, type, stored, &text);
    // A left-out value leaves text empty, so a write of zero bytes has to count as success or the
    // walk would stop there.
    ok = WriteAll(file, text);
  }
  // A subkey that cannot be exported does not fail its parent.
  for (std::uint32_t index = 0; ok; ++index) {
    std::string name;
    if (registry::EnumKey(key, index, &name) != registry::kSuccess) break;
    // Below the root itself the child path is the bare name, since a leading backslash would not
    // belong to it.
    const std::string child = path.empty() ? name : path + "\\" + name;
    // The limit applies to the whole path below the root, so a skipped key takes its entire
    // subtree with it.
    if (Utf8ToAnsiText(child).size() > kMaxExportKeyPath) continue;
    ExportRegistryKey(root, child, file);
  }
  registry::CloseKey(key);
  return ok;
}

HRESULT SaveRegistryOptions(const char16_t* path) {
  if (path == nullptr) return E_INVALIDARG;
  const std::string filePath = Utf16ToUtf8(path);
  // Has to run before the walk: a password still in an older form would otherwise be dropped by
  // AppendValueLine instead of being exported as a blob.
  UpgradeProtectedSettings();
  const int file = CreateDiskFile(filePath.c_str(), kOsAccessWrite, kOsShareNone,
                                  OsCreation::kCreateAlways, kOsFlagSequentialScan);
  if (file == kInvalidFileHandle) {
    // Read at once, before another system call can replace the last error.
    OsError code = OsLastError();
    // A file that cannot be created in place names a missing folder.
    if (code == kOsErrorFileNotFound) code = kOsErrorPathNotFound;
    // Positive codes are wrapped as Windows does it, so path not found, 3, becomes 0x80070003.
    // Zero and negative codes are passed on unchanged.
    return static_cast<HRESULT>(code > 0 ? 0x80070000u | static_cast<std::uint32_t>(code)
                                         : static_cast<std::uint32_t>(code));
  }
  std::string header;
  WriteRegExportHeader(&header);
  // A missing program key makes ExportRegistryKey return false after the header is already in the
  // file, which is why the failure branch removes the file.
  const bool ok =
      WriteAll(file, header) && ExportRegistryKey(registry::kCurrentUser, kProgramKeyPath, file);
  ::close(file);
  if (!ok) {
    ::unlink(filePath.c_str());
    return E_FAIL;
  }
  return S_OK;
}

}  // namespace norvane
