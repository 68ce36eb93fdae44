#pragma once
// Carrying out one SearchSpec against an open database. Every selection
// works on two record bitmaps: a pool of candidates and a found set. A
// matching record moves from the pool to the found set; with a pool only,
// matches leave the pool; with a found set only, they are added to it.
//
// Some kinds are evaluated at once in the client: another window's
// selection (the window answers message 1062 with its bitmap), record
// positions of the window's record set, tags and the private kept lists
// of the local data file. A relational selection runs as the local
// conversation RELSELECT: it reads the terms of a field of the record
// another window shows (message 1061) and sends one server selection per
// term. Everything else (index terms, shared kept terms, field data) goes
// to the database's server as one C_BITMAP_SELECT.
//
// Results: 0 when the work is done, or when a conversation was started
// (then *out holds it, one use, and the caller waits for it); 600 when
// every candidate matches without a search or a needed window or bitmap
// is missing; otherwise a status (243 a search the server cannot be
// sent, 255 out of memory or no server).
//
// REQUIRES: the UI thread; conversations complete through callbacks
// on it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Client/Program/Source/search/SearchSpec.h"
#include "Client/Program/Source/serverlink/SelectionRequests.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {
class Format;
class IRConv;
class LLFCB;
class ProgressDisplay;
class TermRules;
}  // namespace norvane

namespace norvane::selection {

class BMCB;
class LFCB;
class Scan;

// Modes of RunSelection.
inline constexpr int kSelectRecords = 0;
inline constexpr int kListTerms = 1;
inline constexpr int kListTermsCounted = 2;

// The listing modes' term callback: (item kind, key bytes, length, count
// or 0, data); 0 ends the listing. Private kept terms come with kind 0.
using TermCallback = RSELECTION::PreviewCallback;

[[nodiscard]] Status RunSelection(IRConv** out, int mode, SearchSpec* spec, Scan* records,
                                  LFCB* database, LLFCB* localFile, Format* format, BMCB* pool,
                                  BMCB* found, TermCallback callback, void* callbackData,
                                  ProgressDisplay* progress);

// RunSelection, then WaitForConversation on a conversation it started
// (released afterwards): 245 without a database, the selection's own status
// when it started none or could not start, else the wait's result (the
// selection's error, 249 when the progress display reports a cancel).
[[nodiscard]] Status RunSelectionSync(int mode, SearchSpec* spec, Scan* records, LFCB* database,
                                      LLFCB* localFile, Format* format, BMCB* pool, BMCB* found,
                                      TermCallback callback, void* callbackData,
                                      ProgressDisplay* progress);

// A search as the selection request sends it: condition 0 in
// the fixed part (its lower key, and its upper key for a range), the
// program block after the texts.
class SpecSelectionSearch final : public SelectionSearch {
 public:
  explicit SpecSelectionSearch(const SearchSpec& spec);
  std::uint32_t flags() const override;
  std::uint16_t valueA() const override;
  std::uint16_t valueB() const override;
  std::uint16_t valueC() const override;
  const std::string& searchText() const override { return first_; }
  const std::string& extraText() const override { return second_; }
  bool isTermList() const override { return false; }
  bool term(std::size_t, std::string*) const override { return false; }
  std::size_t writeOptionBlock(std::uint8_t* destination) const override;

 private:
  const SearchSpec& spec_;
  std::string first_;
  std::string second_;
};

// The server selection of a search with the given bitmaps (tied to the
// database's server first). The server moves the matches out of its copy
// of the pool; with both bitmaps the answer (the found set) is taken out
// of the client's pool as well. 243 for a term-list search (it goes
// through StartTermListSelection), a
// program the engine would refuse or a bitmap that has no copy on the
// database's server after tying, 600 without bitmaps in mode 0, else
// RSELECTION::start's status with the request in *out.
// With a format conversation the server searches only the fields of that
// layout.
[[nodiscard]] Status StartServerSelection(RSELECTION** out, int mode, const SearchSpec& spec,
                                          LFCB* database, BMCB* pool, BMCB* found,
                                          TermCallback callback, void* callbackData,
                                          ProgressDisplay* progress,
                                          IRConv* formatConversation = nullptr);

// The same for any search the request can send (a SpecSelectionSearch, or
// one key in single-term mode).
[[nodiscard]] Status StartServerSearch(RSELECTION** out, int mode, const SelectionSearch& search,
                                       LFCB* database, BMCB* pool, BMCB* found,
                                       TermCallback callback, void* callbackData,
                                       ProgressDisplay* progress,
                                       IRConv* formatConversation = nullptr);

// A search limited to the keys of its term list (TermListSelection.cpp),
// run as the local conversation TERMLISTSELECT: one request in single-term
// mode a key, one after another with the same pool and found set, so that
// the found set gathers the records of every key. Index keys carry their
// field in two bytes before the key; kept keys end with a kind byte (1
// the private lists, searched in the client, 2 the shared ones). 0 with
// the conversation in *out, whose status has sub-state 10.
[[nodiscard]] Status StartTermListSelection(IRConv** out, const SearchSpec& spec, LFCB* database,
                                            LLFCB* localFile, Format* format, BMCB* pool,
                                            BMCB* found, ProgressDisplay* progress);

// Releases the conversation once the dispatch that may still be inside it
// has returned.
void ReleaseAfterDispatch(IRConv* conversation);

// A local conversation that runs server selections one after another (the
// relational and the term-list selections): each request it follows ends
// in next() when done, or fail() with the request's code.
class ChainedSelection : public IRConv {
 public:
  void onMessage(std::uint16_t, const wire::MessageReader&) override {}

 protected:
  explicit ChainedSelection(const char* traceName) : IRConv(nullptr, traceName) {}
  // A request still followed is released after the dispatch.
  ~ChainedSelection() override;
  // Follows the request (its use becomes this object's).
  void follow(RSELECTION* request);
  virtual void next() = 0;
  virtual void fail(Status status) = 0;

 private:
  static void onRequestStatus(void* user, std::uint32_t status);

  RSELECTION* request_ = nullptr;
  ConvCallbackNode* requestNode_ = nullptr;
};

// The records of source into the bitmaps: moved from the pool to the
// found set with both, out of the pool with the pool only, into the found
// set with it only.
[[nodiscard]] Status MergeMatches(BMCB* pool, BMCB* found, const BMCB* source);

// Private kept-list searches running now (a scan raises it for its time).
int RunningLocalKeptSearches();

// The relational kind (RelationalSelection.cpp).

// Starts RELSELECT for the search (kind 0x400): the other window's current
// record, its field otherField loaded, then one server selection a term.
// 600 without window or record; 0 with the conversation in *out, whose
// status has sub-state 9 (0x901 running, 0x902 done, 0x903 failed with
// the code in the high 16 bits; a blank field with kRelationBlankMatches
// fails with 600, every candidate matching).
[[nodiscard]] Status StartRelationalSelection(IRConv** out, const SearchSpec& spec, LFCB* database,
                                              Format* format, BMCB* pool, BMCB* found,
                                              ProgressDisplay* progress);

// Condition 0 of the search made from one term of a field (its
// bytes UTF-8 when unicode, else Windows-1252) with the model's field,
// fuzziness and fuzz skip and the term modes the relational options ask
// for. Returns the term builder's code; 0 with the condition built.
int BuildRelationalCondition(TermRules* rules, const SearchCondition& model, uint32_t options,
                             const std::uint8_t* term, std::size_t length, bool unicode,
                             SearchCondition* out);

// True when the record text matches the relational search: each
// word of the field otherField of the record that otherWindow shows (the
// words the options take) becomes condition 0, and the text is tested
// with TextHasMatchingTerm. A field the caller may not read matches
// nothing. rules may be null (the format's then serve).
bool MatchRelationalRecord(Format* format, TermRules* rules, const SearchSpec& spec,
                           const std::uint8_t* text, std::size_t length, bool wholeText);

// True when a term of the text (its bytes in the database's form: UTF-8
// with condition 0's flag kConditionUnicodeText, else Windows-1252)
// matches the search (TermMatchesCondition). The text is cut at
// its separators and blanks, each word giving its keys by the format's
// rules; with wholeText the whole text is one word. A relational search is
// matched through MatchRelationalRecord with its flag cleared meanwhile.
bool TextHasMatchingTerm(Format* format, SearchSpec* spec, uint32_t header,
                         const std::uint8_t* text, std::size_t length, bool wholeText);

}  // namespace norvane::selection
