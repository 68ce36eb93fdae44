#pragma once
// The one authority on the state of every command id: enabled or greyed,
// checked, which of two texts it shows, drawn as a radio item, and the
// reason (a UI string id) why it is not available. Menus ask it before they
// open (UpdateMenuStates), accelerators before they run a command, and the
// toolbar and edit mode directly.
//
// REQUIRES: the frame thread.

#include <cstdint>

#include "Client/Program/Source/windows/PerWindow.h"
#include "Platform/ui/Menus.h"

namespace norvane::windows {

// State bits.
inline constexpr std::uint32_t kStateReasonMask = 0x00FF;
inline constexpr std::uint32_t kStateFirstText = 0x0400;
inline constexpr std::uint32_t kStateSecondText = 0x0800;
// What the frame asks a format designer window (an MDI child of kind 2):
// a command's state (wParam the command; 0 leaves the frame's rules) and
// an item's text (wParam the command, lParam a char16_t buffer of
// kChildCommandTextMax characters).
inline constexpr std::uint32_t kChildCommandState = 1056;
inline constexpr std::uint32_t kChildCommandText = 1357;
inline constexpr int kChildCommandTextMax = 64;
bool IsFormatEditorWindow(WindowHandle window);
inline constexpr std::uint32_t kStateUnchecked = 0x1000;
inline constexpr std::uint32_t kStateChecked = 0x2000;
inline constexpr std::uint32_t kStateUnavailable = 0x4000;
inline constexpr std::uint32_t kStateEnabled = 0x8000;
inline constexpr std::uint32_t kStateGreyed = 0x10000;
inline constexpr std::uint32_t kStateRadio = 0x20000;

// Reasons used by the rules (UI string ids).
inline constexpr std::uint32_t kReasonNotImplemented = 1;
inline constexpr std::uint32_t kReasonNoRecords = 2;
inline constexpr std::uint32_t kReasonNothingTagged = 3;
inline constexpr std::uint32_t kReasonLastNotSelect = 4;
inline constexpr std::uint32_t kReasonNoSelections = 5;
inline constexpr std::uint32_t kReasonDatabaseEmpty = 7;
inline constexpr std::uint32_t kReasonNoKept = 8;
inline constexpr std::uint32_t kReasonOnlyWindow = 9;
inline constexpr std::uint32_t kReasonNoExtraText = 16;
inline constexpr std::uint32_t kReasonNotEditing = 29;
inline constexpr std::uint32_t kReasonAlreadyEditing = 28;
inline constexpr std::uint32_t kReasonDatabaseReadOnly = 31;
inline constexpr std::uint32_t kReasonNothingDeleted = 32;
inline constexpr std::uint32_t kReasonAlreadyUndone = 33;
inline constexpr std::uint32_t kReasonRecordDeleted = 34;
inline constexpr std::uint32_t kReasonNewRecord = 35;
inline constexpr std::uint32_t kReasonWhileEditing = 36;
inline constexpr std::uint32_t kReasonCannotUndo = 37;
inline constexpr std::uint32_t kReasonDesignFormatFirst = 40;
inline constexpr std::uint32_t kReasonLinkedEditing = 42;
inline constexpr std::uint32_t kReasonOnlyWindowOnDatabase = 44;
inline constexpr std::uint32_t kReasonFormatFileReadOnly = 45;
inline constexpr std::uint32_t kReasonNeedsMouse = 46;
inline constexpr std::uint32_t kReasonNativeFormat = 47;
inline constexpr std::uint32_t kReasonFormatInUse = 49;
inline constexpr std::uint32_t kReasonFormatNotEditable = 61;
inline constexpr std::uint32_t kReasonNoImages = 65;
inline constexpr std::uint32_t kReasonNothingDepends = 70;
inline constexpr std::uint32_t kReasonAutomaticUpdate = 71;
inline constexpr std::uint32_t kReasonNoDeletedFields = 72;
inline constexpr std::uint32_t kReasonRecording = 80;
inline constexpr std::uint32_t kReasonFormatEditorActive = 81;
inline constexpr std::uint32_t kReasonNotInBatch = 41;
inline constexpr std::uint32_t kReasonNotThisField = 85;
inline constexpr std::uint32_t kReasonValidationOff = 88;
inline constexpr std::uint32_t kReasonBatchActive = 89;
inline constexpr std::uint32_t kReasonNoValidationRules = 95;
inline constexpr std::uint32_t kReasonFormatBeingEdited = 90;
inline constexpr std::uint32_t kReasonRecordBeingEdited = 91;
inline constexpr std::uint32_t kReasonUnauthorised = 96;
inline constexpr std::uint32_t kReasonNeedsRebuild = 97;
inline constexpr std::uint32_t kReasonNoMacroPlaying = 98;
inline constexpr std::uint32_t kReasonWaitingForServer = 106;
inline constexpr std::uint32_t kReasonMacroRunning = 107;
inline constexpr std::uint32_t kReasonServerDisconnected = 110;
inline constexpr std::uint32_t kReasonSampleReadOnly = 116;

// Update flags of automatic update (Window > Update and Auto Update).
inline constexpr std::uint32_t kUpdateManualUpdateDue = 0x400000;
inline constexpr std::uint32_t kUpdateAutomaticOff = 0x200000;

// The state of the command for the window (a record window, a format
// editor window, another window or 0 for none).
std::uint32_t GetCommandState(std::uint32_t id, WindowHandle window);
// The same for a record window's data (null: as for no window).
std::uint32_t GetCommandState(std::uint32_t id, WindowHandle window, PerWindow* data);
// True when the command's state for the window lacks kStateUnavailable.
bool IsCommandEnabledIn(PerWindow* data, std::uint32_t id);
// True when another window on the window's database is in edit mode.
bool AnotherWindowIsEditing(const PerWindow* data);
// True for ids that never appear in the customising command lists: the
// ids that stand for another window and the answers of window picking.
bool IsCommandExcludedFromLists(std::uint32_t id);

// Applies the commands' states for the window to the menu's items, from
// the last to the first (its popups first when recursive); chosen (not 0)
// checks that id and unchecks the others as a radio group. Unavailable
// items are deleted when recursive or in reduced-menu mode, and then no
// two separators meet, none stands first or last.
void UpdateMenuStates(WindowHandle window, MenuHandle menu, std::uint32_t chosen, bool recursive);
// Replaces the item's text by its first (firstText) or second text.
void SetMenuItemAltText(MenuHandle menu, int position, std::uint32_t id, bool firstText,
                        WindowHandle window);

// Reduced-menu mode: menus lose the items that are not available.
void SetReducedMenuMode(bool on);
bool ReducedMenuMode();

}  // namespace norvane::windows
