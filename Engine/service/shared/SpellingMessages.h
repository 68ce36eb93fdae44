#pragma once
// The messages of the spelling dictionaries a database keeps on the
// engine's side: opening a spelling conversation and receiving the word
// list (C_SPELLING_GET / S_SPELLING_GET), taking the list for editing
// (C_SPELLING_EDIT_START / S_SPELLING_EDIT_START), storing it
// (C_SPELLING_SAVE), adding words (C_SPELLING_ADD_WORDS), asking for the
// list again (C_SPELLING_REFRESH) and the notice that it changed
// (S_CHANGED). Engine, client and tests read and write these bodies only
// here; every parser bounds each length by the message it reads.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::wire {

// The longest block of words one C_SPELLING_SAVE or C_SPELLING_ADD_WORDS
// carries, and so the longest such message.
inline constexpr uint32_t kSpellingBlockLimit = 16u << 20;
inline constexpr size_t kSpellingBlockOffset = 26;
inline constexpr uint32_t kSpellingMessageLimit = kSpellingBlockLimit + kSpellingBlockOffset;

// C_SPELLING_GET (1261): 14 the new spelling conversation, 18 format-file
// conversation, 22 language number (used when the format file sets none).
struct SpellingGetCommand {
  uint32_t conversation = 0;
  uint32_t formatFile = 0;
  uint32_t language = 0;
};
std::vector<uint8_t> BuildSpellingGetCommand(const SpellingGetCommand& command);
// Fields missing from a short message read as 0.
SpellingGetCommand ParseSpellingGetCommand(const std::vector<uint8_t>& message);

// S_SPELLING_GET (262): 14 a 32-bit 0, 18 length L, 22 L bytes of text,
// then 6 bytes 0; total L + 28.
std::vector<uint8_t> BuildSpellingListReply(uint32_t conversation, std::string_view words,
                                            std::string_view pending);
std::optional<std::string> ParseSpellingListReply(const std::vector<uint8_t>& message);

// C_SPELLING_EDIT_START (263) and C_SPELLING_REFRESH (269) are 18 bytes
// (BuildConversationCommand). S_SPELLING_EDIT_START (264): 14 status, 18 a
// 16-bit 0; total 20.
inline constexpr uint32_t kSpellingEditGranted = 0;
std::vector<uint8_t> BuildSpellingEditStartReply(uint32_t conversation, uint32_t status);
std::optional<uint32_t> ParseSpellingEditStartReply(const std::vector<uint8_t>& message);

// C_SPELLING_SAVE (265) and C_SPELLING_ADD_WORDS (267): 14 spelling
// conversation, 18 options (C_SPELLING_SAVE: kSpellingSaveStore stores the
// list, else the edit is given up), 22 signed length n, 26 n bytes.
inline constexpr uint32_t kSpellingSaveStore = 1;
struct SpellingBlockCommand {
  uint32_t conversation = 0;
  uint32_t options = 0;
  std::string words;
};
std::vector<uint8_t> BuildSpellingBlockCommand(uint16_t number,
                                               const SpellingBlockCommand& command);
// Nothing unless 0 <= n <= kSpellingBlockLimit and the n bytes are inside.
std::optional<SpellingBlockCommand> ParseSpellingBlockCommand(const std::vector<uint8_t>& message,
                                                              uint16_t number);

// S_CHANGED (172) to a spelling conversation: 14 eight bytes 0; total 22.
std::vector<uint8_t> BuildSpellingChangedNotice(uint32_t conversation);

}  // namespace norvane::wire
