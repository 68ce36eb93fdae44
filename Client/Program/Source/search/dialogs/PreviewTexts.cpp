/*
 * Packs preview terms into byte strings, turns them back into text lines, picks the entries to use
 * and records the matching macro statements. An index entry carries its field in two leading
 * bytes, a kept entry its kind in one trailing byte. The packing functions and the readers
 * EntryField and EntryKey must agree on this layout, and the kept option says which of the two
 * applies. The statement recorders share RecordListArguments, so the clipboard and file forms end
 * in the same arguments.
 */
#include "Client/Program/Source/search/dialogs/PreviewTexts.h"

#include <string>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/search/SearchSpec.h"
#include "Components/qorv3msg/StringIds.h"
#include "Engine/storage/shared/TermRules.h"
#include "Platform/core/Utf16Text.h"

namespace norvane::selection {

namespace {

constexpr std::size_t kFieldBytes = 2;
constexpr char kPrivateKind = 1;
constexpr char kSharedKind = 2;

// Joins two groups of seven bits: 0x82 and 0xAC give 2 << 7 | 44 = 300. An entry too short to hold
// a field gives -1.
int EntryField(const std::string& bytes) {
  if (bytes.size() < kFieldBytes) return -1;
  const auto high = static_cast<unsigned char>(bytes[0]) & 0x7F;
  const auto low = static_cast<unsigned char>(bytes[1]) & 0x7F;
  return static_cast<int>(high << 7 | low);
}

// The key of the entry and, for kept entries, its kind byte.
std::string_view EntryKey(const std::string& bytes, bool kept) {
  // The view points into the entry's bytes and must not outlive them. The test for empty keeps
  // size() - 1 from wrapping round.
  if (kept) return std::string_view(bytes).substr(0, bytes.empty() ? 0 : bytes.size() - 1);
  return bytes.size() < kFieldBytes ? std::string_view() : std::string_view(bytes).substr(2);
}

std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The separator before an option: ',' for the first one written, else '+'.
void AppendOption(MacroRecorder* recorder, bool* written, const char* name) {
  recorder->appendText(*written ? "+" : ",");
  recorder->appendText(name);
  *written = true;
}

// Reads the first condition even when the search text is empty, so the spec must have one.
void RecordListArguments(MacroRecorder* recorder, const PreviewSearch& search) {
  const SearchCondition& first = search.spec->conditions[0];
  if (!search.kept) {
    recorder->appendQuoted(search.fieldName.c_str());
    recorder->appendText(",");
  }
  if (search.emptyText) {
    recorder->appendQuoted(u"");
  } else {
    recorder->appendQuoted(SearchSpec::toText(*search.spec, search.rules, nullptr));
  }
  bool written = false;
  // The kinds are written in each case here, so the plus sign of the unique option can be fixed. A
  // pair of flags that is not exactly one kind gives qvxKeptBoth.
  if (search.kept) {
    const std::uint32_t kinds = first.flags & kConditionKeptKinds;
    AppendOption(recorder, &written,
                 kinds == kConditionPrivateKept  ? "qvxKeptPrivate"
                 : kinds == kConditionSharedKept ? "qvxKeptShared"
                                                 : "qvxKeptBoth");
    if ((first.flags & kConditionUnique) != 0) recorder->appendText("+qvxKeptUniqueTerms");
  } else {
    if ((first.flags & kConditionAllWords) != 0) AppendOption(recorder, &written, "qvxSearchWords");
    if ((first.flags & kConditionAllNumbers) != 0) {
      AppendOption(recorder, &written, "qvxSearchNumbers");
    }
    if ((first.flags & kConditionUnique) != 0) {
      AppendOption(recorder, &written, "qvxSearchUniqueTerms");
    }
  }
  if (search.hideCounts) AppendOption(recorder, &written, "qvxListIndexSuppressCounts");
  if (first.fuzziness != 0) {
    // Arguments go by position, so a missing option still needs its comma: fuzziness 3 is recorded
    // as ,,3 without options and as ,qvxSearchWords,3 with one. The skip value is written just
    // along with a fuzziness.
    if (!written) recorder->appendText(",");
    recorder->appendText(",");
    recorder->appendNumber(first.fuzziness);
    if (first.fuzzSkip != 0) {
      recorder->appendText(",");
      recorder->appendNumber(first.fuzzSkip);
    }
  }
}

const char* ListObject(const PreviewSearch& search) {
  return search.withCounts ? "Records." : "Database.";
}

}  // namespace

// Fields from 0 to 16383 fit in the two groups of seven bits. The top bit is set in both bytes, so
// neither is zero: field 300 becomes 0x82 0xAC.
std::string IndexEntryBytes(int field, const std::uint8_t* key, std::size_t length) {
  std::string bytes;
  bytes.push_back(static_cast<char>(0x80 | ((field >> 7) & 0x7F)));
  bytes.push_back(static_cast<char>(0x80 | (field & 0x7F)));
  bytes.append(reinterpret_cast<const char*>(key), length);
  return bytes;
}

std::string KeptEntryBytes(const std::uint8_t* key, std::size_t length, bool privateList) {
  std::string bytes(reinterpret_cast<const char*>(key), length);
  bytes.push_back(privateList ? kPrivateKind : kSharedKind);
  return bytes;
}

std::uint32_t PreviewStatusString(std::size_t entries, std::size_t marked) {
  // Tested first, so an empty list is reported as having no terms and not as having none marked.
  if (entries == 0) return IDS_PREVIEW_NO_TERMS;
  if (marked == 0) return IDS_PREVIEW_NONE_MARKED;
  return marked == 1 ? IDS_PREVIEW_ONE_MARKED : IDS_PREVIEW_SOME_MARKED;
}

// A private kept term ab with count 12 becomes ab*,12 when both kinds are listed. Underlines are
// converted before the star and the count are added, but after the field name, which is converted
// too.
std::u16string PreviewEntryLine(const PreviewEntry& entry, const PreviewTextOptions& options) {
  const std::string_view key = EntryKey(entry.bytes, options.kept);
  std::string prefix;
  if (!options.kept && options.allFields && options.formatFile != nullptr) {
    const char* name = options.formatFile->getFieldName(EntryField(entry.bytes));
    if (name != nullptr) prefix = name;
  }
  std::u16string line;
  // The field name is passed to the rules as a prefix; without rules the line has the key alone,
  // read as UTF-8.
  if (options.rules != nullptr) {
    const char16_t* text = nullptr;
    const std::size_t length = options.rules->keyToTextUtf16(
        &text, reinterpret_cast<const std::uint8_t*>(key.data()), key.size(),
        prefix.empty() ? nullptr : prefix.c_str(), nullptr);
    // Copied at once, so the line does not depend on the text pointer the rules gave out.
    line.assign(text, length);
  } else {
    line = Utf8ToUtf16(key);
  }
  if (options.convertUnderlines) {
    for (char16_t& c : line) {
      if (c == u'_') c = u' ';
    }
  }
  if (options.kept && options.bothKinds && !entry.bytes.empty() &&
      entry.bytes.back() == kPrivateKind) {
    line += u'*';
  }
  if (!options.hideCounts && entry.count != 0) line += u',' + Ascii(std::to_string(entry.count));
  line += u"\r\n";
  return line;
}

// Marks are looked for before the length test, so when all marked entries are too long the result
// is empty, not the whole list. A limit of 0 means none. The pointers refer to the caller's vector
// and end with it.
std::vector<const PreviewEntry*> EntriesToWrite(const std::vector<PreviewEntry>& entries,
                                                std::size_t byteLimit) {
  bool anyMarked = false;
  for (const PreviewEntry& entry : entries) anyMarked = anyMarked || entry.marked;
  std::vector<const PreviewEntry*> chosen;
  for (const PreviewEntry& entry : entries) {
    if (anyMarked && !entry.marked) continue;
    if (byteLimit != 0 && entry.bytes.size() > byteLimit) continue;
    chosen.push_back(&entry);
  }
  return chosen;
}

std::vector<std::string> MarkedTerms(const std::vector<PreviewEntry>& entries, bool interrupted) {
  std::size_t marked = 0;
  for (const PreviewEntry& entry : entries) marked += entry.marked ? 1 : 0;
  std::vector<std::string> terms;
  // All entries marked gives no terms, just as none marked does. After an interruption the list is
  // incomplete, so three marked out of three are then returned one by one.
  if (marked == 0 || (marked == entries.size() && !interrupted)) return terms;
  for (const PreviewEntry& entry : entries) {
    if (!entry.marked || entry.bytes.size() > kPreviewEntryLimit) continue;
    std::string term = entry.bytes;
    // An index entry starts with 0xFF when its field is 16256 or higher, as 127 << 7 is 16256;
    // that byte is replaced by zero in the copy.
    if (!term.empty() && static_cast<unsigned char>(term[0]) == 0xFF) term[0] = '\0';
    terms.push_back(std::move(term));
  }
  return terms;
}

// Gives a statement such as ClipboardText=Database.ListIndex("field","text"), the field being left
// out for kept lists.
void RecordClipboardStatement(MacroRecorder* recorder, const PreviewSearch& search) {
  if (recorder == nullptr || recorder->notRecording() != 0) return;
  recorder->appendText("ClipboardText=");
  recorder->appendText(ListObject(search));
  recorder->appendText(search.kept ? "ListKept(" : "ListIndex(");
  RecordListArguments(recorder, search);
  recorder->appendText(")");
  recorder->endStatement(0);
}

void RecordFileStatement(MacroRecorder* recorder, const PreviewSearch& search,
                         const std::u16string& path, bool utf8, bool convertUnderlines) {
  if (recorder == nullptr || recorder->notRecording() != 0) return;
  recorder->appendText(ListObject(search));
  recorder->appendText(search.kept ? "ListKeptToFile" : "ListIndexToFile");
  if (utf8) recorder->appendText(" qvxWriteOptionUTF8");
  if (convertUnderlines) {
    recorder->appendText(utf8 ? "+" : " ");
    recorder->appendText("qvxWriteOptionTranslateUnderlines");
  }
  // The write options are the first argument, so 0 holds their place when none is chosen.
  if (!utf8 && !convertUnderlines) recorder->appendText(" 0");
  recorder->appendText(",");
  recorder->appendQuoted(path.c_str());
  recorder->appendText(",");
  RecordListArguments(recorder, search);
  recorder->endStatement(0);
}

}  // namespace norvane::selection
