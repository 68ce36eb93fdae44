/*
 * Carries the objects of picture and object fields through a record's save and connects the
 * picture layer to the seams that the frame, record windows and printing call. A save runs in
 * order: BeginStoreFieldObjects starts the stores and hands their requests to the caller,
 * WriteFieldObjectTexts turns the finished ones into field values, and endFieldObjectEdits closes
 * the edits. FieldObjectKind decides which fields take part, and FieldObjectServices forwards the
 * seam's calls to these functions and to the picture code. Two function pointers, null until
 * installed, reach the image strip and the file dialog. InstallFieldObjectServices must run before
 * the seam can be used.
 */
#include "Client/Program/Source/pictures/FieldObjectServices.h"

#include <vector>

#include "Client/Program/Source/formats/FaceItems.h"
#include "Client/Program/Source/formats/RecordFace.h"
#include "Client/Program/Source/pictures/FieldObjects.h"
#include "Client/Program/Source/pictures/FractalTiles.h"
#include "Client/Program/Source/pictures/ImageSourceSettings.h"
#include "Client/Program/Source/pictures/ImageWindowItem.h"
#include "Client/Program/Source/pictures/PastedPictures.h"
#include "Client/Program/Source/pictures/PictureDisplay.h"
#include "Client/Program/Source/pictures/PictureDrawing.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/FormatServices.h"
#include "Client/Program/Source/seams/PictureServices.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/serverlink/RecordConversation.h"
#include "Client/Program/Source/services/text/AttributedText.h"

namespace norvane {
namespace fieldobjects {

namespace {
// Returns a reference to the static pointer, so InstallPictureFileReader can assign through it.
// Being local, it is initialised on first use whatever the start-up order.
PictureFileReader& FileReader() {
  static PictureFileReader reader = nullptr;
  return reader;
}
}  // namespace

// Fields are numbered from 1 and the count includes the unused 0: with a count of 4, fields 1 to 3
// are valid and 4 gives -1. The object test comes first, so a field with both attributes counts as
// an object field.
int FieldObjectKind(FormatFile* file, int field) {
  if (file == nullptr || field <= 0 || field >= file->getFieldCount()) return -1;
  const std::uint16_t attributes = file->fieldAttributes(field);
  if (formats::IsOleField(attributes)) return kObjectReferences;
  if (field == file->pictureField() || formats::IsPictureField(attributes)) {
    return kPictureReferences;
  }
  return -1;
}

namespace {

// The entry of a field whose objects a save writes: a picture or object
// field with changes; null otherwise.
FieldObjectEntry* SavedFieldEntry(FormatFile* file, RECHDR* record, int field) {
  const int kind = FieldObjectKind(file, field);
  if (kind < 0 || !FieldHasObjectChanges(record, field)) return nullptr;
  return FindFieldObjectEntry(record, field);
}

}  // namespace

Status BeginStoreFieldObjects(FormatFile* file, RECHDR* record, FieldObjectStorageList* requests) {
  // A missing file or record has nothing to save and counts as success.
  if (file == nullptr || record == nullptr) return kStatusOk;
  for (int field = 1; field < file->getFieldCount(); ++field) {
    const FieldObjectEntry* entry = SavedFieldEntry(file, record, field);
    FieldObjectList* list = entry != nullptr ? entry->current() : nullptr;
    if (!IsObjectList(list)) continue;
    for (FieldObject* object : list->items) {
      if (object == nullptr || object->isRemoved()) continue;
      const Status begun = object->beginStore(record);
      // Requests already added stay in the list with their references, so the caller must release
      // them after a failure too.
      if (begun != kStatusOk) return begun;
      IRConv* request = object->storeRequest();
      // No request means there is nothing to wait for, as with a picture that is stored already.
      if (request == nullptr) continue;
      // This reference belongs to the list and keeps the request alive until the caller has seen
      // it finish and releases it.
      request->addRef();
      requests->push_back(FieldObjectStorage{object, request});
    }
  }
  return kStatusOk;
}

// Works in two passes over the same fields: the first only checks that the stores are done, the
// second writes. One unfinished picture in field 3 therefore also keeps field 1 unwritten.
Status WriteFieldObjectTexts(FormatFile* file, RECHDR* record) {
  if (file == nullptr || record == nullptr) return kStatusOk;
  RRecord* copy = record->record();
  // No field is written while a store it needs is not done: its picture
  // would have no name to write.
  for (int field = 1; field < file->getFieldCount(); ++field) {
    const FieldObjectEntry* entry = SavedFieldEntry(file, record, field);
    FieldObjectList* list = entry != nullptr ? entry->current() : nullptr;
    if (!IsObjectList(list)) continue;
    for (const FieldObject* object : list->items) {
      if (object == nullptr || object->isRemoved()) continue;
      const std::uint32_t status = object->storeStatus();
      if (StatusState(status) == kStateDone) continue;
      const auto error =
          static_cast<Status>(StatusState(status) == kStateFailed ? StatusError(status) : 0);
      // A store still under way, or a failed one with error 0, would otherwise return success with
      // nothing written.
      return error != kStatusOk ? error : kStatusFailed;
    }
  }
  for (int field = 1; field < file->getFieldCount(); ++field) {
    if (SavedFieldEntry(file, record, field) == nullptr) continue;
    // Tested only once a changed field turns up, so a record without object changes succeeds even
    // with no record copy.
    if (copy == nullptr) return kStatusObjectMissing;
    // The call with null only measures, in cells of two bytes: character, then attribute. OLD, P1
    // and P2 with a separator between them make 9 cells, hence 18 bytes. The second call fills the
    // buffer, so the list must not change in between.
    std::vector<std::uint8_t> bytes(2 * WriteFieldObjectReferences(record, field, nullptr));
    WriteFieldObjectReferences(record, field, bytes.data());
    std::vector<TextCell> cells(bytes.size() / 2);
    for (std::size_t i = 0; i < cells.size(); ++i) {
      cells[i] = MakeCell(bytes[2 * i], bytes[2 * i + 1]);
    }
    AttributedText* value = nullptr;
    const Status made = copy->newFieldValue(&value, static_cast<std::uint16_t>(field));
    // A failure here ends the pass; fields written earlier in it keep their new values.
    if (made != kStatusOk) return made;
    if (value->setCells(cells.data(), static_cast<std::int32_t>(cells.size())) == 0) {
      return kStatusOutOfMemory;
    }
  }
  return kStatusOk;
}

namespace {

ImageStripRefresher& StripRefresher() {
  static ImageStripRefresher refresher = nullptr;
  return refresher;
}

class FieldObjectServices final : public PictureServices {
 public:
  int refreshImageStripIfShowing(FormatFile* file, RECHDR* record, int index) override {
    (void)file, (void)index;
    ImageStripRefresher refresher = StripRefresher();
    return refresher != nullptr ? refresher(record) : -1;
  }
  int startFieldObjectStorage(FormatFile* file, RECHDR* record,
                              FieldObjectStorageList* requests) override {
    return StatusCode(BeginStoreFieldObjects(file, record, requests));
  }
  int writeFieldObjectReferences(FormatFile* file, RECHDR* record) override {
    return StatusCode(WriteFieldObjectTexts(file, record));
  }
  // Goes through all picture and object fields, changed or not. The first failure stops the loop,
  // leaving the edits of later fields as they were.
  int endFieldObjectEdits(FormatFile* file, RECHDR* record, bool discard) override {
    if (file == nullptr) return 0;
    for (int field = 1; field < file->getFieldCount(); ++field) {
      const int kind = FieldObjectKind(file, field);
      if (kind < 0) continue;
      const Status status = EndFieldObjectEdit(record, field, kind, discard);
      if (status != kStatusOk) return StatusCode(status);
    }
    return 0;
  }
  void releaseFieldObjectTable(RECHDR* record, bool notify) override {
    (void)notify;
    FreeFieldObjectTable(record);
  }
  void releaseFieldObjects(RECHDR* record) override { ReleaseRecordOleObjects(record); }
  // The frame's palette calls.
  int initPaletteMode(WindowHandle frame) override { return InitDisplayClass(frame); }
  void setPaletteFrameActive(bool flag) override { SetAppActive(flag); }
  void setPaletteRealisationAllowed(bool flag) override { SetPaletteLost(flag); }
  void setPaletteBroadcasting(int state) override { SetUnrealizeOnSelect(state != 0); }
  void clearPendingPaletteRealisation() override { ClearPaletteImageDrawn(); }
  int takePendingPaletteRealisation() override { return PaletteResetDue() ? 1 : 0; }
  void realiseFramePalette() override { ResetSystemPalette(); }
  bool queryPaste() override { return ZorvQueryPaste() != 0; }
  HGLOBAL readPictureFile(WindowHandle owner) override {
    return FileReader() != nullptr ? FileReader()(owner) : nullptr;
  }
  // As the frame goes: the cached source settings are written and the
  // fractal decoder let go.
  void releasePictureShared() override {
    ImageSourceSettings::save();
    ReleaseFractalDecoder();
  }
  std::int32_t freezePictureViewer(WorkspaceItemWriter* writer) override {
    return FreezeImageWindow(writer);
  }
  void attachFieldObjects(FormatFile* file, RECHDR* record, int mode) override {
    (void)mode;
    // Only object fields are visited, and the entry returned is ignored: the call is made for its
    // effect on the record.
    if (file == nullptr) return;
    for (int field = 1; field < file->getFieldCount(); ++field) {
      if (FieldObjectKind(file, field) == kObjectReferences) {
        (void)GetFieldObjectEntry(kObjectReferences, record, field);
      }
    }
  }
};

// The image window's item of a workspace being read.
class ImageWindowItemHandler final : public StaticHandler {
 public:
  bool takesItem(std::uint32_t itemType) override { return itemType == kItemImageWindow; }
  void receiveItem(std::uint32_t itemType, const std::uint8_t* data,
                   std::uint32_t length) override {
    (void)itemType;
    ThawImageWindow(data, length);
  }
};

}  // namespace

// *load is cleared first, so the caller finds null on each path that starts no load and needs to
// wait only on kStatusDeferred.
Status LoadShownPictureWhole(RECHDR* record, int field, IRConv** load) {
  *load = nullptr;
  FieldObjectEntry* entry = GetFieldObjectEntry(kPictureReferences, record, field);
  FieldObject* object = entry != nullptr ? ObjectAt(entry->current(), 0) : nullptr;
  RIMAGE* picture = object != nullptr && !object->isRemoved() ? object->picture() : nullptr;
  // Only a picture of the stored kind can still lack data; a newly pasted one counts as whole.
  if (picture == nullptr || picture->kind() != kImageStored) return kStatusOk;
  if (picture->loadState() == kTilePresent) return kStatusOk;
  const Status started = picture->startLoad(load, false);
  if (started != kStatusOk) return started;
  // A start that succeeds without giving a conversation leaves nothing to wait for.
  return *load != nullptr ? kStatusDeferred : kStatusOk;
}

}  // namespace fieldobjects

void InstallImageStripRefresher(ImageStripRefresher refresher) {
  fieldobjects::StripRefresher() = refresher;
}

void InstallPictureFileReader(PictureFileReader reader) { fieldobjects::FileReader() = reader; }

void InstallFieldObjectServices() {
  // Static, because the seam keeps a pointer to the services after this function returns. A
  // repeated call installs the same object again.
  static fieldobjects::FieldObjectServices services;
  static fieldobjects::ImageWindowItemHandler imageWindowItems;
  InstallNeighbour<PictureServices>(&services);
  formats::InstallFieldObjectCounter(fieldobjects::CountFieldObjects);
  formats::InstallFieldObjectPainter(DrawFieldObjectsOnFace);
  formats::InstallFieldImageLoader(fieldobjects::LoadShownPictureWhole);
}

}  // namespace norvane
