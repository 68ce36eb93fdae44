#pragma once
// "NorvanePlusField": a combo box of the field names of a Format or
// FormatFile in which the user types or chooses a field, with a button
// beside it that picks the field by pointing at it in a record window
// (FieldPick.h). The parent hears of changes through WM_COMMAND with the
// control's identifier and one of the kChooser... codes.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>

#include "Platform/ui/UiMessages.h"

namespace norvane::windows {

inline constexpr const char* kFieldChooserClass = "NorvanePlusField";
inline constexpr int kChooserComboItem = 1;
inline constexpr int kChooserButtonItem = 2;

// Style bits.
inline constexpr std::uint32_t kChooserAllowEmpty = 0x01;
inline constexpr std::uint32_t kChooserShownOnly = 0x02;
inline constexpr std::uint32_t kChooserNoExtraText = 0x08;
inline constexpr std::uint32_t kChooserAnyWindow = 0x10;
inline constexpr std::uint32_t kChooserReportClick = 0x20;
inline constexpr std::uint32_t kChooserDropList = 0x80;
inline constexpr std::uint32_t kChooserNoButton = 0x100;

// The chosen field: a field number, or one of these.
inline constexpr int kChooserNoField = -1;
inline constexpr int kChooserEmptyEntry = -2;

// Messages. wParam / lParam as noted.
inline constexpr std::uint32_t kChooserSetSource = kMsgUser;  // source, 1 FormatFile 0 Format
inline constexpr std::uint32_t kChooserSetStyleByte = kMsgUser + 1;  // the new low byte
inline constexpr std::uint32_t kChooserSetWindow = kMsgUser + 2;     // record window, mode
inline constexpr std::uint32_t kChooserGetWindow = kMsgUser + 3;
inline constexpr std::uint32_t kChooserTypeName = kMsgUser + 4;  // lParam: the name (8-bit)
inline constexpr std::uint32_t kChooserGetField = kMsgUser + 5;
inline constexpr std::uint32_t kChooserSetField = kMsgUser + 6;  // the field
inline constexpr std::uint32_t kChooserGetTerminator = kMsgUser + 7;
inline constexpr std::uint32_t kChooserRefill = kMsgUser + 8;   // force
inline constexpr std::uint32_t kChooserAddName = kMsgUser + 9;  // lParam: the name (8-bit)
inline constexpr std::uint32_t kChooserSelectRemembered = kMsgUser + 10;
inline constexpr std::uint32_t kChooserDropDown = kMsgUser + 11;
inline constexpr std::uint32_t kChooserSetPickObject = kMsgUser + 12;
inline constexpr std::uint32_t kChooserTakeFirst = kMsgUser + 13;
inline constexpr std::uint32_t kChooserSetEmptyTexts = kMsgUser + 14;  // list text, description

// Notification codes to the parent.
inline constexpr std::uint32_t kChooserAdoptedFormat = 1;
inline constexpr std::uint32_t kChooserFieldChanged = 2;
inline constexpr std::uint32_t kChooserTerminatorTyped = 3;
inline constexpr std::uint32_t kChooserFieldPicked = 4;
inline constexpr std::uint32_t kChooserClickAfterClose = 5;
inline constexpr std::uint32_t kChooserConfirmedDropped = 6;

// The completion command a pick started by the button sends back.
inline constexpr std::uint32_t kChooserPickDone = 4;

// Registers the class; 1, or 0 when it cannot be registered.
int RegisterFieldChooserClass();

// The text drawn behind the typed name: the chosen field's description,
// "(extra text)" for field 0, the empty entry's description (style 0x01)
// for the empty entry; empty otherwise.
std::u16string FieldChooserDescription(WindowHandle chooser);

}  // namespace norvane::windows
