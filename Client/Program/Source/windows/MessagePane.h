#pragma once
// The record window's message pane: a read-only rich-text child (id 4444)
// that covers the client area with a guidance text when there is nothing to
// show, in place of the panes and the page scroll bar.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>

#include "Client/Program/Source/windows/PerWindow.h"

namespace norvane::windows {

inline constexpr int kMessagePaneId = 4444;

// Guidance kinds (PerWindow::guidanceKind) and their strings.
enum GuidanceKind : std::int32_t {
  kGuidanceNone = 0,
  kGuidanceNoFormat = 1,           // 4400
  kGuidanceFormatNotUsable = 2,    // 4403
  kGuidanceFormatFileDamaged = 3,  // 4407
  kGuidanceFormatFileMissing = 4,  // 4406
  kGuidanceNoRecords = 5,          // 4401
  kGuidanceEmptySelection = 6,     // 4402
  kGuidanceServerFailed = 7,       // 4404, the server's text, 4405
};

// What the choice of guidance looks at.
struct GuidanceInputs {
  bool serverFailed = false;
  bool formatFileMissing = false;  // the format file's state 0x10 without 0x2
  bool hasFormat = false;
  bool formatDamaged = false;
  bool formatNotUsable = false;
  bool formatUnnamed = false;
  bool selectionEmpty = false;
  bool editMode = false;
  bool databaseHasRecords = false;
};

// The kind to show, in the order: server failed, format file missing,
// the format's state, an empty selection outside edit mode; else none.
GuidanceKind ChooseGuidance(const GuidanceInputs& inputs);

// The window's inputs as far as its data tells them.
GuidanceInputs GuidanceInputsOf(const PerWindow* window);

// Chooses the guidance and shows it, or hides the pane. A failed server
// also posts Quit without saving (810) to a window in edit mode.
void UpdateMessagePane(PerWindow* window);

// Kind 0 hides the pane and shows the panes again; kinds 1 to 7 show
// their text (kind 7 with serverText after string 4404). False when the
// pane cannot be made.
bool ShowMessagePane(PerWindow* window, std::int32_t kind, const std::u16string& serverText = {});

// The message pane of a window, 0 when none was made.
WindowHandle MessagePaneOf(const PerWindow* window);

}  // namespace norvane::windows
