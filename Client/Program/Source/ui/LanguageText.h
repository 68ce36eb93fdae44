#pragma once
// The table of translated texts built from a language file, and the parse
// of the file's text into it.
//
// A line is a symbol field, one or more TABs and a text field. The symbol is
// a decimal string identifier, or a name of the symbol table (case and '.'
// for '_' do not matter, blanks are dropped) optionally followed by +n or
// -n. The text is what follows the last TAB, trimmed of blanks; a '_' as its
// first or last character stands for a blank, and \\, \n, \r and \t are
// escapes (any other backslash pair is dropped). A line with a control
// character before its first TAB, or with no TAB, is a comment. The first
// text given for an identifier wins. Faults are reported as lines through
// the trace sink and skip their line only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace norvane {

class UiSymbolIndex;

// Where the parse reports bad lines (the client's trace log, category 22).
using LanguageTrace = std::function<void(const std::string& line)>;

// 65,536 entries, one per string identifier, each null or a NUL-terminated
// text inside the language file's buffer (edited in place). Allocated
// zero-filled from the private heap.
class LanguageTextTable {
 public:
  static constexpr std::uint32_t kEntries = 65536;

  // Null when the private heap has no room.
  static LanguageTextTable* create();
  static void destroy(LanguageTextTable* table);

  const char16_t* text(std::uint32_t id) const { return id < kEntries ? entries_[id] : nullptr; }
  const char16_t*& entry(std::uint32_t id) { return entries_[id]; }

 private:
  LanguageTextTable() = default;
  const char16_t* entries_[kEntries];
};

// Parses length characters of text (edited in place; CR, LF and NUL end
// lines) into *table, creating it when null. Returns false, with no table,
// when the table or the symbol index cannot be had.
bool ParseLanguageText(char16_t* text, std::size_t length, LanguageTextTable** table,
                       const LanguageTrace& trace);

// One line without its end; line[length] may be written (it becomes the
// text's NUL when the text runs to the end).
void ParseLanguageLine(char16_t* line, std::size_t length, LanguageTextTable& table,
                       const UiSymbolIndex& index, const LanguageTrace& trace);

}  // namespace norvane
