/*
 * Holds the library's exported entry points and its class objects. DllGetClassObject picks the
 * static factory for a class id and lets it answer for the interface; the references given out
 * count in the module, which DllCanUnloadNow then reports on.
 */
#include "Components/Qorv32/ComponentLibrary.h"

#include "Components/Qorv32/ClassFactory.h"
#include "Components/Qorv32/IconHandler.h"
#include "Components/Qorv32/Module.h"
#include "Components/Qorv32/RunningClients.h"
#include "Components/Qorv32/SharedPicture.h"

// Only the addresses of these two symbols are used, as the bounds of the embedded resource data.
extern "C" const unsigned char norvane_resources_qorv32_begin[];
extern "C" const unsigned char norvane_resources_qorv32_end[];

#define QORV32_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace qorv32;

ClassFactory g_sharedPictureFactory(&CreateObject<SharedPictureImpl>);
ClassFactory g_unmarshallerFactory(&CreateObject<SharedPictureUnmarshaller>);
ClassFactory g_applicationsFactory(&Applications::Create);
ClassFactory g_iconHandlerFactory(&CreateObject<IconHandler>);

ClassFactory* factoryOf(const CLSID& clsid) {
  if (clsid == CLSID_SharedPicture) return &g_sharedPictureFactory;
  if (clsid == CLSID_SharedPictureUnmarshaller) return &g_unmarshallerFactory;
  if (clsid == CLSID_Applications) return &g_applicationsFactory;
  if (clsid == CLSID_IconHandler) return &g_iconHandlerFactory;
  return nullptr;
}

}  // namespace

// Not an attach: loading the type library reads the resources through it.
QORV32_EXPORT norvane::ModuleHandle NorvaneModuleResources() {
  return &norvane::EmbeddedResources(norvane_resources_qorv32_begin, norvane_resources_qorv32_end);
}

QORV32_EXPORT HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object) {
  // Attaching comes before any argument is looked at, so a refused call attaches the module as
  // well.
  AttachModule();
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  ClassFactory* factory = factoryOf(clsid);
  if (factory == nullptr) return E_NOTIMPL;
  // The reference taken here belongs to the caller and keeps the module in use until it is
  // released.
  return factory->QueryInterface(iid, object);
}

QORV32_EXPORT HRESULT DllCanUnloadNow() {
  AttachModule();
  return ModuleInUse() ? S_FALSE : S_OK;
}

QORV32_EXPORT HRESULT DllRegisterServer() { return S_OK; }

QORV32_EXPORT HRESULT DllUnregisterServer() { return S_OK; }
