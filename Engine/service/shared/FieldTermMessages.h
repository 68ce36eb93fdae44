#pragma once
// The messages that ask about the terms of one field of the word index:
// stepping to the next or previous term after a text (C_INDEX_FINDNEXT /
// S_INDEX_FINDNEXT), and the validation conversation that tells which of a
// list of terms the field holds (C_VALIDATION_OPEN / S_VALIDATION_OPEN,
// C_VALIDATE_TERMS / S_VALIDATE_TERMS) and when its earlier answers may
// have become wrong (S_VALIDATION_FLUSH). Engine, client and tests read and
// write these bodies only here; every parser bounds what it reads by the
// message.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norvane::wire {

// C_INDEX_FINDNEXT (1277): flags word bit value 1 = UTF-8 text; 14 the
// reply's conversation, 18 data-file conversation, 22 format-file
// conversation, 26 options, 30 16-bit field, 32 one byte not read, 33 the
// text and a zero byte. At least 34 bytes with a zero byte from 33.
inline constexpr size_t kFindNextDataFileOffset = 18;
inline constexpr size_t kFindNextFormatFileOffset = 22;
inline constexpr size_t kFindNextOptionsOffset = 26;
inline constexpr size_t kFindNextFieldOffset = 30;
inline constexpr size_t kFindNextTextOffset = 33;
inline constexpr size_t kFindNextMinLength = 34;
// Options: bits 0-1 the kind of key (0 decided by the term rules, 2 a
// number, 1 or 3 a word); step backwards; a term equal to the text counts.
inline constexpr uint32_t kFindNextKindMask = 3;
inline constexpr uint32_t kFindNextKindNumber = 2;
inline constexpr uint32_t kFindNextKindByRules = 0;
inline constexpr uint32_t kFindNextBackwards = 4;
inline constexpr uint32_t kFindNextInclusive = 8;

struct IndexFindNextCommand {
  uint32_t conversation = 0;
  uint32_t dataFile = 0;
  uint32_t formatFile = 0;
  uint32_t options = 0;
  uint16_t field = 0;
  bool utf8 = false;
  std::string text;
};
std::vector<uint8_t> BuildIndexFindNextCommand(const IndexFindNextCommand& command);
// Nothing for another message, one shorter than 34 bytes or one without a
// zero byte after the text's start.
std::optional<IndexFindNextCommand> ParseIndexFindNextCommand(const uint8_t* message, size_t size);

// S_INDEX_FINDNEXT (9278), flags word 1: 10 the conversation, 14 one byte
// (1: a number term was found), 15 the term's display text (at most 65
// bytes) and a zero byte.
inline constexpr size_t kFindNextReplyTextLimit = 65;
struct IndexFindNextReply {
  uint32_t conversation = 0;
  bool numberTerm = false;
  std::string text;
};
std::vector<uint8_t> BuildIndexFindNextReply(const IndexFindNextReply& reply);
std::optional<IndexFindNextReply> ParseIndexFindNextReply(const std::vector<uint8_t>& message);

// C_VALIDATION_OPEN (1205): 14 the new validation conversation, 18 a
// 32-bit 0 (not read), 22 data-file conversation, 26 format-file
// conversation, 30 16-bit field; total 32.
inline constexpr size_t kValidationOpenDataFileOffset = 22;
inline constexpr size_t kValidationOpenFormatFileOffset = 26;
inline constexpr size_t kValidationOpenFieldOffset = 30;
inline constexpr size_t kValidationOpenLength = 32;
struct ValidationOpenCommand {
  uint32_t conversation = 0;
  uint32_t dataFile = 0;
  uint32_t formatFile = 0;
  uint16_t field = 0;
};
std::vector<uint8_t> BuildValidationOpenCommand(const ValidationOpenCommand& command);
std::optional<ValidationOpenCommand> ParseValidationOpenCommand(const uint8_t* message,
                                                                size_t size);
// S_VALIDATION_OPEN (206): no body.
std::vector<uint8_t> BuildValidationOpenReply(uint32_t conversation);

// C_VALIDATE_TERMS (207): 14 the validation conversation, 18 and 22 not
// read, 26 signed record to leave out (0 none), 30 32-bit count N, 34 N
// terms, each zero-terminated.
inline constexpr size_t kValidateRecordOffset = 26;
inline constexpr size_t kValidateCountOffset = 30;
inline constexpr size_t kValidateTermsOffset = 34;
struct ValidateTermsCommand {
  uint32_t conversation = 0;
  int32_t leaveOut = 0;
  uint32_t count = 0;
  // The terms that lie wholly inside the message, in order; fewer than
  // count when the message ends before a terminator.
  std::vector<std::string> terms;
};
std::vector<uint8_t> BuildValidateTermsCommand(const ValidateTermsCommand& command);
// Nothing for another message, one shorter than 34 bytes, or a count
// greater than the bytes after offset 34 (each term takes one at least).
std::optional<ValidateTermsCommand> ParseValidateTermsCommand(const uint8_t* message, size_t size);

// S_VALIDATE_TERMS (208): 14 four bytes 0, 18 count N, 22 (N + 7) / 8
// bytes, term i present when bit 1 << (i mod 8) of byte i / 8 is set.
inline constexpr size_t kValidateReplyCountOffset = 18;
inline constexpr size_t kValidateReplyBitsOffset = 22;
// The reply for count terms with every answer bit clear.
std::vector<uint8_t> BuildValidateTermsReply(uint32_t conversation, uint32_t count);
void SetTermPresent(std::vector<uint8_t>* reply, uint32_t term);
// The answers, one per term; nothing for another message or one too short.
std::optional<std::vector<bool>> ParseValidateTermsReply(const std::vector<uint8_t>& message);

// S_VALIDATION_FLUSH (210): 14 32-bit flags; total 18.
inline constexpr uint32_t kFlushPresentAnswers = 1;  // present answers may now be wrong
inline constexpr uint32_t kFlushAbsentAnswers = 2;   // absent answers may now be wrong
std::vector<uint8_t> BuildValidationFlush(uint32_t conversation, uint32_t flags);
std::optional<uint32_t> ParseValidationFlush(const std::vector<uint8_t>& message);

}  // namespace norvane::wire
