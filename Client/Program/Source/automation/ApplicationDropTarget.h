#pragma once
// The frame window's drop target: database files (*.fil) dragged onto the
// frame from a list of dropped files are opened, each in a new record
// window; a drag that carries none of them is refused. The target is part
// of the Application object: its AddRef and Release only answer.
//
// REQUIRES: the frame thread.

#include <functional>
#include <string>

#include "Platform/ui/DragDrop.h"

namespace norvane::automation {

class ApplicationDropTarget final : public IDropTarget {
 public:
  // Opens one dropped database file.
  using Opener = std::function<void(const std::u16string& name)>;

  HRESULT QueryInterface(const IID& iid, void** object) override;
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

  HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;
  HRESULT DragOver(DWORD keyState, POINTL point, DWORD* effect) override;
  HRESULT DragLeave() override;
  HRESULT Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;

  bool accepting() const { return accepting_; }
  // The frame's open of a dropped file by default; tests put their own.
  void setOpener(Opener opener) { opener_ = std::move(opener); }

 private:
  bool accepting_ = false;
  Opener opener_;
};

}  // namespace norvane::automation
