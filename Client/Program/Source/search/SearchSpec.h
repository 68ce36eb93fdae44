#pragma once
// SearchSpec: the value that describes one selection of records: its kind
// (index terms, kept terms, tags, record positions, field data, a
// relational match, another window's selection), the conditions it tests,
// a postfix program that combines them, and the options that go with them.
// One condition and one program step are held inside the value, so the
// common one-term search needs no heap memory; more come from the private
// heap.
//
// The program is in postfix order and its last step is the root. A program
// is used (written as text, frozen, sent) only after it has been checked as
// the engine checks the nodes of a selection request
// (wire::ValidateSelectionNodes over the conditions), so the client never
// holds on to or sends a program the engine would refuse.
//
// REQUIRES: the UI thread. toText and programText return buffers that
// the next call of the same function reuses.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Components/qorv3msg/StringIds.h"
#include "Engine/service/shared/SelectionExpression.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {

class TermRules;
class Format;

namespace selection {
class BMCB;
class IDESC;
}  // namespace selection

// Condition flag bits.
inline constexpr uint32_t kConditionFieldData = 0x00001;
inline constexpr uint32_t kConditionPositions = 0x00002;
inline constexpr uint32_t kConditionTags = 0x00004;
inline constexpr uint32_t kConditionPrivateKept = 0x00008;
inline constexpr uint32_t kConditionSharedKept = 0x00010;
inline constexpr uint32_t kConditionNumber = 0x00020;
inline constexpr uint32_t kConditionRange = 0x00040;
inline constexpr uint32_t kConditionAllNumbers = 0x00100;
inline constexpr uint32_t kConditionAllWords = 0x00200;
inline constexpr uint32_t kConditionRelational = 0x00400;
inline constexpr uint32_t kConditionFromWindow = 0x00800;
// Unique terms (index and kept terms), the whole field (field data), the
// spec's own bitmap (from-window).
inline constexpr uint32_t kConditionUnique = 0x01000;
inline constexpr uint32_t kConditionMatchCase = 0x02000;
inline constexpr uint32_t kConditionMatchPunctuation = 0x04000;
inline constexpr uint32_t kConditionUnicodeText = 0x10000;
inline constexpr uint32_t kConditionMatchAccents = 0x20000;
inline constexpr uint32_t kConditionGap = 0x40000;
inline constexpr uint32_t kConditionKeptKinds = kConditionPrivateKept | kConditionSharedKept;
// No one of these: an index-terms condition.
inline constexpr uint32_t kConditionKindBits = kConditionFieldData | kConditionPositions |
                                               kConditionTags | kConditionKeptKinds |
                                               kConditionRelational | kConditionFromWindow;

// Relational options.
inline constexpr uint32_t kRelationFirstTermOnly = 0x002;
inline constexpr uint32_t kRelationAllTerms = 0x004;
inline constexpr uint32_t kRelationWildcards = 0x008;
inline constexpr uint32_t kRelationBlankMatches = 0x010;
inline constexpr uint32_t kRelationRecalculate = 0x020;
inline constexpr uint32_t kRelationRangeStart = 0x040;
inline constexpr uint32_t kRelationRangeEnd = 0x080;
inline constexpr uint32_t kRelationIndexedTerms = 0x100;
inline constexpr uint32_t kRelationUnindexedTerms = 0x200;
inline constexpr uint32_t kRelationWords = 0x400;
inline constexpr uint32_t kRelationNumbers = 0x800;

// Field values of a condition.
inline constexpr int16_t kConditionAllFields = -2;
inline constexpr int16_t kConditionNoField = -1;
inline constexpr int16_t kConditionEveryField = -3;  // field data only

inline constexpr int32_t kLastPositionOfSet = 2147483647;
inline constexpr size_t kConditionKeySize = 65;  // 64 key bytes and the NUL
// Each key is preceded by two bytes that a kept-term scan fills.
inline constexpr size_t kConditionKeyAreaSize = 2 + kConditionKeySize + 2 + kConditionKeySize;
// The field-data text runs from the lower key to the end of the area.
inline constexpr size_t kConditionDataTextSize = kConditionKeyAreaSize - 2;

// One term or test.
struct SearchCondition {
  uint32_t flags = 0;
  int16_t field = 0;
  int32_t fuzziness = 0;  // 16 bits used; 0 exact
  int32_t fuzzSkip = 0;   // 16 bits used
  // Header (2), lower key (65), header (2), upper key (65).
  uint8_t keyArea[kConditionKeyAreaSize] = {};

  uint8_t* low() { return keyArea + 2; }
  const uint8_t* low() const { return keyArea + 2; }
  uint8_t* high() { return keyArea + 4 + kConditionKeySize; }
  const uint8_t* high() const { return keyArea + 4 + kConditionKeySize; }
};

// The operations of a program step; the parentheses live only while a
// text is parsed.
// A stored step may hold any value; only these four pass the check.
enum class SearchOp : uint32_t {
  Push = 0,
  And = 1,
  Or = 2,
  AndNot = 3,
  OpenGroup = 4,
  CloseGroup = 5,
};

// Push: the records of conditions a .. a+b-1 as a phrase (b 0: the single
// condition a; a -1: every record searched).
struct SearchStep {
  SearchOp op = SearchOp::Push;
  int32_t a = 0;
  int32_t b = 0;
};

// Parse mode bits (SearchSpec::parseText, and on to the term builder).
inline constexpr uint32_t kParseStrict = 0x001;
inline constexpr uint32_t kParseNumbers = 0x002;
inline constexpr uint32_t kParseWords = 0x004;
inline constexpr uint32_t kParseSkipNumbers = 0x008;
inline constexpr uint32_t kParseSkipWords = 0x010;
inline constexpr uint32_t kParseNoRanges = 0x020;
inline constexpr uint32_t kParseRangeFrom = 0x040;
inline constexpr uint32_t kParseRangeUpTo = 0x080;
inline constexpr uint32_t kParseAllTerms = 0x100;
inline constexpr uint32_t kParseOldServer = 0x200;
inline constexpr uint32_t kParseEmptyIsNumber = 0x400;
inline constexpr uint32_t kParseNumberPrefix = 0x800;

// Codes of the parsers; the search dialogs show string 4210 + code.
inline constexpr int kParseOk = 0;
inline constexpr int kParseEmpty = 1;
inline constexpr int kParseBadNumber = 2;
inline constexpr int kParseFuzzyNumber = 3;
inline constexpr int kParseBadNumberOrDate = 4;
inline constexpr int kParseFuzzyRange = 5;
inline constexpr int kParseBadCharacter = 6;
inline constexpr int kParseWildcardRefused = 7;
inline constexpr int kParseTooManyColons = 8;
inline constexpr int kParseTooLong = 9;
inline constexpr int kParseBadFuzziness = 10;
inline constexpr int kParseTooComplex = 11;
inline constexpr int kParseSyntax = 12;
inline constexpr int kParseMessageBase = IDS_SEARCH_NO_ERROR;

// Servers of this protocol level and below take one term separated by
// blanks only.
inline constexpr int kOldServerProtocolLevel = 14;

// The size of the frozen form's fixed part.
inline constexpr size_t kFrozenHeaderSize = 172;
// writeProgramBlock of a program that does not pass the engine's check.
inline constexpr int32_t kProgramRefused = -1;

class SearchSpec {
 public:
  SearchSpec();
  ~SearchSpec();
  SearchSpec(const SearchSpec&) = delete;
  SearchSpec& operator=(const SearchSpec&) = delete;

  // A copy of source (with its own uses of the bitmap and the term list),
  // or with null the one-condition, one-step spec (condition 0's flags,
  // fuzziness and fuzz skip and step 0 zeroed; bitmap and term list are
  // kept). False when memory runs out (the arrays are then the embedded
  // ones).
  static bool assign(SearchSpec* destination, const SearchSpec* source);
  // Sizes the arrays (counts below 1 taken as 1). An array that grows is
  // replaced by zeroed elements, its contents not kept. When memory runs
  // out the embedded element serves with a count of 1 and the result is
  // false.
  static bool reserve(SearchSpec* spec, int32_t steps, int32_t conditions);

  // Takes a use of bitmap (may be null) and gives back the old one's.
  void setBitmap(selection::BMCB* bitmap);
  // Takes a use of the key list (may be null) and gives back the old one's.
  void setTermList(selection::IDESC* keys);

  // True when the program combines more than one term (a Push of -1
  // counts against); the dialogs enable their all-terms choice with it.
  static bool hasSeveralTerms(const SearchSpec& spec);
  // For condition 0's flags as frozen: the relational kind, and the
  // from-window kind unless it uses its own bitmap.
  static bool refersToOtherWindow(uint32_t flags);

  // The program as the engine reads a selection request's nodes, linked;
  // false when the engine would refuse it (an operation other than Push,
  // And, Or and AndNot, a condition outside the SearchSpec, or not one tree).
  static bool programNodes(const SearchSpec& spec, std::vector<wire::SelectionNode>* nodes);

  // The text a user would type for a SearchSpec (the keys read back through
  // rules, which may be null). Empty for a program that programNodes
  // refuses. The text lies in a buffer the next call reuses; *length (may
  // be null) receives its count.
  static const char16_t* toText(const SearchSpec& spec, TermRules* rules, size_t* length);
  // The program for trace lines: "Push%d", "Push%d*%d", "And", "Or",
  // "AndNot", "????", one blank between steps; a buffer the next call
  // reuses.
  static const char* programText(const SearchSpec& spec);

  // The frozen form of a workspace item; with a null buffer only its size.
  static size_t writeFrozen(const SearchSpec& spec, uint8_t* buffer);
  // Restores a frozen form (which holds neither bitmap nor term list: the
  // spec's are given back). Both counts are bounded by the bytes that
  // follow the fixed part, and the program must pass programNodes; when a
  // count, a step or a condition runs past the bytes, or the program is
  // refused, the result is false and spec is the empty one-condition
  // spec.
  static bool readFrozen(SearchSpec* spec, const uint8_t* bytes, size_t length);
  // The program block of a selection request: its size (with a null buffer
  // only the size), 0 when there is nothing to send (a one-term search),
  // kProgramRefused for a program that programNodes refuses.
  static int32_t writeProgramBlock(const SearchSpec& spec, uint8_t* buffer);

  // Search texts (SearchTextParsing.cpp). Each returns a parse code.
  // The text of length UTF-16 units into conditions and program through
  // the rule set, with the mode bits; every condition made gets
  // extraFlags.
  static int parseText(SearchSpec* spec, TermRules* rules, const char16_t* text, size_t length,
                       uint32_t mode, uint32_t extraFlags);
  // A words search typed by the user (text NUL-terminated, null empty):
  // 1 without a format or rule set.
  static int parseWordsText(Format* format, const char16_t* text, SearchSpec* spec, bool allTerms,
                            bool emptyIsNumber);
  // A kept-terms search.
  static int parseKeptText(Format* format, const char16_t* text, SearchSpec* spec, bool allTerms);
  // A record-position text first[:last].
  static int parsePositions(const char16_t* text, size_t length, SearchSpec* spec);
  // A field-data text, normalised by condition 0's match options and
  // stored in the database's text form: 0, or 1 when nothing was stored
  // (empty after normalising, or too long for the condition).
  static int setDataText(bool databaseStoresUnicode, const char16_t* text, size_t length,
                         SearchSpec* spec);

  int32_t firstPosition = 0;
  int32_t lastPosition = 0;
  WindowHandle otherWindow = 0;
  uint16_t otherField = 0;
  uint32_t options = 0;
  // Keys that stand for the whole search: the selection request sends
  // them instead of the conditions. One use held.
  selection::IDESC* termList = nullptr;
  SearchCondition* conditions = &embeddedCondition;
  int32_t conditionCount = 1;
  SearchStep* program = &embeddedStep;
  int32_t stepCount = 1;
  SearchCondition embeddedCondition;
  SearchStep embeddedStep;
  // From-window kind with its own bitmap: the records to select. One use
  // held.
  selection::BMCB* withinBitmap = nullptr;

 private:
  void useEmbeddedArrays();
  // One array of reserve: grown (contents not kept) when wanted exceeds
  // its capacity; the embedded element with a count of 1 when memory runs
  // out.
  template <class T>
  static bool sizeArray(T** array, T* embedded, int32_t* capacity, int32_t* count, int32_t wanted);

  int32_t stepCapacity_ = 1;
  int32_t conditionCapacity_ = 1;
};

// [Test] "Asterisk" of the private ini file (default 1), read once and
// kept; tests forget the kept value to read it again.
int GetAsteriskSetting();
void ForgetAsteriskSetting();

}  // namespace norvane
