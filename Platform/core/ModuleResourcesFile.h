#pragma once
// The compiled resources of a shared library file of this system: the
// library is loaded from its path and asked for its resources through the
// function it exports as kModuleResourcesExport (no arguments, returning
// its ModuleHandle). The library stays loaded while the object lives, so
// that the entries' bytes stay valid.

#include <string>

#include "Platform/core/PlatformStatus.h"
#include "Platform/core/ResourceData.h"

namespace norvane {

inline constexpr char kModuleResourcesExport[] = "NorvaneModuleResources";

class ModuleResourcesFile {
 public:
  ModuleResourcesFile() = default;
  ~ModuleResourcesFile();
  ModuleResourcesFile(const ModuleResourcesFile&) = delete;
  ModuleResourcesFile& operator=(const ModuleResourcesFile&) = delete;

  // kPlatformNotFound when the file cannot be loaded or has no resources
  // to give; a library opened before is closed first.
  [[nodiscard]] PlatformStatus open(const std::string& path);
  // Null until open succeeds.
  ModuleHandle resources() const { return resources_; }

 private:
  void close();

  void* library_ = nullptr;
  ModuleHandle resources_ = nullptr;
};

}  // namespace norvane
