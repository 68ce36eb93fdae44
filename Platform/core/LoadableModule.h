#pragma once
// Shared libraries loaded by path while the program runs, and their entry
// points found by name. A module stays loaded until FreeLoadableModule.
//
// Any thread.

#include <string>

namespace norvane::platform {

using LoadableModule = void*;

// The module at path (loaded now, its own dependencies resolved at once),
// or null with *error (optional) set to the loader's text.
LoadableModule LoadModuleFile(const char* path, std::string* error = nullptr);
// The entry point called name, or null.
void* ModuleEntryPoint(LoadableModule module, const char* name);
void FreeLoadableModule(LoadableModule module);

}  // namespace norvane::platform
