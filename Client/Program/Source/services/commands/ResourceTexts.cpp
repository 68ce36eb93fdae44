/*
 * Loads interface strings by id, formats them in fixed stack buffers and shows them in message
 * boxes, cutting text that is too long. The error box joins the caller's string with either the
 * code's own text or the system's message, building it piece by piece with append. Formats for a
 * single number are checked before printf reads them, and wide text that outgrows the stack buffer
 * is formatted again in larger heap blocks.
 */
#include "Client/Program/Source/services/commands/ResourceTexts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Client/Program/Source/services/commands/AutomationErrors.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/services/text/WideFormat.h"
#include "Engine/storage/shared/SimpleString.h"
#include "Platform/core/SystemError.h"

namespace norvane {

namespace {

constexpr int kBoxStringSize = 900;
constexpr int kBoxTextSize = 1000;
constexpr std::size_t kErrorBoxSize = 300;
constexpr std::size_t kWorkUnits = 2000;

// text must already be terminated, and capacity includes the terminator. With a capacity of 300
// and 290 bytes used, at most 9 bytes of tail are copied; a full buffer is left as it is.
void append(char* text, std::size_t capacity, const char* tail) {
  const std::size_t used = std::strlen(text);
  if (used + 1 >= capacity) return;
  std::size_t length = std::strlen(tail);
  if (length > capacity - 1 - used) length = capacity - 1 - used;
  std::memcpy(text + used, tail, length);
  text[used + length] = '\0';
}

// True when the only conversion of format (besides %%) is one integer
// conversion without a length, '*' or other letters.
bool takesOneNumber(const char* format) {
  int conversions = 0;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    // For "%%" the loop's own step then passes the second percent sign, so it cannot start a
    // conversion.
    if (*p == '%') continue;
    while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr) ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == '.') {
      ++p;
      while (*p >= '0' && *p <= '9') ++p;
    }
    // The end of the string is tested first because strchr also finds the terminator, and a format
    // ending in a lone '%' would otherwise pass. A length letter, as in "%ld", is refused here
    // too.
    if (*p == '\0' || std::strchr("diuoxX", *p) == nullptr) return false;
    ++conversions;
  }
  // A format without a conversion passes as well, since printf ignores a surplus argument.
  return conversions <= 1;
}

// length leaves out the terminator. "a|b|c" with length 5 has two bars and so gives 3 parts;
// length 0 gives 1.
template <class Char>
int splitParts(Char* buffer, int length) {
  int parts = 1;
  for (int i = 0; i < length; ++i) {
    if (buffer[i] == Char('|')) {
      buffer[i] = Char(0);
      ++parts;
    }
  }
  return parts;
}

}  // namespace

void FormatOneNumber(char* out, std::size_t size, const char* format, std::uint32_t value) {
  if (out == nullptr || size == 0) return;
  // Terminated at once, so that a null format leaves an empty string and append finds a valid
  // start.
  out[0] = '\0';
  if (format == nullptr) return;
  if (!takesOneNumber(format)) {
    append(out, size, format);
    return;
  }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(out, size, format, value);
#pragma GCC diagnostic pop
}

std::size_t SystemMessageOfHresult(HRESULT hr, char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return 0;
  buffer[0] = '\0';
  const std::uint32_t bits = static_cast<std::uint32_t>(hr);
  // The upper half must match exactly; the lower 16 bits are then the system code, so 0x80070005
  // asks for the message of code 5.
  if ((bits & 0xFFFF0000u) != 0x80070000u) return 0;
  return platform::systemErrorText(bits & 0xFFFFu, buffer, size);
}

void TrimMessageEnd(char* text) {
  std::size_t length = std::strlen(text);
  while (length > 0 &&
         (text[length - 1] == '.' || text[length - 1] == '\r' || text[length - 1] == '\n')) {
    text[--length] = '\0';
  }
}

int MessageBoxRes(WindowHandle owner, std::uint32_t textId, std::uint32_t captionId,
                  std::uint32_t style, ...) {
  char format[kBoxStringSize];
  char caption[kBoxStringSize];
  char text[kBoxTextSize];
  // Only the text goes through the format loader; the caption is shown as loaded and never read as
  // a format.
  LoadInstalledUiFormat(textId, format, sizeof format);
  LoadInstalledUiString(captionId, caption, sizeof caption);
  va_list args;
  va_start(args, style);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::vsnprintf(text, sizeof text, format, args);
#pragma GCC diagnostic pop
  va_end(args);
  text[sizeof text - 1] = '\0';
  return ShowInstalledMessageBox(owner, 0, text, caption, style);
}

int MessageBoxResW(WindowHandle owner, std::uint32_t textId, std::uint32_t captionId,
                   std::uint32_t style, ...) {
  char16_t format[kBoxStringSize];
  char16_t caption[kBoxStringSize];
  char16_t text[kBoxTextSize];
  // The wide calls take sizes in units. sizeof would give bytes and claim twice the room there is.
  LoadInstalledUiFormatW(textId, format, kBoxStringSize);
  LoadInstalledUiStringW(captionId, caption, kBoxStringSize);
  va_list args;
  va_start(args, style);
  FormatWideV(text, kBoxTextSize, format, args);
  va_end(args);
  return ShowInstalledMessageBoxW(owner, 0, text, caption, style);
}

int ShowHresultError(WindowHandle owner, std::uint32_t textId, HRESULT hr) {
  char text[kErrorBoxSize] = {};
  LoadInstalledUiString(textId, text, sizeof text);
  BSTR own = nullptr;
  bool systemOnly = false;
  const std::uint32_t helpContext = ErrorTextOfItsOwn(hr, &own, &systemOnly);
  SimpleString ownAnsi;
  // When the code reads only as a system code, ownAnsi stays empty, which selects the system's
  // words below. The copy is made before own is freed.
  if (!systemOnly && own != nullptr) ownAnsi.assignWide(own);
  SysFreeString(own);
  if (!ownAnsi.empty()) {
    append(text, sizeof text, "\r\n\r\n");
    append(text, sizeof text, ownAnsi.text());
  } else {
    char part[kErrorBoxSize];
    LoadInstalledUiString(kTextSystemDescribes, part, sizeof part);
    append(text, sizeof text, part);
    if (SystemMessageOfHresult(hr, part, sizeof part) == 0) {
      LoadInstalledUiString(kTextUnknownError, part, sizeof part);
    }
    append(text, sizeof text, part);
    // Trimmed before the code is added, so that a message ending in ".\r\n" runs straight on into
    // " (80070005)\"." on the same line. The quote in that ending closes the one opened by the
    // loaded introduction.
    TrimMessageEnd(text);
    std::snprintf(part, sizeof part, " (%X)\".", static_cast<unsigned>(hr));
    append(text, sizeof text, part);
  }
  char caption[kBoxStringSize];
  LoadInstalledUiString(kTextProductName, caption, sizeof caption);
  return ShowInstalledMessageBox(owner, helpContext, text, caption,
                                 kBoxIconHand | kBoxTaskModal | kBoxHelp);
}

int LoadStringParts(std::uint32_t id, char* buffer, int size) {
  // The loader's result is used as the length of the text and bounds the search for bars.
  return splitParts(buffer, LoadInstalledUiString(id, buffer, size));
}

int LoadStringPartsW(std::uint32_t id, char16_t* buffer, int size) {
  return splitParts(buffer, LoadInstalledUiStringW(id, buffer, size));
}

void FormatWideStringV(SimpleWString& out, const char16_t* format, va_list args) {
  char16_t work[kWorkUnits];
  va_list copy;
  // Formatting uses up a va_list, so each attempt reads a fresh copy and args stays usable for the
  // next one.
  va_copy(copy, args);
  std::size_t needed = FormatWideV(work, kWorkUnits, format, copy);
  va_end(copy);
  // Strictly less, because the terminator needs a unit: 1,999 units fit in the work area, 2,000 do
  // not.
  if (needed < kWorkUnits) {
    out.assign(work);
    return;
  }
  // needed only decides whether the text fitted; the size simply doubles. A text of 5,000 units
  // fails at 2,000 and 4,000 and fits at 8,000.
  for (std::size_t units = 2 * kWorkUnits;; units *= 2) {
    auto* block = static_cast<char16_t*>(PrivateHeapAlloc(units * sizeof(char16_t)));
    if (block == nullptr) {
      out.assign(static_cast<const char16_t*>(nullptr));
      return;
    }
    va_copy(copy, args);
    needed = FormatWideV(block, units, format, copy);
    va_end(copy);
    if (needed < units) {
      out.assign(block);
      PrivateHeapFree(block);
      return;
    }
    PrivateHeapFree(block);
  }
}

void FormatWideString(SimpleWString& out, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  FormatWideStringV(out, format, args);
  va_end(args);
}

}  // namespace norvane
