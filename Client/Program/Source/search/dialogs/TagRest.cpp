/*
 * Tags or untags, in one colour, the records from a window's browse position to the end of its
 * current level. TagRestCommand turns a command id into colour and direction, TagRestOfSelection
 * wraps the job in macro recording, a wait cursor and a progress dialog, and TagRestWithProgress
 * does the walk. The walk talks to the display only between runs, so a cancel takes effect at the
 * end of a run.
 */
#include "Client/Program/Source/search/dialogs/TagRest.h"

#include <algorithm>
#include <string>

#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/search/ClientLocalFile.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/services/commands/ProgressDisplay.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Client/Program/Source/ui/ProgressDialog.h"
#include "Platform/ui/Cursors.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::selection {

namespace {

// Records are read and the display asked in runs of this many.
constexpr std::uint32_t kTagRun = 16;
constexpr int kProgressCancel = 2;

std::string TagStatement(bool on, int colour) {
  std::string text = "Records.Tag qvxTag";
  text += colour == ROpenDataFile::kTagRed ? "Red" : "Black";
  text += on ? "On" : "Off";
  text += ",RecordPosition";
  return text;
}

}  // namespace

// For another command the two outputs are left as they were, so they may be read only after true.
bool TagRestCommand(std::uint32_t commandId, bool* on, int* colour) {
  switch (commandId) {
    case 752:
    case 753:
      *colour = ROpenDataFile::kTagBlack;
      *on = commandId == 752;
      return true;
    case 40064:
    case 40065:
      *colour = ROpenDataFile::kTagRed;
      *on = commandId == 40064;
      return true;
    default:
      return false;
  }
}

std::int32_t TagRestWithProgress(PerWindow* records, bool on, int colour,
                                 ProgressDisplay* progress) {
  LFCB* database = records->getDatabase();
  Level* level = records->getCurrentLevel();
  ROpenDataFile* file = database != nullptr ? database->conversation : nullptr;
  if (file == nullptr || level == nullptr || level->records == nullptr) return 0;
  file->tagCursor(ClientLocalDataFile(), colour);
  const auto count = static_cast<std::int32_t>(Scan::count(level->records));
  std::uint32_t tagged = ROpenDataFile::countTagged(file, colour);
  // A negative browse position starts the walk at the first record.
  const std::int32_t first = std::max(records->getBrowsePosition(), 0);
  if (progress != nullptr) progress->setTotal(std::max(count - first, 0));

  std::int32_t done = 0;
  std::int32_t changed = 0;
  std::uint32_t numbers[kTagRun];
  // With nothing tagged in the colour, untagging skips the loop altogether.
  bool finished = !on && tagged == 0;
  for (std::int32_t position = first; position < count && !finished;) {
    // The last run is cut to what remains: 50 records go as 16, 16, 16 and 2.
    const auto run = static_cast<std::uint32_t>(std::min<std::int32_t>(kTagRun, count - position));
    if (Scan::getRecordNumbers(level->records, position, run, numbers) != kStatusOk) break;
    for (std::uint32_t i = 0; i < run && !finished; ++i) {
      // Counted before the skips below, so the display can reach its total even when records are
      // missing or unchanged.
      ++done;
      if (numbers[i] == Scan::kNoRecord) continue;
      ROpenDataFile::TagChange change;
      change.record = numbers[i];
      change.addWhenAbsent = on;
      change.keepWhenPresent = on;
      change.colour = colour;
      // The countdown of tagged relies on kStatusOk meaning a real change; if untagging an
      // untagged record gave it too, the walk would stop early.
      if (ROpenDataFile::setTag(file, change) != kStatusOk) continue;
      ++changed;
      // Once no record of the colour is tagged, none further can be untagged.
      if (!on && --tagged == 0) finished = true;
    }
    position += static_cast<std::int32_t>(run);
    if (progress != nullptr && !finished && progress->reportDue() != 0) {
      records->refresh();
      progress->setDone(done);
      if (progress->report(0) == kProgressCancel || progress->isCancelled() != 0) break;
    }
  }
  return changed;
}

void TagRestOfSelection(WindowHandle window, PerWindow* records, bool on, int colour) {
  // Checked before recording, so a command that cannot run leaves no statement in the macro.
  if (records == nullptr || records->getDatabase() == nullptr ||
      records->getCurrentLevel() == nullptr)
    return;
  TheMacroRecorder().recordStatement(TagStatement(on, colour).c_str());
  const CursorHandle previous = SetCursor(GetWaitCursor());
  ProgressDialog* progress = CreateProgressDialog(
      window, on ? kTagProgressDialog : kUntagProgressDialog, 0, kTagProgressDialog);
  // Without a dialog the walk still runs, only unseen and with no way to cancel.
  if (progress != nullptr) {
    progress->begin(0);
    progress->show(1);
  }
  const std::int32_t changed = TagRestWithProgress(records, on, colour, progress);
  TraceLog(1, 0, "%X: %s rest of selection: %d records", static_cast<unsigned>(window),
           on ? "tag" : "untag", static_cast<int>(changed));
  if (progress != nullptr) {
    progress->end();
    DestroyProgressDialog(progress);
  }
  SetCursor(previous);
  // Has the window choose its cursor again, as the restored one may not suit where the mouse is
  // now.
  constexpr LParam kOverClientArea = 1;
  SendMessage(window, kMsgSetCursor, static_cast<WParam>(window), kOverClientArea);
}

}  // namespace norvane::selection
