/*
 * Reads and edits INI text while keeping what it does not understand. parse splits the bytes into
 * sections of lines, each holding its raw text beside the key and value found in it; lookups use
 * the parsed parts and serialize writes the raw text back. The free functions parse the file
 * afresh on each call, so no state is kept between them. A write runs as one sequence under a
 * lock: read, parse, change, then replace the whole file.
 */
#include "Platform/core/IniFile.h"

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "Platform/core/AtomicReplace.h"

namespace norvane {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::uint64_t kMaxIniBytes = 16u << 20;
// Used only when the target cannot be examined, as when it does not exist yet; otherwise its own
// mode is kept.
constexpr mode_t kNewFileMode = 0600;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// Folds ASCII letters only, so the result does not depend on the locale and other bytes must match
// exactly.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Strips one pair of equal quotes. A lone quote or a mismatched pair stays as it is.
std::string Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != text.npos; }

std::string ReadFileOrEmpty(const std::string& path) {
  std::string bytes;
  FileVersion identity;
  // A file that cannot be read counts as empty, so the read functions fall back to their defaults
  // or an empty list.
  if (ReadWholeFile(path, kMaxIniBytes, &bytes, &identity) != 0) bytes.clear();
  return bytes;
}

std::uint32_t CopyText(std::string_view text, char* buffer, std::uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  const std::size_t length = std::min<std::size_t>(text.size(), size - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return static_cast<std::uint32_t>(length);
}

// A list of names, each with its zero, then one more zero.
std::uint32_t CopyList(const std::vector<std::string>& names, char* buffer, std::uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  std::string list;
  for (const std::string& name : names) {
    list += name;
    list += '\0';
  }
  // The names "a" and "bc" make 5 bytes with their zeros, so a size of 6 holds everything and 5 is
  // returned.
  if (list.size() + 1 <= size) {
    std::memcpy(buffer, list.data(), list.size());
    buffer[list.size()] = '\0';
    return static_cast<std::uint32_t>(list.size());
  }
  // Only size 1 gets here, which has no room for the two closing zeros.
  if (size < 2) {
    buffer[0] = '\0';
    return 0;
  }
  // The same names with size 5 keep 3 bytes, "a", its zero and "b", then two zeros; 3 is returned.
  std::memcpy(buffer, list.data(), size - 2);
  buffer[size - 2] = '\0';
  buffer[size - 1] = '\0';
  return size - 2;
}

// The file a write replaces: the target of a symbolic link, so that the
// link stays.
std::string WriteTarget(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
  return path;
}

}  // namespace

IniFile IniFile::parse(std::string_view bytes) {
  IniFile file;
  if (bytes.starts_with(kByteOrderMark)) {
    file.byteOrderMark_ = true;
    bytes.remove_prefix(kByteOrderMark.size());
  }
  const std::size_t firstEnd = bytes.find('\n');
  // The first line decides the line ending for the whole file, so serialize makes mixed endings
  // uniform.
  file.crlf_ = firstEnd != bytes.npos && firstEnd > 0 && bytes[firstEnd - 1] == '\r';
  // The first section has no header and collects the lines above the first one. Lookups skip it,
  // but serialize still writes those lines back.
  file.sections_.push_back(Section{});
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    std::string_view raw = bytes.substr(0, end);
    bytes.remove_prefix(end == bytes.npos ? bytes.size() : end + 1);
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    const std::string_view trimmed = Trim(raw);
    if (trimmed.starts_with('[')) {
      std::string_view name = trimmed.substr(1);
      // The last bracket closes the name, so "[a]b]" names "a]b". Without one, the rest of the
      // line is the name.
      const std::size_t close = name.rfind(']');
      if (close != name.npos) name = name.substr(0, close);
      file.sections_.push_back(Section{std::string(Trim(name)), true, std::string(raw), {}});
      continue;
    }
    Line line;
    line.text = std::string(raw);
    // The first equals sign splits the line: "a=b=c" has the key "a" and the value "b=c". A line
    // without one, such as "flag", becomes an entry with an empty value.
    const std::size_t equals = trimmed.find('=');
    const std::string_view key = Trim(trimmed.substr(0, equals));
    if (!trimmed.empty() && !trimmed.starts_with(';') && !key.empty()) {
      line.isEntry = true;
      line.key = std::string(key);
      if (equals != trimmed.npos) line.value = std::string(Trim(trimmed.substr(equals + 1)));
    }
    file.sections_.back().lines.push_back(std::move(line));
  }
  return file;
}

// Writes the raw text of each line, so comments, blank lines and spacing survive an edit. Every
// line gets an ending, even a last line that had none.
std::string IniFile::serialize() const {
  const std::string_view end = crlf_ ? "\r\n" : "\n";
  std::string out;
  if (byteOrderMark_) out += kByteOrderMark;
  for (const Section& section : sections_) {
    if (section.hasHeader) {
      out += section.header;
      out += end;
    }
    for (const Line& line : section.lines) {
      out += line.text;
      out += end;
    }
  }
  return out;
}

const IniFile::Section* IniFile::findSection(std::string_view name) const {
  for (const Section& section : sections_) {
    // The first of several sections with the same name wins, in reads and in set alike.
    if (section.hasHeader && SameName(section.name, Trim(name))) return &section;
  }
  return nullptr;
}

IniFile::Section* IniFile::findSection(std::string_view name) {
  // Casting const away is sound because this overload is called on a non-const object.
  return const_cast<Section*>(static_cast<const IniFile*>(this)->findSection(name));
}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const {
  const Section* found = findSection(section);
  if (found == nullptr) return std::nullopt;
  for (const Line& line : found->lines) {
    if (line.isEntry && SameName(line.key, Trim(key))) return Unquote(line.value);
  }
  return std::nullopt;
}

std::vector<std::string> IniFile::sectionNames() const {
  std::vector<std::string> names;
  for (const Section& section : sections_) {
    // A repeated section is listed once, since findSection returns only its first occurrence.
    if (section.hasHeader && findSection(section.name) == &section) names.push_back(section.name);
  }
  return names;
}

// No value means there is no such section; an empty list means a section without entries.
std::optional<std::vector<std::string>> IniFile::keyNames(std::string_view section) const {
  const Section* found = findSection(section);
  if (found == nullptr) return std::nullopt;
  std::vector<std::string> names;
  for (const Line& line : found->lines) {
    if (line.isEntry) names.push_back(line.key);
  }
  return names;
}

void IniFile::set(std::string_view section, std::string_view key, std::string_view value) {
  Section* found = findSection(section);
  if (found == nullptr) {
    const std::string name(Trim(section));
    sections_.push_back(Section{name, true, "[" + name + "]", {}});
    // Taken after push_back, which may move the sections and leave older pointers dangling.
    found = &sections_.back();
  }
  const std::string trimmedKey(Trim(key));
  for (Line& line : found->lines) {
    if (line.isEntry && SameName(line.key, trimmedKey)) {
      line.value = std::string(Trim(value));
      // The key keeps the spelling it had in the file, but spaces around the equals sign are lost.
      // The text takes the value untrimmed, while line.value is trimmed as parse would do it.
      line.text = line.key + "=" + std::string(value);
      return;
    }
  }
  // A new key goes after the section's last non-blank line, before the
  // blank lines that separate it from the next section.
  auto at = found->lines.end();
  while (at != found->lines.begin() && Trim(std::prev(at)->text).empty()) --at;
  found->lines.insert(
      at, Line{trimmedKey + "=" + std::string(value), true, trimmedKey, std::string(Trim(value))});
}

bool IniFile::removeKey(std::string_view section, std::string_view key) {
  Section* found = findSection(section);
  if (found == nullptr) return false;
  for (auto it = found->lines.begin(); it != found->lines.end(); ++it) {
    if (it->isEntry && SameName(it->key, Trim(key))) {
      found->lines.erase(it);
      return true;
    }
  }
  return false;
}

bool IniFile::removeSection(std::string_view section) {
  const std::size_t before = sections_.size();
  // Drops every section of that name, not just the first one that lookups see.
  std::erase_if(sections_,
                [&](const Section& s) { return s.hasHeader && SameName(s.name, Trim(section)); });
  return sections_.size() != before;
}

std::uint32_t ReadIniString(const char* section, const char* key, const char* defaultText,
                            char* buffer, std::uint32_t size, const std::string& path) {
  const IniFile file = IniFile::parse(ReadFileOrEmpty(path));
  // A null section asks for the section names and a null key for the section's keys; both come
  // back as a zero-separated list.
  if (section == nullptr) return CopyList(file.sectionNames(), buffer, size);
  if (key == nullptr)
    return CopyList(file.keyNames(section).value_or(std::vector<std::string>{}), buffer, size);
  if (const auto found = file.value(section, key)) return CopyText(*found, buffer, size);
  std::string_view fallback = defaultText == nullptr ? "" : defaultText;
  while (!fallback.empty() && fallback.back() == ' ') fallback.remove_suffix(1);
  return CopyText(fallback, buffer, size);
}

int ReadIniInt(const char* section, const char* key, int defaultValue, const std::string& path) {
  if (section == nullptr || key == nullptr) return defaultValue;
  const auto found = IniFile::parse(ReadFileOrEmpty(path)).value(section, key);
  // An absent or empty value gives the default, but text without leading digits, such as "abc",
  // gives 0.
  if (!found || found->empty()) return defaultValue;
  std::string_view text = Trim(*found);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::uint32_t number = 0;
  // Parsing stops at the first non-digit, so "-12ab" gives -12. Unsigned arithmetic makes large
  // numbers wrap instead of overflowing: "4294967295" comes out as -1.
  for (char c : text) {
    if (c < '0' || c > '9') break;
    number = number * 10 + std::uint32_t(c - '0');
  }
  if (negative) number = 0u - number;
  return static_cast<int>(number);
}

bool WriteIniString(const char* section, const char* key, const char* value,
                    const std::string& path) {
  if (section == nullptr) return false;
  const std::string_view sectionName = section;
  // Such a name would be read back as a different header or as extra lines.
  if (HasLineBreak(sectionName) || sectionName.find(']') != sectionName.npos) return false;
  if (key != nullptr) {
    const std::string_view keyName = Trim(key);
    // The refused forms would come back from parse as another key, a section header or a comment.
    if (keyName.empty() || HasLineBreak(keyName) || keyName.find('=') != keyName.npos ||
        keyName.starts_with('[') || keyName.starts_with(';')) {
      return false;
    }
  }
  if (key != nullptr && value != nullptr && HasLineBreak(value)) return false;

  const std::string target = WriteTarget(path);
  // Held until the function returns, so the read, the change and the replacement form one step for
  // writers that take the same lock.
  FileUpdateLock lock(target);
  if (lock.error() != 0) return false;
  std::string bytes;
  FileVersion identity;
  const int readError = ReadWholeFile(target, kMaxIniBytes, &bytes, &identity);
  // Only a missing file may count as empty. Going on after another error would replace existing
  // content with just the new entry.
  if (readError != 0 && readError != ENOENT) return false;
  IniFile file = IniFile::parse(bytes);
  if (key == nullptr) {
    // Nothing to remove counts as success, and the file is left unwritten.
    if (!file.removeSection(section)) return true;
  } else if (value == nullptr) {
    if (!file.removeKey(section, key)) return true;
  } else {
    file.set(section, key, value);
  }
  mode_t mode = kNewFileMode;
  struct stat st;
  // The file is replaced, not rewritten in place, so its permission bits have to be carried over.
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
  return ReplaceFileAtomically(target, file.serialize(), mode) == 0;
}

std::vector<std::string> ReadIniSectionNames(const std::string& path) {
  return IniFile::parse(ReadFileOrEmpty(path)).sectionNames();
}

}  // namespace norvane
