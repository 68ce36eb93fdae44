/*
 * Finds the program's drawing resources, a block of embedded bytes between two external symbols,
 * as the module that cursors and bitmaps load from.
 */
#include "Client/Program/Source/services/drawing/DrawingResources.h"

extern "C" const unsigned char norvane_resources_client_services_drawing_begin[];
extern "C" const unsigned char norvane_resources_client_services_drawing_end[];

namespace norvane {

ModuleHandle DrawingResourceModule() {
  return &EmbeddedResources(norvane_resources_client_services_drawing_begin,
                            norvane_resources_client_services_drawing_end);
}

}  // namespace norvane
