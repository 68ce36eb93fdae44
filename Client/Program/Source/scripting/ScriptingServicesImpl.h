#pragma once
// Scripting's part of the seam the frame and the objects below use: the
// safety level of the calling thread's macro, the script-object thread
// that start-up and shut-down drive, and the objects the scrap store lets
// go when the frame is hidden. The other operations keep the seam's
// defaults until their subsystems land.

#include "Client/Program/Source/seams/ScriptingServices.h"

namespace norvane::scripting {

class ScriptingServicesImpl : public ScriptingServices {
 public:
  int currentMacroSafetyLevel() override;
  void startScriptObjectThread() override;
  void stopScriptObjectThread() override;
  void releaseScriptObjectReferences() override;
};

// Installs the services and the object-creation gate of the script threads.
void InstallScripting();

}  // namespace norvane::scripting
