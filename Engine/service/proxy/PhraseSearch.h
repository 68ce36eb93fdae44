#pragma once
// The phrase search of a selection leaf over two or more terms: word terms,
// possibly with gap terms between them, that must stand in that order
// within one field of a record. Candidates come from the word positions the
// index keeps (the first 128 words of a field). A candidate whose phrase
// stands at positions the index keeps exactly (below 127) is found from
// them; any other is confirmed by reading its record and matching the
// phrase against the words of the field. Like every leaf it moves the matching records of its
// input set into its output set, and it can stop at any candidate when the
// time slice is used up and continue with the next one.
//
// REQUIRES: the engine's main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "Engine/service/proxy/SelectionTerms.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {
class DataFile;
class FmtFile;
class FmtFileRef;
class RecordBitmap;
class TermRules;
struct WordIndexFile;
}  // namespace norvane

namespace norvane::engine {

// The positions of one field's words at which the phrase read so far lets
// the next word stand.
class PositionSet {
 public:
  explicit PositionSet(size_t size = 0, bool all = false) : bits_(size, all) {}
  size_t size() const { return bits_.size(); }
  bool test(size_t p) const { return p < bits_.size() && bits_[p]; }
  void set(size_t p) {
    if (p < bits_.size()) bits_[p] = true;
  }
  bool any() const;
  // A word term: keeps the positions where the word matches and moves them
  // on by one (the next word stands after it).
  void takeWord(const PositionSet& matches);
  // A gap of low to high words (high kTermUnbounded: any number).
  void takeGap(int32_t low, int32_t high);

 private:
  std::vector<bool> bits_;
};

// What the search reads and asks of its command.
struct PhraseContext {
  DataFile* file = nullptr;
  WordIndexFile* index = nullptr;
  TermRules* rules = nullptr;
  int kind = 3;                         // the database's text kind
  const FmtFile* formatFile = nullptr;  // field count and attributes
  const FmtFileRef* profile = nullptr;  // hidden fields; null: none hidden
  std::function<bool()> sliceUsedUp;    // null: never
};

class PhraseSearch {
 public:
  PhraseSearch() = default;
  ~PhraseSearch();
  PhraseSearch(const PhraseSearch&) = delete;
  PhraseSearch& operator=(const PhraseSearch&) = delete;

  // Stores the phrase (trailing gap terms dropped) and takes a use of each
  // set (either may be null); the search starts afresh.
  void start(const SearchTerm* first, uint32_t count, RecordBitmap* in, RecordBitmap* out);
  // 0 done, 235 the time slice is used up (call again), 255 no memory, or
  // a read status of the index.
  Status step(const PhraseContext& context);
  uint32_t examined() const { return examined_; }

 private:
  // The fields the phrase is looked for in, for a phrase of any indexed
  // field; one field otherwise.
  void listFields(const PhraseContext& context);
  Status generateCandidates(const PhraseContext& context, uint16_t field);
  Status walkCandidates(const PhraseContext& context, uint16_t field);
  // 1 when the record's field holds the phrase, 0 when not, -1 when its
  // header cannot be read, or 255 when memory runs out.
  int recordMatches(const PhraseContext& context, uint32_t record, uint16_t field);
  void resetCandidates();

  std::vector<SearchTerm> terms_;
  RecordBitmap* in_ = nullptr;   // one use held
  RecordBitmap* out_ = nullptr;  // one use held
  // The field's candidates in ascending order, each in the input set and
  // not in the output set when found; a candidate the index shows holding
  // the phrase at exact positions needs no reading.
  struct Candidate {
    uint32_t record;
    bool fromPositions;
  };
  std::vector<Candidate> candidates_;
  size_t nextCandidate_ = 0;  // the first candidate not yet examined
  std::vector<uint16_t> fields_;
  size_t fieldIndex_ = 0;
  bool fieldsListed_ = false;
  bool candidatesPending_ = true;
  uint32_t examined_ = 0;
};

// The phrase match on one field's words, each given by the index keys the
// rules made of it: true when the terms stand there in order.
bool PhraseMatchesWords(const std::vector<SearchTerm>& terms,
                        const std::vector<std::vector<std::string>>& words);

}  // namespace norvane::engine
