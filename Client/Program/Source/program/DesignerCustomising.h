#pragma once
// The designer's Tools commands on the frame's customising dialogs: the
// toolbar and Special-menu dialogs on the levels of the format's own set
// (Format, Database, Workspace, This Computer), the keyboard shortcut
// editor with the Format tab, and the designer windows' toolbar set. The
// designer stands below the frame's toolbar and customising libraries, so
// the program puts these behind the designer's parts.
//
// What a confirmed dialog leaves: the format's level in the editor (written
// by the next save), the format file's level waiting in the editor for the
// save that builds a new format file, the workspace's and this computer's
// levels stored at once, as the frame's own Toolbar and Keyboard commands
// store them.
//
// REQUIRES: the frame thread.

#include <functional>

#include "Client/Program/Source/designer/DesignerCommands.h"
#include "Client/Program/Source/frame/customise/CustomiseEditor.h"

namespace norvane {

// The dialog on the chain (the toolbar or the Special-menu dialog); true
// when it was confirmed, the chain then holding its levels.
using CustomiseChainDialog = std::function<bool(CustomiseChain* chain)>;

// The set of the kind of the editor's format customised by the dialog:
// kCancelled without a set or when cancelled, kUnchanged when confirmed
// with every level as it was.
designer::Customised CustomiseFormatSet(designer::FormatEditor* editor, ToolbarSetKind kind,
                                        const CustomiseChainDialog& dialog);

// The keyboard shortcut editor on the editor's shortcuts and those below
// them; dialog runs it on the shortcut edit list (true on OK).
designer::Customised CustomiseFormatShortcuts(designer::FormatEditor* editor,
                                              const std::function<bool()>& dialog);

// Installs the designer's parts that run the frame's dialogs and answer
// with its designer toolbar set.
void InstallDesignerCustomising();

}  // namespace norvane
