/*
 * Wraps the resource bytes embedded between two external symbols as a module handle: the address
 * of the object that EmbeddedResources returns by reference.
 */
#include "Client/Program/Source/services/DrawingResources.h"

extern "C" const unsigned char norvane_resources_client_services_begin[];
extern "C" const unsigned char norvane_resources_client_services_end[];

namespace norvane {

ModuleHandle DrawingResourceModule() {
  return &EmbeddedResources(norvane_resources_client_services_begin,
                            norvane_resources_client_services_end);
}

}  // namespace norvane
