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
  int writeMacroFile(const char* path, const char16_t* text, int length) override;
  void playMacroByName(const std::u16string& name, WindowHandle window, int location,
                       int flags) override;
  int stopCurrentMacro() override;
  bool macroPaused(std::u16string* name) override;
  void stopAllMacros() override;
  std::unique_ptr<MacroSelectDialog> makeMacroSelectDialog(int location,
                                                           std::u16string name) override;
};

// Installs the services, the object-creation gate of the script threads,
// the script hosts' class factory and the boxes of MsgBox.
void InstallScripting();

}  // namespace norvane::scripting
