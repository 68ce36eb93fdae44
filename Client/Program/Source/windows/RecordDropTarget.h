#pragma once
// The drop target of a record window: drags of file lists that no field
// takes go on to the frame's drop target (in either mode); in edit mode
// other drags are offered to the field under the point, which takes the
// caret while the drag is over it, and a drop goes to that field's
// handler. Its reference counting is fixed: it lives as long as its
// registration.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Platform/ui/DragDrop.h"

namespace norvane::windows {

class PerWindow;

class RecordDropTarget final : public IDropTarget {
 public:
  // Counted: made with one reference, gone at the last release (the
  // window's widget may hold it a little longer than the window's data).
  explicit RecordDropTarget(PerWindow* window) : window_(window) {}
  ~RecordDropTarget();
  RecordDropTarget(const RecordDropTarget&) = delete;
  RecordDropTarget& operator=(const RecordDropTarget&) = delete;

  HRESULT QueryInterface(const IID& iid, void** out) override;
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;
  HRESULT DragOver(DWORD keyState, POINTL point, DWORD* effect) override;
  HRESULT DragLeave() override;
  HRESULT Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;

 private:
  DWORD chooseEffect(DWORD keyState, POINTL point, DWORD allowed);
  // The kind of the edited field under the point, the caret moved there;
  // -1 where nothing is taken.
  int fieldKindAt(POINTL point);
  std::uint32_t kindPermissions(int kind);
  IDropTarget* frameTarget() const;

  ULONG references_ = 1;
  void hold(IDataObject* data);

  PerWindow* window_;
  bool accept_ = false;
  bool forward_ = false;
  bool dropped_ = false;
  IDataObject* data_ = nullptr;
  std::uint32_t knownKinds_ = 0;
  std::uint32_t permissions_[4] = {};
  int startField_ = -1;
  std::int32_t startCaret_ = 0;
};

// The field of the slot takes drops: the edited record's, not protected,
// its data present.
bool FieldTakesDrops(PerWindow* window, int slot, int field);

// Registers a new drop target on the record window; revoking frees it.
HRESULT RegisterRecordDropTarget(PerWindow* window);
void RevokeRecordDropTarget(PerWindow* window);

}  // namespace norvane::windows
