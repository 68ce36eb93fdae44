#pragma once
// The Sequence dialog (10013), in which the user chooses the order of a
// record window's selection (no sequence, one field, or a custom sequence
// of the database's or defined in "Define custom sequence", 10082), and
// the Sequence menu commands that it answers (530, 531, 40002).
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/search/FieldSpec.h"
#include "Platform/com/HResult.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {
class Command;
class FormatFile;
}  // namespace norvane

namespace norvane::selection {

class LFCB;
class SetSequenceCommand;

// Control identifiers of the Sequence dialog.
inline constexpr int kSeqFieldChoice = 300;
inline constexpr int kSeqCustomChoice = 301;
inline constexpr int kSeqNoneChoice = 302;
inline constexpr int kSeqReverse = 303;
inline constexpr int kSeqDefine = 304;
inline constexpr int kSeqRecalculate = 305;
inline constexpr int kSeqStaleNote = 306;
inline constexpr int kSeqFieldPicker = 307;
inline constexpr int kSeqCustomList = 1155;
// Of the Define dialog.
inline constexpr int kDefineMakeDefault = 1012;
inline constexpr int kDefineRemove = 1013;
inline constexpr int kDefineAdd = 1020;
inline constexpr int kDefineReverse = 1043;
inline constexpr int kDefineUp = 1058;
inline constexpr int kDefineDown = 1059;
inline constexpr int kDefineFields = 1255;
inline constexpr int kDefineSequence = 1256;
inline constexpr int kDefineRemoveAll = 1257;

// 1 when the user chose OK (the command has the sequence, whether to build
// it afresh and whether to store it as the database's custom sequence), 0
// when cancelled. The window is a record window.
int RunSequenceDialog(WindowHandle window, SetSequenceCommand* command);

// The command for 530, 531 or 40002 on the record window: E_POINTER
// without out, E_INVALIDARG for another id, E_UNEXPECTED when the window
// is no record window, E_OUTOFMEMORY, S_FALSE when the dialog was
// cancelled, else S_OK with the SetSequenceOperation (one use) whose
// command sorts the current level's records.
HRESULT CreateSequenceCommand(WindowHandle window, std::uint32_t commandId, Command** out);

// Installs the Sequence menu commands' dialogs (the program's wiring).
void InstallSequenceDialogs();

}  // namespace norvane::selection
