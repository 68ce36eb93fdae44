#pragma once
// S_PROGRESS (60), the progress reply of most long commands (its body
// is that of shared/ProgressMessages.h).
//
// REQUIRES: the engine's main thread only.

#include <cstdint>

#include "Engine/service/ProgressReporter.h"
#include "Engine/service/shared/ProgressMessages.h"

namespace norvane::engine {

inline constexpr int32_t kProgressTextLimit = wire::kProgressTextLimit;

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
