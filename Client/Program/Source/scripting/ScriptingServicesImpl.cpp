/*
 * Forwards the frame's scripting requests to the macro, script-object and scrap code, and at
 * start-up installs these services in the program's seams. Macros played by name arrive by two
 * routes, the service call and the shortcut player, and both end in PlayMacroFromFormatFile with a
 * null format file. The pause command and macroPaused look at the newest running macro, so an
 * older one beneath it is not considered.
 */
#include "Client/Program/Source/scripting/ScriptingServicesImpl.h"

#include "Client/Program/Source/scripting/FrameBoxes.h"
#include "Client/Program/Source/scripting/MScript.h"
#include "Client/Program/Source/scripting/MacroFolder.h"
#include "Client/Program/Source/scripting/MacroPlay.h"
#include "Client/Program/Source/scripting/MacroRecorder.h"
#include "Client/Program/Source/scripting/MacroTree.h"
#include "Client/Program/Source/scripting/ObjectCreationGate.h"
#include "Client/Program/Source/scripting/SafetyLevels.h"
#include "Client/Program/Source/scripting/ScrapStore.h"
#include "Client/Program/Source/scripting/ScriptObjectFactories.h"
#include "Client/Program/Source/seams/AutomationServices.h"
#include "Client/Program/Source/ui/KeyboardMap.h"
#include "Platform/core/Utf16Text.h"

namespace norvane::scripting {

int ScriptingServicesImpl::currentMacroSafetyLevel() { return CurrentMacroSafetyLevel(); }

void ScriptingServicesImpl::startScriptObjectThread() { StartFactoryThread(); }

void ScriptingServicesImpl::stopScriptObjectThread() { StopFactoryThread(); }

void ScriptingServicesImpl::releaseScriptObjectReferences() { EmptyObjectScraps(); }

int ScriptingServicesImpl::writeMacroFile(const char* path, const char16_t* text, int length) {
  return WriteMacroFileText(path, text, length);
}

// Any non-zero location or flags counts as true. The result is dropped, so the caller does not
// learn whether a macro was found or played.
void ScriptingServicesImpl::playMacroByName(const std::u16string& name, WindowHandle window,
                                            int location, int flags) {
  (void)window;
  // A macro named outside a format file: the general and workspace
  // macros, or a file.
  (void)PlayMacroFromFormatFile(nullptr, name, location != 0, flags != 0);
}

namespace {

// The newest running macro when it is paused, else null.
RealMacroCommand* NewestPaused() {
  // With an older macro paused beneath a newer one that still runs, the answer is null.
  RealMacroCommand* newest = RealMacroCommand::newestRunning();
  return newest != nullptr && newest->context()->isPaused() ? newest : nullptr;
}

// Frame command 9014: the newest running macro paused, or resumed when it
// is paused already.
class PauseMacroHandler final : public CommandHandler {
 public:
  // The answer is 1 (S_FALSE) whether or not a macro was running, and no command object is made.
  HRESULT execute(WindowHandle, std::uint32_t, Command** out) override {
    *out = nullptr;
    RealMacroCommand* newest = RealMacroCommand::newestRunning();
    if (newest == nullptr) return 1;
    if (newest->context()->isPaused()) {
      newest->pauseOff();
    } else {
      newest->pauseOn(nullptr);
    }
    // Posted only after a real change of state, since without a macro the method has already
    // returned.
    Automation().postFrameMenuUpdate();
    return 1;
  }
  bool handles(std::uint32_t commandId) override { return commandId == kPauseMacroCommand; }
};

}  // namespace

int ScriptingServicesImpl::stopCurrentMacro() { return RealMacroCommand::stopNewestPaused(); }

// A null name just asks whether a macro is paused. Clearing the text first means that a false
// answer leaves it empty, not holding an earlier name.
bool ScriptingServicesImpl::macroPaused(std::u16string* name) {
  if (name != nullptr) name->clear();
  RealMacroCommand* paused = NewestPaused();
  if (paused == nullptr) return false;
  if (name != nullptr) *name = Utf8ToUtf16(paused->name());
  return true;
}

void ScriptingServicesImpl::stopAllMacros() { RealMacroCommand::stopAll(); }

std::unique_ptr<MacroSelectDialog> ScriptingServicesImpl::makeMacroSelectDialog(
    int location, std::u16string name) {
  return MakeMacroSelectDialog(nullptr, location, std::move(name));
}

void InstallScripting() {
  // These objects are static because the seams are given their bare addresses, which must stay
  // valid after this function returns.
  static ScriptingServicesImpl services;
  static FrameBoxes boxes;
  InstallNeighbour<ScriptingServices>(&services);
  InstallNeighbour<norvane::MacroRecorder>(&TheRecorder());
  InstallObjectCreationGate();
  SetFactoryMaker(FactorySlot::kScript, &MakeScriptFactory);
  InstallVbsBoxes(&boxes);
  static PauseMacroHandler pauseHandler;
  // The player set below captures nothing and ignores its first argument.
  InstallMacrosDialogCommands();
  // The macros of shortcuts, buttons and Special menu entries, named
  // outside a format file.
  SetShortcutMacroPlayer([](int, const std::string& name, bool useAllMacros, int loaderFlag) {
    (void)PlayMacroFromFormatFile(nullptr, Utf8ToUtf16(name), useAllMacros, loaderFlag != 0);
  });
}

}  // namespace norvane::scripting
