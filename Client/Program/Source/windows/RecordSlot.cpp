/*
 * Lets go of and takes over what one page position holds. clear() is the full teardown: it runs
 * empty(), which gives back the record and generator uses and detaches the sink, and then destroys
 * the sink. init(), the move assignment and the destructor go through clear(), so old contents are
 * let go before new ones come in.
 */
#include "Client/Program/Source/windows/RecordSlot.h"

#include <utility>

#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/windows/RecordSink.h"

namespace norvane::windows {

RecordSlot& RecordSlot::operator=(RecordSlot&& other) noexcept {
  if (this == &other) return *this;
  clear();
  // Exchanging leaves the source with null pointers and a zero tag, so its own clear() later
  // releases nothing a second time.
  tag = std::exchange(other.tag, 0);
  record = std::exchange(other.record, nullptr);
  generator = std::exchange(other.generator, nullptr);
  sink = std::exchange(other.sink, nullptr);
  shownRecord = other.shownRecord;
  loadedRecord = other.loadedRecord;
  paintedMarks = other.paintedMarks;
  wantedRecord = other.wantedRecord;
  flags = other.flags;
  changedFields = other.changedFields;
  displayState = std::move(other.displayState);
  return *this;
}

void RecordSlot::init() {
  clear();
  tag = kLiveTag;
  shownRecord = -1;
  paintedMarks = 0;
  wantedRecord = 0;
  flags = 0;
  changedFields = 0;
  displayState.init();
}

void RecordSlot::empty() {
  RECHDR::release(std::exchange(record, nullptr));
  formats::TextGenerator::releaseUse(std::exchange(generator, nullptr));
  if (sink != nullptr) {
    sink->blocks().setRecord(nullptr);
    sink->blocks().releaseAll();
  }
  displayState.freeAll();
  loadedRecord = kSlotNotLoaded;
}

void RecordSlot::clear() {
  tag = 0;
  // empty() still calls into the sink to detach it, so the sink is deleted after it.
  empty();
  delete std::exchange(sink, nullptr);
  displayState.clear();
}

void RecordSlot::refresh(bool reload) {
  if (sink != nullptr) sink->RecordChanged();
  if (reload && record != nullptr && record->recordCopy != nullptr) record->recordCopy->refresh();
  invalidateGenerator();
}

void RecordSlot::invalidateGenerator() {
  if (generator != nullptr) generator->invalidate();
}

}  // namespace norvane::windows
