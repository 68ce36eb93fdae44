#pragma once
// The validation conversation: asks the engine which of a list of terms
// one indexed field of a database holds. It opens with C_VALIDATION_OPEN
// on the database's and its format file's conversations; each check sends
// C_VALIDATE_TERMS with the pending terms and a request value, and
// S_VALIDATE_TERMS answers one bit per term. The engine may later say that
// earlier answers have become wrong (S_VALIDATION_FLUSH). Answers and
// flushes go to the conversation's ValidationAnswers, the cache of the
// validation source that owns it.
//
// Status: 1 pending (opening, or a check outstanding), 2 done, and
// (error << 16) | 3 failed with S_FAIL's code. An S_FAIL after the
// opening fails the outstanding check; the answers already cached stay.
//
// UI thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Client/Program/Source/serverlink/Conversation.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

// The answer bits of one S_VALIDATE_TERMS, bounded by the message: a bit
// that lies beyond the received bytes reads as "not found".
struct ValidationAnswerBits {
  std::uint32_t count = 0;
  const std::uint8_t* bits = nullptr;
  std::size_t length = 0;

  bool present(std::uint32_t term) const {
    return term < count && term / 8 < length && (bits[term / 8] & (1u << (term % 8))) != 0;
  }
};

// What the conversation tells its validation source.
class ValidationAnswers {
 public:
  virtual void storeAnswers(const ValidationAnswerBits& answers) = 0;
  // The S_VALIDATION_FLUSH flag word (bit 0 found answers, bit 1 answers
  // of terms not found may now be wrong).
  virtual void flushAnswers(std::uint32_t flags) = 0;

 protected:
  ~ValidationAnswers() = default;
};

class ValidationConv final : public IRConv {
 public:
  // Set from construction until S_VALIDATION_OPEN.
  static constexpr std::uint32_t kFlagOpening = 0x8;

  // Sends C_VALIDATION_OPEN on the server of the database's conversation:
  // 0 with the pending conversation in *out (one reference); 255 without
  // a server or memory; 243 not queued (the conversation released).
  [[nodiscard]] static Status start(ValidationConv** out, IRConv* dataFile, IRConv* formatFile,
                                    std::uint16_t field, ValidationAnswers* answers);

  // Sends C_VALIDATE_TERMS: terms are `length` bytes of `count`
  // NUL-terminated keys. 0 and the conversation pending, or 243 when the
  // message was not queued (the status failed with it).
  [[nodiscard]] Status sendTerms(std::uint32_t requestValue, std::uint32_t count,
                                 const std::uint8_t* terms, std::size_t length);
  // The owner goes: answers arriving later are dropped.
  void detach() { answers_ = nullptr; }
  bool opening() const { return (flags() & kFlagOpening) != 0; }

  void onMessage(std::uint16_t code, const wire::MessageReader& message) override;
  const char* name() const override { return "ValidationConv"; }

  // The whole C_VALIDATE_TERMS message (header space included).
  static std::vector<std::uint8_t> buildTerms(std::uint32_t conversation,
                                              std::uint32_t requestValue, std::uint32_t count,
                                              const std::uint8_t* terms, std::size_t length);

 protected:
  ~ValidationConv() override = default;

 private:
  ValidationConv(IRServer* server, ValidationAnswers* answers);

  ValidationAnswers* answers_;
};

}  // namespace norvane
