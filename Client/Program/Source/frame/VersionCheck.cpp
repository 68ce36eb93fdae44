/*
 * Decides at start-up whether the program file is older than the version recorded beside it, and
 * asks the user if it is. CheckInstalledVersion parses the recorded text, has the program file
 * searched for its version resource, and compares the two as four numbers. A missing, malformed or
 * unreadable version on either side lets the program start; only two readable versions in the
 * wrong order lead to the question.
 */
#include "Client/Program/Source/frame/VersionCheck.h"

#include <fstream>
#include <iterator>
#include <limits>

#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Platform/core/IniFile.h"
#include "Platform/ui/MessageBox.h"

namespace norvane {
namespace {

// The layout of a version resource: wLength, wValueLength, wType, the key
// "VS_VERSION_INFO" in UTF-16 with its NUL, padding to 32 bits, then the
// 52-byte fixed information whose signature is 0xFEEF04BD.
constexpr char kVersionKey[] = "VS_VERSION_INFO";
constexpr std::size_t kKeyBytes = sizeof kVersionKey * 2;  // with the NUL
// Three 16-bit words (6 bytes) and the key (32 bytes) make 38, which the padding to 32 bits rounds
// up to 40.
constexpr std::size_t kFixedOffset = 40;                   // from the resource's start
constexpr std::size_t kFixedBytes = 52;
constexpr std::uint32_t kFixedSignature = 0xFEEF04BD;
// Program files larger than this are not read.
constexpr std::streamoff kLargestReadFile = 512 * 1024 * 1024;

// Each byte goes through unsigned char, since a negative char would otherwise spread ones over the
// higher bytes. The caller must have made sure that at + 3 lies inside bytes.
std::uint32_t readLe32(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

std::uint16_t readLe16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::string utf16Key() {
  // Built here rather than written as a wide literal, so that the search
  // never finds this program's own copy of the key.
  std::string key;
  // sizeof takes the closing NUL along, so a longer name that merely begins with these letters
  // does not match.
  for (char c : std::string_view(kVersionKey, sizeof kVersionKey)) {
    key += c;
    key += '\0';
  }
  return key;
}

}  // namespace

int FindFixedVersion(std::string_view bytes, std::uint32_t parts[4]) {
  const std::string key = utf16Key();
  // The key may also stand elsewhere in a file, so a match that fails a check moves the search on
  // by one byte instead of ending it.
  for (std::size_t at = bytes.find(key); at != std::string_view::npos;
       at = bytes.find(key, at + 1)) {
    // The three words before the key need six bytes; nearer to the start there is no room for them
    // and at - 6 would wrap round.
    if (at < 6) continue;
    const std::size_t start = at - 6;
    // Later matches lie further on and have even less room behind them, so the search ends here.
    if (start + kFixedOffset + kFixedBytes > bytes.size()) break;
    if (readLe16(bytes, start + 2) != kFixedBytes) continue;
    if (readLe32(bytes, start + kFixedOffset) != kFixedSignature) continue;
    // The two double words lie 8 and 12 bytes into the fixed information. With most = 0x00030000
    // and least = 0x00000002 the parts are 3, 0, 0, 2.
    const std::uint32_t most = readLe32(bytes, start + kFixedOffset + 8);
    const std::uint32_t least = readLe32(bytes, start + kFixedOffset + 12);
    parts[0] = most >> 16;
    parts[1] = most & 0xFFFF;
    parts[2] = least >> 16;
    parts[3] = least & 0xFFFF;
    return 1;
  }
  static_assert(kKeyBytes + 6 <= kFixedOffset);
  return 0;
}

int GetFileVersionParts(const char* path, std::uint32_t parts[4]) {
  if (path == nullptr) return 0;
  // Opened at its end so that tellg gives the size; a failed tellg gives -1, which the size check
  // below turns away before anything is allocated.
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return 0;
  const std::streamoff size = file.tellg();
  if (size <= 0 || size > kLargestReadFile) return 0;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  file.seekg(0);
  if (!file.read(bytes.data(), size)) return 0;
  return FindFixedVersion(bytes, parts);
}

// On false, parts may already hold the numbers read before the faulty place.
bool ParseVersionText(std::string_view text, std::uint32_t parts[4]) {
  std::size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (at >= text.size() || text[at] != '.') return false;
      ++at;
    }
    std::uint64_t value = 0;
    const std::size_t first = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
      // Checked after each digit, so value still fits 32 bits when it is next multiplied by ten
      // and the 64-bit sum cannot wrap. 4294967296 fails at its last digit.
      if (value > std::numeric_limits<std::uint32_t>::max()) return false;
      ++at;
    }
    // No digit where a number must begin: this turns away an empty text, "3..0.1" and "3.0.0.+2".
    if (at == first) return false;
    parts[part] = static_cast<std::uint32_t>(value);
  }
  return at == text.size();
}

int CompareVersions(const std::uint32_t a[4], const std::uint32_t b[4]) {
  for (int part = 0; part < 4; ++part) {
    if (a[part] != b[part]) return a[part] < b[part] ? -1 : 1;
  }
  return 0;
}

std::string FormatUnsignedValues(std::string_view text, const std::uint32_t* values, int count) {
  std::string out;
  int next = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '%' && at + 1 < text.size()) {
      if (text[at + 1] == '%') {
        out += '%';
        ++at;
        continue;
      }
      // A %u for which no value is left falls through and is copied as text, so values is not read
      // beyond count.
      if (text[at + 1] == 'u' && next < count) {
        out += std::to_string(values[next++]);
        ++at;
        continue;
      }
    }
    out += text[at];
  }
  return out;
}

int CheckInstalledVersion(const std::string& programPath) {
  // The small file first: without a version recorded beside the program
  // (a build run where it was made) the program file, megabytes long, is
  // never read at start-up.
  const std::size_t slash = programPath.rfind('/');
  // A path without a slash gives plain "versions.txt", looked for in the current folder.
  const std::string versionsPath =
      (slash == std::string::npos ? std::string() : programPath.substr(0, slash + 1)) +
      "versions.txt";
  char recordedText[101];
  ReadIniString("Versions", "NORVANE3.EXE", "", recordedText, sizeof recordedText, versionsPath);
  std::uint32_t recorded[4];
  if (recordedText[0] == '\0' || !ParseVersionText(recordedText, recorded)) return 0;
  std::uint32_t program[4];
  if (!GetFileVersionParts(programPath.c_str(), program)) return 0;
  if (CompareVersions(program, recorded) >= 0) return 0;

  // The recorded version comes first and the program's second; the %u conversions of the message
  // must follow that order.
  const std::uint32_t values[8] = {recorded[0], recorded[1], recorded[2], recorded[3],
                                   program[0],  program[1],  program[2],  program[3]};
  char format[1000];
  char caption[200];
  LoadInstalledUiString(kVersionOlderText, format, sizeof format);
  LoadInstalledUiString(kVersionOlderCaption, caption, sizeof caption);
  const std::string text = FormatUnsignedValues(format, values, 8);
  const int answer =
      ShowInstalledMessageBox(0, kVersionOlderHelp, text.c_str(), caption, kVersionOlderStyle);
  return answer == kIdYes ? 0 : 1;
}

}  // namespace norvane
