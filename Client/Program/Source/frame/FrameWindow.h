#pragma once
// The frame window (class "CQorvFrame"): the client's MDI frame with the MDI
// client (id 11111) the record windows live in, the status window along
// its bottom, the menu help line over it and the three frame menus. Its
// procedure is the hub of the client's user interface: other parts post or
// send it private messages (992 to 1354), every menu and accelerator
// command arrives as kMsgCommand and goes to a command object, a
// frame-level action or the active record window; it keeps the
// clipboard-viewer chain, opens dropped and handed-over files and decides
// when the client may close.
//
// Private messages carry pointers and handles of this process: one that a
// post of another process brought is dropped (InMessageFromOtherProcess),
// but for a DDE client's initiate (992) and the request to come to the
// front (1038), whose parameters mean the same in every process.
//
// REQUIRES: the UI thread, for all of it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Client/Program/Source/seams/FileOpenRequest.h"
#include "Components/qorv3msg/StringIds.h"
#include "Platform/core/WindowMessages.h"
#include "Platform/ui/DroppedFiles.h"
#include "Platform/ui/Menus.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {

struct ExpandedTextRef;

class Command;
class IRServer;
struct ServerCallbackNode;

inline constexpr const char* kFrameClass = "CQorvFrame";
inline constexpr int kMdiClientId = 11111;
inline constexpr std::uint32_t kFirstMdiChildId = 2001;

// The frame's private messages handled here.
inline constexpr std::uint32_t kMsgDdeInitiate = 992;
inline constexpr std::uint32_t kFrameChildEnding = 993;  // to each record window before shut-down
inline constexpr std::uint32_t kFrameActivated = 1085;
inline constexpr std::uint32_t kFrameStatusUsers = 1075;
inline constexpr std::uint32_t kFrameQuery = 1226;
inline constexpr std::uint32_t kFrameMenuParts = 1228;  // LocateMenuParts of menu 3
inline constexpr std::uint32_t kFrameReplaceMenu = 1229;
inline constexpr std::uint32_t kFrameSetMdiArea = 1231;
inline constexpr std::uint32_t kFrameOpenFileHandle = kOpenFileRequestMessage;
inline constexpr std::uint32_t kFrameReleaseConversation = 1350;
inline constexpr std::uint32_t kFrameScriptShutDown = 1352;
inline constexpr std::uint32_t kFrameRunOnFrameThread = 1354;
inline constexpr std::uint32_t kFramePrivateFirst = 992;
inline constexpr std::uint32_t kFramePrivateLast = 1354;
// 1075's sub-codes.
inline constexpr WParam kStatusUserAdded = 1;
inline constexpr WParam kStatusUserGone = 2;
inline constexpr WParam kFrameStatusRelayout = 5;
inline constexpr WParam kActiveChildChanged = 546;

// Texts of the frame.
inline constexpr std::uint32_t kTextProductCaption = IDS_PRODUCT_NAME;
inline constexpr std::uint32_t kTextBusyCannotClose = IDS_BUSY_CANNOT_CLOSE;
inline constexpr std::uint32_t kTextRebuildRefusesChange = IDS_REBUILD_REFUSES_CHANGE;
inline constexpr std::uint32_t kTextRebuildLimitsUse = IDS_REBUILD_LIMITS_USE;
inline constexpr std::uint32_t kTextRecordingAskSave = IDS_RECORDING_ASK_SAVE;
inline constexpr std::uint32_t kTextOpenFailedCaption = IDS_OPEN_FAILED_CAPTION;
inline constexpr std::uint32_t kTextOpenFailed = IDS_OPEN_FAILED;
inline constexpr std::uint32_t kTextCommandFailed = IDS_COMMAND_FAILED_CODE;
inline constexpr std::uint32_t kOpenFailedHelpContext = 20047;

// Frame state: one instance, UI thread only.
struct FrameState {
  WindowHandle frameWindow = 0;
  WindowHandle mdiClient = 0;
  WindowHandle activeChild = 0;
  WindowHandle statusWindow = 0;
  WindowHandle menuHelpLine = 0;
  WindowHandle nextClipboardViewer = 0;
  bool clipboardChanged = false;
  MenuHandle menuNoDatabase = nullptr;
  MenuHandle menuDatabase = nullptr;
  MenuHandle menuEditing = nullptr;
  MenuHandle replacementMenu = nullptr;
  bool menuHelpMode = false;
  bool frameVisible = false;
  std::uint32_t frameActive = 0;
  bool applicationActive = false;
  std::int32_t statusUsers = 0;
  int toolbarHeight = 0;
  bool mdiAreaReserved = false;
  Rect mdiAreaOverride;  // left, top, width, height
  std::uint32_t helpMessage = 0;
  std::uint32_t fetchMessage = 0;
  std::uint32_t idleMessage = 0;
  std::uint32_t optionsMessage = 0;
  std::uint32_t commdlgHelpMessage = 0;
  std::uint32_t oleUiHelpMessage = 0;
  std::int32_t sharedFieldValue = 0;
  std::int32_t sharedFieldIndex = -1;
  bool sharedFieldSet = false;
  // The frame-wide date object: today's date and time as the client
  // started, made again when the system's time changes.
  ExpandedTextRef* dateObject = nullptr;
};

FrameState& TheFrame();

// Makes the frame-wide date object again (the old one released).
void RenewFrameDateObject();

// Registers the class, loads menus 1 to 3 and creates the frame with menu
// 1; 0 on failure (then the menus are gone again).
WindowHandle CreateFrameWindow();

LResult FrameWindowProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam);

// kMsgCommand to the frame: the command id is LowWord(wParam).
LResult FrameCommand(WindowHandle frame, WParam wParam, LParam lParam);

// Runs a command object from the user interface; takes over the caller's
// reference. Null does nothing.
void ExecuteCommand(Command* command);
// The command filter for a window (the active child or the frame): 1 when
// the command was handled (refused with a message, or created and run), 0
// when no command handler takes the id.
int FilterCommand(WindowHandle window, std::uint32_t commandId);

// Places the status window, the menu help line and the MDI client.
void LayoutFrame();
void CheckToolbarHeight();
// The status window's height, and its rectangle in the frame's client area.
int StatusWindowHeight();
Rect StatusWindowRect(const Rect& client);
// Message 1231's operation; kind 0 asks the area, 1 checks a rectangle, 2
// reserves one (null clears), 3 moves the MDI client to its area again.
int SetMdiArea(int kind, Rect* rectangle);

// The top-level MDI children (parent the MDI client), top first.
std::vector<WindowHandle> TopLevelMdiChildren();
// kMsgQueryEndSession to each top-level MDI child until one answers 0;
// the last answer (1 when there are none).
LResult QueryChildrenMayClose();

void OpenDroppedFiles(DropHandle drop);
// Runs an open request (seams/FileOpenRequest.h), then releases its server
// and frees it. Message 1342 sent on the frame's thread comes here too.
void OpenFileHandle(WindowHandle frame, OpenFileRequest* request);
// Lets an open request go unrun: releases the server it names and frees it.
struct ReleaseOpenFileRequest {
  void operator()(OpenFileRequest* request) const;
};
using OwnedOpenFileRequest = std::unique_ptr<OpenFileRequest, ReleaseOpenFileRequest>;
// Hands the request to OpenFileHandle on the UI thread through the task
// queue (PostToFrameThread): it goes with the task, never as a number in a
// message. False when it cannot be queued; the request is then let go.
bool PostOpenFileRequest(OwnedOpenFileRequest request);
// Installs the frame's FileOpenServices: open requests made with
// PostOpenFileRequest.
void InstallFrameFileOpens();
// Opens one name as a dropped file: activates the window that shows it, or
// opens it asynchronously and remembers it; the status.
std::int32_t OpenFileAsDropped(const std::string& name, bool create);

// Text 4506 with the status, its Help button for help context 20047.
void ShowOpenFailure(WindowHandle owner, std::int32_t status);

// Message 992's operation.
void ForwardDdeInitiate(WParam wParam, LParam lParam);
// The [Quendal] welcome prompt: 1 when the user said Yes.
int ShowWelcome(WindowHandle frame);
// Opens the [Quendal] "WelcomeInfo" file in the program's folder.
void OpenWelcomeInfo();
void OpenSamplesFolder();
// Whether a database's help location may go to the desktop's opener: an
// http or https address, or an existing file that is not a program.
bool IsSafeHelpLocation(const std::string& location);

// Runs task on the UI thread from any thread (message 1354); false,
// with the task dropped, when there is no frame or the nudge cannot be
// posted.
bool PostToFrameThread(std::function<void()> task);

}  // namespace norvane
