/*
 * Hands each class record its ITypeInfo, looked up by IID in one process-wide library on first
 * need. A single mutex guards the library pointer and the filling of records.
 */
#include "Client/Program/Source/automation/ClassTypeInfo.h"

#include <mutex>

namespace norvane::automation {
namespace {

std::mutex g_typeInfoMutex;
ITypeLib* g_typeLibrary = nullptr;

}  // namespace

ITypeInfo* FillClassTypeInfo(ClassTypeInfo* record) {
  std::lock_guard<std::mutex> lock(g_typeInfoMutex);
  // A failed look-up leaves info null, so the next call tries again.
  if (record->info == nullptr && g_typeLibrary != nullptr) {
    ITypeInfo* info = nullptr;
    if (SUCCEEDED(g_typeLibrary->GetTypeInfoOfGuid(record->iid, &info))) record->info = info;
  }
  return record->info;
}

void SetAutomationTypeLibrary(ITypeLib* library) {
  std::lock_guard<std::mutex> lock(g_typeInfoMutex);
  // Referenced before the old one is released, so setting the same library again cannot drop its
  // last reference.
  if (library != nullptr) library->AddRef();
  ITypeLib* old = g_typeLibrary;
  g_typeLibrary = library;
  if (old != nullptr) old->Release();
}

ITypeLib* AutomationTypeLibrary() {
  std::lock_guard<std::mutex> lock(g_typeInfoMutex);
  return g_typeLibrary;
}

}  // namespace norvane::automation
