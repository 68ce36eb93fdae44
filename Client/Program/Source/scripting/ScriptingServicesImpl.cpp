#include "Client/Program/Source/scripting/ScriptingServicesImpl.h"

#include "Client/Program/Source/scripting/FrameBoxes.h"
#include "Client/Program/Source/scripting/MScript.h"
#include "Client/Program/Source/scripting/MacroFolder.h"
#include "Client/Program/Source/scripting/MacroPlay.h"
#include "Client/Program/Source/scripting/ObjectCreationGate.h"
#include "Client/Program/Source/scripting/SafetyLevels.h"
#include "Client/Program/Source/scripting/ScrapStore.h"
#include "Client/Program/Source/scripting/ScriptObjectFactories.h"

namespace norvane::scripting {

int ScriptingServicesImpl::currentMacroSafetyLevel() { return CurrentMacroSafetyLevel(); }

void ScriptingServicesImpl::startScriptObjectThread() { StartFactoryThread(); }

void ScriptingServicesImpl::stopScriptObjectThread() { StopFactoryThread(); }

void ScriptingServicesImpl::releaseScriptObjectReferences() { EmptyObjectScraps(); }

int ScriptingServicesImpl::writeMacroFile(const char* path, const char16_t* text, int length) {
  return WriteMacroFileText(path, text, length);
}

void ScriptingServicesImpl::playMacroByName(const std::u16string& name, WindowHandle window,
                                            int location, int flags) {
  (void)window;
  // A macro named outside a format file: the general and workspace
  // macros, or a file.
  (void)PlayMacroFromFormatFile(nullptr, name, location != 0, flags != 0);
}

int ScriptingServicesImpl::stopCurrentMacro() {
  RealMacroCommand* newest = RealMacroCommand::newestRunning();
  if (newest == nullptr) return 0;
  newest->cancel();
  return 1;
}

void ScriptingServicesImpl::stopAllMacros() { RealMacroCommand::stopAll(); }

void InstallScripting() {
  static ScriptingServicesImpl services;
  static FrameBoxes boxes;
  InstallNeighbour<ScriptingServices>(&services);
  InstallObjectCreationGate();
  SetFactoryMaker(FactorySlot::kScript, &MakeScriptFactory);
  InstallVbsBoxes(&boxes);
}

}  // namespace norvane::scripting
