#include "Components/qorv3msg/NorvaneMessageInstance.h"

extern "C" const unsigned char norvane_resources_qorv3msg_begin[];
extern "C" const unsigned char norvane_resources_qorv3msg_end[];

namespace {

norvane::ModuleHandle moduleHandle = nullptr;

// The library's load notification: the index of its resources is read
// before any caller can ask for the handle.
__attribute__((constructor)) void AttachResourceLibrary() {
  moduleHandle =
      &norvane::EmbeddedResources(norvane_resources_qorv3msg_begin, norvane_resources_qorv3msg_end);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) norvane::ModuleHandle NorvaneMessageInstance() {
  return moduleHandle;
}
