/*
 * Builds a database's file names from one base path by swapping or adding the extension of a file
 * kind. MakeFileName limits the name, sets the extension through the SetExtension overloads and
 * normalises last; the editing works in place on the caller's string.
 */
#include "Engine/storage/shared/DatabaseFileNames.h"

#include <new>

#include "Engine/storage/shared/PathRoutines.h"

namespace norvane {

namespace {
// Indexed by the kExtension constants, so the order must match them.
constexpr const char* kExtensions[] = {"fil", "fmt", "FRM", "fim"};
constexpr size_t kNameLimit = 260;
}  // namespace

const char* ExtensionOfKind(int kind) {
  if (kind < 0 || kind > kExtensionImageFile) return nullptr;
  return kExtensions[kind];
}

void ReplaceFileName(std::string& path, std::string_view name) {
  size_t cut = path.find_last_of("\\/:");
  if (cut == std::string::npos) {
    path.assign(name);
  } else {
    path.erase(cut + 1);
    path.append(name);
  }
}

int32_t StripExtension(std::string& path) {
  // The test comes before the decrement, so the unsigned index ends at 0 and an empty path skips
  // the loop.
  for (size_t i = path.size(); i-- > 0;) {
    char c = path[i];
    if (c == '/' || c == '\\') break;
    if (c == '.') {
      path.erase(i);
      return static_cast<int32_t>(i);
    }
  }
  return static_cast<int32_t>(path.size());
}

int SetExtension(std::string& path, std::string_view extension, bool append) {
  if (!append) StripExtension(path);
  // Stripping ".x" leaves nothing, so the path comes back empty with answer 0.
  if (path.empty()) return 0;
  path += '.';
  path.append(extension);
  return 1;
}

int SetExtension(std::string& path, int kind, bool append) {
  const char* extension = ExtensionOfKind(kind);
  if (extension == nullptr) return 0;
  return SetExtension(path, std::string_view(extension), append);
}

Status MakeFileName(const char* name, size_t length, int kind, std::string& out,
                    int32_t* outValue) {
  if (outValue != nullptr) *outValue = 0;
  try {
    out.assign(name != nullptr ? name : "", name != nullptr ? std::min(length, kNameLimit) : 0);
    // The bytes end at the first zero, as a terminated text does.
    out.erase(std::min(out.size(), out.find('\0')));
    // The limit applies before this, so the result may be longer than 260 bytes.
    SetExtension(out, kind, false);
    NormalisePath(out);
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
  return kStatusOk;
}

}  // namespace norvane
