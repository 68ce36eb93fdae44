/*
 * Thin layer over dlopen, dlsym and dlclose that answers null arguments itself.
 */
#include "Platform/core/LoadableModule.h"

#include <dlfcn.h>

namespace norvane::platform {

LoadableModule LoadModuleFile(const char* path, std::string* error) {
  if (path == nullptr || path[0] == '\0') {
    if (error != nullptr) *error = "no path";
    return nullptr;
  }
  // RTLD_NOW makes an unresolved symbol fail here instead of at a later call; RTLD_LOCAL keeps the
  // module's symbols out of the lookups of modules loaded later.
  void* module = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr && error != nullptr) {
    const char* text = ::dlerror();
    *error = text != nullptr ? text : "";
  }
  return module;
}

void* ModuleEntryPoint(LoadableModule module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  return ::dlsym(module, name);
}

void FreeLoadableModule(LoadableModule module) {
  if (module != nullptr) ::dlclose(module);
}

}  // namespace norvane::platform
