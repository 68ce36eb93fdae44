#pragma once
// A rule set written back as rules text: only what differs from what the
// set works out by itself from each character's decomposition, so that
// reading the text again gives every character the key it had.
//
// The plain form goes into formats; the full form (a tab after each line's
// head, each character written by its number followed by the character in
// parentheses) into the rules file and the format designer.
//
// Two things the text cannot say are written as their nearest form: a
// character an older table makes a delimiter against its decomposition is
// written under DELETE (its key is empty either way), and the wildcard
// classes are never written, so only '?' and '*' keep their wildcard
// bytes.
//
// REQUIRES: UI thread only.

#include "Platform/com/HResult.h"

namespace norvane {

class TermRules;
class WideTextBuffer;

// Appends the rules text of the set to text (plain: 1 the plain form, 0
// the full form). Returns the text's length, or -1 when memory ran out.
int WriteTermRulesText(TermRules* rules, WideTextBuffer* text, int plain);

// Writes the full form into a new UTF-8 text file at path (replacing one
// of that name). S_OK, E_OUTOFMEMORY when the text cannot be built, or the
// HRESULT of the file writer's system error.
[[nodiscard]] HRESULT WriteTermRulesFile(TermRules* rules, const char16_t* path);

}  // namespace norvane
