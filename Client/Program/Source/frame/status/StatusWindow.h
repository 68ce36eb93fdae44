#pragma once
// The status window along the bottom of the frame ("NorvaneStatusWindow"):
// in browse mode the selection level, the browse and image tools, the tag
// counts, the format and the current field; in edit mode the editing
// state, the field mode, insert or overwrite and the current field; at its
// right end the icons of the link's security and of the database's state,
// with tooltips. It holds the toolkit's status progress strip, and the
// progress control (ProgressControl.h) covers it while a command runs.
// Record windows and commands drive it by private messages and through its
// StatusListener.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/seams/AutomationServices.h"
#include "Platform/core/Window.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {

class ProgressDisplay;
class ProgressControl;

// Messages to the status window.
inline constexpr std::uint32_t kStatusLevel = 1041;         // wParam: level number
inline constexpr std::uint32_t kStatusEditMode = 1052;      // wParam: 0 browse, else state + 1
inline constexpr std::uint32_t kStatusCurrentField = 1054;  // LOWORD field, HIWORD marker
inline constexpr std::uint32_t kStatusFieldMode = 1055;     // 0 none .. 3 image
inline constexpr std::uint32_t kStatusInsertState = 1060;   // 0 insert, 1 overwrite, 2 read-only
inline constexpr std::uint32_t kStatusLowerTools = 1086;    // wParam: lowered
inline constexpr std::uint32_t kStatusInvalid = 1116;       // wParam: the record is invalid
inline constexpr std::uint32_t kStatusEditState = 1117;     // wParam: state + 1
inline constexpr std::uint32_t kStatusPlaceStrip = 1340;    // lParam: Rect* or null
inline constexpr std::uint32_t kStatusSuspendPaint = 1348;  // wParam: suspended

inline constexpr int kStatusWindowId = 3105;
inline constexpr int kBrowseToolId = 3105;
inline constexpr int kImageToolId = 3106;
inline constexpr int kFieldButtonId = 3109;
inline constexpr int kStatusTimerId = 1;
inline constexpr std::uint32_t kStatusTickMs = 600;
// Hit areas of the window itself.
inline constexpr int kAreaEditState = 1;
inline constexpr int kAreaFieldMode = 2;
inline constexpr int kAreaInsertState = 3;
inline constexpr int kAreaLevel = 4;
inline constexpr int kAreaLinkIcon = 9;
inline constexpr int kAreaStateIcon = 10;
// What a press on the browse tool's Cancel sends the frame as 1082.
inline constexpr std::uint32_t kCancelPress = 0x7000;

// A cell of the icon strip: column -1 for an area only filled.
struct IconCell {
  int column = -1;
  int row = 0;
};

struct StatusWindowState {
  WindowHandle window = 0;
  WindowHandle frame = 0;
  std::uint32_t tickCount = 0;
  std::uint32_t flashTicks = 0;
  std::uint32_t levelNumber = 0;
  bool editMode = false;
  std::uint32_t editState = 0;
  bool invalidFlag = false;
  std::uint32_t fieldMode = 0;
  std::uint32_t insertState = 0;
  std::int16_t currentField = -1;
  std::uint16_t fieldMarker = 0;
  bool paintSuspended = false;
  bool toolsLowered = false;
  bool linkIconShown = false;
  int shownSecurity = -1;
  IconCell shownCell;
  bool stateIconShown = false;
  Rect editStateRect, fieldModeRect, insertRect, levelRect, fieldButtonRect;
  Rect linkIconRect, stateIconRect;
  WindowHandle fieldButton = 0;
  WindowHandle tooltip = 0;
  ProgressDisplay* strip = nullptr;
  ProgressControl* progress = nullptr;
  // What the field button showed last in browse mode.
  Format* shownFormat = nullptr;
  std::int32_t shownField = -1;
};

StatusWindowState& TheStatusWindow();

// Registers the class and makes the status window as a hidden child of the
// frame (control id 3105); 0 on failure. Registers its listener as the
// Application object's current one.
WindowHandle CreateStatusWindow(WindowHandle frame, int height);
LResult StatusWindowProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam);

// The area under a point of the window's client area: 9, 10, 1 to 3 in
// edit mode, 4 in browse mode, else -1.
int StatusHitTest(int x, int y);
// The tooltip of the link (9) or state (10) icon.
std::u16string StatusTooltipText(int tool);
// The icon strip's cell (column, row) for the state icon, as painted at
// tick count ticks.
IconCell StateIconCell(std::uint32_t ticks);
// The tag text of the field button ("1 record tagged", ...); empty when
// nothing is tagged.
std::u16string TagCountText(std::int32_t black, std::int32_t red);
// The edit-mode texts as painted.
std::u16string EditStateText();
std::u16string FieldModeText();
std::u16string InsertStateText();

// The field button's wrap mark: on, the button shows highlighted for a few
// ticks (a search went round to the start of its field); off at once.
inline constexpr std::uint32_t kWrapMarkTicks = 5;
void FlashFieldButton(bool on);
void UpdateStatusTools();
// Tells the status window where the active record window stands: its
// browse position, its level (numbered from 1) and its record count.
void ShowActiveWindowInStatus();

// The status window's change notifications.
class StatusWindowListener final : public StatusListener {
 public:
  void selectionChanged(WindowHandle window) override;
  void refresh() override;
  void databaseState(WindowHandle window) override;
  void tagsChanged(WindowHandle window) override;
  void recordCount(WindowHandle window) override;
  void commandState() override;
  void currentField(WindowHandle window) override;
};
StatusWindowListener& TheStatusWindowListener();

}  // namespace norvane
