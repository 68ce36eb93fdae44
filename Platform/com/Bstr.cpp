/*
 * Allocates and frees strings whose BSTR points past a hidden length prefix, so freeing and
 * measuring step back over it to reach the block's start.
 */
#include "Platform/com/Bstr.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The block holds the byte length, the characters and a terminating 0.
constexpr std::size_t kPrefix = sizeof(std::uint32_t);

std::uint32_t* header(BSTR text) {
  return reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(text) - kPrefix);
}

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  std::uint64_t bytes = std::uint64_t{length} * sizeof(OLECHAR);
  // Keeps prefix, characters and terminator together within 32 bits: 2147483644 characters
  // (4294967288 bytes) pass, one more gives null.
  if (bytes > UINT32_MAX - kPrefix - sizeof(OLECHAR)) return nullptr;
  // Zeroed memory supplies the terminator, and the blank characters when text is null.
  void* block = std::calloc(1, kPrefix + bytes + sizeof(OLECHAR));
  if (block == nullptr) return nullptr;
  *static_cast<std::uint32_t*>(block) = static_cast<std::uint32_t>(bytes);
  BSTR result = reinterpret_cast<BSTR>(static_cast<char*>(block) + kPrefix);
  if (text != nullptr && length > 0) std::memcpy(result, text, bytes);
  return result;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  UINT length = 0;
  while (text[length] != 0) ++length;
  return SysAllocStringLen(text, length);
}

void SysFreeString(BSTR text) {
  if (text != nullptr) std::free(header(text));
}

UINT SysStringLen(BSTR text) { return text == nullptr ? 0 : *header(text) / sizeof(OLECHAR); }
