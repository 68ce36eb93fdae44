/*
 * Keeps an 8-bit text as a pointer to either a static empty text or a heap block, with owned_
 * telling which. Assigning and appending build the new block first, then release the old one and
 * adopt the new, so the source may lie in the old block and a failed allocation leaves the old
 * text standing. Formatting and number printing fill a scratch buffer and hand it to assign().
 */
#include "Engine/storage/shared/SimpleString.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "Engine/storage/shared/AllocationFault.h"
#include "Engine/storage/shared/CodePageTables.h"
#include "Engine/storage/shared/TextConversion.h"

namespace norvane {

namespace {
const char kEmptyText[1] = {'\0'};

constexpr std::size_t kStackFormatSize = 2000;
constexpr std::size_t kFirstHeapFormatSize = 4000;

// Null is the one failure signal for callers: the fault hook is asked first, and the nothrow form
// returns null instead of throwing.
char* allocateText(std::size_t size) {
  if (AllocationFault::shouldFail()) return nullptr;
  return new (std::nothrow) char[size];
}
}  // namespace

const char* SimpleString::emptyText() { return kEmptyText; }

SimpleString::SimpleString(const char* text) { assign(text); }

SimpleString::SimpleString(const char16_t* text) { assignWide(text); }

SimpleString::SimpleString(const SimpleString& other) { assign(other.text_); }

SimpleString& SimpleString::operator=(const SimpleString& other) {
  if (this != &other) assign(other.text_);
  return *this;
}

SimpleString& SimpleString::operator=(const char* text) {
  assign(text);
  return *this;
}

SimpleString::~SimpleString() { release(); }

// Leaves text_ on the empty text with owned_ at 0, so a caller must store its new block and set
// owned_ after this call, not before.
void SimpleString::release() {
  if (owned_ != 0) delete[] text_;
  text_ = const_cast<char*>(kEmptyText);
  owned_ = 0;
}

void SimpleString::assign(const char* text) {
  status_ = 0;
  if (text == nullptr || text[0] == '\0') {
    release();
    return;
  }
  // text may point into our own block, so copy before releasing.
  const std::size_t size = std::strlen(text) + 1;
  char* copy = allocateText(size);
  if (copy == nullptr) {
    status_ = kOutOfMemory;
    return;
  }
  std::memcpy(copy, text, size);
  release();
  text_ = copy;
  owned_ = 1;
}

void SimpleString::assignWide(const char16_t* text) {
  status_ = 0;
  if (text == nullptr || text[0] == u'\0') {
    release();
    return;
  }
  std::size_t units = 0;
  while (text[units] != u'\0') ++units;
  ByteBuffer converted;
  const std::uint8_t* bytes = nullptr;
  const std::size_t size = ConvertFromUtf16(&bytes, text, units, kCodePageKindAnsi, &converted);
  if (bytes == nullptr) {
    status_ = kOutOfMemory;
    return;
  }
  // size does not count a terminator, hence the extra byte for the zero written below.
  char* copy = allocateText(size + 1);
  if (copy == nullptr) {
    status_ = kOutOfMemory;
    return;
  }
  std::memcpy(copy, bytes, size);
  copy[size] = '\0';
  release();
  text_ = copy;
  owned_ = 1;
}

// The block stays owned but now reads as empty. The loop ends at the first zero, so a second call
// writes nothing.
void SimpleString::wipe() {
  if (owned_ == 0 || text_ == nullptr) return;
  // volatile, so that the stores are not dropped as dead before a release.
  volatile char* p = text_;
  while (*p != '\0') *p++ = '\0';
}

void SimpleString::append(const char* text) {
  if (text == nullptr || text[0] == '\0') return;
  // "ab" plus "cd" takes 2 + 2 + 1 = 5 bytes, the second copy bringing the terminator along.
  // status_ is not touched on either outcome.
  const std::size_t oldLength = std::strlen(text_);
  const std::size_t addLength = std::strlen(text);
  char* joined = allocateText(oldLength + addLength + 1);
  if (joined == nullptr) return;
  std::memcpy(joined, text_, oldLength);
  std::memcpy(joined + oldLength, text, addLength + 1);
  release();
  text_ = joined;
  owned_ = 1;
}

void SimpleString::vformat(const char* format, va_list args) {
  if (format == nullptr) {
    assign(nullptr);
    return;
  }
  char local[kStackFormatSize];
  va_list attempt;
  // vsnprintf uses up the list it is given, so each attempt gets its own copy and args stays good
  // for the next.
  va_copy(attempt, args);
  int needed = std::vsnprintf(local, sizeof local, format, attempt);
  va_end(attempt);
  if (needed >= 0 && static_cast<std::size_t>(needed) < sizeof local) {
    assign(local);
    return;
  }
  // needed leaves out the terminator, hence the strict comparisons: 1999 characters fit the stack
  // buffer, 2000 go to the heap, and 5000 fail at 4000 bytes but fit at 8000.
  for (std::size_t size = kFirstHeapFormatSize;; size *= 2) {
    char* heap = allocateText(size);
    if (heap == nullptr) {
      assign(nullptr);
      return;
    }
    va_copy(attempt, args);
    needed = std::vsnprintf(heap, size, format, attempt);
    va_end(attempt);
    // A formatting error (negative result) cannot be cured by a larger
    // buffer; the result is then the empty string.
    if (needed < 0) {
      delete[] heap;
      assign(nullptr);
      return;
    }
    if (static_cast<std::size_t>(needed) < size) {
      assign(heap);
      delete[] heap;
      return;
    }
    delete[] heap;
  }
}

void SimpleString::format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vformat(format, args);
  va_end(args);
}

void SimpleString::fromInt64(std::int64_t value) {
  // Digits come out lowest first, so the text grows backwards from the end. The longest takes a
  // sign, 19 digits and a terminator, 21 bytes in all.
  char digits[24];
  char* p = digits + sizeof digits;
  *--p = '\0';
  // Unsigned magnitude, so that the most negative value prints correctly.
  std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--p = '-';
  assign(p);
}

}  // namespace norvane
