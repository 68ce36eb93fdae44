#pragma once
// The long commands that find records: C_BITMAP_SELECT, which takes a list
// of terms and an expression tree over them, and C_BITMAP_SEARCH, which
// takes the user's words as text (and, when asked, an expression over
// them) and builds the terms itself. Both run in time slices, report
// progress, can be paused, resumed and cancelled, and end by sending the
// result set (S_FINAL_BITMAP_DATA) or by leaving it in the client's bitmap
// conversation (S_END). In the result modes 1 and 2 they report the index
// terms that match instead (S_PREVIEW_ITEM), pausing after each batch of
// the record limit until the client resumes them.
//
// Evaluation walks the node array in postfix order, one node a step: a
// leaf makes the set of records that satisfy it, an operator combines the
// two sets before it. At the root the records of the input set that are
// in the root's set move into the output set.
//
// REQUIRES: the engine's main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/service/LongQueuedCommand.h"
#include "Engine/service/proxy/PhraseSearch.h"
#include "Engine/service/proxy/SelectionTerms.h"
#include "Engine/service/shared/SelectionExpression.h"

namespace norvane {
class DataFile;
class DataFileWordIndex;
class FmtFile;
class FmtFileRef;
class IndexSelection;
class MaskSelection;
class RecordBitmap;
struct SearchTerm;
}  // namespace norvane

namespace norvane::engine {

class SelectionCommand final : public LongQueuedCommand {
 public:
  SelectionCommand(Client* client, const TableDescriptor* descriptor, MessageBytes message);
  ~SelectionCommand() override;

  // S_FAIL 231 at once; the command ends at its next step.
  bool onDataFileReplaced(DataFile* newFile, int32_t renumbered, ConvObject* rebuild) override;
  DataFile** dataFileReference() override { return &file_; }
  // Its own number and the conversations the request addresses.
  bool refersTo(uint32_t number) const override;
  void holdConversations() override;

 protected:
  Status prepare() override;
  Status step() override;

 private:
  bool isSearch() const;
  std::vector<uint32_t> addressedNumbers() const;
  Status setupSearch();
  Status setupSelect();
  // The format-file side of the database conversation: its format file
  // (one use), the profile's rights, the rules and the word index.
  Status attachDatabase(DataFile* file, FmtFile* formatFile, const FmtFileRef* profile);
  // Searches only the fields the client's format conversation shows: the
  // others count as hidden. missing when no such conversation holds a
  // format. REQUIRES: attached.
  Status restrictToFormat(uint32_t formatConversation, Status missing);
  Status buildSearchTerms(const std::vector<std::string>& texts, uint32_t flags, int16_t field,
                          int16_t option1, int16_t option2, bool utf8);

  class Owner;
  // The term as the term search and the mask selection read it.
  norvane::SearchTerm storageTerm(const SearchTerm& term) const;

  Status evaluateNode();
  Status leafSet(const wire::SelectionNode& node, RecordBitmap** set);
  Status phraseSet(const wire::SelectionNode& node, RecordBitmap** set);
  Status termSet(const SearchTerm& term, RecordBitmap** set);
  Status settleRoot();
  Status previewStep();
  // S_PREVIEW_ITEM for one matching index term (key after its field
  // prefix).
  void sendPreview(uint16_t field, const uint8_t* key, uint32_t length, uint32_t count);
  Status finish();

  DataFile* file_ = nullptr;       // one use held
  FmtFile* formatFile_ = nullptr;  // one use held
  std::unique_ptr<FmtFileRef> profile_;
  std::unique_ptr<DataFileWordIndex> index_;
  int kind_ = 3;
  bool utf8_ = false;
  std::vector<SearchTerm> terms_;
  std::vector<wire::SelectionNode> nodes_;
  size_t nodeIndex_ = 0;
  std::vector<RecordBitmap*> stack_;  // one use each
  RecordBitmap* inputA_ = nullptr;    // one use each
  RecordBitmap* outputB_ = nullptr;
  RecordBitmap* result_ = nullptr;
  int resultMode_ = 0;
  uint32_t recordLimit_ = 0x7FFFFFFF;
  bool suppressResult_ = false;
  std::unique_ptr<Owner> owner_;
  std::unique_ptr<IndexSelection> termSearch_;
  std::unique_ptr<MaskSelection> maskSearch_;
  PhraseSearch phrase_;
  // The set of the leaf being evaluated while it spans slices, and the
  // input a mask leaf consumes.
  RecordBitmap* leafSet_ = nullptr;
  RecordBitmap* maskInput_ = nullptr;
  bool leafStarted_ = false;
  uint32_t leavesDone_ = 0;
};

// Registers the rows of C_BITMAP_SELECT and C_BITMAP_SEARCH; once.
void RegisterSelectionCommands();

}  // namespace norvane::engine
