#pragma once
// Find and Replace in a window's batch-edit journal: while a window
// records a batch edit, every search and replacement is noted so that it
// is done again on the later records of the batch. An item owns a copy of
// the find settings; replaying it sets the shared find settings to the
// copy, replaces the selection by the copy's replacement, or does both and
// replaces all.
//
// UI thread only.

#include "Client/Program/Source/search/find/FindInWindow.h"

#include <cstdint>
#include <memory>

namespace norvane {

enum class FindJournalKind { kSetSpecification, kReplace, kReplaceAll };

struct FindJournalItem {
  FindJournalKind kind = FindJournalKind::kSetSpecification;
  FindSpecification specification;
};

// What a window records; the default takes nothing (the item is deleted).
class FindJournal {
 public:
  virtual ~FindJournal() = default;
  // True while a batch edit is being recorded.
  virtual bool recording() { return false; }
  // True while a recorded batch edit is replayed: Find Next stays quiet.
  virtual bool replaying() { return false; }
  virtual void addItem(std::unique_ptr<FindJournalItem> item) { (void)item; }
  virtual void addCommand(std::uint32_t command) { (void)command; }
};

// A journal item of the kind with a copy of the find settings; null when
// memory runs out.
std::unique_ptr<FindJournalItem> MakeFindJournalItem(FindJournalKind kind,
                                                     const FindSpecification& specification);

// Does the item again on the target; the number of replacements made.
int ReplayFindJournalItem(const FindJournalItem& item, FindTarget& target,
                          FindSpecification& shared);

}  // namespace norvane
