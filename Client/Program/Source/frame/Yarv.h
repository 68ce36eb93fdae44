#pragma once
// The client's main module: the start-up sequence that decides between the
// three ways the client runs (a registration or dump run that exits at
// once, a COM server started by another program, an interactive frame
// application), the start of OLE and the type library, the version check,
// the frame's creation and first show, the class objects the client
// serves, and the ordered shut-down with its numbered trace lines.
//
// REQUIRES: the UI thread (the UI thread), for all of it.

#include <string>

#include "Client/Program/Source/frame/StartupState.h"
#include "Components/qorv3msg/StringIds.h"
#include "Platform/com/HResult.h"

namespace norvane {

// The temporary work file cannot be made.
inline constexpr std::uint32_t kWorkFileFailedText = IDS_WORK_FILE_FAILED;
// The work file's open: temporary, created, the user told of a failure, layout 1.
inline constexpr std::uint32_t kWorkFileRequest = 0x11C;
// The source name of the numbered shut-down lines.
inline constexpr const char* kMainModuleName = "yarv";

// The process entry: names the thread, installs the crash handler, runs
// the client and shuts it down; the exit code. A C++ exception that leaves
// the client halts the process with exit code 3 (the shut-down does not run).
int WinMain(const std::string& commandText, int showCommand);

// The start-up sequence, the message loop and the final registration
// clean-up; the exit code (0 when start-up ends early).
int RunClient(const std::string& commandText, int showCommand);
// The shut-down sequence; each step is safe when what it undoes was never done.
void ShutDownClient(OleState* ole);

// 1 when the command line asked for a registration, unregistration or
// workspace dump (done here) and the client must exit.
int HandleRegistrationSwitches();
// OLE (the calling thread's COM), the running object table and the type
// library beside the program; 1 on success, 0 when OLE is unusable. A
// missing type library does not stop start-up.
int StartOle(OleState* ole);
// Registers the frame's classes, starts the frame services and creates
// the frame; 0 on failure.
int InitFrame();
// What the server link asks of the frame, installed by InitFrame: whether
// the main frame window still exists (a local link that closes once it is
// gone runs its own loop until it has gone) and the safety level of a
// database's macros (MacroTrustLevels.h).
void InstallServerLinkQueries();
// Closes the work file and ends the UI library.
void TermFrameServices();
// Restores the workspace and shows the frame: 0, 35 or 36.
int ShowFrameFirstTime(int showCommand);

[[nodiscard]] HRESULT RegisterApplicationClassObject();
void RevokeApplicationClassObject();
[[nodiscard]] HRESULT RegisterWindowClassObject();
void RevokeWindowClassObject();

// Posts the quit message with code and sets the quit flag.
void PostQuit(int code);
// Closes the frame, or quits when there is none.
void CloseFrameOrQuit();

}  // namespace norvane
