/*
 * Edits text in place and answers small questions about numbers and files. The 8-bit and 16-bit
 * variants of blank trimming and marker replacement share one template each, so a change there
 * reaches both. File queries go through one stat wrapper that treats a null path as not found, and
 * the wide variants convert to UTF-8 first. The serial counter is the only state kept here between
 * calls, and it has its own lock.
 */
#include "Client/Program/Source/services/text/SmallHelpers.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Client/Program/Source/services/text/WideString.h"
#include "Engine/storage/shared/PathRoutines.h"
#include "Platform/core/Utf16Text.h"

namespace norvane {

namespace {

// Expects a terminated, non-null text. For "   ab  " length is 7, start 3 and end 5, so two
// characters move to the front; in an all-blank text end stops at start and the result is empty.
template <class Char>
Char* trimSpaces(Char* text) {
  std::size_t length = 0;
  while (text[length] != 0) ++length;
  std::size_t start = 0;
  while (start < length && text[start] == ' ') ++start;
  std::size_t end = length;
  while (end > start && text[end - 1] == ' ') --end;
  std::memmove(text, text + start, (end - start) * sizeof(Char));
  text[end - start] = 0;
  return text + (end - start);
}

// Goes by count, not by terminator, so a zero inside the range is passed over.
template <class Char>
void replaceControlCodes(Char* text, std::size_t count, bool underscoreToBlank,
                         bool blankForBreak) {
  for (std::size_t i = 0; i < count; ++i) {
    switch (text[i]) {
      case 2:
      case 3:
        text[i] = ' ';
        break;
      case 4:
      case 5:
        text[i] = blankForBreak ? ' ' : '\n';
        break;
      case 6:
      case 7:
        text[i] = '\t';
        break;
      case '_':
        if (underscoreToBlank) text[i] = ' ';
        break;
      default:
        break;
    }
  }
}

// For 12 and 18 the pairs (a, b) run (12, 18), (6, 12), (0, 6), giving 6. A larger a only costs
// one extra round that swaps the two.
template <class Number>
Number gcd(Number a, Number b) {
  while (a != 0) {
    const Number r = b % a;
    b = a;
    a = r;
  }
  return b;
}

// Seconds and nanoseconds since 1970 as a FILETIME count.
constexpr std::uint64_t kFileTimeOf1970 = 116444736000000000ULL;

bool statPath(const char* path, struct stat* st) {
  return path != nullptr && ::stat(path, st) == 0;
}

// One second is 10000000 units of 100 ns; the nanosecond part loses whatever is below one unit.
std::uint64_t fileTimeOf(const struct stat& st) {
  return kFileTimeOf1970 + static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 10000000ULL +
         static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 100;
}

}  // namespace

char* TrimSpaces(char* text) { return trimSpaces(text); }
char16_t* TrimSpacesW(char16_t* text) { return trimSpaces(text); }

void TrimLeadingChar(char* text, char c) {
  if (text == nullptr || text[0] != c) return;
  // Without the test for a zero c the loop would match the terminator and run past it.
  std::size_t start = 0;
  while (text[start] == c && c != '\0') ++start;
  std::memmove(text, text + start, std::strlen(text + start) + 1);
}

void TrimTrailingChar(char* text, char c) {
  if (text == nullptr) return;
  std::size_t end = std::strlen(text);
  while (end > 0 && text[end - 1] == c) --end;
  text[end] = '\0';
}

std::size_t TrimChar(char* text, char c) {
  TrimLeadingChar(text, c);
  TrimTrailingChar(text, c);
  return text == nullptr ? 0 : std::strlen(text);
}

void ReplaceTextControlCodes(char16_t* text, std::size_t count, bool underscoreToBlank,
                             bool blankForBreak) {
  replaceControlCodes(text, count, underscoreToBlank, blankForBreak);
}

void ReplaceTextControlCodesA(char* text, std::size_t count, bool underscoreToBlank,
                              bool blankForBreak) {
  replaceControlCodes(text, count, underscoreToBlank, blankForBreak);
}

std::int32_t Gcd(std::int32_t a, std::int32_t b) { return gcd(a, b); }
std::uint64_t Gcd64(std::uint64_t a, std::uint64_t b) { return gcd(a, b); }

std::uint32_t NextSerialNumber() {
  static std::mutex counterLock;
  static std::uint32_t counter = 0;
  std::lock_guard<std::mutex> hold(counterLock);
  if (++counter == 0) counter = 1;
  return counter;
}

void* AllocateZeroed(std::size_t size) { return PrivateHeapAlloc(size); }

void Sha1Digest(std::uint8_t digest[20], const void* data, std::size_t length) {
  unsigned int size = 20;
  EVP_Digest(data, length, digest, &size, EVP_sha1(), nullptr);
}

std::size_t CutPathToFolder(char* path) {
  // i is one past the character looked at and stops at 2, so a leading separator is never cut. In
  // "C:\a\b.txt" the backslash at index 4 becomes the terminator and 4 is returned; in "C:file"
  // the colon stays and the cut comes at index 2.
  for (std::size_t i = std::strlen(path); i > 1; --i) {
    const char c = path[i - 1];
    if (c == '\\' || c == '/') {
      path[i - 1] = '\0';
      return i - 1;
    }
    if (c == ':') {
      path[i] = '\0';
      return i;
    }
  }
  return 0;
}

void CreateDirectoryPath(const char* path) {
  if (path != nullptr) MakeFolderPath(path);
}

int IsExistingFile(const char* path) {
  struct stat st;
  // stat follows links, so a link to a folder counts as a folder.
  return statPath(path, &st) && !S_ISDIR(st.st_mode) ? 1 : 0;
}

std::uint64_t GetFileWriteTime(const char* path) {
  struct stat st;
  return statPath(path, &st) ? fileTimeOf(st) : 0;
}

std::uint64_t GetFileWriteTimeW(const char16_t* path) {
  if (path == nullptr) return 0;
  return GetFileWriteTime(Utf16ToUtf8(path).c_str());
}

std::int64_t GetFileSizeW(const char16_t* path) {
  struct stat st;
  if (path == nullptr || !statPath(Utf16ToUtf8(path).c_str(), &st)) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

}  // namespace norvane
