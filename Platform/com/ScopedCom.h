#pragma once
// ScopedBstr frees its BSTR; put() hands the slot to a function that fills a
// BSTR* out-parameter. Interface pointers are held by Ref<T>
// (Platform/core/Ref.h).

#include <utility>

#include "Platform/com/Bstr.h"

namespace norvane {

class ScopedBstr {
 public:
  ScopedBstr() = default;
  explicit ScopedBstr(BSTR text) : text_(text) {}
  ~ScopedBstr() { SysFreeString(text_); }
  ScopedBstr(ScopedBstr&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
  ScopedBstr& operator=(ScopedBstr&& other) noexcept {
    std::swap(text_, other.text_);
    return *this;
  }
  ScopedBstr(const ScopedBstr&) = delete;
  ScopedBstr& operator=(const ScopedBstr&) = delete;

  BSTR get() const { return text_; }
  [[nodiscard]] BSTR release() { return std::exchange(text_, nullptr); }
  BSTR* put() {
    SysFreeString(std::exchange(text_, nullptr));
    return &text_;
  }

 private:
  BSTR text_ = nullptr;
};

}  // namespace norvane
