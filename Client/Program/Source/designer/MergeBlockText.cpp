/*
 * Translates merge text between the form the user edits and the byte form kept in the format, and
 * prepares merge blocks for a save. Compiling trims the source, runs a character-by-character
 * state machine over it and looks up each braced name first as a keyword, then as a field. Reading
 * back walks the bytes and asks the same tables for the names. The error report and the two
 * reference counts are globals that a compilation overwrites, so callers read them straight after
 * the call they belong to.
 */
#include "Client/Program/Source/designer/MergeBlockText.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/services/text/StoredText.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Engine/storage/shared/ByteBuffer.h"
#include "Platform/core/AsciiCase.h"

namespace norvane::designer {
namespace {

struct MergeKeyword {
  const char* name;
  uint8_t code;
};

// Names are matched in any case but read back as spelled here. The date is not in the table
// because it carries a format and needs a state of its own.
constexpr MergeKeyword kMergeKeywords[] = {
    {"+I", 33},      {"+B", 34},     {"+U", 36},  {"-I", 49},      {"-B", 50},
    {"-U", 52},      {"*Page", 94},  {"*ID", 90}, {"*Record", 93}, {"*Records", 92},
    {"HTML-BR", 96}, {"HTML-P", 97}, {"XML", 98},
};

constexpr std::string_view kExtraTextName = "**";
// The blank belongs to the prefix: it is what tells a date from a field whose name merely starts
// the same way.
constexpr std::string_view kDatePrefix = "*Date ";
constexpr size_t kExcerptBytes = 10;
constexpr size_t kFieldExcerptBytes = 72;
constexpr int kErrorTextBytes = 40;
// The older single-byte field code that stands for the extra text.
constexpr int kOldExtraTextCode = 27;

// Filled on failure only; a later success leaves the old report standing, so it means something
// only after a -1.
MergeTextError g_error;
int32_t g_fieldReferences = 0;
int32_t g_keywordReferences = 0;

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

bool extraTextUsable(const FormatEditor* editor) {
  return (editor->flags & kEditorExtraTextUsable) != 0;
}

// The compiler's state machine over the trimmed source.
class MergeCompiler {
 public:
  // The source is only viewed, so the caller's string must outlive the compiler and stay unchanged
  // while it runs.
  MergeCompiler(const FormatEditor* editor, std::string_view source)
      : editor_(editor), source_(source) {}

  // The stored bytes, or -1 with the error report filled.
  int32_t run() {
    // The loop goes one step past the last character, so that each state decides what the end of
    // the text means. All of them return there, which is what ends the loop.
    for (size_t at = 0;; ++at) {
      const bool end = at >= source_.size();
      const char c = end ? '\0' : source_[at];
      switch (state_) {
        case kText:
          if (end) {
            put(0);
            put(kMergeCodeEnd);
            return finish();
          }
          if (!text(c, &at)) return -1;
          break;
        case kOpened:
          // A blank or line end right after the brace cannot begin a name. In "ab{ c}" both
          // selection ends are 3, an empty selection behind the brace.
          if (end || isLineEnd(c) || c == ' ') return unclosed(at);
          state_ = kOneCharacter;
          break;
        case kOneCharacter:
          // A closing brace here means exactly one character stood between the braces, and that
          // character is stored as itself: "{{}" gives a brace and "{x}" gives x, without any name
          // lookup. In "{}" the closing brace counts as that one character, so the reference is
          // still open at the end.
          if (c == '}' && !end) {
            put(static_cast<uint8_t>(source_[open_]));
            state_ = kText;
          } else if (end || isLineEnd(c) || c == ' ') {
            return unclosed(at);
          } else {
            state_ = kName;
          }
          break;
        case kName:
          if (end || isLineEnd(c)) return unclosed(at);
          if (c == ' ') {
            // The compared piece includes the blank just read. Any other name with a blank in it,
            // such as "{x y}", is reported as unclosed at that blank.
            if (!EqualsIgnoringAsciiCase(source_.substr(open_, at + 1 - open_), kDatePrefix))
              return unclosed(at);
            dateFrom_ = at + 1;
            state_ = kDateFormat;
          } else if (c == '}') {
            if (!reference(at)) return -1;
            state_ = kText;
          }
          break;
        case kDateFormat:
          if (end || isLineEnd(c)) return unclosed(at);
          if (c == '}') {
            put(0);
            put(kMergeCodeDate);
            // The format is copied byte for byte, so its blanks stay 32 and do not become the
            // stored space. It ends at the next 0, which works because zeros were removed from the
            // source beforehand.
            for (size_t i = dateFrom_; i < at; ++i) put(static_cast<uint8_t>(source_[i]));
            put(0);
            ++g_keywordReferences;
            state_ = kText;
          }
          break;
      }
    }
  }

  std::vector<uint8_t> bytes;

 private:
  enum State { kText, kOpened, kOneCharacter, kName, kDateFormat };

  void put(uint8_t byte) { bytes.push_back(byte); }

  bool text(char c, size_t* at) {
    if (isLineEnd(c)) {
      put(kStoredLineBreak);
      // CR LF and LF CR are one break.
      const size_t next = *at + 1;
      // Only two different line-end characters pair up, so CR CR remains two breaks. Moving *at
      // makes the caller's loop skip the second one.
      if (next < source_.size() && isLineEnd(source_[next]) && source_[next] != c) *at = next;
    } else if (c == ' ') {
      put(kStoredSpace);
    } else if (c == '{') {
      open_ = *at + 1;
      state_ = kOpened;
    } else if (c == '}') {
      // The selection covers just the stray brace, and the excerpt ends with it.
      fail(kMergeErrorNoOpeningBrace, *at, *at + 1, excerptTo(*at + 1, kExcerptBytes));
      return false;
    } else {
      put(static_cast<uint8_t>(c));
    }
    return true;
  }

  // The keyword or field named between open_ and the closing brace at at.
  bool reference(size_t at) {
    const std::string_view name = source_.substr(open_, at - open_);
    // Keywords are tried first, so a field that shares a keyword's name cannot be reached by it.
    const int code = MergeKeywordCode(name.data(), name.size());
    if (code >= 0) {
      put(0);
      put(static_cast<uint8_t>(code));
      ++g_keywordReferences;
      return true;
    }
    const int number = FieldNumberOfName(editor_, name.data(), name.size());
    if (number < 0) {
      // The whole reference with its braces.
      const std::string_view whole = source_.substr(open_ - 1, at + 2 - open_);
      // The selection covers the name alone, while the excerpt has the braces too: "Dear {Nom}"
      // selects 6 to 9 and shows "{Nom}".
      fail(kMergeErrorNoSuchField, open_, at,
           std::string(whole.substr(0, std::min(whole.size(), kFieldExcerptBytes))));
      return false;
    }
    put(0);
    put(kMergeCodeField);
    // Field 200 is 1 * 128 + 72 and becomes 0x81, 0xC8. The high bit keeps both bytes from being
    // 0, even for field 0, and two halves hold numbers up to 16,383.
    put(static_cast<uint8_t>((number >> 7) | 0x80));
    put(static_cast<uint8_t>((number & 0x7F) | 0x80));
    ++g_fieldReferences;
    return true;
  }

  // Selects from behind the opening brace up to the character that broke the reference; the
  // excerpt includes that character.
  int32_t unclosed(size_t at) {
    fail(kMergeErrorNoClosingBrace, open_, at, excerptTo(at + 1, kExcerptBytes));
    return -1;
  }

  int32_t finish() {
    // The limit counts the closing pair as well, so at most 65,532 literal bytes fit.
    if (bytes.size() > static_cast<size_t>(kMostStoredMergeBytes)) {
      fail(kMergeErrorTooLong, 0, source_.size(), excerptTo(source_.size(), kExcerptBytes));
      return -1;
    }
    return static_cast<int32_t>(bytes.size());
  }

  // Gives the last bytes before end. Callers may pass one more than the source's size when the
  // error is at its end, hence the clamp.
  std::string excerptTo(size_t end, size_t most) const {
    end = std::min(end, source_.size());
    const size_t from = end > most ? end - most : 0;
    return std::string(source_.substr(from, end - from));
  }

  void fail(uint32_t message, size_t start, size_t end, std::string excerpt) {
    g_error.message = message;
    char text[kErrorTextBytes + 1] = {};
    LoadInstalledUiString(message, text, sizeof text);
    g_error.text = text;
    g_error.excerpt = std::move(excerpt);
    g_error.selectionStart = static_cast<int32_t>(start);
    g_error.selectionEnd = static_cast<int32_t>(end);
  }

  const FormatEditor* editor_;
  std::string_view source_;
  State state_ = kText;
  size_t open_ = 0;
  size_t dateFrom_ = 0;
};

void appendFieldReference(const FormatEditor* editor, int number, std::string* out) {
  const char* name = FieldNameOfNumber(editor, number);
  *out += '{';
  *out += name != nullptr ? name : "??";
  *out += '}';
}

// The field of an older single-byte reference code.
int oldFieldNumber(uint8_t code) {
  // Codes from 32 up repeat the lower ones. Since 27 is taken by the extra text, later codes stand
  // one above their field: 30 and 62 both mean field 29.
  const int n = code < 32 ? code : code - 32;
  if (n == kOldExtraTextCode) return 0;
  return n > kOldExtraTextCode ? n - 1 : n;
}

bool isLiveMerge(const FEDObject* object) {
  return object->kind() == kKindMerge && object->isLive();
}

// The column a block of automatic width may grow to: the first object in
// its way on its rows, inside an enclosing box the box's inner edge, else
// the page's right edge.
int32_t automaticWidthLimit(const FormatEditor* editor, const FEDMerge* block) {
  const CellRect& b = block->position;
  int32_t limit = editor->pageRight;
  for (const FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    if (o == block || !o->isLive()) continue;
    const CellRect& p = o->position;
    // Bottom is exclusive: an object on rows 10 to 11 does not meet one on rows 11 to 12.
    if (p.top >= b.bottom || p.bottom <= b.top) continue;
    // Skips what ends before the block's right edge and what starts at or past the present limit,
    // so the limit can only shrink.
    if (p.right < b.right || p.left >= limit) continue;
    // A line object counts as an enclosing box only if it lies strictly outside the block on all
    // four sides. A box with its right edge at 30 gives 29, which leaves its border free.
    if (o->kind() == kKindLine && p.left < b.left && p.right > b.right && p.top < b.top &&
        p.bottom > b.bottom) {
      if (p.right <= limit) limit = p.right - 1;
      continue;
    }
    if (IsBackgroundGraphic(o)) continue;
    // An object that already overlaps the block's right edge does not narrow it.
    if (p.left >= b.right) limit = p.left;
  }
  return limit;
}

}  // namespace

const char* MergeKeywordName(int code) {
  for (const MergeKeyword& keyword : kMergeKeywords) {
    if (keyword.code == code) return keyword.name;
  }
  return nullptr;
}

int MergeKeywordCode(const char* name, size_t length) {
  const std::string_view sought(name, length);
  for (const MergeKeyword& keyword : kMergeKeywords) {
    if (EqualsIgnoringAsciiCase(keyword.name, sought)) return keyword.code;
  }
  return -1;
}

// The first match in list order wins. Only kind and name are compared, so a field marked deleted
// is found as well.
int FieldNumberOfName(const FormatEditor* editor, const char* name, size_t length) {
  const std::string_view sought(name, length);
  if (sought == kExtraTextName) return extraTextUsable(editor) ? 0 : -1;
  for (const FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    if (o->kind() != kKindField) continue;
    const auto* field = static_cast<const FEDField*>(o);
    if (field->name != nullptr && EqualsIgnoringAsciiCase(field->name, sought))
      return field->identifier;
  }
  return -1;
}

// The pointer belongs to the field or to a constant; the caller must not free it or keep it beyond
// the field's name.
const char* FieldNameOfNumber(const FormatEditor* editor, int number) {
  if (number == 0) return extraTextUsable(editor) ? kExtraTextName.data() : nullptr;
  const FEDField* field = FindFieldByIdentifier(editor, static_cast<int16_t>(number));
  return field != nullptr ? field->name : nullptr;
}

const MergeTextError& LastMergeTextError() { return g_error; }
int32_t LastFieldReferenceCount() { return g_fieldReferences; }
int32_t LastKeywordReferenceCount() { return g_keywordReferences; }

// Zeros go before the trimming, or one at the end would shield the blanks in front of it. Error
// offsets refer to the text as changed here. After a failure *out is untouched, and the counts
// cover the references read before the error.
int32_t CompileMergeText(const FormatEditor* editor, std::string* text, std::vector<uint8_t>* out) {
  // A 0 byte would start a code wherever it stood.
  std::erase(*text, '\0');
  while (!text->empty() && (text->back() == ' ' || isLineEnd(text->back()))) text->pop_back();
  g_fieldReferences = 0;
  g_keywordReferences = 0;
  MergeCompiler compiler(editor, *text);
  const int32_t size = compiler.run();
  if (size >= 0 && out != nullptr)
    out->insert(out->end(), compiler.bytes.begin(), compiler.bytes.end());
  return size;
}

int32_t CompileObjectText(const FormatEditor* editor, const char16_t* text,
                          std::vector<uint8_t>* out) {
  ByteBuffer buffer;
  int32_t bytes = 0;
  // A null text compiles like an empty one, to the closing pair alone.
  const char* stored = WideToTextInto(text != nullptr ? text : u"", -1, &buffer, &bytes);
  std::string source(stored, static_cast<size_t>(std::max(bytes, 0)));
  return CompileMergeText(editor, &source, out);
}

std::string StoredToEditable(const FormatEditor* editor, const uint8_t* stored, size_t length) {
  std::string out;
  size_t at = 0;
  while (at < length) {
    const uint8_t byte = stored[at++];
    if (byte == kStoredSpace || byte == 2) {
      out += ' ';
    } else if (byte == kStoredLineBreak || byte == 4) {
      out += "\r\n";
    } else if (byte == '{' || byte == '}') {
      // A bare brace would be taken for a reference when compiled again, so it is written in
      // braces.
      out += '{';
      out += static_cast<char>(byte);
      out += '}';
    } else if (byte != 0) {
      out += static_cast<char>(byte);
    } else {
      if (at >= length) break;
      const uint8_t code = stored[at++];
      if (code == kMergeCodeEnd) break;
      // This must come before the older field codes, whose range overlaps the keywords: 33 is
      // "+I", not field 1.
      if (const char* keyword = MergeKeywordName(code)) {
        out += '{';
        out += keyword;
        out += '}';
      } else if (code == kMergeCodeField) {
        // A reference cut off by the end of the bytes stops the reading, and nothing is written
        // for it.
        if (length - at < 2) break;
        appendFieldReference(editor, (stored[at] & 0x7F) << 7 | (stored[at + 1] & 0x7F), &out);
        at += 2;
      } else if (code == kMergeCodeDate) {
        const auto* end = static_cast<const uint8_t*>(std::memchr(stored + at, 0, length - at));
        if (end == nullptr) break;
        out += '{';
        out += kDatePrefix;
        out.append(reinterpret_cast<const char*>(stored + at),
                   static_cast<size_t>(end - (stored + at)));
        out += '}';
        // Continues behind the 0 that ends the format, which would otherwise be read as the start
        // of a new code.
        at = static_cast<size_t>(end - stored) + 1;
      } else if (code < 96) {
        appendFieldReference(editor, oldFieldNumber(code), &out);
      }
      // Codes from 96 up that are no keyword are dropped.
    }
  }
  return out;
}

// The caller owns the result and releases it with delete[].
char16_t* MergeTextToEditable(const FormatEditor* editor, const uint8_t* stored, size_t length) {
  const std::string editable = StoredToEditable(editor, stored, length);
  ByteBuffer buffer;
  return DuplicateText(TextToWide(editable.data(), static_cast<int64_t>(editable.size()), &buffer));
}

bool PrepareMergeBlocks(FormatEditor* editor, FEDMerge** failed) {
  if (failed != nullptr) *failed = nullptr;
  editor->flags &= ~kEditorMergeReachesRightEdge;
  int16_t number = kFirstMergeItemNumber;
  // All live blocks are numbered before any is compiled, so a failure leaves the numbering
  // complete, while blocks after the failed one keep their earlier sizes and flags.
  for (FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    if (isLiveMerge(o)) o->identifier = number++;
  }
  for (FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    if (!isLiveMerge(o)) continue;
    auto* block = static_cast<FEDMerge*>(o);
    const int32_t size = CompileObjectText(editor, block->text, nullptr);
    if (size < 0) {
      if (failed != nullptr) *failed = block;
      return false;
    }
    block->workSize = size;
    // A block of fixed width keeps its own right edge as its limit.
    block->workValue = block->position.right;
    block->mergeFlags &= ~(kMergeHasKeywords | kMergeHasNoFields);
    if (g_fieldReferences == 0) block->mergeFlags |= kMergeHasNoFields;
    if (g_keywordReferences > 0) block->mergeFlags |= kMergeHasKeywords;
    if (block->mergeFlags & kMergeAutomaticWidth) {
      block->workValue = automaticWidthLimit(editor, block);
      if (block->workValue == editor->pageRight) editor->flags |= kEditorMergeReachesRightEdge;
    }
  }
  return true;
}

bool PageFootingHasFieldRefs(const FormatEditor* editor) {
  // With pageBottom 20 and 2 footing rows the footing starts at row 18. A block that starts above
  // it and reaches into it is not counted.
  const int32_t footingTop = editor->pageBottom - editor->pageFootingRows;
  for (const FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    if (!isLiveMerge(o) || o->position.top < footingTop) continue;
    if (o->text == nullptr || o->text[0] == 0) continue;
    // A block that does not compile counts as having no field reference.
    if (CompileObjectText(editor, o->text, nullptr) >= 0 && g_fieldReferences > 0) return true;
  }
  return false;
}

}  // namespace norvane::designer
