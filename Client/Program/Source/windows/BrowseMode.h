#pragma once
// Browse mode of record windows: how the browse position (the index of the
// current record in the current selection) moves by keys, the page scroll
// bar, go to record and step-browse mode; how a move spreads to the
// windows of the same format (ring 3); how the page follows records that
// are added or removed; and the private messages of the browse-mode window
// procedure (HandleBrowseMessage).
//
// What later parts of the record window do (laying the panes out, the face
// metrics, the toolbar and status bar, reloading a format, the records
// other users added, the pick outline...) is reached through the
// BrowseModeParts seam, whose defaults do nothing.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>

#include "Client/Program/Source/seams/FormatReplacement.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/windows/PaneLayout.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Components/qorv3msg/StringIds.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {
class ProgressDisplay;
}  // namespace norvane

namespace norvane::windows {

// Virtual-key codes that move the browse position.
inline constexpr std::int32_t kVkPrior = 0x21;  // Page Up
inline constexpr std::int32_t kVkNext = 0x22;   // Page Down
inline constexpr std::int32_t kVkEnd = 0x23;
inline constexpr std::int32_t kVkHome = 0x24;
inline constexpr std::int32_t kVkLeftKey = 0x25;
inline constexpr std::int32_t kVkUpKey = 0x26;
inline constexpr std::int32_t kVkRightKey = 0x27;
inline constexpr std::int32_t kVkDownKey = 0x28;
// The key of a thumb move (the count is the position on 0..1000) and of
// the search for the nearest step record when step-browse mode starts.
inline constexpr std::int32_t kMoveThumb = 0;
inline constexpr std::int32_t kMoveNearestStep = -1;

// The private messages of the browse-mode procedure.
inline constexpr std::uint32_t kRecordIdleRepaint = 1024;
inline constexpr std::uint32_t kRecordExtraText = 1025;
inline constexpr std::uint32_t kRecordIdFieldShown = 1026;
inline constexpr std::uint32_t kRecordChangeFormat = 1027;
// lParam: the name (UTF-16) the selection is kept under.
inline constexpr std::uint32_t kRecordKeep = 1033;
inline constexpr std::uint32_t kRecordForgetPendingField = 1034;
inline constexpr std::uint32_t kRecordChanged = 1035;
inline constexpr std::uint32_t kRecordDataChanged = 1053;
inline constexpr std::uint32_t kRecordFieldValue = 1090;
inline constexpr std::uint32_t kRecordFieldValueAlt = 1095;
inline constexpr std::uint32_t kRecordFormatReplaced = kFormatReplacedMessage;
inline constexpr std::uint32_t kRecordShowPosition = 1039;
inline constexpr std::uint32_t kRecordStatusPosition = 1039;  // to the frame's status window
inline constexpr std::uint32_t kRecordPageScroll = 1042;
inline constexpr std::uint32_t kRecordGoTo = 1048;
inline constexpr std::uint32_t kRecordRefresh = 1096;
inline constexpr std::uint32_t kRecordReloadFormat = 1115;
inline constexpr std::uint32_t kRecordForgetDeleted = 1119;
inline constexpr std::uint32_t kRecordStatusClick = 1082;
inline constexpr std::uint32_t kRecordPane = 1226;
inline constexpr std::uint32_t kRecordScrollFront = 1235;
inline constexpr std::uint32_t kRecordClose = 1349;
// 1048's wParam.
inline constexpr WParam kGoToRecordNumber = 0;
inline constexpr WParam kGoToPositionRecorded = 3;
// 1087's wParam.
inline constexpr WParam kStepBrowseOff = 255;
inline constexpr WParam kStepBrowseNotPassedOn = 0x100;

// The update bits a move asks for: the page refilled, style flags, back
// pane, current field and the back pane's size.
inline constexpr std::uint32_t kUpdateAfterMove = 0xF40;
inline constexpr std::uint32_t kUpdateFromOtherWindow = 0x10000;  // appearance came from another
inline constexpr std::uint32_t kUpdateSelectionChanged = 0x8000;

// Link-query statuses (message 1043 and "NorvaneFetch").
inline constexpr std::int32_t kLinkOtherFormatFile = 21;
inline constexpr std::int32_t kLinkNoSlot = 23;
inline constexpr std::int32_t kLinkNoField = 24;
inline constexpr std::int32_t kLinkNotSameRing = 25;
inline constexpr std::int32_t kLinkSameWindow = 27;
inline constexpr std::int32_t kLinkNoRecord = 35;
inline constexpr std::int32_t kLinkTargetEditing = 36;
inline constexpr std::int32_t kLinkCircular = 79;

// The query record of a link query: the asking window's format file (for
// kind 11 the asking window's data), the asking object, then the outs,
// which start at 0.
struct LinkQuery {
  const void* asking = nullptr;
  const void* askingObject = nullptr;
  std::int32_t status = 0;
  std::intptr_t value1 = 0;
  std::intptr_t value2 = 0;
};

// Messages 1332 and 1333 come from the format designer through the frame.
using ::norvane::FormatFileReplacement;
using ::norvane::FormatReplacement;
inline constexpr std::uint32_t kRecordFormatFileReplaced = kFormatFileReplacedMessage;

// Strings.
inline constexpr std::uint32_t kTextSameBrowseUnlinked = IDS_SAME_BROWSE_UNLINKED;
inline constexpr std::uint32_t kTextSameBrowseCaption = IDS_SAME_BROWSE;
inline constexpr std::uint32_t kTextSameSelectionUnlinked = IDS_SAME_SELECTION_UNLINKED;
inline constexpr std::uint32_t kTextSameSelectionCaption = IDS_SAME_SELECTION;

// The later parts of the record window that browse mode calls.
class BrowseModeParts {
 public:
  virtual ~BrowseModeParts() = default;
  // Lays the panes out (a LayoutPanes kind: kLayoutComplete for a new
  // format or appearance, kLayoutSizeChanged otherwise).
  virtual void layOutPanes(PerWindow* window, int kind) { (void)window, (void)kind; }
  virtual void recomputeFaceMetrics(PerWindow* window) { (void)window; }
  virtual void refreshToolbarGroup(int group) { (void)group; }
  // The frame's status window (1039 with 1 and the position) and the
  // browse tool of the full-screen image window.
  virtual void showPosition(PerWindow* window, std::int32_t position) {
    (void)window, (void)position;
  }
  // 1087 with the kind to the frame's status window.
  virtual void showStepBrowseKind(std::int32_t kind) { (void)kind; }
  // The page scroll bar's thumb, on 0..1000; only when the window has one.
  virtual void setPageScrollPosition(PerWindow* window, int position) {
    (void)window, (void)position;
  }
  // Message 1103: the records other users added.
  virtual void recordsAdded(PerWindow* window, LParam data) { (void)window, (void)data; }
  // The Go to record dialog (a double click on the browse position).
  virtual void goToRecord(PerWindow* window) { (void)window; }
  // The format loaded again (1115, and 1338 when needed).
  virtual void reloadFormat(PerWindow* window) { (void)window; }
  // The format of named's name loaded from the window's (new) format file
  // and switched to with mode 0 (1333).
  virtual void loadFormatNamedAs(PerWindow* window, Format* named) { (void)window, (void)named; }
  // Ends the window's DDE conversations (1349).
  virtual void endDdeConversations(PerWindow* window) { (void)window; }
  // The slot under the message position, -1 for none; the field item of
  // the slot under it (bit 0x8000 or above 0x3FFF for none) and the
  // rectangle of what is under the cursor.
  virtual int slotUnderCursor(PerWindow* window) {
    (void)window;
    return -1;
  }
  virtual int fieldItemUnderCursor(PerWindow* window, int slot) {
    (void)window, (void)slot;
    return 0x8000;
  }
  // The pick's outline around the field (field above 0) or the record of
  // the slot; a slot of -1 takes it away.
  virtual void setPickOutline(PerWindow* window, int slot, int field) {
    (void)window, (void)slot, (void)field;
  }
  // The font set of the format's own appearance; null when it has none.
  virtual FontSet* formatFontSet(PerWindow* window, Format* format) {
    (void)window, (void)format;
    return nullptr;
  }
  // Records leave the levels of every window on the database (each gets
  // 1058); the bitmap is the caller's.
  virtual void removeRecords(PerWindow* window, BMCB* records) { (void)window, (void)records; }
  // The user is told of something (a message box from the string table).
  virtual void tell(PerWindow* window, std::uint32_t text, std::uint32_t caption);
};

BrowseModeParts& TheBrowseModeParts();
// Installs parts (null: the defaults again); returns the previous ones.
BrowseModeParts* InstallBrowseModeParts(BrowseModeParts* parts);

// The program-wide operation that is busy (the frame's status progress
// runs), or null.
ProgressDisplay* BusyOperation();
// True when the window is its MDI client's active child.
bool IsActiveChild(WindowHandle window);
// A text of the string table; empty when there is none.
std::string LoadUiText(std::uint32_t id);

// The records of the current selection; 0 without a level.
std::int32_t SelectionCount(const PerWindow* window);

// The position of the page scroll bar's thumb for the browse position.
int PageScrollPosition(std::int32_t position, std::int32_t records);

// The handling of a private message of the browse-mode procedure (also
// the keys, until edit mode takes them); false when the message is not
// one of them, else *result holds the answer and *passOn tells whether
// the default procedure gets the message too.
bool HandleBrowseMessage(PerWindow* window, std::uint32_t message, WParam wParam, LParam lParam,
                         LResult* result, bool* passOn);

// Ends step-browse mode (1087 with 255: the step records released) and
// records "StepBrowseMode=False"; false when it was off.
bool EndStepBrowseMode(PerWindow* window);

// Tests: forgets the thumb drag's starting position.
void ResetBrowseStateForTests();

}  // namespace norvane::windows
