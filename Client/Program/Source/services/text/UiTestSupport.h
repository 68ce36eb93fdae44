#pragma once
// Tests only: a table of user-interface strings installed as the string
// loader, and a message box that records what it was asked to show.

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Components/qorv3msg/NorvaneMessageInstance.h"

namespace norvane::uitest {

// Installs the strings (8-bit, converted for the wide loader) while alive,
// and then puts back the loaders installed before; given library strings
// too, those are the library's own texts that loaded formats are checked
// against, and the first the language's.
class StringTable {
 public:
  explicit StringTable(std::map<std::uint32_t, std::string> strings)
      : before_(CurrentUiStringLoaders()) {
    strings_() = std::move(strings);
    InstallUiStringLoaders(&load, &loadW);
  }
  StringTable(std::map<std::uint32_t, std::string> strings,
              std::map<std::uint32_t, std::string> library)
      : StringTable(std::move(strings)) {
    library_() = std::move(library);
    InstallUiLibraryStringLoaders(&loadLibrary, &loadLibraryW);
  }
  ~StringTable() {
    RestoreUiStringLoaders(before_);
    strings_().clear();
    library_().clear();
  }
  StringTable(const StringTable&) = delete;
  StringTable& operator=(const StringTable&) = delete;

 private:
  InstalledUiStringLoaders before_;
  static std::map<std::uint32_t, std::string>& strings_() {
    static std::map<std::uint32_t, std::string> table;
    return table;
  }
  static std::map<std::uint32_t, std::string>& library_() {
    static std::map<std::uint32_t, std::string> table;
    return table;
  }
  template <class Char>
  static int copy(const std::map<std::uint32_t, std::string>& table, std::uint32_t id, Char* buffer,
                  int size) {
    auto it = table.find(id);
    if (it == table.end()) return 0;
    int length = 0;
    for (unsigned char c : it->second) {
      if (length >= size - 1) break;
      buffer[length++] = static_cast<Char>(c);  // the tables hold ASCII
    }
    buffer[length] = Char(0);
    return length;
  }
  static int load(std::uint32_t id, char* buffer, int size) {
    return copy(strings_(), id, buffer, size);
  }
  static int loadW(std::uint32_t id, char16_t* buffer, int size) {
    return copy(strings_(), id, buffer, size);
  }
  static int loadLibrary(std::uint32_t id, char* buffer, int size) {
    return copy(library_(), id, buffer, size);
  }
  static int loadLibraryW(std::uint32_t id, char16_t* buffer, int size) {
    return copy(library_(), id, buffer, size);
  }
};

// Installs the resource library's own strings while alive (8-bit ones cut
// to Latin-1, which the library's English texts are written in), and then
// puts back the loaders installed before.
class LibraryStrings {
 public:
  LibraryStrings() : before_(CurrentUiStringLoaders()) { InstallUiStringLoaders(&load, &loadW); }
  ~LibraryStrings() { RestoreUiStringLoaders(before_); }
  LibraryStrings(const LibraryStrings&) = delete;
  LibraryStrings& operator=(const LibraryStrings&) = delete;

 private:
  InstalledUiStringLoaders before_;
  static int loadW(std::uint32_t id, char16_t* buffer, int size) {
    return LoadStringW(NorvaneMessageInstance(), id, buffer, size);
  }
  static int load(std::uint32_t id, char* buffer, int size) {
    std::u16string text;
    if (NorvaneMessageInstance()->string(id, &text) != kPlatformOk) return 0;
    int length = 0;
    for (const char16_t c : text) {
      if (length >= size - 1) break;
      buffer[length++] = static_cast<char>(c < 0x100 ? c : u'?');
    }
    buffer[length] = '\0';
    return length;
  }
};

struct RecordedBox {
  WindowHandle owner;
  std::uint32_t helpContext;
  std::string text;
  std::string caption;
  std::u16string textW;
  std::u16string captionW;
  std::uint32_t style;
};

// Records every box while alive; each box answers `answer`.
class RecordingBoxes {
 public:
  explicit RecordingBoxes(int answer = 1) {
    answer_() = answer;
    boxes_().clear();
    InstallUiMessageBoxes(&show, &showW);
  }
  ~RecordingBoxes() { InstallUiMessageBoxes(nullptr, nullptr); }
  RecordingBoxes(const RecordingBoxes&) = delete;
  RecordingBoxes& operator=(const RecordingBoxes&) = delete;

  const std::vector<RecordedBox>& boxes() const { return boxes_(); }

 private:
  static std::vector<RecordedBox>& boxes_() {
    static std::vector<RecordedBox> boxes;
    return boxes;
  }
  static int& answer_() {
    static int answer = 1;
    return answer;
  }
  static int show(WindowHandle owner, std::uint32_t helpContext, const char* text,
                  const char* caption, std::uint32_t style) {
    boxes_().push_back({owner, helpContext, text, caption, {}, {}, style});
    return answer_();
  }
  static int showW(WindowHandle owner, std::uint32_t helpContext, const char16_t* text,
                   const char16_t* caption, std::uint32_t style) {
    boxes_().push_back({owner, helpContext, {}, {}, text, caption, style});
    return answer_();
  }
};

}  // namespace norvane::uitest
