/*
 * Holds a zero-terminated UTF-16 text that is either an owned private-heap block or one static
 * empty text, with owned_ telling which. The assignments build the complete new block first and
 * then pass it to take, which drops the old block through release and adopts the new one. A failed
 * allocation therefore leaves the old text in place. AnsiToWideAlloc uses the same ANSI conversion
 * but returns a C heap block that belongs to the caller.
 */
#include "Client/Program/Source/services/text/WideString.h"

#include <cstdlib>
#include <cstring>

#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Engine/storage/shared/ByteBuffer.h"
#include "Engine/storage/shared/CodePageTables.h"
#include "Engine/storage/shared/TextConversion.h"

namespace norvane {

namespace {
const char16_t kEmptyText[1] = {u'\0'};

char16_t* allocateUnits(std::size_t units) {
  return static_cast<char16_t*>(PrivateHeapAlloc(units * sizeof(char16_t)));
}

// ANSI text as UTF-16 in a converter-owned buffer; null when out of memory.
const char16_t* ansiToUtf16(const char* ansiText, ByteBuffer& buffer, std::size_t* units) {
  std::size_t length = std::strlen(ansiText);
  const char16_t* converted = nullptr;
  *units = BytesToUtf16(&converted, reinterpret_cast<const std::uint8_t*>(ansiText), &length,
                        kCodePageKindAnsi, &buffer);
  // The units may lie in buffer, so both callers copy them out while their ByteBuffer is still
  // alive.
  return converted;
}
}  // namespace

std::size_t WideLength(const char16_t* text) {
  std::size_t length = 0;
  if (text != nullptr) {
    while (text[length] != u'\0') ++length;
  }
  return length;
}

const char16_t* SimpleWString::emptyText() { return kEmptyText; }

// The member initializers have already set the shared empty text, so the release inside the
// assignment finds nothing to free.
SimpleWString::SimpleWString(const char* ansiText) { assignAnsi(ansiText); }

SimpleWString::SimpleWString(const char16_t* text) { assign(text); }

SimpleWString::SimpleWString(const SimpleWString& other) { assign(other.text_); }

SimpleWString& SimpleWString::operator=(const SimpleWString& other) {
  if (this != &other) assign(other.text_);
  return *this;
}

SimpleWString& SimpleWString::operator=(const char16_t* text) {
  assign(text);
  return *this;
}

SimpleWString::~SimpleWString() { release(); }

void SimpleWString::release() {
  if (owned_ != 0) PrivateHeapFree(text_);
  // text_ goes back to the empty text rather than null because empty() reads text_[0] unchecked.
  text_ = const_cast<char16_t*>(kEmptyText);
  owned_ = 0;
}

// block must come from the private heap, since a later release frees it there.
void SimpleWString::take(char16_t* block) {
  release();
  text_ = block;
  owned_ = 1;
}

void SimpleWString::assign(const SimpleWString& other) { assign(other.text_); }

void SimpleWString::assign(const char16_t* text) {
  status_ = 0;
  const std::size_t length = WideLength(text);
  if (length == 0) {
    release();
    return;
  }
  // text may lie in our own block, so copy before releasing.
  char16_t* copy = allocateUnits(length + 1);
  if (copy == nullptr) {
    status_ = kOutOfMemory;
    return;
  }
  std::memcpy(copy, text, (length + 1) * sizeof(char16_t));
  take(copy);
}

void SimpleWString::assignAnsi(const char* ansiText) {
  status_ = 0;
  if (ansiText == nullptr || ansiText[0] == '\0') {
    release();
    return;
  }
  ByteBuffer buffer;
  std::size_t units = 0;
  const char16_t* converted = ansiToUtf16(ansiText, buffer, &units);
  // A failed conversion skips the allocation, so both failures end in the one test below.
  char16_t* copy = converted == nullptr ? nullptr : allocateUnits(units + 1);
  if (copy == nullptr) {
    status_ = kOutOfMemory;
    return;
  }
  std::memcpy(copy, converted, units * sizeof(char16_t));
  // units does not count a terminator, so it is written here.
  copy[units] = u'\0';
  take(copy);
}

// text may point into this object's own text, because the old block is freed only after both
// copies. Joining "old" and " more" takes 3 + 5 + 1 = 9 units.
void SimpleWString::append(const char16_t* text) {
  const std::size_t addLength = WideLength(text);
  if (addLength == 0) return;
  const std::size_t oldLength = WideLength(text_);
  char16_t* joined = allocateUnits(oldLength + addLength + 1);
  if (joined == nullptr) return;
  std::memcpy(joined, text_, oldLength * sizeof(char16_t));
  std::memcpy(joined + oldLength, text, (addLength + 1) * sizeof(char16_t));
  take(joined);
}

// The block stays owned at the same address, and the text then reads as empty.
void SimpleWString::wipe() {
  if (owned_ == 0 || text_ == nullptr) return;
  // volatile, so that the stores are not dropped as dead before a release.
  volatile char16_t* p = text_;
  while (*p != u'\0') *p++ = u'\0';
}

char16_t* AnsiToWideAlloc(const char* ansiText) {
  if (ansiText == nullptr) return nullptr;
  ByteBuffer buffer;
  std::size_t units = 0;
  const char16_t* converted = ansiToUtf16(ansiText, buffer, &units);
  if (converted == nullptr) return nullptr;
  // The caller releases this with free(), so the private heap cannot supply it.
  auto* copy = static_cast<char16_t*>(std::malloc((units + 1) * sizeof(char16_t)));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, converted, units * sizeof(char16_t));
  copy[units] = u'\0';
  return copy;
}

}  // namespace norvane
