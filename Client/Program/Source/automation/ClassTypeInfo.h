#pragma once
// The type information of one class of frame-thread automation objects:
// the interface it serves and the ITypeInfo its dispatch goes through,
// fetched from the client's type library by the first object made once the
// library is loaded, and kept for the life of the process.
//
// REQUIRES: the frame thread (fills and reads are also locked, so a class
// used from a second apartment in a test stays sound).

#include "Platform/com/Guid.h"
#include "Platform/com/TypeLib.h"

namespace norvane::automation {

struct ClassTypeInfo {
  IID iid;
  ITypeInfo* info = nullptr;
};

// Fills record->info from the type library when it is still null and a
// library is set; returns what it holds (null without a library).
ITypeInfo* FillClassTypeInfo(ClassTypeInfo* record);

// The library the classes fetch from; null forgets it. The table holds its
// own reference. Information already fetched stays.
void SetAutomationTypeLibrary(ITypeLib* library);
// The library set (not referenced for the caller), or null.
ITypeLib* AutomationTypeLibrary();

}  // namespace norvane::automation
