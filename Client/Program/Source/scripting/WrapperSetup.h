#pragma once
// What the frame sets up for the script threads' faces at start: the type
// library their dispatch goes through and the class factory of the
// Databases face (the factory thread's slot).

#include "Platform/com/ComInterfaces.h"
#include "Platform/com/TypeLib.h"

namespace norvane::scripting {

// The program's type library; null forgets it. Information already
// fetched stays.
void SetWrapperTypeLibrary(ITypeLib* library);

// The class factory of the Databases faces (CreateInstance refuses
// aggregation); the factory slot's maker. One reference.
IClassFactory* MakeDatabasesFactory();

}  // namespace norvane::scripting
