#pragma once
// The Go to record dialog (10053) of a record window: Browse > Go to
// record... and a double click on the browse position of the frame's
// status bar. The edit (354) starts with the current position + 1, the
// static (355) tells the record count, and OK is enabled only while the
// whole text is a number from 1 to the count; OK moves the window there
// (1048 with 3 and the number - 1, recorded for macros).
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <string_view>

#include "Client/Program/Source/ui/DialogObjects.h"
#include "Client/Program/Source/windows/PerWindow.h"

namespace norvane::windows {

inline constexpr std::uint32_t kGoToRecordDialog = 10053;
inline constexpr int kGoToRecordEdit = 354;
inline constexpr int kGoToRecordCount = 355;
inline constexpr std::uint32_t kCommandGoToRecord = 761;

// The 1-based record number the text names: the whole text a decimal
// number from 1 to count; 0 for anything else.
std::int32_t ParseGoToRecordText(std::u16string_view text, std::int32_t count);

class GoToRecordDialog final : public UiModalDialog {
 public:
  // position: the current 0-based position; count: the records.
  GoToRecordDialog(PerWindow* window, std::int32_t position, std::int32_t count);

  intptr_t dialogProc(std::uint32_t message, WParam wParam, LParam lParam) override;
  intptr_t onInitDialog() override;
  void onOK() override;

  // The record OK would go to (1-based), 0 while the text is not one.
  std::int32_t chosen() const { return chosen_; }

 private:
  void textChanged();

  PerWindow* window_;
  std::int32_t position_;
  std::int32_t count_;
  std::int32_t chosen_ = 0;
};

// Runs the dialog for the window's current position and selection; true
// when the window moved.
bool RunGoToRecord(PerWindow* window);

}  // namespace norvane::windows
