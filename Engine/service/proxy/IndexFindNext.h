#pragma once
// C_INDEX_FINDNEXT: the display text of the term of one field of the word
// index that follows a text (or precedes it), so that a term list or a
// find-next step of the client walks the index one term at a time. A short
// command on the client's data-file conversation; the format-file
// conversation it names gives the profile and the term rules.
//
// The key made from the text is cut to the 64 bytes an index key holds.
//
// REQUIRES: the engine's main thread only.

#include <cstdint>
#include <string>

#include "Engine/storage/shared/Status.h"

namespace norvane {
class DataFile;
class TermRules;
}  // namespace norvane

namespace norvane::engine {

// What the stepping found: the term's display text (UTF-8, at most 65
// bytes; empty for none) and whether it is a number term.
struct FoundIndexTerm {
  std::string text;
  bool numberTerm = false;
};

// The search key of a text (code points of it) as the options ask for
// it: a number or word key, or the bound that stands for the field's first
// or last term of that kind when the text gives no key. At most 64 bytes.
std::string IndexFindNextKey(TermRules* rules, const char32_t* characters, size_t count,
                             uint32_t options);

// The term of the field next to key in the options' direction, shown
// through rules. 0, 14 when there is none, or an index status.
Status FindIndexTerm(DataFile* file, uint16_t field, const std::string& key, uint32_t options,
                     TermRules* rules, FoundIndexTerm* found);

// Registers C_INDEX_FINDNEXT; once.
void RegisterIndexFindNextCommand();

}  // namespace norvane::engine
