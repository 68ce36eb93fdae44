#pragma once
// What the pages of the Search dialog decide from their controls: the
// condition flags each page gives, the text the message line shows for a
// parse code, the text a paste puts into the search box and the dialog's
// title for a verb.
//
// REQUIRES: nothing (plain values).

#include <cstdint>
#include <string>
#include <string_view>

namespace norvane::selection {

// The index page's choice between words and numbers.
enum class TermKindChoice { kParser, kWords, kNumbers };

// Condition flags of the index page: the term options replaced by
// unique terms and the user's choice of words or numbers.
std::uint32_t IndexPageFlags(std::uint32_t flags, bool uniqueTerms, TermKindChoice choice);

struct DataPageOptions {
  bool entireField = false;
  bool matchCase = false;
  bool punctuation = false;
  bool accents = false;
  bool noExtraText = false;
};
// Condition flags of the data page; the server's protocol level says
// whether the text travels as Unicode.
std::uint32_t DataPageFlags(const DataPageOptions& options, int protocolLevel);

// Which kept lists the kept page searches.
enum class KeptChoice { kPrivate, kShared, kBoth };
std::uint32_t KeptPageFlags(KeptChoice choice);

// The UI string of the message line for a parse code: 0 for no error or an
// empty text (the line stays blank).
std::uint32_t SearchMessageString(int code);

// A pasted text as one line: every run of tabs, line ends and spaces
// becomes one space.
std::u16string CollapseSearchBlanks(std::u16string_view text);

// The UI string of a verb's name in the dialog titles.
std::uint32_t VerbNameString(std::uint32_t verb);

// True when the text holds both upper- and lower-case letters (the data
// page then ticks "Case").
bool MixesLetterCases(std::u16string_view text);

}  // namespace norvane::selection
