#pragma once
// The search commands: every selection of the Search menu, the search
// dialogs and macros.
//   - SelectionCommand runs one RunSelection on a pool and a found set;
//   - SearchCommand prepares the two bitmaps for its verb from a record
//     window's current level, runs a SelectionCommand, sorts the result
//     when a sequence is wanted (SeqRestrict from the level's order, else
//     a SequenceCommand), and records itself as one macro statement;
//   - SearchOperation runs a SearchCommand for a record window and applies
//     the result: a new level on top of the current one, or a change of
//     it (Select also, Exclude also), with a history entry; Step Browse
//     only hands the result to the window (message 1087).
//
// Verbs (menu command ids), with the bitmaps they prepare from the
// current level L:
//   1701 Select, 1706 Step Browse  pool a copy of L's, found new   new level
//   1702 Select also               pool a copy of the level before L's,
//                                  found L's own                   L changed
//   1703 Exclude                   pool a copy of L's              new level
//   1704 Exclude also              pool L's own                    L changed
//   1705 Include                   found a copy of L's             new level
//   1707 fresh selection           found new                       new level
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/search/FieldSpec.h"
#include "Client/Program/Source/search/SearchSpec.h"
#include "Client/Program/Source/search/SequenceCommands.h"
#include "Components/qorv3msg/StringIds.h"

namespace norvane {
class Format;
class FormatFile;
class PerWindow;
}  // namespace norvane

namespace norvane::selection {

class Level;
class Scan;

inline constexpr std::uint32_t kVerbSelect = 1701;
inline constexpr std::uint32_t kVerbSelectAlso = 1702;
inline constexpr std::uint32_t kVerbExclude = 1703;
inline constexpr std::uint32_t kVerbExcludeAlso = 1704;
inline constexpr std::uint32_t kVerbInclude = 1705;
inline constexpr std::uint32_t kVerbStepBrowse = 1706;
inline constexpr std::uint32_t kVerbFreshSelection = 1707;

// Kinds of search.
inline constexpr int kSearchIndexTerms = 0;
inline constexpr int kSearchTagged = 1;
inline constexpr int kSearchKept = 2;
inline constexpr int kSearchRecordNumbers = 3;
inline constexpr int kSearchRelational = 4;
inline constexpr int kSearchData = 5;
inline constexpr int kSearchFromWindow = 8;

// Select also or Exclude also without a level before the current one.
inline constexpr HRESULT kHresultNoPreviousLevel = hresultFrom(0x8004120Au);
// Step Browse found nothing.
inline constexpr HRESULT kHresultNothingToBrowse = hresultFrom(0x80041207u);
// UI string of the selection's description ("Searching").
inline constexpr std::uint32_t kSearchingText = IDS_SEARCHING;
// SearchCommand option bits.
inline constexpr std::uint32_t kSearchPassCount = 0x1;
inline constexpr std::uint32_t kSearchPassProgress = 0x2;
inline constexpr std::uint32_t kSearchSortResult = 0x4;
// 1087's wParam that ends step browsing.
inline constexpr std::uint32_t kLeaveStepBrowse = 255;

class SelectionCommand final : public ConversationCommand {
 public:
  // Takes uses of every object given; copies the search.
  SelectionCommand(BMCB* pool, BMCB* found, Scan* records, Format* format, LFCB* database,
                   std::uint32_t verb, int kind, const SearchSpec& spec);
  ~SelectionCommand() override;

  // RunSelection in mode 0. "Nothing to do" (600) succeeds: under Select
  // every candidate matches, and the pool is copied into the found set.
  [[nodiscard]] HRESULT start() override;
  // The final status, with a conversation's failure of 600 settled as
  // above.
  [[nodiscard]] HRESULT status() override;
  // "Searching...".
  SharedText* description() override;

  BMCB* pool() const { return pool_; }
  BMCB* found() const { return found_; }

 private:
  [[nodiscard]] HRESULT nothingToDo();

  BMCB* pool_;
  BMCB* found_;
  Scan* records_;
  Format* format_;
  FormatFile* formatFile_;
  LFCB* database_;
  std::uint32_t verb_;
  SearchSpec spec_;
};

class SearchCommand final : public Command {
 public:
  SearchCommand();
  ~SearchCommand() override;

  // Stores them (the search copied); false when the search cannot be copied.
  bool setVerb(std::uint32_t verb, int kind, const SearchSpec& spec);
  void setSortResult(bool sort);
  // The records the search reads (for its progress; negative none) and
  // whether it shows progress: option bits kSearchPassCount and
  // kSearchPassProgress.
  void setProgressOptions(std::int32_t recordCount, bool showProgress);
  std::int32_t recordCount() const { return recordCount_; }
  // The database, format and record set the selection runs on (uses taken).
  void setWindowObjects(LFCB* database, Format* format, Scan* records);
  // The bitmaps, sequence and order for the verb from the current level.
  // kHresultNoPreviousLevel for Select also or Exclude also on a level
  // without parent, E_OUTOFMEMORY, E_INVALIDARG for another verb.
  [[nodiscard]] HRESULT prepareForLevel(Level* level);
  // The same with the caller's bitmap in place of the level's; Select also
  // and Exclude also give E_UNEXPECTED.
  [[nodiscard]] HRESULT prepareFromBitmap(BMCB* bitmap);

  [[nodiscard]] HRESULT start() override;
  void cancel() override;
  void record(MacroRecorder* recorder) override;
  // The statement; nothing for the fresh selection or when the recorder
  // does not record.
  void recordMacro(MacroRecorder* recorder);
  [[nodiscard]] HRESULT status() override;
  void statusText(BSTR* out) override;
  SharedText* description() override;
  std::uint32_t errorText(BSTR* out) override;
  void progress(std::int32_t* done, std::int32_t* total) override;

  // The selected records: the pool for Exclude and Exclude also, the found
  // set for the other verbs; null before the selection ran.
  BMCB* resultBitmap() const;
  // The order of the result, or null.
  IDESC* orderedResult() const;
  // The wanted sequence when there is an ordered result, else null.
  const FieldSpec* resultSequence() const;

  std::uint32_t verb() const { return verb_; }
  int kind() const { return kind_; }
  const SearchSpec& spec() const { return spec_; }
  const FieldSpec& sequence() const { return sequence_; }
  bool finished() const { return (flags_ & 1) != 0; }
  std::uint32_t options() const { return options_; }

 private:
  class InnerSink final : public CommandSink {
   public:
    explicit InnerSink(SearchCommand* owner) : owner_(owner) {}
    void onCommandComplete(Command* command) override;
    bool canInteract() override { return owner_->sinkCanInteract(); }
    void yield() override { owner_->sinkYield(); }

   private:
    SearchCommand* owner_;
  };

  [[nodiscard]] HRESULT prepare(BMCB* bitmap, BMCB* previousBitmap, bool changesLevel);
  void setBitmaps(BMCB* pool, BMCB* found);
  // After the selection: the sort, when one is wanted. True when a
  // sequence command was started and is still running.
  bool sortResult();
  void releaseInner();
  void writeArguments(MacroRecorder* recorder);

  InnerSink sink_{this};
  BMCB* pool_ = nullptr;
  BMCB* found_ = nullptr;
  Scan* records_ = nullptr;
  Format* format_ = nullptr;
  LFCB* database_ = nullptr;
  BMCB* work_ = nullptr;
  std::uint32_t verb_ = 0;
  int kind_ = 0;
  SearchSpec spec_;
  std::uint32_t flags_ = 0;
  SelectionCommand* selection_ = nullptr;
  SequenceCommand* sort_ = nullptr;
  std::uint32_t options_ = kSearchSortResult;
  FieldSpec sequence_;
  IDESC* order_ = nullptr;    // the given order, one use
  IDESC* ordered_ = nullptr;  // the order SeqRestrict derived, one use
  HRESULT own_ = S_OK;
  bool starting_ = false;
  std::int32_t recordCount_ = -1;
};

// Runs a SearchCommand for a record window and applies its result when it
// has succeeded.
class SearchOperation final : public CommandOperation {
 public:
  // Takes a use of the command.
  SearchOperation(SearchCommand* command, WindowHandle window);
  ~SearchOperation() override;

  SearchCommand* command() const { return command_; }
  WindowHandle window() const { return window_; }
  // Applies the finished command to the window (its current level L):
  // Step Browse hands the result over (1087 with the kind), failing with
  // kHresultNothingToBrowse when it is empty; the other verbs end step
  // browsing, change L or make the next level, add the history entry,
  // attach the level's record set and announce the level (1032).
  [[nodiscard]] HRESULT apply();
  void onSuccess() override;

 private:
  SearchCommand* command_;
  WindowHandle window_;
};

// The command code of a history entry.
inline std::int32_t HistoryCommandCode(std::uint32_t verb, int kind) {
  return static_cast<std::int32_t>(verb) + 10 * kind;
}

}  // namespace norvane::selection
