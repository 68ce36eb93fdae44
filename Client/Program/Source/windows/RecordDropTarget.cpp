/*
 * Receives OLE drags over a record window. DragEnter decides the route for the whole drag: a file
 * list that no field takes is passed on to the frame's drop target, and other data are kept and
 * offered to the fields while the window is in edit mode. DragOver then moves the current field
 * and caret under the pointer and picks the effect from the keys, the allowed effects and the
 * field's kind. Drop lets DropInternally handle a selection dragged from the same window, gives
 * other data to the field's handler, and ends through DragLeave, which clears the drag's state.
 */
#include "Client/Program/Source/windows/RecordDropTarget.h"

#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/files/DroppedFiles.h"
#include "Client/Program/Source/services/windows/ClipboardAccess.h"
#include "Client/Program/Source/windows/DataObjectText.h"
#include "Client/Program/Source/windows/FieldFunctions.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Client/Program/Source/windows/RecordDragDrop.h"
#include "Client/Program/Source/windows/RecordDragSource.h"
#include "Client/Program/Source/windows/RecordWindowParts.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {

namespace {

// Each holds one reference of its window's target.
std::map<PerWindow*, RecordDropTarget*>& registeredTargets() {
  // Made on the heap and not destroyed, so no target is released by static destructors while the
  // process exits.
  static auto* targets = new std::map<PerWindow*, RecordDropTarget*>();
  return *targets;
}

// The formats of dragged data, and the names of dropped virtual files.
void TraceDroppedFormats(IDataObject* data) {
  IEnumFORMATETC* formats = nullptr;
  if (data == nullptr || FAILED(data->EnumFormatEtc(DATADIR_GET, &formats)) || formats == nullptr)
    return;
  const std::uint32_t descriptor = RegisterVirtualFileFormats().groupDescriptor;
  FORMATETC format{};
  while (formats->Next(1, &format, nullptr) == S_OK) {
    TraceLog(1, 0, "%s", ClipboardFormatName(format.cfFormat));
    // The file names are looked for only when the descriptor is offered as global memory. A block
    // the reader refuses costs just its names; the remaining formats are still listed.
    if (format.cfFormat != descriptor || (format.tymed & TYMED_HGLOBAL) == 0) continue;
    const std::vector<std::uint8_t> block = DataObjectBytes(data, descriptor);
    std::vector<std::string> names;
    if (!ReadGroupDescriptorNames(block.data(), block.size(), &names)) continue;
    for (std::size_t i = 0; i < names.size(); ++i)
      TraceLog(1, 0, "File(%d)=%s", static_cast<int>(i), names[i].c_str());
  }
  formats->Release();
}

}  // namespace

// Only the slot being edited takes drops, and in it neither a protected field nor one its text
// generator still reports as pending. A missing layout or generator does not refuse the field.
bool FieldTakesDrops(PerWindow* window, int slot, int field) {
  if (field < 0 || slot != window->edit.editSlot) return false;
  const formats::Format* layout = LayoutOf(window);
  if (layout != nullptr && layout->isFieldProtected(field)) return false;
  formats::TextGenerator* generator = PerWindow::getTextGenerator(window, slot);
  return generator == nullptr || !generator->isFieldPending(generator->format(), field);
}

RecordDropTarget::~RecordDropTarget() { hold(nullptr); }

HRESULT RecordDropTarget::QueryInterface(const IID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid != IID_IUnknown && iid != IID_IDropTarget) {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  *out = static_cast<IDropTarget*>(this);
  return S_OK;
}

// The new object is counted before the old one is released: if both are the same, releasing first
// could destroy it. Null just lets go of the data held.
void RecordDropTarget::hold(IDataObject* data) {
  if (data != nullptr) data->AddRef();
  if (data_ != nullptr) data_->Release();
  data_ = data;
}

// Two steps up from the record window: its parent is the MDI client, whose parent is the frame.
// The target comes with a reference that each caller releases after its call.
IDropTarget* RecordDropTarget::frameTarget() const {
  const WindowHandle frame = GetParent(GetParent(window_->window));
  return frame != 0 ? RegisteredDropTarget(frame) : nullptr;
}

HRESULT RecordDropTarget::DragEnter(IDataObject* data, DWORD keyState, POINTL point,
                                    DWORD* effect) {
  if (ListDroppedFormats()) TraceDroppedFormats(data);
  if (DropGoesToFrame(data)) {
    IDropTarget* frame = frameTarget();
    if (frame == nullptr) {
      // The frame may still take the files as files.
      *effect = DROPEFFECT_NONE;
      return S_FALSE;
    }
    // Stays set until DragLeave or Drop, so the later calls of this drag go to the frame too. They
    // look its target up each time and cope with its being gone.
    forward_ = true;
    const HRESULT result = frame->DragEnter(data, keyState, point, effect);
    frame->Release();
    return result;
  }
  if (!window_->inEditMode()) {
    *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  // Permissions remembered from the last data object do not hold for this one.
  knownKinds_ = 0;
  startField_ = window_->edit.editor.field;
  startCaret_ = window_->edit.caretPosition;
  dropped_ = false;
  accept_ = true;
  // Must come before DragOver, which asks the held object what each kind of field may take.
  hold(data);
  return DragOver(keyState, point, effect);
}

// On entry the effect holds what the source allows, and on return the one chosen.
HRESULT RecordDropTarget::DragOver(DWORD keyState, POINTL point, DWORD* effect) {
  if (forward_) {
    IDropTarget* frame = frameTarget();
    if (frame == nullptr) {
      *effect = DROPEFFECT_NONE;
      return S_OK;
    }
    const HRESULT result = frame->DragOver(keyState, point, effect);
    frame->Release();
    return result;
  }
  *effect = accept_ ? chooseEffect(keyState, point, *effect) : DROPEFFECT_NONE;
  return S_OK;
}

HRESULT RecordDropTarget::DragLeave() {
  if (forward_) {
    // Cleared before the lookup, so the forwarding ends even if the frame has no target any more.
    forward_ = false;
    IDropTarget* frame = frameTarget();
    if (frame == nullptr) return S_OK;
    const HRESULT result = frame->DragLeave();
    frame->Release();
    return result;
  }
  if (accept_) {
    accept_ = false;
    // The caret goes back to where it was on entry unless something was dropped, in which case it
    // stays at the drop.
    if (!dropped_ && window_->inEditMode() && startField_ >= 0) {
      PerWindow::goToField(window_, startField_, false);
      window_->edit.caretPosition = startCaret_;
      window_->edit.handler->showCaret(window_, false, true);
    }
  }
  hold(nullptr);
  return S_OK;
}

HRESULT RecordDropTarget::Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) {
  if (forward_) {
    forward_ = false;
    IDropTarget* frame = frameTarget();
    if (frame == nullptr) {
      *effect = DROPEFFECT_NONE;
      return S_OK;
    }
    const HRESULT result = frame->Drop(data, keyState, point, effect);
    frame->Release();
    return result;
  }
  if (!accept_) {
    *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  // If the object dropped is not the one that entered, it takes that one's place, and the
  // permissions are worked out again.
  if (data != nullptr && data != data_) {
    hold(data);
    knownKinds_ = 0;
  }
  *effect = chooseEffect(keyState, point, *effect);
  // The source window is set only while a selection is dragged, so a clipboard drag takes the
  // other branch, even from this window.
  if (*effect != DROPEFFECT_NONE && RecordDragSourceWindow() == window_->window) {
    // Dragged from this window: the selection moves or is copied here.
    if (DropInternally(window_, keyState) == 0) {
      *effect = DROPEFFECT_NONE;
    } else {
      dropped_ = true;
    }
  } else if (*effect != DROPEFFECT_NONE) {
    // chooseEffect has just made the field under the pointer the current one, so this is the field
    // dropped on.
    const int field = window_->edit.editor.field;
    FieldFunctions& handler = FieldFunctionsFor(window_, field);
    PerWindow::collapseSelection(window_);
    // The window the data were dropped on comes to the top.
    const WindowHandle mdiClient = GetParent(window_->window);
    if (mdiClient != 0) SendMessage(mdiClient, kMsgMdiActivate, window_->window, 0);
    // Data from elsewhere go into text fields only. When they aren't taken the effect becomes
    // none, which tells a source that meant to move them to keep them.
    if (FieldKindOf(window_, field) != kFieldKindText || handler.dropData(window_, data_, 1) == 0) {
      *effect = DROPEFFECT_NONE;
    } else {
      dropped_ = true;
      window_->noteEditField(false);
    }
  }
  // OLE sends no DragLeave after a drop, so the held data and the drag's flags are cleared here.
  return DragLeave();
}

DWORD RecordDropTarget::chooseEffect(DWORD keyState, POINTL point, DWORD allowed) {
  const int kind = fieldKindAt(point);
  if (kind < 0) return DROPEFFECT_NONE;
  return ChooseDropEffect(keyState, allowed, kind, kindPermissions(kind));
}

// More than a lookup: the current field and the caret move to the point, so each DragOver shows
// where a drop would go. Returns -1, with nothing moved, where no field takes it.
int RecordDropTarget::fieldKindAt(POINTL point) {
  Point at{point.x, point.y};
  // slotAtPoint is given the address of at and may change it, so the screen position is kept for
  // the field lookup.
  const Point screen = at;
  bool inside = false;
  const int slot = PerWindow::slotAtPoint(window_, &at, &inside);
  if (slot < 0) return -1;
  const int hit = FieldItemAtPoint(window_, slot, screen);
  // Hits above 0x3FFF are not field numbers: 0x4000 becomes -1, which FieldTakesDrops refuses.
  const int field = hit >= 0 && hit <= 0x3FFF ? hit : -1;
  if (!FieldTakesDrops(window_, slot, field)) return -1;
  if (window_->edit.editor.field != field) PerWindow::goToField(window_, field, false);
  FieldFunctionsFor(window_, field).placeCaretAt(window_, at.x, at.y);
  window_->noteEditField(false);
  return FieldKindOf(window_, field);
}

// DragOver comes again and again during a drag, so the data object is asked once per kind. Kinds
// run from 0 to 3, each with its bit in knownKinds_; kind 2 has bit 4.
std::uint32_t RecordDropTarget::kindPermissions(int kind) {
  if (kind < 0 || kind >= 4) return 0;
  const std::uint32_t bit = 1u << kind;
  if ((knownKinds_ & bit) == 0) {
    permissions_[kind] = DropPermissionsForKind(data_, kind);
    knownKinds_ |= bit;
  }
  return permissions_[kind];
}

HRESULT RegisterRecordDropTarget(PerWindow* window) {
  auto* target = new (std::nothrow) RecordDropTarget(window);
  if (target == nullptr) return E_OUTOFMEMORY;
  const HRESULT result = RegisterDragDrop(window->window, target);
  if (FAILED(result)) {
    // Gives up the reference that would have gone to the map, since nothing else keeps the target.
    target->Release();
    return result;
  }
  RecordDropTarget*& slot = registeredTargets()[window];
  if (slot != nullptr) slot->Release();  // data at the address of one gone unrevoked
  slot = target;
  return result;
}

void RevokeRecordDropTarget(PerWindow* window) {
  // A window without a target is left alone, so revoking twice does no harm. Otherwise the
  // registration goes first and the map's own reference after it.
  auto found = registeredTargets().find(window);
  if (found == registeredTargets().end()) return;
  (void)RevokeDragDrop(window->window);
  found->second->Release();
  registeredTargets().erase(found);
}

}  // namespace norvane::windows
