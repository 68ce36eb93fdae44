/*
 * Shared helpers for GUID text, command lines, type libraries and thread names. The text functions
 * work in buffers the caller owns: those given a size test it before they write, and the command
 * line functions edit the text in place.
 */
#include "Client/Program/Source/services/text/SharedFunctions.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/WideString.h"
#include "Platform/com/Bstr.h"
#include "Platform/core/Thread.h"

namespace norvane {

int GuidToText(const GUID& guid, char* buffer, std::size_t size) {
  if (buffer == nullptr) return 0;
  const std::string text = GuidToString(guid);
  // The terminator needs room too: the 38 characters of a GUID take 39 bytes.
  if (text.size() + 1 > size) return 0;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 1;
}

SharedArray* NewSharedArray() {
  auto* array = static_cast<SharedArray*>(std::calloc(1, sizeof(SharedArray)));
  if (array != nullptr) array->referenceCount = 1;
  return array;
}

bool InsertArgumentIntoCommand(char16_t* command, std::size_t capacity, const char16_t* argument) {
  if (command == nullptr) return false;
  if (argument == nullptr) argument = u"";
  const std::size_t length = WideLength(command);
  const std::size_t argumentLength = WideLength(argument);
  std::size_t at = length;
  for (std::size_t i = 0; i + 1 < length; ++i) {
    if (command[i] == u'%' && command[i + 1] == u'1') {
      at = i;
      break;
    }
  }
  // No "%1" was found. The two extra units are the blank and the terminator, and the test comes
  // before any write so that a refusal leaves command as it was.
  if (at == length) {
    if (length + 1 + argumentLength + 1 > capacity) return false;
    command[length] = u' ';
    std::memcpy(command + length + 1, argument, (argumentLength + 1) * sizeof(char16_t));
    return true;
  }
  const std::size_t tail = length - at - 2;  // what follows "%1"
  if (at + argumentLength + tail + 1 > capacity) return false;
  // The tail moves first, with its terminator, because an argument longer than two units would
  // overwrite it. The ranges can overlap, hence memmove.
  std::memmove(command + at + argumentLength, command + at + 2, (tail + 1) * sizeof(char16_t));
  std::memcpy(command + at, argument, argumentLength * sizeof(char16_t));
  return true;
}

char16_t* NextCommandLineToken(char16_t* text) {
  if (text == nullptr) return nullptr;
  char16_t* out = text;
  bool quoted = false;
  bool hadQuote = false;
  // out never overtakes in, since each unit read writes at most one, so the token can be compacted
  // over its own text.
  for (char16_t* in = text;; ++in) {
    const char16_t unit = *in;
    if (unit == u'\0') {
      *out = u'\0';
      return nullptr;
    }
    if (unit == u'"') {
      quoted = !quoted;
      // A quote that opens a second quoted part stays as a character.
      if (quoted && hadQuote) *out++ = unit;
      hadQuote = true;
      continue;
    }
    if (unit <= 32 && !quoted) {
      *out = u'\0';
      return in + 1;
    }
    *out++ = unit;
  }
}

void SetThreadNameForDebugger(const char* name) { platform::SetCurrentThreadName(name); }

HRESULT LoadTypeLibAnsi(const char* path, ITypeLib** library) {
  if (library == nullptr) return E_POINTER;
  // A null path goes straight to LoadTypeLib, which supplies the error code, and is never
  // converted.
  if (path == nullptr) return LoadTypeLib(nullptr, library);
  std::u16string wide = AnsiToUtf16Text(path);
  BSTR widePath = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  if (widePath == nullptr) {
    *library = nullptr;
    return E_OUTOFMEMORY;
  }
  HRESULT hr = LoadTypeLib(widePath, library);
  SysFreeString(widePath);
  return hr;
}

}  // namespace norvane
