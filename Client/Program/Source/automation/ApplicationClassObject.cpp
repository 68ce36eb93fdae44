/*
 * Answers COM's requests for the Application object. CreateInstance makes the frame ready and then
 * asks the single SApplication for the wanted interface, so repeated creations hand out references
 * to one shared object. Locks and strong connections go on to SApplication as changes of one
 * number; count() reads that number back, and nothing is counted here but the references.
 */
#include "Client/Program/Source/automation/ApplicationClassObject.h"

#include "Client/Program/Source/automation/SApplication.h"
#include "Client/Program/Source/frame/StartupState.h"
#include "Client/Program/Source/frame/Yarv.h"

namespace norvane::automation {
namespace {

// The frame's window, made when there is none yet.
bool MakeFrameReady() {
  if (Startup().frameWindow != 0) return true;
  // InitFrame's own answer is not enough: the startup state must hold the window as well, or the
  // creation fails.
  return InitFrame() != 0 && Startup().frameWindow != 0;
}

}  // namespace

std::int32_t ApplicationClassObject::count() const {
  return SApplication::instance().applicationClassCount();
}

ApplicationClassObject& ApplicationClassObject::instance() {
  static ApplicationClassObject object;
  return object;
}

HRESULT ApplicationClassObject::QueryInterface(const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (iid == IID_IUnknown || iid == IID_IClassFactory) {
    *object = static_cast<IClassFactory*>(this);
  } else if (iid == IID_IExternalConnection) {
    *object = static_cast<IExternalConnection*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

HRESULT ApplicationClassObject::CreateInstance(IUnknown* outer, const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  if (!(frameMaker_ ? frameMaker_() : MakeFrameReady())) return E_FAIL;
  const HRESULT hr = SApplication::instance().QueryInterface(iid, object);
  // The frame is ready by now, but the caller got no reference that could hold the client up, so
  // the client is asked to go.
  if (FAILED(hr)) CloseFrameOrQuit();
  return hr;
}

HRESULT ApplicationClassObject::LockServer(bool lock) {
  SApplication::instance().changeApplicationClassCount(lock ? 1 : -1);
  return S_OK;
}

DWORD ApplicationClassObject::AddConnection(DWORD kind, DWORD) {
  // Weak connections leave the count alone and are answered with 0.
  if ((kind & EXTCONN_STRONG) == 0) return 0;
  SApplication::instance().changeApplicationClassCount(1);
  return static_cast<DWORD>(count());
}

DWORD ApplicationClassObject::ReleaseConnection(DWORD kind, DWORD, bool lastReleaseCloses) {
  if ((kind & EXTCONN_STRONG) == 0) return 0;
  // The rule runs only for the release that leaves none and closes.
  const bool last = count() == 1;
  // last has to be read before the change. From 2 with lastReleaseCloses true, last is false and
  // the count becomes 1; from 1 it becomes 0 and true is passed on.
  SApplication::instance().changeApplicationClassCount(-1, last && lastReleaseCloses);
  return static_cast<DWORD>(count());
}

void ApplicationClassObject::resetForTest() { frameMaker_ = nullptr; }

}  // namespace norvane::automation
