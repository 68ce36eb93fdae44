#pragma once
// The client's process-wide start-up state: one instance, owned by the main
// module (Yarv.cpp), living on the UI thread.

#include <cstdint>
#include <string>

#include "Engine/service/shared/EngineCommandLine.h"
#include "Platform/com/ComInterfaces.h"
#include "Platform/core/WindowMessages.h"

struct IRunningObjectTable;
struct ITypeLib;

namespace norvane {

class LLFCB;

// What StartOle set up.
struct OleState {
  static constexpr std::uint32_t kInitialised = 0x1;
  std::uint32_t flags = 0;
  bool messageFilterRegistered = false;
  IRunningObjectTable* runningObjects = nullptr;  // null when none could be had
  ITypeLib* typeLibrary = nullptr;                // null until loaded
};

// A class object the client serves, with its registration.
struct ClassObjectRegistration {
  DWORD cookie = 0;
  DWORD flags = 0;  // REGCLS_SINGLEUSE or REGCLS_MULTIPLEUSE
  bool registered = false;
};

// Results of the frame's first show: both non-zero ones close the new frame.
inline constexpr int kFirstShowNormal = 0;
inline constexpr int kFirstShowRestoreRefused = 35;
inline constexpr int kFirstShowWorkspaceInUse = 36;

struct StartupState {
  bool previousInstanceFlag = false;
  engine::CommandLine commandLine;
  OleState ole;
  WindowHandle frameWindow = 0;
  bool readyFlag = false;  // idle work allowed
  bool quitFlag = false;   // set together with posting the quit message; stays set
  int quitCode = 0;
  bool startedByCom = false;
  bool temporaryRegistration = false;  // undone at exit
  ClassObjectRegistration applicationClassObject;
  ClassObjectRegistration windowClassObject;
  LLFCB* workFile = nullptr;
  std::string traceLogPath;
};

StartupState& Startup();

}  // namespace norvane
