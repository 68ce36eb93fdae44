#pragma once
// Pictures and embedded objects as the frame and search code use them: the
// object lists of a record's picture and object fields, the display's
// palette state, the full-screen picture viewer, the tool-window base and
// a few picture helpers. The defaults hold no object and realise nothing.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Client/Program/Source/seams/FormatServices.h"
#include "Client/Program/Source/seams/NeighbourService.h"
#include "Platform/core/GlobalMemory.h"
#include "Platform/core/WindowMessages.h"

// The data objects of Platform/com (in the global namespace).
struct IDataObject;

namespace norvane {

class RIMAGE;
class WorkspaceItemWriter;
class ImageStrip;

// The display's palette state: mode 1 a palette display, 2 no realisation
// needed, 0 otherwise.
struct PaletteState {
  int displayMode = 0;
  bool frameActive = false;
  bool realisationAllowed = false;
  bool realisationPending = false;
  int broadcasting = 0;
};

// The palette rule: 1 when the display is a palette display (mode 1), the
// frame is active, realisation is allowed and a realisation is pending,
// which the call then clears; else 0 and the state is left alone.
inline int TakePendingPaletteRealisation(PaletteState* state) {
  if (state == nullptr || state->displayMode != 1 || !state->frameActive ||
      !state->realisationAllowed || !state->realisationPending) {
    return 0;
  }
  state->realisationPending = false;
  return 1;
}

// The base of tool windows such as the image tool.
class ToolWindow : public NeighbourService {
 public:
  ToolWindow(void* tool, WindowHandle notifyWindow) : tool_(tool), notify_(notifyWindow) {}
  WindowHandle window() const { return window_; }
  WindowHandle notifyWindow() const { return notify_; }
  void* tool() const { return tool_; }

 protected:
  WindowHandle window_ = 0;

 private:
  void* tool_;
  WindowHandle notify_;
};

// One picture or embedded object of a record's field being stored: the
// field's object and its storage request (one reference, released by the
// list's owner).
struct FieldObjectStorage {
  void* fieldObject = nullptr;
  IRConv* request = nullptr;
};
using FieldObjectStorageList = std::vector<FieldObjectStorage>;

class PictureServices : public NeighbourService {
 public:
  [[nodiscard]] virtual int endFieldObjectEdits(FormatFile* file, RECHDR* record, bool discard) {
    (void)file, (void)record, (void)discard;
    called("EndFieldObjectEdits");
    return 0;
  }
  // Starts storing the changed pictures and the objects of the record's
  // picture and object fields, adding each request to the list: 0 or a
  // status. The default has nothing to store.
  [[nodiscard]] virtual int startFieldObjectStorage(FormatFile* file, RECHDR* record,
                                                    FieldObjectStorageList* requests) {
    (void)file, (void)record, (void)requests;
    called("StartFieldObjectStorage");
    return 0;
  }
  [[nodiscard]] virtual int writeFieldObjectReferences(FormatFile* file, RECHDR* record) {
    (void)file, (void)record;
    called("WriteFieldObjectReferences");
    return 0;
  }
  virtual void releaseFieldObjectTable(RECHDR* record, bool notify) {
    (void)record, (void)notify;
    called("ReleaseFieldObjectTable");
  }
  virtual void releaseFieldObjects(RECHDR* record) {
    (void)record;
    called("ReleaseFieldObjects");
  }
  virtual void attachFieldObjects(FormatFile* file, RECHDR* record, int mode) {
    (void)file, (void)record, (void)mode;
    called("AttachFieldObjects");
  }
  virtual int refreshImageStripIfShowing(FormatFile* file, RECHDR* record, int index) {
    (void)file, (void)record, (void)index;
    called("ImageStrip::refreshIfShowing");
    return -1;
  }
  virtual void closeScanDialog() { called("ZorvCloseScanDlg"); }
  virtual bool queryPaste() {
    called("ZorvQueryPaste");
    return false;
  }
  [[nodiscard]] virtual HRESULT pasteImage(RIMAGE* image) {
    (void)image;
    called("RIMAGE::paste");
    return E_NOTIMPL;
  }
  // One picture file chosen in the image-file Open dialog, read whole as a
  // packed DIB (a global block, the caller's); null when none was chosen
  // or read.
  virtual HGLOBAL readPictureFile(WindowHandle owner) {
    (void)owner;
    called("ReadPictureFile");
    return nullptr;
  }
  virtual int insertImagesFromFiles(void* target) {
    (void)target;
    called("InsertImagesFromFiles");
    return 0;
  }
  // Packed-DIB helpers; null when the block is not a DIB they take.
  virtual const std::uint8_t* dibPixelBits(const std::uint8_t* packedDib) {
    (void)packedDib;
    called("DibPixelBits");
    return nullptr;
  }
  virtual std::vector<std::uint8_t> scaleDibTo24Bit(const std::uint8_t* dib, int width, int height,
                                                    std::uint32_t background) {
    (void)dib, (void)width, (void)height, (void)background;
    called("ScaleDibTo24Bit");
    return {};
  }
  virtual void reducePictureColours(std::vector<std::uint8_t>* dib) {
    (void)dib;
    called("ReducePictureColours");
  }
  // The palette state.
  virtual int initPaletteMode(WindowHandle frame) {
    (void)frame;
    called("InitPaletteMode");
    return 0;
  }
  virtual void setPaletteFrameActive(bool flag) {
    (void)flag;
    called("SetPaletteFrameActive");
  }
  virtual void setPaletteRealisationAllowed(bool flag) {
    (void)flag;
    called("SetPaletteRealisationAllowed");
  }
  virtual void setPaletteBroadcasting(int state) {
    (void)state;
    called("SetPaletteBroadcasting");
  }
  virtual void clearPendingPaletteRealisation() { called("ClearPendingPaletteRealisation"); }
  virtual int takePendingPaletteRealisation() {
    called("TakePendingPaletteRealisation");
    return 0;
  }
  virtual void realiseFramePalette() { called("RealiseFramePalette"); }
  virtual void releasePictureShared() { called("ReleasePictureShared"); }
  // The full-screen picture viewer.
  virtual void createPictureViewer() { called("CreatePictureViewer"); }
  // True while the viewer owns the keyboard (its accelerators come first).
  virtual bool viewerOwnsKeyboard() {
    called("PictureViewer::ownsKeyboard");
    return false;
  }
  virtual void releasePictureViewer() { called("ReleasePictureViewer"); }
  // The viewer's workspace item (1003): written at a save (its id, -1 when
  // none was written). The viewer takes it back at a restore through its
  // own handler of the workspace's items.
  virtual std::int32_t freezePictureViewer(WorkspaceItemWriter* writer) {
    (void)writer;
    called("PictureViewer::freeze");
    return -1;
  }
  virtual int pictureViewerTranslateAccelerator(const Msg& message) {
    (void)message;
    called("PictureViewerTranslateAccelerator");
    return 0;
  }
  virtual void pictureViewerStripUpdate(LParam data) {
    (void)data;
    called("PictureViewerStripUpdate");
  }

  // The OLE object of a record's object field. Each change answers S_OK
  // when done, S_FALSE when the user chose nothing, or a failing HRESULT;
  // the defaults hold no object and change nothing (E_NOTIMPL).
  // What the clipboard offers an object field: 4 an object, plus 2 a link.
  virtual std::uint32_t queryObjectPastes() {
    called("VrelQueryPastes");
    return 0;
  }
  virtual bool fieldHoldsObject(RECHDR* record, int field) {
    (void)record, (void)field;
    called("FieldHoldsObject");
    return false;
  }
  // The object copies itself to the clipboard.
  [[nodiscard]] virtual HRESULT copyFieldObject(RECHDR* record, int field) {
    (void)record, (void)field;
    called("CopyFieldObject");
    return E_NOTIMPL;
  }
  // Verb `verb` (0 the primary one) of the field's object, opened
  // read-only when asked.
  [[nodiscard]] virtual HRESULT runObjectVerb(WindowHandle window, RECHDR* record, int field,
                                              int verb, bool readOnly) {
    (void)window, (void)record, (void)field, (void)verb, (void)readOnly;
    called("RunObjectVerb");
    return E_NOTIMPL;
  }
  // The Insert Object dialog puts a new object into the field.
  [[nodiscard]] virtual HRESULT insertObject(WindowHandle window, RECHDR* record, int field) {
    (void)window, (void)record, (void)field;
    called("InsertObject");
    return E_NOTIMPL;
  }
  [[nodiscard]] virtual HRESULT convertObject(WindowHandle window, RECHDR* record, int field) {
    (void)window, (void)record, (void)field;
    called("ConvertObject");
    return E_NOTIMPL;
  }
  // The clipboard's object, or a link to it, becomes the field's object.
  [[nodiscard]] virtual HRESULT pasteObject(RECHDR* record, int field, bool link) {
    (void)record, (void)field, (void)link;
    called("PasteObject");
    return E_NOTIMPL;
  }
  // The object leaves the field; the record keeps it until saved.
  [[nodiscard]] virtual HRESULT removeFieldObject(RECHDR* record, int field) {
    (void)record, (void)field;
    called("RemoveFieldObject");
    return E_NOTIMPL;
  }
  // The data object's object becomes the field's object.
  [[nodiscard]] virtual HRESULT dropObject(RECHDR* record, int field, IDataObject* data) {
    (void)record, (void)field, (void)data;
    called("DropObject");
    return E_NOTIMPL;
  }
  // The field object's own data object for dragging; null without one.
  virtual IDataObject* fieldObjectDataObject(RECHDR* record, int field) {
    (void)record, (void)field;
    called("GetFieldObjectDataObject");
    return nullptr;
  }
  // The record's objects changed since they were read.
  virtual bool fieldObjectsChanged(RECHDR* record) {
    (void)record;
    called("FieldObjectsChanged");
    return false;
  }
};

inline PictureServices& Pictures() { return Neighbour<PictureServices>(); }

}  // namespace norvane
