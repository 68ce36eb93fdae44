#pragma once
// The state of libQorv32.so as a module: its path, its object and lock
// counts, the automation type library and the type information its dual
// objects share, and its optional log.
//
// The library's load constructor and AttachModule take the place of a DLL's
// process attach: the constructor finds the library's own path; the first
// call of an entry point loads the type library registered for
// LIBID_Norvane 3.0 (none when it is not registered) and opens the log when
// the ini file beside the library asks for it. The type library is released
// when the library is unloaded.

#include <string>

#include "Platform/com/Com.h"
#include "Platform/com/TypeLib.h"

namespace qorv32 {

// Completes the attach, once; every entry point calls it first.
void AttachModule();

// The library's own file, as the loader mapped it.
const std::string& ModulePath();

// Raised by every object's constructor and lowered by its destructor.
void ObjectCreated();
void ObjectDestroyed();
// Raised and lowered by the class objects' counts and by LockServer.
void LockModule();
void UnlockModule();
// True while an object or a lock remains.
bool ModuleInUse();

// The type information of one dual interface, fetched from the type library
// by the first object of its class and kept for the life of the module:
// released, with the type library, when the module is unloaded.
struct TypeInfoCache {
  IID iid;
  ITypeInfo* info;
  TypeInfoCache* nextFilled = nullptr;  // the module's list of filled caches
};
// The cached information (null without a type library); fetches it once.
ITypeInfo* TypeInfoOf(TypeInfoCache* cache);

// One line "hh:mm:ss.mmm text" with CR LF in the log, when it is open.
// Thread-safe: each line is one write.
void WriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The ini and log files beside a library: its path with the extension
// (from the last "." of the file name) replaced; empty when the file name
// has no ".".
std::string SiblingPath(const std::string& libraryPath, const char* extension);

}  // namespace qorv32
