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
  int copySelection(PerWindow* window, bool toClipboard, bool cut) override;
  std::uint32_t queryPaste(PerWindow* window) override;
  int keyDown(PerWindow* window, std::uint32_t key, LParam lParam) override;
  int command(PerWindow* window, std::uint32_t id) override;
  std::uint32_t commandState(PerWindow* window, std::uint32_t id) override;
};

ImageFunctions& TheImageFunctions();
void InstallImageFunctions();

}  // namespace norvane::windows
