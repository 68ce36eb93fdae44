#include "Platform/core/ModuleResourcesFile.h"

#include <dlfcn.h>

#include <cstring>

namespace norvane {

ModuleResourcesFile::~ModuleResourcesFile() { close(); }

void ModuleResourcesFile::close() {
  resources_ = nullptr;
  if (library_ != nullptr) ::dlclose(library_);
  library_ = nullptr;
}

PlatformStatus ModuleResourcesFile::open(const std::string& path) {
  close();
  library_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library_ == nullptr) return kPlatformNotFound;
  // dlsym gives the export's address as a data pointer; its bytes are the
  // function's address.
  void* symbol = ::dlsym(library_, kModuleResourcesExport);
  ModuleHandle (*exported)() = nullptr;
  if (symbol != nullptr) std::memcpy(&exported, &symbol, sizeof exported);
  resources_ = exported != nullptr ? exported() : nullptr;
  if (resources_ == nullptr) {
    close();
    return kPlatformNotFound;
  }
  return kPlatformOk;
}

}  // namespace norvane
