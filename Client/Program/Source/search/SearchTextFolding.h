#pragma once
// Text folded for the text searches that run over field text: both the
// condition's text and the field's text go through the same folding, so a
// match in folded text is a match as the condition's options see it. The
// folding is the shared normalisation of search texts
// (Engine/storage/shared/TextNormalisation.h) on ICU.
//
// Any thread.

#include <cstddef>
#include <cstdint>
#include <string>

namespace norvane {

// Options of FoldSearchText.
inline constexpr unsigned kFoldUpperCase = 0x1;  // upper case, root locale
inline constexpr unsigned kFoldDecompose = 0x2;  // Unicode normal form KD, marks dropped
// Punctuation and other symbols dropped, as the condition's own text is
// stored without them unless it matches punctuation.
inline constexpr unsigned kFoldDropPunctuation = 0x4;
inline constexpr unsigned kFoldWildcards = 0x8;  // '*' becomes unit 2, '?' unit 1

// The wildcard units of a folded pattern.
inline constexpr char16_t kFoldAnyRun = 0x0002;
inline constexpr char16_t kFoldAnyOne = 0x0001;

// The folded text of text[0, length) in *out; its length. 0 and an empty
// out when ICU fails.
size_t FoldSearchText(std::u16string* out, const char16_t* text, size_t length, unsigned options);

// 8-bit text of a code-page kind (3: the ANSI code page, 0: UTF-8) as
// UTF-16, as search conditions hold their texts.
std::u16string SearchTextToUtf16(const uint8_t* bytes, size_t length, int kind);

// The folding options of a text search's condition flags: upper case
// unless it matches case, decomposed unless it matches accents,
// punctuation dropped unless it matches punctuation.
unsigned FoldOptionsOfCondition(uint32_t conditionFlags);

}  // namespace norvane
