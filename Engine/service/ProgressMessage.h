#pragma once
// S_PROGRESS (60), the progress reply of most long commands:
//   10 conversation number, 14 32-bit report counter, 18 32-bit value,
//   22 32-bit text length n (at most 66), 26 the n bytes of the text.
// The total length is 26 + n.
//
// REQUIRES: the engine's main thread only.

#include <cstdint>

#include "Engine/service/ProgressReporter.h"

namespace norvane::engine {

inline constexpr int32_t kProgressTextLimit = 66;

class ProgressMessage final : public ProgressReporter {
 public:
  ProgressMessage(Client* client, uint32_t conversation);

  void report(uint32_t value) override;
  // Sets the text and reports with the value last stored.
  void reportWithText(const char* text, int32_t length);
  // Keeps at most 66 bytes of the text, never cutting a double-byte
  // character in two; a negative length or no text is the empty text.
  void setText(const char* text, int32_t length);

  uint32_t value() const;
  int32_t textLength() const;

 private:
  void sendReport();
};

}  // namespace norvane::engine
