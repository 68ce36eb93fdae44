#pragma once
// S_SEARCH_PROGRESS (166), the progress reply of searches, sequence builds
// and the format-file rebuild (its body is that of
// shared/ProgressMessages.h). A report is 30 + n bytes long; a plain text
// set by reportText is sent with its zero byte (31 + n).
//
// REQUIRES: the engine's main thread only.

#include <cstdint>

#include "Engine/service/ProgressReporter.h"
#include "Engine/service/shared/ProgressMessages.h"

namespace norvane {
class TermRules;
}

namespace norvane::engine {

inline constexpr int32_t kSearchProgressPlainTextLimit = 128;
inline constexpr uint16_t kSearchProgressNoField = wire::kSearchProgressNoField;

class SearchProgressMessage final : public ProgressReporter {
 public:
  SearchProgressMessage(Client* client, uint32_t conversation);

  void report(uint32_t value) override;
  // Sets the term text and reports with the value last stored.
  void reportWithTerm(const uint8_t* key, uint32_t keyLength);
  // A key (with its field prefix) of length 0: no field and no text; else
  // the key's field and its display text under the reporter's rules and
  // character mode (empty without rules).
  void setTermText(const uint8_t* key, uint32_t keyLength);

  // The rules the display text of term keys is made with (not owned; the
  // command keeps its format file open while it reports).
  void setTermRules(TermRules* rules) { rules_ = rules; }
  void setCharacterMode(int mode) { characterMode_ = mode; }
  void setTotal(uint32_t total);
  // At most 128 bytes of text and a zero byte; no field.
  void setText(const char* text, int32_t length);
  // Sets the text, stores -a as the field number, the value and the total,
  // and reports with the text's zero byte.
  void reportText(int32_t a, uint32_t value, uint32_t total, const char* text, int32_t length);

  uint32_t value() const;
  uint32_t total() const;
  uint16_t field() const;
  uint16_t textLength() const;

 private:
  void sendReport(size_t extra);
  TermRules* rules_ = nullptr;
  int characterMode_ = 0;
};

}  // namespace norvane::engine
