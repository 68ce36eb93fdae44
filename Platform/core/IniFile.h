#pragma once
// Private ini files: "[section]" lines followed by "key=value" lines, as the
// profile functions read and write them. Sections and keys compare without
// case (ASCII letters); names and values are trimmed of blanks; a value in
// matching single or double quotes is read without them; lines starting
// with ';' are comments. The first of two like-named sections or keys is the
// one read and written. Rewriting keeps every other line as it was.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvane {

// The text of one ini file in memory.
class IniFile {
 public:
  // Any bytes parse; a leading UTF-8 byte-order mark and the file's line
  // ends (LF or CR LF, taken from the first line) are kept for serialize().
  static IniFile parse(std::string_view bytes);
  std::string serialize() const;

  // The value of a key (quotes removed), or nothing.
  std::optional<std::string> value(std::string_view section, std::string_view key) const;
  // Section names, each once, in file order.
  std::vector<std::string> sectionNames() const;
  // Key names of a section, in file order; nothing when the section is missing.
  std::optional<std::vector<std::string>> keyNames(std::string_view section) const;

  // Writes a key, creating the section (at the end of the file) and the key
  // (after the section's last line) when missing.
  void set(std::string_view section, std::string_view key, std::string_view value);
  // Removes a key or every section of the name; false when there was none.
  bool removeKey(std::string_view section, std::string_view key);
  bool removeSection(std::string_view section);

 private:
  struct Line {
    std::string text;  // as in the file, without its line end
    bool isEntry = false;
    std::string key;    // entries only, trimmed
    std::string value;  // entries only, trimmed
  };
  struct Section {
    std::string name;
    bool hasHeader = false;  // false only for the lines before the first section
    std::string header;
    std::vector<Line> lines;
  };

  const Section* findSection(std::string_view name) const;
  Section* findSection(std::string_view name);

  std::vector<Section> sections_;
  bool byteOrderMark_ = false;
  bool crlf_ = false;
};

// The profile functions on a file path. A missing or unreadable file reads
// as empty.
//
// ReadIniString: the value, or defaultText (null is "", trailing blanks
// removed) when the key is missing, copied into buffer and cut to size - 1
// bytes with a final zero; returns the bytes copied without the zero. A null
// section gives every section name, a null key every key name of the
// section, each followed by a zero and the list by one more; a list that
// does not fit is cut, ends in two zeros and gives size - 2.
std::uint32_t ReadIniString(const char* section, const char* key, const char* defaultText,
                            char* buffer, std::uint32_t size, const std::string& path);
// The value read as an integer: blanks, an optional sign, then the leading
// decimal digits (none gives 0; the count wraps at 32 bits); the default
// when the key is missing or its value empty.
int ReadIniInt(const char* section, const char* key, int defaultValue, const std::string& path);
// Writes value at section and key; a null value deletes the key, a null key
// the whole section. The file is replaced atomically under its update lock.
// Returns false on failure, also for a null section and for a section, key
// or value that would change the file's lines (line breaks, a ']' in a
// section, an '=' or a leading '[' or ';' in a key, an empty key).
bool WriteIniString(const char* section, const char* key, const char* value,
                    const std::string& path);
std::vector<std::string> ReadIniSectionNames(const std::string& path);

}  // namespace norvane
