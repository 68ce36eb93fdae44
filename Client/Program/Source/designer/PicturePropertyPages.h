#pragma once
// The pages of the objects that show a picture: the graphic's page and
// the pushbutton's General and Action pages. The picture controls act at
// once (a pasted or read picture, the size mode, the transparent and
// compressed-storage marks); the pushbutton's action is kept by the
// sub-page shown for it (a macro, a program or a DDE command) when the
// page is accepted, and its description, enabling and size mode by OK.
//
// REQUIRES: the UI thread; one sheet at a time.

#include <cstdint>

#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Platform/core/WindowMessages.h"

namespace norvane::designer {

// Controls of the graphic page.
inline constexpr int kGraphicForegroundRadio = 206;
inline constexpr int kGraphicBackgroundRadio = 207;
inline constexpr int kGraphicTransparentBox = 208;
inline constexpr int kGraphicPreserveRadio = 211;
inline constexpr int kGraphicStretchRadio = 212;
inline constexpr int kGraphicProportionalRadio = 213;
// Shared by both picture pages.
inline constexpr int kPictureCompressedBox = 1181;
inline constexpr int kPicturePasteButton = 1270;
inline constexpr int kPictureReadButton = 1271;
// Of the pushbutton's General page.
inline constexpr int kButtonDescriptionEdit = 1272;
inline constexpr int kButtonDescriptionLimit = 30;
inline constexpr int kButtonViewingRadio = 140;
inline constexpr int kButtonEditingRadio = 141;
inline constexpr int kButtonBothRadio = 142;
inline constexpr int kButtonPreserveRadio = 156;
inline constexpr int kButtonStretchRadio = 157;
inline constexpr int kButtonProportionalRadio = 158;
// Of the Action page and its sub-pages.
inline constexpr int kActionMacroRadio = 1273;
inline constexpr int kActionProgramRadio = 1274;
inline constexpr int kActionDdeRadio = 1275;
inline constexpr int kActionPlaceholder = 1098;
inline constexpr int kSelectMacroButton = 1325;
inline constexpr int kShowActionSubPage = 1234;
inline constexpr int kMacroDatabaseOnlyRadio = 143;
inline constexpr int kMacroAllRadio = 1160;
inline constexpr int kMacroNameEdit = 1326;
inline constexpr int kProgramCommandEdit = 151;
inline constexpr int kProgramIconBox = 155;
inline constexpr int kDdeApplicationEdit = 146;
inline constexpr int kDdeTopicEdit = 147;
inline constexpr int kDdeInstructionsEdit = 149;

// Pushbutton options: the action (bits 0-1), its option (bit 5) and when
// the button is enabled (bits 3-4).
inline constexpr uint8_t kButtonActionMask = 0x03;
enum ButtonAction : uint8_t { kButtonPlaysMacro = 0, kButtonRunsProgram = 1, kButtonSendsDde = 2 };
inline constexpr uint8_t kButtonActionOption = 0x20;
inline constexpr uint8_t kButtonEnableMask = 0x18;
inline constexpr uint8_t kButtonEnableViewing = 0x08;
inline constexpr uint8_t kButtonEnableEditing = 0x10;

// The object whose pages these are, while its sheet runs.
void BeginPicturePages(FEDPictureObject* object);
void EndPicturePages();

intptr_t GraphicPageProc(WindowHandle page, uint32_t message, WParam wParam, LParam lParam);
intptr_t ButtonGeneralPageProc(WindowHandle page, uint32_t message, WParam wParam, LParam lParam);
intptr_t ButtonActionPageProc(WindowHandle page, uint32_t message, WParam wParam, LParam lParam);

// The sheets' OK: the graphic's display, transparent and size options; the
// pushbutton's description, enabling and size mode.
void ApplyGraphicPage(FEDGraphic* graphic, WindowHandle page);
void ApplyButtonGeneralPage(FEDButton* button, WindowHandle page);

// The picture page shown, which hears the clipboard's changes; 0 for none.
WindowHandle OpenPicturePage();

}  // namespace norvane::designer
