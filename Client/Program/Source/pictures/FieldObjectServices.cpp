#include "Client/Program/Source/pictures/FieldObjectServices.h"

#include "Client/Program/Source/formats/FaceItems.h"
#include "Client/Program/Source/formats/RecordFace.h"
#include "Client/Program/Source/pictures/FieldObjects.h"
#include "Client/Program/Source/pictures/FractalTiles.h"
#include "Client/Program/Source/pictures/ImageSourceSettings.h"
#include "Client/Program/Source/pictures/PastedPictures.h"
#include "Client/Program/Source/pictures/PictureDisplay.h"
#include "Client/Program/Source/pictures/PictureDrawing.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/PictureServices.h"

namespace norvane {
namespace fieldobjects {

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

class FieldObjectServices final : public PictureServices {
 public:
  int endFieldObjectEdits(FormatFile* file, RECHDR* record, bool discard) override {
    if (file == nullptr) return kStatusOk;
    for (int field = 1; field < file->getFieldCount(); ++field) {
      const int kind = FieldObjectKind(file, field);
      if (kind < 0) continue;
      const Status status = EndFieldObjectEdit(record, field, kind, discard);
      if (status != kStatusOk) return status;
    }
    return kStatusOk;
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
  // As the frame goes: the cached source settings are written and the
  // fractal decoder let go.
  void releasePictureShared() override {
    ImageSourceSettings::save();
    ReleaseFractalDecoder();
  }
  void attachFieldObjects(FormatFile* file, RECHDR* record, int mode) override {
    (void)mode;
    if (file == nullptr) return;
    for (int field = 1; field < file->getFieldCount(); ++field) {
      if (FieldObjectKind(file, field) == kObjectReferences) {
        (void)GetFieldObjectEntry(kObjectReferences, record, field);
      }
    }
  }
};

}  // namespace

Status LoadShownPictureWhole(RECHDR* record, int field, IRConv** load) {
  *load = nullptr;
  FieldObjectEntry* entry = GetFieldObjectEntry(kPictureReferences, record, field);
  FieldObject* object = entry != nullptr ? ObjectAt(entry->current(), 0) : nullptr;
  RIMAGE* picture = object != nullptr && !object->isRemoved() ? object->picture() : nullptr;
  if (picture == nullptr || picture->kind() != kImageStored) return kStatusOk;
  if (picture->loadState() == kTilePresent) return kStatusOk;
  const Status started = picture->startLoad(load, false);
  if (started != kStatusOk) return started;
  return *load != nullptr ? kStatusDeferred : kStatusOk;
}

}  // namespace fieldobjects

void InstallFieldObjectServices() {
  static fieldobjects::FieldObjectServices services;
  InstallNeighbour<PictureServices>(&services);
  formats::InstallFieldObjectCounter(fieldobjects::CountFieldObjects);
  formats::InstallFieldObjectPainter(DrawFieldObjectsOnFace);
  formats::InstallFieldImageLoader(fieldobjects::LoadShownPictureWhole);
}

}  // namespace norvane
