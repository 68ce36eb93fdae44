/*
 * Takes apart, rebuilds and compares names that may point to a file on a remote server.
 * SkipServerScheme decides whether a name is a server name or a local one, and the splitting and
 * comparing functions branch on its answer. SplitServerPath does the main split; the HRESULT form,
 * the URL builder and the folder split build on it, though the last cuts local names itself. New
 * texts are malloc copies that pass to the caller, and when one allocation of a split fails the
 * others are freed again.
 */
#include "Client/Program/Source/serverlink/ServerNames.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "Client/Program/Source/services/files/FileUtilities.h"
#include "Platform/core/AsciiCase.h"

namespace norvane {
namespace {

constexpr char kScheme[] = "norvane:";
constexpr std::size_t kSchemeLength = sizeof(kScheme) - 1;
constexpr char kUrlStart[] = "norvane://";
// Room SetDatabaseExtension may add: '.', three letters and the NUL.
constexpr std::size_t kExtensionRoom = 5;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Copies length bytes, which need not end in a NUL, and adds one; room is the space kept beyond
// them and must be at least 1 to hold that NUL.
char* copyText(const char* text, std::size_t length, std::size_t room = 1) {
  char* copy = static_cast<char*>(std::malloc(length + room));
  if (copy != nullptr) {
    std::memcpy(copy, text, length);
    copy[length] = '\0';
  }
  return copy;
}

// A copy of the local file name given the extension of the kind.
char* copyWithExtension(const char* text, std::size_t length, int extensionKind) {
  // "plain" gets 5 + 5 = 10 bytes, just enough for "plain.fil" and its NUL when there is no
  // extension to replace.
  char* copy = copyText(text, length, kExtensionRoom);
  if (copy != nullptr) {
    SetDatabaseExtension(copy, extensionKind);
  }
  return copy;
}

// Null entries are skipped, so two or three outputs can be passed; each freed pointer is cleared
// so that the caller is not left with a dangling one.
void freeAll(char** a, char** b, char** c = nullptr) {
  for (char** p : {a, b, c}) {
    if (p != nullptr) {
      std::free(*p);
      *p = nullptr;
    }
  }
}

}  // namespace

const char* SkipServerScheme(const char* name) {
  if (name == nullptr) {
    return nullptr;
  }
  // Looks at 8 characters at most, so a shorter name is refused without reading past its end.
  const std::size_t length = strnlen(name, kSchemeLength);
  if (length < kSchemeLength || !EqualsIgnoringAsciiCase(std::string_view(name, length), kScheme)) {
    return nullptr;
  }
  // The second separator is read only when the first is there, so "norvane:" stops at its NUL.
  if (!isSeparator(name[kSchemeLength]) || !isSeparator(name[kSchemeLength + 1])) {
    return nullptr;
  }
  return name + kSchemeLength + 2;
}

namespace {

// The full path of a local name, '.' and '..' folded.
std::string fullLocalPath(const char* name) {
  std::error_code error;
  std::filesystem::path full = std::filesystem::absolute(std::filesystem::path(name), error);
  if (error) full = std::filesystem::path(name);
  return full.lexically_normal().string();
}

}  // namespace

bool SameDatabaseName(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b;
  const char* restA = SkipServerScheme(a);
  const char* restB = SkipServerScheme(b);
  if ((restA == nullptr) != (restB == nullptr)) return false;
  // Two empty names do not count as the same file, although two null names compare equal above.
  if (restA == nullptr) return *a != '\0' && *b != '\0' && fullLocalPath(a) == fullLocalPath(b);
  const char* endA = restA;
  while (*endA != '\0' && !isSeparator(*endA)) ++endA;
  const char* endB = restB;
  while (*endB != '\0' && !isSeparator(*endB)) ++endB;
  const std::string_view hostA(restA, static_cast<std::size_t>(endA - restA));
  const std::string_view hostB(restB, static_cast<std::size_t>(endB - restB));
  // The separator after the server is left out of the comparison, so '/' and '\' match there but
  // not deeper in the path.
  const char* pathA = *endA != '\0' ? endA + 1 : endA;
  const char* pathB = *endB != '\0' ? endB + 1 : endB;
  return EqualsIgnoringAsciiCase(hostA, hostB) && std::strcmp(pathA, pathB) == 0;
}

Status SplitServerPath(const char* name, char** server, char** path, int extensionKind) {
  *server = nullptr;
  *path = nullptr;
  if (const char* rest = SkipServerScheme(name)) {
    const char* separator = rest;
    while (*separator != '\0' && !isSeparator(*separator)) {
      ++separator;
    }
    if (*separator == '\0') {
      return kStatusBadServerName;
    }
    *server = copyText(rest, static_cast<std::size_t>(separator - rest));
    *path = copyText(separator + 1, std::strlen(separator + 1));
  } else {
    *server = copyText("", 0);
    *path = copyWithExtension(name, std::strlen(name), extensionKind);
  }
  if (*server == nullptr || *path == nullptr) {
    freeAll(server, path);
    return kStatusOutOfMemory;
  }
  return kStatusOk;
}

HRESULT SplitServerPathResult(const char* name, char** server, char** path, int extensionKind) {
  switch (SplitServerPath(name, server, path, extensionKind)) {
    case kStatusOk:
      return S_OK;
    case kStatusBadServerName:
      return kHResultBadFileName;
    case kStatusOutOfMemory:
      return E_OUTOFMEMORY;
    default:
      return E_FAIL;
  }
}

char* BuildServerUrl(const char* name, int extensionKind) {
  char* server = nullptr;
  char* path = nullptr;
  if (SplitServerPath(name, &server, &path, extensionKind) != kStatusOk) {
    return nullptr;
  }
  // An empty server marks a local name, whose path passes to the caller as it is.
  if (server[0] == '\0') {
    std::free(server);
    return path;
  }
  // "srv" and "db" need 10 + 3 + 1 + 2 = 16 characters, 17 bytes with the NUL.
  const std::size_t length = sizeof(kUrlStart) - 1 + std::strlen(server) + 1 + std::strlen(path);
  char* url = static_cast<char*>(std::malloc(length + 1));
  if (url != nullptr) {
    std::strcpy(url, kUrlStart);
    std::strcat(url, server);
    std::strcat(url, "/");
    std::strcat(url, path);
  }
  freeAll(&server, &path);
  return url;
}

Status SplitServerPathAndFolder(const char* name, char** server, char** folder, char** file,
                                int extensionKind) {
  *folder = nullptr;
  *file = nullptr;
  char* path = nullptr;
  if (SkipServerScheme(name) != nullptr) {
    const Status status = SplitServerPath(name, server, &path, extensionKind);
    if (status != kStatusOk) {
      return status;
    }
    *folder = copyText("", 0);
    *file = path;
  } else {
    // The last separator wins: with kind 0, "/home/u/db.txt" gives the folder "/home/u" and the
    // file "db.fil", and the separator itself goes to neither.
    const char* cut = nullptr;
    for (const char* p = name; *p != '\0'; ++p) {
      if (isSeparator(*p) || *p == ':') {
        cut = p;
      }
    }
    const std::size_t folderLength = cut != nullptr ? static_cast<std::size_t>(cut - name) : 0;
    const char* fileName = cut != nullptr ? cut + 1 : name;
    *server = copyText("", 0);
    *folder = copyText(name, folderLength);
    *file = copyWithExtension(fileName, std::strlen(fileName), extensionKind);
  }
  if (*server == nullptr || *folder == nullptr || *file == nullptr) {
    freeAll(server, folder, file);
    return kStatusOutOfMemory;
  }
  return kStatusOk;
}

}  // namespace norvane
