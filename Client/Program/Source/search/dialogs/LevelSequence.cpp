/*
 * Builds the record order for a sequence and hands it to the level given by the caller or, with
 * none given, to the ring windows as a message. A sequence of kind kNone skips the building, so
 * the order handed on is null. For a given level the parent's order is restricted first where that
 * is allowed, and a failure there falls through to a full build. The level's sequence and record
 * count are written after a successful build, so an early return leaves them alone.
 */
#include "Client/Program/Source/search/dialogs/LevelSequence.h"

#include "Client/Program/Source/seams/RecordWindowRings.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/search/ClientLocalFile.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/search/SearchCommands.h"
#include "Client/Program/Source/search/dialogs/DialogTexts.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/ui/ProgressDialog.h"
#include "Components/qorv3msg/DialogIds.h"

namespace norvane::selection {

namespace {

const LevelOrderers g_defaultOrderers;
// Points at the defaults or at the caller's struct, which is not copied and so must outlive its
// installation.
const LevelOrderers* g_orderers = &g_defaultOrderers;

// The modulo drops the tens of the offset: 1705 and 1785 both give 4. Commands below 1701 fail the
// comparison, whatever their remainder.
bool BroughtInRecords(const HistoryEntry* entry) {
  const int verb = static_cast<int>((entry->command - 1701) % 10);
  return entry->command >= 1701 && (verb == 4 || verb == 6);
}

}  // namespace

void InstallLevelOrderers(const LevelOrderers* orderers) {
  g_orderers = orderers != nullptr ? orderers : &g_defaultOrderers;
}

// The whole history is walked, since a single entry that brought in records rules the restriction
// out: the parent's order need not contain them.
bool MayRestrictParentOrder(const Level* level, const FieldSpec& sequence) {
  const Level* parent = level != nullptr ? level->parent : nullptr;
  if (parent == nullptr || !FieldSpec::equals(&parent->sequence, &sequence)) return false;
  for (const HistoryEntry* entry = level->history; entry != nullptr; entry = entry->next) {
    if (BroughtInRecords(entry)) return false;
  }
  return parent->records != nullptr && parent->records->cursor() != nullptr;
}

int ApplyLevelSequence(WindowHandle window, PerWindow* data, const FieldSpec& sequence,
                       Level* level) {
  const bool given = level != nullptr;
  if (!given) level = data != nullptr ? data->getCurrentLevel() : nullptr;
  if (level == nullptr) return 1;
  IDESC* order = nullptr;
  if (sequence.kind() != FieldSpec::kNone) {
    WaitCursorScope wait;
    ProgressDialog* progress =
        CreateProgressDialog(window, IDDLG_PROGRESS_SEQUENCE, 0, IDDLG_PROGRESS_SEQUENCE);
    if (progress != nullptr) {
      progress->setTotal(level->recordCount);
      progress->begin(0);
    }
    Status status = kStatusOk;
    bool built = false;
    if (given && MayRestrictParentOrder(level, sequence)) {
      TraceLog(1, 0, "Attempting SeqRestrict");
      status = g_orderers->restrictOrder(&order, level->parent->records->cursor(),
                                         ClientLocalDataFile(), level->bitmap, progress);
      // A cancel counts as built, so that it ends the work here instead of starting a full build.
      built = status == kStatusOk || status == kStatusCancelled;
      if (!built) {
        TraceLog(1, 0, "SeqRestrict failed (ERROR=%d): trying a normal SeqBuild.",
                 static_cast<int>(status));
        // Dropped before the retry, so that buildOrder starts from a null order and nothing of the
        // failed attempt is kept.
        DiscardOrder(order);
        order = nullptr;
      }
    }
    if (!built) {
      FieldSpec wanted = sequence;
      status =
          g_orderers->buildOrder(&order, nullptr, data != nullptr ? data->getDatabase() : nullptr,
                                 ClientLocalDataFile(), &wanted, false, false, level->bitmap,
                                 data != nullptr ? data->getFormatFile() : nullptr, progress);
    }
    if (progress != nullptr) {
      progress->end();
      DestroyProgressDialog(progress);
    }
    if (status != kStatusOk) {
      if (status != kStatusCancelled) {
        TraceLog(1, 0, "ERROR: Return code from SeqBuild was %d", static_cast<int>(status));
      }
      DiscardOrder(order);
      return 0;
    }
  }
  if (!given) {
    SendToRingWindows(window, 2, 0, kRecordOrderedResult, reinterpret_cast<WParam>(order),
                      reinterpret_cast<LParam>(&sequence));
  } else {
    level->sequence.assign(&sequence);
    level->recordCount =
        static_cast<std::int32_t>(Scan::attach(level->records, order, level->bitmap));
  }
  // The order stays held through the send or the attach; this gives up the function's own
  // reference in both cases.
  if (order != nullptr) IDESC::release(order);
  return 1;
}

}  // namespace norvane::selection
