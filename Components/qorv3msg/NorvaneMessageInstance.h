#pragma once
// The one export of the resource library libqorv3msg.so: the handle through
// which the client finds and loads every dialog template and string of it
// (ResourceData, Platform/core). The handle is set when the library is
// loaded and stays valid while it is loaded (the client never unloads it).

#include "Platform/core/ResourceData.h"

extern "C" norvane::ModuleHandle NorvaneMessageInstance();
