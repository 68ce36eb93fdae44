#pragma once
// Builds a text piece by piece in a TextBuffer and remembers whether any
// piece was lost to a failed allocation, so that a caller hands back either
// the whole text or nothing, never a silently shortened one.

#include <cstdint>
#include <cstring>

#include "Engine/storage/shared/SimpleString.h"
#include "Engine/storage/shared/TextBuffer.h"

namespace norvane {

class TextAssembly {
 public:
  void add(const void* bytes, std::int64_t n) {
    if (n > 0 && !failed_ && buffer_.appendBytes(bytes, n) == 0) failed_ = true;
  }
  void add(const char* text) {
    if (text != nullptr) add(text, static_cast<std::int64_t>(std::strlen(text)));
  }
  void add(const SimpleString& text) { add(text.text()); }
  // Makes room for n more bytes up front; a failure counts as a lost piece.
  void reserveMore(std::int64_t n) {
    if (!failed_ && buffer_.reserve(static_cast<std::int64_t>(buffer_.length()) + n) == nullptr)
      failed_ = true;
  }

  bool failed() const { return failed_; }
  // The text so far as a SimpleString; empty when a piece was lost or the
  // copy could not be made (then failed() is true as well).
  SimpleString take() {
    SimpleString result;
    if (failed_ || buffer_.length() == 0) return result;
    add("", 1);
    if (!failed_) result.assign(buffer_.chars());
    if (result.status() != 0) failed_ = true;
    return result;
  }

 private:
  TextBuffer buffer_;
  bool failed_ = false;
};

}  // namespace norvane
