#pragma once
// Check as you type: a field's text cut into words, the words of its not
// yet checked segments given to a spelling session, and the cells of
// dubious words marked in the text's mark array so that the text drawing
// shows them. A segment is the stretch between two separator cells.
//
// UI thread only.

#include <cstdint>
#include <string>

namespace norvane {
class AttributedText;
}

namespace norvane::windows {

class SpellingSession;

// The mark array's values.
inline constexpr std::uint8_t kSpellingNotChecked = 0;
inline constexpr std::uint8_t kSpellingChecked = 1;
inline constexpr std::uint8_t kSpellingDubious = 2;
inline constexpr std::uint8_t kSpellingIgnored = 3;

// The most code points a segment is cut from; longer ones are not checked.
inline constexpr std::int32_t kMostScannedCodePoints = 81;

// Called for each word with its code points [first, end) and its cells as
// offsets from the range's start; answers 0 to stop (the scan answers 0),
// 1 to go on, 2 to stop (the scan answers 2).
using ScanWordsCallback = int (*)(void* context, char32_t* first, char32_t* end,
                                  std::int32_t startOffset, std::int32_t endOffset);

// Cuts cells [start, start + count) into words; see the scanner's rules
// beside it. 0 for an empty range, 1 when the scan ran to its end or the
// range is not to be checked (numbers, addresses, over-long words).
int ScanWords(const AttributedText* text, void* context, std::int32_t start, std::int32_t count,
              ScanWordsCallback callback);

// Checks the segments of [start, start + count) that are not checked yet.
void CheckTextRange(AttributedText* text, SpellingSession* session, std::int32_t start,
                    std::int32_t count);
// Marks the segment checked, and its dubious words' cells dubious.
void CheckTextSegment(AttributedText* text, SpellingSession* session, std::int32_t start,
                      std::int32_t count);

// start back to just after the separator before it, end on to the next
// separator (both kept within the text).
void WidenToWords(const AttributedText* text, std::int32_t* start, std::int32_t* end);
// The word of the segment around position that ends at or after it.
bool FindWordAt(const AttributedText* text, std::int32_t position, std::int32_t* start,
                std::int32_t* end);
// The text of the word at position as UTF-16 (empty when none).
std::u16string GetWordText(const AttributedText* text, std::int32_t position, std::int32_t* start,
                           std::int32_t* end);
// The mark of a cell; cells beyond the mark array count as not checked.
std::uint8_t SpellingMarkAt(const AttributedText* text, std::int32_t cell);

// Ignore: the word at position is marked ignored. 1 when there was one.
int IgnoreWord(AttributedText* text, std::int32_t position);
// Ignore All: the word goes to the session's ignore-all list and lexicon,
// and every dubious mark of the text is cleared to be checked again.
int IgnoreWordAll(AttributedText* text, SpellingSession* session, std::int32_t position);
// Clears the marks of the word at position.
int ClearWordMarks(AttributedText* text, std::int32_t position);

}  // namespace norvane::windows
