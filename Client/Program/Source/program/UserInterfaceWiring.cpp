#include "Client/Program/Source/program/UserInterfaceWiring.h"

#include "Client/Program/Source/formats/RecordLinks.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/MainLoop.h"
#include "Client/Program/Source/frame/StartupState.h"
#include "Client/Program/Source/frame/toolbar/FormatSetMaker.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/services/commands/MessageDispatch.h"
#include "Client/Program/Source/services/commands/ProgressDisplay.h"
#include "Client/Program/Source/services/files/DroppedFiles.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/ui/ControlClasses.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/FormatShortcutMaps.h"
#include "Client/Program/Source/ui/ProgressDialog.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {

namespace {
constexpr std::uint32_t kRetrievingImageCaption = 432;  // "Retrieving Image"
}  // namespace
namespace {

bool keyDown(std::int16_t state) { return (static_cast<std::uint16_t>(state) & 0x8000u) != 0; }

bool escapeDownAsync() { return keyDown(GetAsyncKeyState(kVkEscape)); }

bool noModifierKeysDownAsync() {
  return !keyDown(GetAsyncKeyState(kVkShift)) && !keyDown(GetAsyncKeyState(kVkControl)) &&
         !keyDown(GetAsyncKeyState(kVkMenu));
}

bool noModifierKeysDown() {
  return !keyDown(GetKeyState(kVkShift)) && !keyDown(GetKeyState(kVkControl)) &&
         !keyDown(GetKeyState(kVkMenu));
}

int showBoxW(WindowHandle owner, std::uint32_t helpContext, const char16_t* text,
             const char16_t* caption, std::uint32_t style) {
  MessageBoxParams params;
  params.owner = owner;
  params.text = text != nullptr ? text : u"";
  params.caption = caption != nullptr ? caption : u"";
  params.style = style;
  params.contextHelpId = helpContext;
  return MessageBoxIndirect(params);
}

int showBox(WindowHandle owner, std::uint32_t helpContext, const char* text, const char* caption,
            std::uint32_t style) {
  const std::u16string wideText = AnsiToUtf16Text(text != nullptr ? text : "");
  const std::u16string wideCaption = AnsiToUtf16Text(caption != nullptr ? caption : "");
  return showBoxW(owner, helpContext, wideText.c_str(), wideCaption.c_str(), style);
}

// The frame's runner takes over a reference; the link code keeps its own.
void runLinkCommand(Command* command) {
  command->AddRef();
  ExecuteCommand(command);
}

// A link opens over the frame; the active window's automation object is
// its context once record windows have one (none until then).
IUnknown* linkContext(WindowHandle* frame) {
  *frame = Startup().frameWindow;
  return nullptr;
}

}  // namespace

void InstallUserInterfaceServices() {
  InstallUiLanguageLoaders();
  InstallUiMessageBoxes(showBox, showBoxW);
  WaitInput input;
  input.escapeDownAsync = escapeDownAsync;
  input.noModifierKeysDownAsync = noModifierKeysDownAsync;
  input.noModifierKeysDown = noModifierKeysDown;
  input.frameIsForeground = FrameIsInFront;
  InstallWaitInput(input);
  // Waits that report on the application's own display use the status strip.
  InstallApplicationProgress(&CurrentStatusProgress);
  // A whole picture is waited for under a "Retrieving Image" window.
  InstallRetrievingImageProgress(
      RetrievingImageProgress{[] {
                                return static_cast<ProgressDisplay*>(CreateProgressDialog(
                                    Startup().frameWindow, 0, kRetrievingImageCaption, 0));
                              },
                              DestroyProgressDialog});
  AddToolkitControlsStartStep();
  RegisterVirtualFileFormats();
  InstallAppMessageDispatcher(&DispatchAppMessage);
  InstallFormatShortcutMaps();
  // Format files and layouts hold toolbar and Special-menu sets of their own.
  InstallFormatSetMaker();
  // Links open through the frame's command runner.
  InstallLinkCommandRunner(&runLinkCommand);
  InstallLinkContextQuery(&linkContext);
}

}  // namespace norvane
