#include "Client/Program/Source/scripting/ScriptingServicesImpl.h"

#include "Client/Program/Source/scripting/ObjectCreationGate.h"
#include "Client/Program/Source/scripting/SafetyLevels.h"
#include "Client/Program/Source/scripting/ScrapStore.h"
#include "Client/Program/Source/scripting/ScriptObjectFactories.h"

namespace norvane::scripting {

int ScriptingServicesImpl::currentMacroSafetyLevel() { return CurrentMacroSafetyLevel(); }

void ScriptingServicesImpl::startScriptObjectThread() { StartFactoryThread(); }

void ScriptingServicesImpl::stopScriptObjectThread() { StopFactoryThread(); }

void ScriptingServicesImpl::releaseScriptObjectReferences() { EmptyObjectScraps(); }

void InstallScripting() {
  static ScriptingServicesImpl services;
  InstallNeighbour<ScriptingServices>(&services);
  InstallObjectCreationGate();
}

}  // namespace norvane::scripting
