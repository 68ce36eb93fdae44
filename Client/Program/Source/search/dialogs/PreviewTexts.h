#pragma once
// The entries of the index preview and what is made of them: the status
// line, the text of an entry for the clipboard and for files, the entries
// a marked search keeps, and the macro statements of copying and saving.
//
// An index entry is 0x80 | (field >> 7), 0x80 | (field & 0x7F) and the
// term's key bytes; a kept entry is the key bytes and a kind byte (1 the
// private lists, 2 the shared ones). Each carries its record count (0 when
// not counted).
//
// REQUIRES: the UI thread (the term rules' buffers, the recorder).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace norvane {
class FormatFile;
class MacroRecorder;
class SearchSpec;
class TermRules;
}  // namespace norvane

namespace norvane::selection {

// Entries longer than this are neither marked nor saved.
inline constexpr std::size_t kPreviewEntryLimit = 66;

struct PreviewEntry {
  std::string bytes;  // without the ending NUL
  std::uint32_t count = 0;
  bool marked = false;
};

std::string IndexEntryBytes(int field, const std::uint8_t* key, std::size_t length);
std::string KeptEntryBytes(const std::uint8_t* key, std::size_t length, bool privateList);

// The status line: 6288 without entries, 6289 with none marked, else 6290
// for one marked and 6291 for more (a "%d" text).
std::uint32_t PreviewStatusString(std::size_t entries, std::size_t marked);

struct PreviewTextOptions {
  TermRules* rules = nullptr;
  FormatFile* formatFile = nullptr;  // the field names of an all-fields search
  bool kept = false;                 // kept entries
  bool allFields = false;            // the index search is of all fields
  bool bothKinds = false;            // the search reads private and shared lists
  bool hideCounts = false;
  bool convertUnderlines = false;
};

// The entry as a line of the clipboard or a file: its text (after the
// field's name and ':' for an all-fields search, '_' as a space when
// asked), '*' for a private kept term of a search of both kinds, ",count"
// unless counts are hidden or 0, then CR LF.
std::u16string PreviewEntryLine(const PreviewEntry& entry, const PreviewTextOptions& options);

// The entries copying and saving write: the marked ones, all when none is
// marked; with a limit, only entries of at most that many bytes.
std::vector<const PreviewEntry*> EntriesToWrite(const std::vector<PreviewEntry>& entries,
                                                std::size_t byteLimit);

// The entries a marked search keeps: empty (the search unchanged) when
// none or all are marked, unless the listing was interrupted; else the
// marked ones of at most kPreviewEntryLimit bytes, a leading 0xFF stored
// as 0.
std::vector<std::string> MarkedTerms(const std::vector<PreviewEntry>& entries, bool interrupted);

// What the statements name of the preview's search.
struct PreviewSearch {
  const SearchSpec* spec = nullptr;
  TermRules* rules = nullptr;
  bool withCounts = false;
  bool kept = false;
  bool emptyText = false;
  bool hideCounts = false;
  std::u16string fieldName;  // empty for all fields
};

// "ClipboardText=Records.ListIndex(...)" and its kin, ended.
void RecordClipboardStatement(MacroRecorder* recorder, const PreviewSearch& search);
// "Records.ListIndexToFile qvxWriteOptionUTF8,...", ended.
void RecordFileStatement(MacroRecorder* recorder, const PreviewSearch& search,
                         const std::u16string& path, bool utf8, bool convertUnderlines);

}  // namespace norvane::selection
