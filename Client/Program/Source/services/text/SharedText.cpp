/*
 * Hands out wide text under a reference count, with the characters in a malloc block and the
 * object in the private heap. Both ways of making a text from characters end in adopt, which owns
 * the block from then on. A text that turns out empty needs no object of its own: it shares one
 * static instance.
 */
#include "Client/Program/Source/services/text/SharedText.h"

#include <cstdlib>
#include <cstring>

#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Client/Program/Source/services/text/WideString.h"
#include "Platform/core/Atomic32.h"

namespace norvane {

namespace {
char16_t kEmptyText[1] = {u'\0'};
// Constant-initialised, so it exists before any static constructor runs.
constinit SharedText kSharedEmpty(kEmptyText, 1);
}  // namespace

bool SharedText::isSharedEmpty() const { return this == &kSharedEmpty; }

SharedText* SharedText::empty() {
  kSharedEmpty.addRef();
  return &kSharedEmpty;
}

// Owns text on every path: an empty block is freed at once, and so is one whose object cannot be
// allocated, so callers have nothing to clean up.
SharedText* SharedText::adopt(char16_t* text) {
  if (text == nullptr || text[0] == u'\0') {
    std::free(text);
    return empty();
  }
  SharedText* shared = PrivateHeapNew<SharedText>(text, 1);
  if (shared == nullptr) std::free(text);
  return shared;
}

SharedText* SharedText::create(const char16_t* text) {
  const std::size_t length = WideLength(text);
  if (length == 0) return empty();
  auto* copy = static_cast<char16_t*>(std::malloc((length + 1) * sizeof(char16_t)));
  if (copy != nullptr) std::memcpy(copy, text, (length + 1) * sizeof(char16_t));
  return adopt(copy);
}

SharedText* SharedText::createFromAnsi(const char* text) {
  if (text == nullptr || text[0] == '\0') return empty();
  return adopt(AnsiToWideAlloc(text));
}

std::int32_t SharedText::addRef() { return platform::atomicIncrement32(&count_); }

std::int32_t SharedText::release() {
  const std::int32_t count = platform::atomicDecrement32(&count_);
  // The static instance must not reach the frees below. At count 1 a release gives 0, raises it
  // back to 1 and reports 1.
  if (isSharedEmpty()) {
    // Releases beyond the references taken must not bring it to an end:
    // keep the count from sinking below one.
    if (count < 1) platform::atomicIncrement32(&count_);
    return count < 1 ? 1 : count;
  }
  if (count == 0) {
    std::free(text_);
    PrivateHeapDelete(this);
  }
  return count;
}

}  // namespace norvane
