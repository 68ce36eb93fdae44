/*
 * Imports the records of another window's set by copying the mapped fields into new records.
 * readRecord takes the next record number, gives the slot a WindowRead and starts its fetch; step
 * then moves that work through fetching, loading stored pictures, copying and finishing, and
 * returns COMMAND_PENDING wherever it has to wait. Callbacks of the fetch and the loads re-enter
 * through stepSoon, which runs step again outside link messages and completes the slot. A
 * generation number ties each callback to its record, because a slot is used again for later ones.
 */
#include "Client/Program/Source/transfer/WindowImportSource.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "Client/Program/Source/pictures/FieldObjects.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/serverlink/MLockBytes.h"
#include "Client/Program/Source/serverlink/RecordConversation.h"
#include "Client/Program/Source/transfer/FieldMapping.h"
#include "Client/Program/Source/transfer/ImportText.h"
#include "Client/Program/Source/transfer/NewlyLoadedItem.h"
#include "Client/Program/Source/transfer/SourceRecordFetch.h"
#include "Client/Program/Source/transfer/TransferCommandSteps.h"

namespace norvane {
namespace {

// A target field counts as defined when 0x80 is set and both 0x10 and 0x08 are clear: 0x480
// passes, 0x88 does not.
constexpr std::uint16_t kWindowDefinedMask = 0x98;
constexpr std::uint16_t kWindowDefined = 0x80;
constexpr std::uint16_t kWindowReadOnly = 0x40;
constexpr std::uint16_t kWindowPictureBits = 0x480;
constexpr std::uint16_t kWindowObjectBits = 0xa0;
constexpr std::uint16_t kWindowMarkedBit = 0x02;

// The format's picture field counts whatever its attributes say; any other field needs both bits
// of the mask.
bool HoldsPictures(FormatFile* formatFile, int field) {
  return field == formatFile->pictureField() ||
         (formatFile->fieldAttributes(field) & kWindowPictureBits) == kWindowPictureBits;
}

bool HoldsObject(FormatFile* formatFile, int field) {
  return (formatFile->fieldAttributes(field) & kWindowObjectBits) == kWindowObjectBits;
}

// The bytes of the object a field names (the last word of its text), read
// whole from the source database; false when there is none to read.
bool ReadFieldObject(selection::RECHDR* record, std::uint16_t field,
                     std::unique_ptr<std::uint8_t[]>* data, std::size_t* size) {
  ROpenDataFile* database =
      record != nullptr && record->database != nullptr ? record->database->conversation : nullptr;
  const std::string name = FieldObjectName(record, field);
  if (database == nullptr || name.empty()) return false;
  auto* object = new MLockBytes(database->server());
  if (object == nullptr) return false;
  STATSTG stat{};
  // The steps stop at the first failure, so the size is used only after Stat has filled it.
  bool read = object->open(database->convId(), name.c_str()) == S_OK &&
              object->Stat(&stat, STATFLAG_NONAME) == S_OK && stat.cbSize <= SIZE_MAX;
  if (read) {
    *size = static_cast<std::size_t>(stat.cbSize);
    // At least one byte is allocated, so an empty object still gives a non-null pointer and counts
    // as read.
    data->reset(new (std::nothrow) std::uint8_t[*size > 0 ? *size : 1]);
    ULONG got = 0;
    // A short read is a failure: an object is copied whole or left out.
    read = *data != nullptr &&
           object->ReadAt(0, data->get(), static_cast<ULONG>(*size), &got) == S_OK && got == *size;
  }
  // Reached on success and on failure alike, so the object is released exactly once.
  object->Release();
  return read;
}

}  // namespace

// The window source's work for one slot: the source record's fetch and
// the loads of its pictures.
class WindowRead final : public ImportSlotWork {
 public:
  WindowRead(WindowImportSource* source, ImportRecordSlot* slot, std::uint32_t generation)
      : source(source), slot(slot), generation(generation) {}
  // Each load is released together with its callback node, since the callback carries a pointer to
  // this object. The two vectors therefore have to stay in step, index by index.
  ~WindowRead() override {
    for (std::size_t i = 0; i < loads.size(); ++i) {
      IRConv::releaseWithCallback(loads[i], loadNodes[i]);
    }
  }

  static void onLoadStatus(void* user, std::uint32_t) {
    auto* read = static_cast<WindowRead*>(user);
    // A load can report while startPictureLoads is still filling the vectors. Such a report is
    // ignored, because that method looks at the status of every load itself once all are started.
    if (!read->startingLoads) read->source->stepSoon(read->slot, read->generation);
  }

  WindowImportSource* source;
  ImportRecordSlot* slot;
  std::uint32_t generation;
  SourceRecordFetch fetch;
  std::vector<IRConv*> loads;
  std::vector<ConvCallbackNode*> loadNodes;
  bool loadsStarted = false;
  bool startingLoads = false;
  // The fields have been copied: only the new items are awaited.
  bool copied = false;
};

// Takes its own references and turns the mapping, which names columns, into links between field
// numbers. With a source order of 4, 7, 9, an entry of column 2 and field 5 becomes the link from
// 9 to 5.
WindowImportSource::WindowImportSource(FormatFile* formatFile, selection::LFCB* database,
                                       FieldMapping* mapping, const WindowSourceDescription& source)
    : ImportSource(formatFile, database),
      mapping_(mapping),
      source_(source),
      sourceUtf8_(StoresUnicodeText(source.database)),
      next_(source.start) {
  if (mapping_ != nullptr) mapping_->addRef();
  if (source_.formatFile != nullptr) source_.formatFile->addRef();
  selection::LFCB::safeAddRef(source_.database);
  source_.set = selection::Scan::addRef(source_.set);
  const std::vector<std::uint16_t> order = SourceFieldOrder(source_.formatFile);
  const int targetFields = formatFile != nullptr ? formatFile->getFieldCount() : 0;
  for (int i = 0; mapping_ != nullptr && i < mapping_->count(); ++i) {
    const MappingEntry* entry = mapping_->entry(i);
    // Entries without a column or field, or whose numbers lie outside the source order or the
    // target format, are left out, so the links can be used later without range checks.
    if (entry->column < 0 || entry->field < 0 || entry->field >= targetFields ||
        static_cast<std::size_t>(entry->column) >= order.size()) {
      continue;
    }
    const std::uint16_t field = order[static_cast<std::size_t>(entry->column)];
    links_.push_back({field, static_cast<std::uint16_t>(entry->field)});
    // A source field mapped to two targets gives two links but is fetched once. If no entry is
    // usable the list stays empty, which asks the fetch for every field, as WindowColumns does.
    if (std::find(wanted_.begin(), wanted_.end(), field) == wanted_.end()) wanted_.push_back(field);
  }
}

WindowImportSource::~WindowImportSource() {
  selection::Scan::release(source_.set);
  selection::LFCB::safeRelease(source_.database);
  if (source_.formatFile != nullptr) source_.formatFile->release();
  if (mapping_ != nullptr) mapping_->release();
}

// Counts the positions taken, not the records finished: with start 10, end 25 and next 14 it
// reports 4 of 15.
void WindowImportSource::progress(std::int32_t* done, std::int32_t* total) {
  *done = next_ - source_.start;
  *total = source_.end - source_.start;
}

HRESULT WindowImportSource::readRecord(selection::RECHDR* record, ImportRecordSlot* slot) {
  if (record == nullptr) return E_INVALIDARG;
  // Drops the work of the slot's previous record first, so its loads and their callbacks are gone
  // even when no further record follows.
  slot->setWork(nullptr);
  if (next_ >= source_.end) return kImportNoMoreRecords;
  // A serial of 0 means that the source is not tied to an open window, and the check is skipped.
  if (source_.windowSerial != 0 && RecordWindows().findBySerial(source_.windowSerial) == nullptr) {
    return kHresultSourceWindowGone;
  }
  std::uint32_t number = selection::Scan::kNoRecord;
  if (selection::Scan::getRecordNumbers(source_.set, next_, 1, &number) != kStatusOk) {
    return kImportNoMoreRecords;
  }
  // Moves on before the number is checked or the fetch started, so a later call never takes the
  // same position twice.
  ++next_;
  if (number == selection::Scan::kNoRecord) return kImportNoMoreRecords;
  auto* read = new (std::nothrow) WindowRead(this, slot, ++generation_);
  if (read == nullptr) return E_OUTOFMEMORY;
  // The slot holds the work from here on, so the failure return below does not delete it.
  slot->setWork(read);
  const std::uint32_t generation = read->generation;
  // The callback captures the slot and the generation instead of the work itself, which may have
  // been replaced by the time it runs.
  if (FAILED(read->fetch.start(source_.database, number, wanted_,
                               [this, slot, generation] { stepSoon(slot, generation); }))) {
    return E_OUTOFMEMORY;
  }
  // Steps at once, since the fetch may already have ended inside start; otherwise this returns
  // COMMAND_PENDING and a callback continues.
  return step(read);
}

void WindowImportSource::stepSoon(ImportRecordSlot* slot, std::uint32_t generation) {
  ImportCommand* command = slot->owner();
  if (command == nullptr) return;
  // The step may be put off until the link's messages have been handled, so everything about the
  // slot is looked up again when it runs.
  RunOutsideLinkMessages(command, [this, slot, generation] {
    auto* read = dynamic_cast<WindowRead*>(slot->work());
    // A late call for generation 7 that finds the work of generation 8 does nothing. The same
    // holds once the fields are copied or the slot has stopped reading.
    if (read == nullptr || read->generation != generation || read->copied ||
        slot->state() != ImportRecordSlot::kReading) {
      return;
    }
    const HRESULT result = step(read);
    // A pending result from before the copy means that another callback will come, so the slot
    // stays in reading. After the copy even a pending result is passed on, because only the new
    // items are still awaited and no further step will run.
    if (result != COMMAND_PENDING || read->copied) slot->complete(result);
  });
}

// Can be called any number of times before the copy: each call checks the waits again from the
// start and goes on only when all have ended.
HRESULT WindowImportSource::step(WindowRead* read) {
  const HRESULT fetched = read->fetch.state();
  if (fetched == COMMAND_PENDING) return COMMAND_PENDING;
  if (FAILED(fetched)) return fetched;
  if (!read->loadsStarted) {
    // Set before the loads start, so they are started once per record however often step runs.
    read->loadsStarted = true;
    if (startPictureLoads(read)) return COMMAND_PENDING;
  }
  for (IRConv* load : read->loads) {
    // Only unfinished loads hold the record up. A load that ended badly passes here, and
    // copyPictures decides by the picture's header.
    if (StatusState(load->status()) < kStateDone) return COMMAND_PENDING;
  }
  // A source window closed meanwhile ends the import here.
  if (source_.windowSerial != 0 && RecordWindows().findBySerial(source_.windowSerial) == nullptr) {
    return kHresultSourceWindowGone;
  }
  // Set before copying, so that callbacks arriving from now on are turned away by stepSoon and no
  // field is copied twice.
  read->copied = true;
  const HRESULT copied = copyFields(read);
  if (FAILED(copied)) return copied;
  return FinishRecord(read->slot);
}

// Starts loading the stored pictures that will be copied and returns whether any is still under
// way. Links from or to a field that holds no pictures need no load.
bool WindowImportSource::startPictureLoads(WindowRead* read) {
  selection::RECHDR* record = read->fetch.record();
  read->startingLoads = true;
  for (const Link& link : links_) {
    if (!HoldsPictures(source_.formatFile, link.source) ||
        !HoldsPictures(formatFile(), link.target)) {
      continue;
    }
    const std::int32_t count = fieldobjects::CountFieldObjects(record, link.source);
    for (std::int32_t j = 0; j < count; ++j) {
      RIMAGE* picture = fieldobjects::GetFieldImage(record, link.source, j);
      if (picture == nullptr || picture->kind() != kImageStored) continue;
      IRConv* load = nullptr;
      // A load that cannot be started is skipped and does not fail the record.
      if (picture->startLoad(&load, false) != kStatusOk || load == nullptr) continue;
      read->loads.push_back(load);
      read->loadNodes.push_back(nullptr);
      IRConv::addCallback(load, &read->loadNodes.back(), &WindowRead::onLoadStatus, read);
    }
  }
  read->startingLoads = false;
  // Some loads may have ended while their reports were being ignored, so the answer comes from
  // their present status.
  for (IRConv* load : read->loads) {
    if (StatusState(load->status()) < kStateDone) return true;
  }
  return false;
}

// Copies only between fields of the same kind: pictures to pictures, objects to objects, text to
// text. A link between different kinds, or to an undefined or read-only target, is passed over
// without an error; the first real failure ends the record.
HRESULT WindowImportSource::copyFields(WindowRead* read) {
  FormatFile* target = formatFile();
  for (const Link& link : links_) {
    const std::uint16_t bits = target->fieldAttributes(link.target);
    if ((bits & kWindowDefinedMask) != kWindowDefined || (bits & kWindowReadOnly) != 0) continue;
    HRESULT copied = S_OK;
    if (HoldsPictures(source_.formatFile, link.source)) {
      if (HoldsPictures(target, link.target)) copied = copyPictures(read, link);
    } else if (HoldsObject(source_.formatFile, link.source)) {
      if (HoldsObject(target, link.target)) copied = copyObject(read, link);
    } else if (!HoldsPictures(target, link.target) && !HoldsObject(target, link.target)) {
      copied = copyText(read, link);
    }
    if (FAILED(copied)) return copied;
  }
  return S_OK;
}

HRESULT WindowImportSource::copyPictures(WindowRead* read, const Link& link) {
  selection::RECHDR* record = read->fetch.record();
  IRConv* database = this->database() != nullptr ? this->database()->conversation : nullptr;
  const std::int32_t count = fieldobjects::CountFieldObjects(record, link.source);
  for (std::int32_t j = 0; j < count; ++j) {
    RIMAGE* picture = fieldobjects::GetFieldImage(record, link.source, j);
    // A picture whose header never came cannot be copied.
    if (picture == nullptr || !picture->headerKnown()) continue;
    const HRESULT started = StartImageCopy(read->slot, database, link.target, picture);
    if (FAILED(started)) return started;
  }
  return S_OK;
}

HRESULT WindowImportSource::copyObject(WindowRead* read, const Link& link) {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t size = 0;
  // An object whose storage cannot be read is left out.
  if (!ReadFieldObject(read->fetch.record(), link.source, &data, &size)) return S_OK;
  IRConv* database = this->database() != nullptr ? this->database()->conversation : nullptr;
  // The bytes are handed over with the call; this method keeps no copy.
  return StartObject(read->slot, database, link.target, std::move(data), size);
}

// Appends the source field's cells to the target field in three steps: conversion to the target's
// text kind, adjustment of the attributes, and a new line if the field already has text.
HRESULT WindowImportSource::copyText(WindowRead* read, const Link& link) {
  RRecord* copy = read->fetch.record() != nullptr ? read->fetch.record()->recordCopy : nullptr;
  std::int32_t count = 0;
  const TextCell* cells = copy != nullptr ? copy->fieldCells(link.source, &count) : nullptr;
  if (cells == nullptr || count <= 0) return S_OK;
  std::vector<TextCell> copied(cells, cells + count);
  const int from = sourceUtf8_ ? kTextKindUtf8 : kTextKindWindows;
  if (from != targetTextKind()) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(count));
    // Only the characters are converted, so the attributes are lost here and rebuilt below.
    for (std::int32_t i = 0; i < count; ++i) bytes.push_back(CellChar(cells[i]));
    if (!ConvertImportText(&bytes, from, targetTextKind())) return E_OUTOFMEMORY;
    // The conversion changes the number of cells: each separator decides
    // the attribute of what follows it.
    const std::uint8_t first = CellAttribute(cells[0]);
    std::uint8_t attribute = first;
    copied.clear();
    for (const std::uint8_t c : bytes) {
      // An odd separator such as 5 starts unmarked text and an even one such as 4 starts marked
      // text; the separator takes the new attribute itself. When the first cell has attribute 0,
      // all cells keep 0.
      if (IsSeparatorChar(c) && first != 0) {
        attribute = (c & 1) != 0 ? cell_marks::kNotMarked : cell_marks::kMarked;
      }
      copied.push_back(MakeCell(c, attribute));
    }
  }
  if (copied.empty()) return S_OK;
  AttributedText* text = nullptr;
  if (ImportFieldText(read->slot->record(), link.target, &text) != kStatusOk) {
    return E_OUTOFMEMORY;
  }
  const std::uint16_t bits = formatFile()->fieldAttributes(link.target);
  const std::uint8_t fieldAttribute =
      (bits & kWindowMarkedBit) != 0 ? cell_marks::kMarked : cell_marks::kNotMarked;
  // A field that does not keep its cells' own attributes gives them its own.
  const bool ownAttribute = (bits & 3) == 0 || (bits & 3) == 3;
  if (ownAttribute) {
    for (TextCell& cell : copied) cell = MakeCell(CellChar(cell), fieldAttribute);
  }
  std::vector<TextCell> appended;
  appended.reserve(copied.size() + 1);
  // The field has text already when, for example, two columns are mapped to it. The new line is 4
  // in a marked field and 5 otherwise, and its cell takes the attribute of the first cell after
  // it.
  if (text->length() > 0) {
    const std::uint8_t newLine = fieldAttribute == cell_marks::kMarked ? 4 : 5;
    appended.push_back(MakeCell(newLine, CellAttribute(copied.front())));
  }
  appended.insert(appended.end(), copied.begin(), copied.end());
  if (!AppendCells(text, appended.data(), static_cast<std::int32_t>(appended.size()))) {
    return E_OUTOFMEMORY;
  }
  if (text->marks() != nullptr) {
    // Clears the marks over their whole capacity, not just over the cells added.
    std::memset(text->marks(), 0, static_cast<std::size_t>(text->markCapacity()));
  }
  return S_OK;
}

}  // namespace norvane
