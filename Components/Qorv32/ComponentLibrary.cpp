#include "Components/Qorv32/ComponentLibrary.h"

extern "C" const unsigned char norvane_resources_qorv32_begin[];
extern "C" const unsigned char norvane_resources_qorv32_end[];

extern "C" __attribute__((visibility("default"))) norvane::ModuleHandle NorvaneModuleResources() {
  return &norvane::EmbeddedResources(norvane_resources_qorv32_begin, norvane_resources_qorv32_end);
}
