#pragma once
// The one doorway through which the client makes its dialogs, dialog-based
// window classes and message boxes: templates come from the resource
// library (translated and laid out again where a language file is loaded),
// a modal dialog or box hides the Stop button of the status-bar progress
// strip while it is up, and message boxes carry a help context.
//
// Help contexts of message boxes: 0 is no help (the Help button goes), -1
// (0xFFFFFFFF) is no context of the box's own (the Help button shows
// whatever context is current).
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/services/commands/ProgressDisplay.h"
#include "Client/Program/Source/services/text/WideString.h"
#include "Engine/storage/shared/SimpleString.h"
#include "Platform/com/Bstr.h"
#include "Platform/core/ResourceData.h"
#include "Platform/core/Window.h"
#include "Platform/ui/Dialog.h"

namespace norvane {

inline constexpr std::uint32_t kNoHelpContext = 0;
inline constexpr std::uint32_t kCurrentHelpContext = 0xFFFFFFFFu;

// The module dialogs are made from: the resource library's. Tests of the
// toolkit put a module of their own fixtures in its place (null: back to
// the library); the template cache follows.
ModuleHandle UiResourceModule();
void SetUiResourceModuleForTests(ModuleHandle module);

// The status-bar progress strip (null while none is made).
ProgressDisplay* CurrentStatusProgress();
void SetStatusProgress(ProgressDisplay* strip);

// Modal dialogs: the value given to EndDialog, -1 when the dialog cannot
// be made. An owner that is a child dialog (a page) is replaced by its
// parent, so the whole sheet is disabled, not the page alone.
intptr_t UiDialogBox(std::uint32_t dialogId, WindowHandle owner, DialogProc proc, LParam initParam);
intptr_t UiDialogBoxW(std::uint32_t dialogId, WindowHandle owner, DialogProc proc,
                      LParam initParam);

// Modeless dialogs; null on failure.
WindowHandle UiCreateDialog(std::uint32_t dialogId, WindowHandle owner, DialogProc proc,
                            LParam initParam);
WindowHandle UiCreateDialogW(std::uint32_t dialogId, WindowHandle owner, DialogProc proc,
                             LParam initParam);
// A dialog restyled (style AND NOT clear, OR set) as a child of parent.
WindowHandle UiCreateChildDialogW(std::uint32_t dialogId, WindowHandle parent, DialogProc proc,
                                  LParam initParam, std::uint32_t clear, std::uint32_t set);
// A page: WS_DISABLED and WS_CAPTION cleared, WS_GROUP and WS_TABSTOP set;
// a page template written as a pop-up is made a child too (WS_POPUP
// cleared, WS_CHILD set), so that it stands inside its parent.
WindowHandle UiCreatePageDialogW(std::uint32_t dialogId, WindowHandle parent, DialogProc proc,
                                 LParam initParam);
WindowHandle UiCreateChildDialogForOwnerW(std::uint32_t dialogId, WindowHandle owner,
                                          DialogProc proc, LParam initParam, std::uint32_t clear,
                                          std::uint32_t set);
inline constexpr std::uint32_t kPageStyleClear = 0x88C00000;  // WS_POPUP | WS_DISABLED | WS_CAPTION
inline constexpr std::uint32_t kPageStyleSet = 0x40030000;    // WS_CHILD | WS_GROUP | WS_TABSTOP

// Registers a window class of the client (see RegisterWindowClass): 1, or
// 0 on failure.
int UiRegisterClass(const WindowClass& windowClass);

// User-interface strings (at most 500 characters or bytes); an id without
// a string gives an empty text.
[[nodiscard]] HRESULT LoadUiStringBstr(std::uint32_t stringId, BSTR* out);
void LoadUiSimpleString(SimpleString* out, std::uint32_t stringId);
void LoadUiWideString(SimpleWString* out, std::uint32_t stringId);

// Message boxes; the id of the button pressed. UiMessageBox formats the
// text string printf-style (the result cut at 999 bytes) and asks for a
// Help button. Texts are Windows-1252 unless a name says W.
int UiMessageBox(WindowHandle owner, std::uint32_t helpContext, std::uint32_t textId,
                 std::uint32_t captionId, std::uint32_t style, ...);
int UiMessageBoxText(WindowHandle owner, std::uint32_t helpContext, const char* text,
                     const char* caption, std::uint32_t style);
int UiMessageBoxW(WindowHandle owner, std::uint32_t helpContext, const char16_t* text,
                  const char16_t* caption, std::uint32_t style);
// Makes these the boxes the client services show (UiMessageBoxes.h).
void InstallToolkitMessageBoxes();

}  // namespace norvane
