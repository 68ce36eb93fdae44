/*
 * Builds journal items from the current find settings and plays them back on a target, either by
 * changing the shared settings, by replacing the selection, or by both setting and replacing all.
 */
#include "Client/Program/Source/search/find/FindJournal.h"

#include <new>

namespace norvane {

std::unique_ptr<FindJournalItem> MakeFindJournalItem(FindJournalKind kind,
                                                     const FindSpecification& specification) {
  std::unique_ptr<FindJournalItem> item(new (std::nothrow) FindJournalItem);
  if (item == nullptr) return nullptr;
  item->kind = kind;
  // The changed flag and the prepared pattern are not copied; the item keeps their defaults.
  item->specification.options = specification.options;
  item->specification.findText = specification.findText;
  item->specification.replacementText = specification.replacementText;
  return item;
}

int ReplayFindJournalItem(const FindJournalItem& item, FindTarget& target,
                          FindSpecification& shared) {
  const FindSpecification& copy = item.specification;
  switch (item.kind) {
    case FindJournalKind::kSetSpecification:
      shared.options = copy.options;
      shared.findText = copy.findText;
      shared.replacementText = copy.replacementText;
      return 0;
    case FindJournalKind::kReplace: {
      // Works on a local copy, so neither the recorded item nor the shared settings change. The
      // null origin means there is no running search whose start must be moved.
      FindSpecification replacement = copy;
      return ReplaceSelection(target, replacement, nullptr) ? 1 : 0;
    }
    case FindJournalKind::kReplaceAll:
      shared.options = copy.options;
      shared.findText = copy.findText;
      shared.replacementText = copy.replacementText;
      return ReplaceAllInWindow(target, shared, true);
  }
  return 0;
}

}  // namespace norvane
