/*
 * Rebuilds a level's records by replaying its history against the parent level. RerunLevel walks
 * the entries and passes one working bitmap through RerunEntry for each, so every search sees what
 * the earlier ones left. Only when all have succeeded does StoreLevelResult give the bitmap to the
 * level and restore its order. Until then the level itself is not touched.
 */
#include "Client/Program/Source/search/dialogs/LevelRerun.h"

#include <vector>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/ClientLocalFile.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/search/SearchCommands.h"
#include "Client/Program/Source/search/SelectionEvaluation.h"
#include "Client/Program/Source/search/dialogs/LevelSequence.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/ui/ProgressDialog.h"

namespace norvane::selection {

namespace {

// The dialog of a recomputation's progress.
constexpr std::uint32_t kRerunProgressDialog = 10134;

}  // namespace

Status RerunEntry(PerWindow* window, Level* parent, BMCB* bitmap, HistoryEntry* entry) {
  if (window == nullptr || parent == nullptr || bitmap == nullptr || entry == nullptr) {
    return kStatusOutOfMemory;
  }
  // Commands come in tens from 1701, the last place giving the verb and the tens the kind of
  // search. Command 1723 gives 22 % 10 = 2, so verb 1703.
  const auto verb = static_cast<std::uint32_t>(1701 + (entry->command - 1701) % 10);
  BMCB* copy = nullptr;
  BMCB* pool = nullptr;
  BMCB* found = nullptr;
  switch (verb) {
    case kVerbSelect:
    case kVerbSelectAlso:
      // The search gets a copy as its pool, so the parent's own records cannot be changed by the
      // run.
      copy = BMCB::duplicate(parent->bitmap);
      if (copy == nullptr) return kStatusOutOfMemory;
      pool = copy;
      found = bitmap;
      break;
    case kVerbExclude:
      // The matches leave the pool and are collected nowhere: a parent of 1 to 6 with matches 1
      // and 3 leaves 2, 4, 5 and 6.
      if (BMCB::copyFrom(bitmap, parent->bitmap) != kStatusOk) return kStatusOutOfMemory;
      pool = bitmap;
      break;
    case kVerbExcludeAlso:
      pool = bitmap;
      break;
    case kVerbInclude:
      // There is no pool to limit the search, so matches outside the parent are added as well.
      if (BMCB::copyFrom(bitmap, parent->bitmap) != kStatusOk) return kStatusOutOfMemory;
      found = bitmap;
      break;
    default:
      found = bitmap;
      break;
  }
  ProgressDialog* progress =
      CreateProgressDialog(window->getWindow(), kRerunProgressDialog, 0, kRerunProgressDialog);
  if (progress != nullptr) {
    progress->setFormatFile(window->getFormatFile());
    progress->setTotal(
        (entry->spec.conditions[0].flags & kConditionFieldData) != 0 ? parent->recordCount : 0);
    progress->begin(0);
  }
  IRConv* conversation = nullptr;
  Status status = RunSelection(&conversation, kSelectRecords, &entry->spec, parent->records,
                               window->getDatabase(), ClientLocalDataFile(), window->getFormat(),
                               pool, found, nullptr, nullptr, progress);
  // A conversation handed back means the answer is still to come, so the bitmap is complete only
  // after this wait.
  if (status == kStatusOk && conversation != nullptr) {
    status = WaitForConversation(conversation, progress);
  }
  if (conversation != nullptr) conversation->Release();
  if (progress != nullptr) {
    progress->end();
    DestroyProgressDialog(progress);
  }
  if (status == kStatusNothingToDo) {
    status = kStatusOk;
    // The pool is the copy of the parent's records, so the result is all of them. The other verbs
    // keep the bitmap as prepared above.
    if (verb == kVerbSelect && BMCB::copyFrom(found, pool) != kStatusOk) {
      status = kStatusOutOfMemory;
    }
  }
  BMCB::release(copy);
  return status;
}

Status RerunLevel(PerWindow* window, Level* level) {
  if (level == nullptr || level->parent == nullptr) return kStatusOutOfMemory;
  std::vector<HistoryEntry*> entries;
  for (HistoryEntry* entry = level->history; entry != nullptr; entry = entry->next) {
    entries.push_back(entry);
  }
  BMCB* bitmap = BMCB::create();
  if (bitmap == nullptr) return kStatusOutOfMemory;
  // The history list starts with the newest entry, so it is walked backwards; the "also" verbs
  // depend on the result of the older ones.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const Status status = RerunEntry(window, level->parent, bitmap, *it);
    if (status != kStatusOk) {
      BMCB::release(bitmap);
      return status;
    }
  }
  StoreLevelResult(window, level, bitmap);
  BMCB::release(bitmap);
  return kStatusOk;
}

void StoreLevelResult(PerWindow* window, Level* level, BMCB* bitmap) {
  Level::setBitmap(level, bitmap);
  if (level->sequence.carryStop != 0) {
    level->sequence.clear();
    level->sequence.carryStop = 0;
  }
  // Copied because the call also receives the level that owns the original, and the order is
  // rebuilt from this value.
  const FieldSpec sequence = level->sequence;
  if (ApplyLevelSequence(window != nullptr ? window->getWindow() : 0, window, sequence, level) ==
      0) {
    level->sequence.clear();
    // Attached without an order, the records are counted anew from the bitmap.
    level->recordCount =
        static_cast<std::int32_t>(Scan::attach(level->records, nullptr, level->bitmap));
  }
}

}  // namespace norvane::selection
