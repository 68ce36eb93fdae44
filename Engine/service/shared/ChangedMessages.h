#pragma once
// The notice that something a format-file or spelling conversation has read
// changed on the engine's side (S_CHANGED) and the client's answer that it
// took note (C_CHANGED_ACK). Engine, client and tests read and write these
// bodies only here.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace norvane::wire {

// The bits of the first change word, to a format-file conversation.
inline constexpr uint8_t kChangedFormatList = 1;    // the list of formats
inline constexpr uint8_t kChangedFormatNames = 2;   // the names of formats
inline constexpr uint8_t kChangedMacrosBeside = 4;  // macros beside the database
inline constexpr uint8_t kChangedOwnMacros = 16;    // the database's own macros

// Both messages carry two 32-bit change words: the bits that changed (or
// that the client took note of), the first word first.
struct ChangeWords {
  uint32_t first = 0;
  uint32_t second = 0;
};

// S_CHANGED (172): 10 the conversation, 14 the first change word, 18 the
// second; total 22. A spelling conversation is sent both words 0.
inline constexpr size_t kChangedWordsOffset = 14;
std::vector<uint8_t> BuildChangedNotice(uint32_t conversation, ChangeWords words);
// Nothing for another message or one that ends before the second word.
std::optional<ChangeWords> ParseChangedNotice(const uint8_t* message, size_t size);
std::optional<ChangeWords> ParseChangedNotice(const std::vector<uint8_t>& message);

// C_CHANGED_ACK (171): 14 the format-file conversation, 18 the first change
// word taken note of, 22 the second; total 26.
inline constexpr size_t kChangedAckWordsOffset = 18;
inline constexpr size_t kChangedAckLength = 26;
std::vector<uint8_t> BuildChangedAck(uint32_t conversation, ChangeWords words);
// Nothing for another message or one that ends before the second word.
std::optional<ChangeWords> ParseChangedAck(const std::vector<uint8_t>& message);

}  // namespace norvane::wire
