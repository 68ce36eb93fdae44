#pragma once
// The map from characters to the bytes of one 8-bit code page, used when
// Unicode text is written in that code page. A character the code page
// holds gets its byte; any other character is worked out once from its
// compatibility decomposition (NFKD) into a best-fit byte sequence (ŕ -> r,
// ﬁ -> fi, ½ -> 1/2), or becomes a character the code page cannot show.
//
// Codes: below 0x100 the byte itself, 0 leave the character out, 0x8002
// no form in the code page, pooled codes a byte sequence in which a NUL
// stands for a character without a form.
//
// There is one process-wide map per code page (437, 850, Windows-1252),
// filled the first time it is used. The map fills in while it is read:
// hold lock() for the whole of a conversion.

#include "Engine/storage/shared/CharacterMap.h"

#include <mutex>

namespace norvane {

class CodePageMap final : public CharacterMap {
 public:
  CodePageMap() = default;

  // The process-wide map of code-page kind 1 (437), 2 (850) or 3
  // (Windows-1252; any other kind).
  static CodePageMap& forKind(int kind);

  // Gives every byte's character (table of 256 UTF-16 units) its byte and
  // the combining diacritical marks U+0300 to U+034E the code 0, the first
  // time only.
  void fillFrom(const char16_t* table);
  bool filled() const { return filled_; }
  std::mutex& lock() { return mutex_; }

  size_t expandCode(uint16_t code, uint8_t* buffer, size_t limit) override;
  uint16_t internSequence(const uint8_t* bytes, size_t count) override;

 private:
  bool filled_ = false;
  std::mutex mutex_;
};

}  // namespace norvane
