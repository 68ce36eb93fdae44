/*
 * Decides whether a drag over the frame may be dropped and opens the database files it carries.
 * DragEnter reads the list of dropped files once and keeps just the answer in accepting_; DragOver
 * turns that answer, the effects the source allows and the keys into one effect. Drop does nothing
 * unless a DragEnter accepted the drag, reads the list again for its names and opens them in their
 * order. Drop and DragLeave both end by clearing accepting_.
 */
#include "Client/Program/Source/automation/ApplicationDropTarget.h"

#include <vector>

#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/services/files/DroppedFiles.h"
#include "Client/Program/Source/services/windows/ClipboardAccess.h"
#include "Platform/core/GlobalMemory.h"
#include "Platform/core/Utf16Text.h"

namespace norvane::automation {
namespace {

constexpr char16_t kDatabasePattern[] = u"*.fil";

// The dropped names that are database files.
class DatabaseNames final : public DroppedFileVisitor {
 public:
  explicit DatabaseNames(bool firstOnly) : firstOnly_(firstOnly) {}
  int visitName(const char16_t* name) override {
    if (MatchFileSpecList(name, kDatabasePattern) == 0) return 0;
    names.emplace_back(name);
    // A non-zero answer ends the walk: with firstOnly_ set, one match is enough.
    return firstOnly_ ? 1 : 0;
  }
  std::vector<std::u16string> names;

 private:
  bool firstOnly_;
};

// Walks the data object's list of dropped files; nothing when it offers
// none or the list cannot be read whole.
void ReadDroppedDatabases(IDataObject* data, DatabaseNames* names) {
  if (data == nullptr) return;
  STGMEDIUM medium{};
  if (FAILED(GetDataHGlobal(data, &medium, CF_HDROP, -1))) return;
  if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal != nullptr) {
    const void* block = GlobalLock(medium.hGlobal);
    if (block != nullptr) {
      // A list that cannot be read to its end opens nothing.
      if (FAILED(ForEachDroppedFile(names, block, GlobalSize(medium.hGlobal)))) {
        names->names.clear();
      }
      GlobalUnlock(medium.hGlobal);
    }
  }
  // Reached also when the medium is of another kind or could not be locked, so whatever the data
  // object handed over is released.
  ReleaseStgMedium(&medium);
}

}  // namespace

HRESULT ApplicationDropTarget::QueryInterface(const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!(iid == IID_IUnknown || iid == IID_IDropTarget)) return E_NOINTERFACE;
  *object = static_cast<IDropTarget*>(this);
  // No AddRef is needed for the new pointer, as the target's counts are fixed answers.
  return S_OK;
}

HRESULT ApplicationDropTarget::DragEnter(IDataObject* data, DWORD keyState, POINTL point,
                                         DWORD* effect) {
  accepting_ = false;
  // While the drag enters, the question is just whether there is a database at all, so the walk
  // stops at the first.
  DatabaseNames names(true);
  ReadDroppedDatabases(data, &names);
  accepting_ = !names.names.empty();
  return DragOver(keyState, point, effect);
}

HRESULT ApplicationDropTarget::DragOver(DWORD keyState, POINTL, DWORD* effect) {
  if (effect == nullptr) return E_INVALIDARG;
  // Other effects, such as a link, are masked out. Copy and move together leave the choice to
  // Ctrl; copy alone gives copy whatever the keys are; link alone leaves 0 and is refused.
  const DWORD allowed = *effect & (DROPEFFECT_COPY | DROPEFFECT_MOVE);
  if (!accepting_ || allowed == 0) {
    *effect = DROPEFFECT_NONE;
  } else if (allowed == DROPEFFECT_COPY || allowed == DROPEFFECT_MOVE) {
    *effect = allowed;
  } else {
    *effect = (keyState & MK_CONTROL) != 0 ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
  }
  return S_OK;
}

HRESULT ApplicationDropTarget::DragLeave() {
  accepting_ = false;
  return S_OK;
}

HRESULT ApplicationDropTarget::Drop(IDataObject* data, DWORD keyState, POINTL point,
                                    DWORD* effect) {
  if (!accepting_) {
    if (effect != nullptr) *effect = DROPEFFECT_NONE;
    return DragLeave();
  }
  // DragOver refuses a null effect, so it is skipped then, and the files are opened all the same.
  if (effect != nullptr) (void)DragOver(keyState, point, effect);
  DatabaseNames names(false);
  ReadDroppedDatabases(data, &names);
  // The names are copies and the medium has been released by now, so opening a file does not hold
  // the source's memory locked.
  for (const std::u16string& name : names.names) {
    if (opener_) {
      opener_(name);
    } else {
      (void)OpenFileAsDropped(Utf16ToUtf8(name), false);
    }
  }
  return DragLeave();
}

}  // namespace norvane::automation
