#include "Engine/storage/shared/MacroNames.h"

#include <cstdint>
#include <cstring>

#include "Engine/storage/shared/ByteBuffer.h"
#include "Engine/storage/shared/TextRoutines.h"

namespace norvane {

namespace {

bool isNameCharacter(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return c != '\0' && std::strchr(".$%'-@~!(){}^#&+,;=[]_`", c) != nullptr;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Appends bytes to a block whose size was computed beforehand.
class PathWriter {
 public:
  explicit PathWriter(char* out) : out_(out) {}
  void put(const char* text, std::size_t n) {
    std::memcpy(out_ + used_, text, n);
    used_ += n;
  }
  void put(const char* text) { put(text, std::strlen(text)); }
  void put(char c) { out_[used_++] = c; }

 private:
  char* out_;
  std::size_t used_ = 0;
};

}  // namespace

int IsValidMacroName(const char* name) {
  if (name == nullptr) return 0;
  bool begun = false;
  for (const char* p = name;; ++p) {
    const char c = *p;
    if (!begun) {
      if (c == '/' || c == ' ' || c == '\0') return 0;
      if (c == '.' && p[1] == '.') return 0;
    }
    if (c == '\0') return 1;
    if (c == '/') {
      begun = false;
    } else if (c == ' ') {
      if (p[1] == '\0') return 0;
    } else if (isNameCharacter(c)) {
      begun = true;
    } else {
      return 0;
    }
  }
}

const char* ResolveMacroPath(const char* databasePath, const char* name, bool dictionary) {
  static ByteBuffer result;  // freed at program exit
  if (databasePath == nullptr) databasePath = "";
  if (name == nullptr) name = "";

  const std::size_t pathLength = std::strlen(databasePath);
  const std::size_t nameLength = std::strlen(name);
  const std::int64_t size = static_cast<std::int64_t>(nameLength) + 5 * CountChar(name, '/') +
                            static_cast<std::int64_t>(pathLength) + 12;
  char* out = reinterpret_cast<char*>(result.reserve(size));
  if (out == nullptr) return nullptr;
  PathWriter writer(out);

  // The folder the database lies in: everything up to its last separator.
  // A path without one lies in the current folder.
  const char* lastSeparator = nullptr;
  for (const char* p = databasePath; *p != '\0'; ++p) {
    if (isSeparator(*p)) lastSeparator = p;
  }

  if (name[0] == '.' && name[1] == '/') {
    // The database's own macros: "<path without extension>.fil" + name.
    ++name;
    const char* fileName = lastSeparator != nullptr ? lastSeparator + 1 : databasePath;
    const char* dot = std::strrchr(fileName, '.');
    writer.put(databasePath,
               dot != nullptr ? static_cast<std::size_t>(dot - databasePath) : pathLength);
    writer.put(".fil");
  } else if (lastSeparator != nullptr) {
    writer.put(databasePath, static_cast<std::size_t>(lastSeparator - databasePath));
    writer.put('/');
  } else {
    writer.put("./");
  }

  // Dropping every '.' at the start of a component means no component of
  // the result can be "." or "..", so the path stays inside the folder.
  bool componentStart = true;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p == '/') {
      writer.put(".qvs/");
      componentStart = true;
    } else if (*p == '.' && componentStart) {
      continue;
    } else {
      writer.put(*p);
      componentStart = false;
    }
  }
  writer.put(dictionary ? ".tlx" : ".qvs");
  writer.put('\0');
  return out;
}

}  // namespace norvane
