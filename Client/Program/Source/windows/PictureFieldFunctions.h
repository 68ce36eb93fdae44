#pragma once
// The field handler of picture fields: the field's pictures are read from
// files, pasted, copied, cut, marked removed, written to files, printed
// and preprocessed through the picture commands, on the edited record's
// copy; the shown picture is the field's current object.
//
// REQUIRES: the frame thread.

#include "Client/Program/Source/windows/FieldFunctions.h"

namespace norvane::windows {

class ImageFunctions final : public FieldFunctions {
 public:
  int closeCaret(PerWindow* window, int field) override;
  int copySelection(PerWindow* window, bool toClipboard, bool cut) override;
  int selectAt(PerWindow* window, int slot, int field, int x, int y, bool extend) override;
  int queryDrop(PerWindow* window, int sourceKind, std::uint32_t keyState) override;
  int dropHere(PerWindow* window, int effect) override;
  std::uint32_t queryPaste(PerWindow* window) override;
  int showCaret(PerWindow* window, bool scroll, bool fieldChanged) override;
  int keyDown(PerWindow* window, std::uint32_t key, LParam lParam) override;
  int rightButtonDown(PerWindow* window, int x, int y, int fieldX, int fieldY) override;
  int contextMenuAt(PerWindow* window, int slot, int field, int x, int y, int screenX,
                    int screenY) override;
  int contextMenuAtCaret(PerWindow* window) override;
  int command(PerWindow* window, std::uint32_t id) override;
  std::uint32_t commandState(PerWindow* window, std::uint32_t id) override;
  int hasSelection(PerWindow* window) override;
  int resetSelectionToCaret(PerWindow* window) override;
  IDataObject* makeDataObject(PerWindow* window) override;
};

ImageFunctions& TheImageFunctions();
void InstallImageFunctions();

}  // namespace norvane::windows
