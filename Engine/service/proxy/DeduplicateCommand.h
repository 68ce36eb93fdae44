#pragma once
// C_DEDUPLICATE: finds the records of a set that are near-copies of one
// another. The records are walked in an order the client picks (one in
// which copies sit together), each is compared with the records just
// before it (a window), and records that match under every comparison
// rule form groups. The answer is the set of every record that belongs to
// a group (S_FINAL_BITMAP_DATA) and, first, the positions within that set
// of the first record of each group (S_BITMAP_DATA). A long command: it
// runs in time slices and reports the records compared as S_PROGRESS.
//
// A comparison rule (criterion) names a field, the differences tolerated
// (the text difference measure), a prefix that must match exactly when
// differences are tolerated, and whether letter case, accents and
// punctuation count. Texts are prepared once per window slot and rule.
//
// REQUIRES: the engine's main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/service/LongQueuedCommand.h"
#include "Engine/service/proxy/SequenceCommands.h"
#include "Engine/storage/RecordOrdering.h"

namespace norvane {
class DataFile;
class DbRecord;
class RecordBitmap;
}  // namespace norvane

namespace norvane::engine {

// One comparison rule, unpacked from its 32 bits.
struct DuplicateCriterion {
  static constexpr uint16_t kIgnored = 0xFFFF;
  unsigned options = 0;  // NormaliseText options
  uint16_t field = kIgnored;
  uint32_t tolerance = 0;
  uint32_t prefix = 0;
};
DuplicateCriterion UnpackCriterion(uint32_t bits);

// Whether two prepared texts differ under the rule.
bool TextsDiffer(const DuplicateCriterion& criterion, const std::u16string& a,
                 const std::u16string& b);
// A field's text as the rule compares it: converted and normalised with
// its options, blanks (every unit up to 0x20) collapsed to single spaces
// and trimmed at both ends.
std::u16string CollapseBlanks(const char16_t* units, size_t count);

class DeduplicateCommand final : public LongQueuedCommand {
 public:
  DeduplicateCommand(Client* client, const TableDescriptor* descriptor, MessageBytes message);
  ~DeduplicateCommand() override;
  // S_FAIL 231 at once; the command ends at its next step.
  bool onDataFileReplaced(DataFile* newFile, int32_t renumbered, ConvObject* rebuild) override;
  DataFile** dataFileReference() override { return &file_; }

 protected:
  Status prepare() override;
  Status step() override;

 private:
  struct Slot {
    DbRecord* record = nullptr;  // one use, or none
    uint32_t number = 0;         // the record's number while it is held
    uint32_t group = 0;          // 0: none
    bool excluded = false;
    std::vector<std::u16string> texts;  // per criterion
    std::vector<bool> prepared;
  };

  Status chooseOrder(const std::vector<uint16_t>& keys, uint32_t flags);
  Status findDuplicate(uint32_t position, uint32_t record);
  Status loadWindowRecord(Slot& slot, uint32_t record);
  // 0 with *match, or with the place in order_ of the criterion that told
  // them apart; 255 no memory.
  Status compare(Slot& a, Slot& b, bool* match, size_t* differing);
  Status criterionText(Slot& slot, size_t criterion, const std::u16string** text);
  Status join(Slot& s, Slot& o, uint32_t position);
  Status finish();

  DataFile* file_ = nullptr;         // one use
  RecordBitmap* records_ = nullptr;  // one use: the set examined
  RecordBitmap* scratch_ = nullptr;
  RecordBitmap* duplicates_ = nullptr;     // D
  RecordBitmap* heads_ = nullptr;          // G
  RecordBitmap* headPositions_ = nullptr;  // H
  std::vector<DuplicateCriterion> criteria_;
  std::vector<size_t> order_;  // the criteria, the one that last told two records apart first
  std::vector<Slot> window_;
  std::vector<uint8_t> numbers_;  // N record numbers, big-endian in width_ bytes
  uint32_t count_ = 0;
  uint32_t width_ = 4;
  uint32_t position_ = 0;
  int kind_ = 0;
  int state_ = 0;
  SequenceRequest ordering_;
  SequenceOwner owner_{this};
};

// Registers C_DEDUPLICATE; once.
void RegisterDeduplicateCommand();

}  // namespace norvane::engine
