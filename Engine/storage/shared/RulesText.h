#pragma once
// The rules text: the form in which the client writes a collating sequence
// and the database stores it (after the two marker bytes FF FF, as UTF-8).
//
// Lines end at LF (CR is ignored) or at ";;"; "//" comments to the end of
// the line, "/*" ... "*/" counts as one blank. The first word of a line
// decides what it is: NONUMBERS, CHECKWHOLETERM, IGNORE or SKIP, HYPHEN,
// SPLIT, DELETE, a code prefix "N:" or "N-M:", ">>c" (the next class line
// gets primary byte c), "==X" (X expands into the key bytes of the
// characters that follow), or else a class line whose characters all get
// the next code. Class lines before any prefix (or after ">>" alone) count
// on from primary byte 0, up to 0x00FE: the primary bytes 1 to 15 belong
// to the key marks and the keywords, and no class line gets them.

#include <cstddef>

namespace norvane {

class TermRules;

// Errors of ParseRulesText (0 is success).
inline constexpr int kRulesErrorMemory = 1;    // memory exhausted or pool full
inline constexpr int kRulesErrorSplit = 2;     // bad split character
inline constexpr int kRulesErrorLongWord = 3;  // a word of more than 20 characters
inline constexpr int kRulesErrorBadShift = 4;  // bad word after ">>"
inline constexpr int kRulesErrorBadToken = 5;  // bad character token, prefix or expansion
inline constexpr int kRulesErrorEmptyExpansion = 6;
inline constexpr int kRulesErrorTooLong = 7;  // words after a flag, or expansion > 50 bytes
inline constexpr int kRulesErrorCodesExhausted = 8;
inline constexpr int kRulesErrorTwice = 9;  // a character given a code twice

inline constexpr size_t kRulesMaxWord = 20;
inline constexpr size_t kRulesMaxExpansion = 50;

// Reads a rules text of length UTF-16 units into rules and returns 0 or an
// error 1 to 9. *line receives the line reached (from 1); *word points at a
// copy of the word concerned, or of the message text (a per-thread buffer,
// terminated, reused by the next call).
int ParseRulesText(TermRules* rules, const char16_t* text, size_t length, int* line,
                   const char16_t** word);

}  // namespace norvane
