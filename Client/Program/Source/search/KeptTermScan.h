#pragma once
// Searching the private kept lists of a database: a walk over the tree of
// kept terms in the client's local data file (keys: a header number, then
// the term; data: the packed address of the term's tree of record
// numbers) that yields each term a search matches, with the
// root of its records. The same term test serves texts cut into terms,
// and a few text routines give stored or typed text the index's forms.
//
// Key headers: below 128 one byte, else 0x80 | (n >> 7) and n & 0x7F; the
// value 27 is never stored (numbers above 26 are stored one higher), and
// the two bytes 0x80, 27 stand for 0. Kept terms have header 0.
//
// REQUIRES: the UI thread.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Client/Program/Source/search/SearchSpec.h"
#include "Client/Program/Source/search/StopCheck.h"
#include "Engine/storage/shared/BTreeBlock.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {
class LLFCB;
class TermRules;
}  // namespace norvane

namespace norvane::selection {

class IDESC;

// Longest key of a kept term read (header and 65 term bytes).
inline constexpr uint32_t kMaxKeptEntryKey = 66;
inline constexpr uint32_t kMaxKeptScanTerm = 65;

// Writes the header of n into out; returns the bytes written (1 or 2).
uint32_t PutKeyHeader(uint8_t out[2], uint32_t n);
// Reads the header at the start of key: its bytes (1 or 2), 0 for an empty
// key or a two-byte header cut short.
uint32_t ReadKeyHeader(const uint8_t* key, uint32_t length, uint32_t* header);

// 1 when the term (its key bytes without header) matches a condition of
// the search, or, for a search with a term list, when the
// header and term are a key of that list; else 0. Gap conditions never
// match.
int TermMatchesCondition(const uint8_t* term, const SearchSpec* spec, uint32_t header,
                         uint32_t termLength);

class KeptTermScan {
 public:
  // A scan of the kept tree at root of file for the search (which
  // must outlive the scan). The check (may be null) is asked whether to
  // stop when a step changed the cursor's depth, first 800 ms after
  // creation and then 200 ms apart, and once more before a match is
  // returned. Null when memory runs out.
  static KeptTermScan* create(LLFCB* file, const SearchSpec* spec, TreeAddress root,
                              StopCheck* check);
  // Releases the cursor, frees the scan and clears the pointer.
  static void destroy(KeptTermScan** scan);

  // The next matching term: 0 with its header, its bytes (valid until the
  // next item operation on the file), their count and the root of its
  // records; 14 at the end of the tree or of the condition's range; 249
  // when the check says stop; other cursor errors as they come.
  [[nodiscard]] static Status next(KeptTermScan* scan, uint32_t* header, const uint8_t** term,
                                   uint32_t* termLength, TreeAddress* records);
  // Seeks key (a leading 0x80 byte is not part of it); when found, steps
  // back one entry so that the next step returns it.
  [[nodiscard]] static Status seekTo(IDESC* cursor, const uint8_t* key, uint32_t length);

  // Tree entries read so far (steps and seeks), for callers that report.
  uint32_t entriesRead() const { return entriesRead_; }

 private:
  KeptTermScan(const SearchSpec* spec, StopCheck* check);
  ~KeptTermScan();
  KeptTermScan(const KeptTermScan&) = delete;
  KeptTermScan& operator=(const KeptTermScan&) = delete;

  [[nodiscard]] Status nextFromList(uint32_t* header, const uint8_t** term, uint32_t* termLength,
                                    TreeAddress* records);
  // What one term read says: match, go on, jump to the start key, or end.
  enum class Verdict { Match, Skip, Jump, End };
  Verdict judge(const uint8_t* term, uint32_t termLength);

  const SearchSpec* spec_;
  IDESC* cursor_ = nullptr;
  SpacedStopCheck stop_;
  // 0x80, the header 0 and the condition's fixed start.
  uint8_t startKey_[2 + kMaxKeptScanTerm] = {};
  uint32_t startLength_ = 0;
  bool first_ = true;
  bool jumped_ = false;
  uint32_t entriesRead_ = 0;
};

// The key bytes shown as text: byte 1 as '?', byte 2 as '*', the others as
// they are; out (room for length + 1) ends with a NUL.
void KeyTextToDisplay(char* out, const uint8_t* key, size_t length);

// A field's stored text (Windows-1252, or UTF-8 when the database keeps
// Unicode text; a leading EF BB BF is read as UTF-8 either way) as UTF-16,
// or as Windows-1252 (a character without a byte there as '?'). *out ends
// with a terminator; returns the characters written (the terminator not
// counted).
size_t FieldTextToWide(std::u16string* out, const uint8_t* text, size_t length, bool unicode);
size_t FieldTextToAnsi(std::string* out, const uint8_t* text, size_t length, bool unicode);

// A typed value in the form the index searches: a number for the rules
// keeps only its digits and '-', '.', '/'; any other text is normalised as
// the index normalises terms (decomposed, marks dropped, upper case). The
// 8-bit form (Windows-1252, zero-terminated) is rewritten in place and
// never grows; force reads a term as a number even under NONUMBERS.
void NormaliseSearchValue(TermRules* rules, bool force, char* text);
std::u16string NormaliseSearchValueWide(TermRules* rules, const char16_t* text, size_t length);

}  // namespace norvane::selection
