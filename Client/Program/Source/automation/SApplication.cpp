/*
 * Implements the Application object's COM identity, its dispatch through type information, the
 * counts of what holds the client, and its running object table entries. When a count falls, the
 * release paths lead to perhapsShutDown, which either posts the shut-down to the frame, hides it
 * or leaves it alone. Registrations keep the cookies that the matching revoke calls use later.
 * Both the rule and the table are reached through the frame given to setFrame; without one the
 * rule does nothing and no entry is made. The external connection count and the stored frame
 * window are atomic because script threads use them too.
 */
#include "Client/Program/Source/automation/SApplication.h"

#include <string>

#include "Client/Program/Source/frame/FrameApplication.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/HandOver.h"
#include "Client/Program/Source/seams/AutomationServices.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Platform/com/Apartments.h"
#include "Platform/com/Com.h"
#include "Platform/com/Moniker.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Ref.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/core/WindowProperties.h"

namespace norvane::automation {
namespace {

constexpr std::uint32_t kApplicationTrace = 16;
constexpr char kWorkspaceProperty[] = "NorvaneWorkspace";

}  // namespace

SApplication& SApplication::instance() {
  static SApplication application;
  return application;
}

HRESULT SApplication::applicationFace(_Application** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return instance().QueryInterface(IID__Application, reinterpret_cast<void**>(out));
}

// Each base interface has its own address inside the object, so the pointer is cast to the face
// asked for. IUnknown and IDispatch both get the _Application face, which keeps the COM identity
// the same on every query.
HRESULT SApplication::QueryInterface(const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  const char* name = nullptr;
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_NorvaneApplicationInterface) {
    *object = face();
    name = "IUnknown";
  } else if (iid == IID_IPersistFile || iid == IID_IPersist) {
    *object = static_cast<IPersistFile*>(this);
    name = "IPersistFile";
  } else if (iid == IID_IExternalConnection) {
    *object = static_cast<IExternalConnection*>(this);
    name = "IExternalConnection";
  } else if (iid == IID_ISupportErrorInfo) {
    *object = static_cast<ISupportErrorInfo*>(this);
    name = "ISupportErrorInfo";
  } else {
    return E_NOINTERFACE;
  }
  const ULONG count = AddRef();
  TraceLog(kApplicationTrace, 0, "SApplication::QueryInterface(%s) = %ld", name,
           static_cast<long>(count));
  return S_OK;
}

HRESULT SApplication::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT SApplication::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  return GetSingleTypeInfo(typeInfo_, index, info);
}

HRESULT SApplication::GetIDsOfNames(const IID& iid, OLECHAR** names, UINT count, LCID,
                                    DISPID* ids) {
  // The IDispatch contract reserves this argument and requires IID_NULL.
  if (!(iid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  return DispGetIDsOfNames(typeInfo_, names, count, ids);
}

HRESULT SApplication::Invoke(DISPID member, const IID& iid, LCID, WORD flags, DISPPARAMS* params,
                             VARIANT* result, EXCEPINFO* exception, UINT* argError) {
  if (!(iid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  // Error information left by an earlier call on this thread would otherwise be read as belonging
  // to this one.
  SetErrorInfo(0, nullptr);
  if (typeInfo_ == nullptr) return E_FAIL;
  return typeInfo_->Invoke(face(), member, flags, params, result, exception, argError);
}

HRESULT SApplication::InterfaceSupportsErrorInfo(const IID& iid) {
  return iid == IID_NorvaneApplicationInterface || iid == IID_IDispatch ? S_OK : S_FALSE;
}

DWORD SApplication::AddConnection(DWORD kind, DWORD) {
  // Weak connections do not hold the client: they leave the count alone and do not run the rule.
  if ((kind & EXTCONN_STRONG) == 0) return 0;
  const DWORD count = static_cast<DWORD>(++externalConnections_);
  TraceLog(kApplicationTrace, 0, "SApplication::AddConnection() = %lu",
           static_cast<unsigned long>(count));
  return count;
}

DWORD SApplication::ReleaseConnection(DWORD kind, DWORD, bool lastReleaseCloses) {
  if ((kind & EXTCONN_STRONG) == 0) return 0;
  const DWORD count = static_cast<DWORD>(--externalConnections_);
  TraceLog(kApplicationTrace, 0, "SApplication::ReleaseConnection(%d) = %lu",
           lastReleaseCloses ? 1 : 0, static_cast<unsigned long>(count));
  // With lastReleaseCloses false the count still falls, but the client is neither hidden nor shut
  // down by this call.
  if (lastReleaseCloses) perhapsShutDown();
  return count;
}

// Shares externalConnections_ with AddConnection, so a strong connection on a window holds the
// client just as one on the application does.
DWORD SApplication::addWindowConnection(DWORD kind) {
  if ((kind & EXTCONN_STRONG) == 0) return 0;
  return static_cast<DWORD>(++externalConnections_);
}

DWORD SApplication::releaseWindowConnection(DWORD kind, bool lastReleaseCloses) {
  if ((kind & EXTCONN_STRONG) == 0) return 0;
  const DWORD count = static_cast<DWORD>(--externalConnections_);
  if (lastReleaseCloses) perhapsShutDown();
  return count;
}

void SApplication::addScriptWindowFace() { ++externalConnections_; }

void SApplication::releaseScriptWindowFace() {
  // The rule runs on the frame thread only.
  if (--externalConnections_ == 0 && frameWindow_ != 0) {
    PostLocalMessage(frameWindow_, kFrameScriptShutDown, 0, 0);
  }
}

void SApplication::releaseLiveObject() {
  if (--liveObjects_ == 0) perhapsShutDown();
}

// The count may also fall with runRule false, which leaves the decision to a later call of the
// rule.
void SApplication::changeApplicationClassCount(int delta, bool runRule) {
  applicationClassCount_ += delta;
  if (runRule) perhapsShutDown();
}

void SApplication::changeDocumentLockCount(int delta) {
  documentLockCount_ += delta;
  if (delta < 0) perhapsShutDown();
}

// Every count must be 0 and the frame hidden for a shut-down. With one live object left and the
// frame hidden, the frame is just told to hide; with all counts at 0 and the frame visible,
// nothing happens.
void SApplication::perhapsShutDown() {
  if (frame_ == nullptr) return;
  const bool visible = frame_->frameVisible();
  if (liveObjects_ == 0 && externalConnections_ == 0 && applicationClassCount_ == 0 &&
      documentLockCount_ == 0 && !visible) {
    TraceLog(kApplicationTrace, 0, "SApplication::PerhapsShutDown - shutting down.");
    shuttingDown_ = true;
    const WindowHandle window = frame_->frameWindow();
    if (window != 0) {
      // Posted rather than run here, so the release that led to this point can return before the
      // frame starts closing.
      PostLocalMessage(window, kFrameShutDown, 0, 0);
    } else {
      frame_->postQuit();
    }
  } else if (!visible) {
    TraceLog(kApplicationTrace, 0, "SApplication::PerhapsShutDown - hiding Norvane.");
    frame_->hideFrame();
  }
}

HRESULT SApplication::registerActiveObject() {
  IRunningObjectTable* objects = table();
  // Having no table counts as success, as does a second call while the registration stands.
  if (objects == nullptr || activeRegistered_) return S_OK;
  const HRESULT hr =
      RegisterActiveObject(identity(), CLSID_NorvaneApplication, ACTIVEOBJECT_WEAK, &activeCookie_);
  activeRegistered_ = SUCCEEDED(hr);
  return hr;
}

void SApplication::revokeActiveObject() {
  if (!activeRegistered_) return;
  // A registration the table no longer has is gone already.
  (void)RevokeActiveObject(activeCookie_, nullptr);
  activeRegistered_ = false;
  activeCookie_ = 0;
}

// The caller must have checked that the table exists. A name already taken still registers, with
// the success code MK_S_MONIKERALREADYREGISTERED.
HRESULT SApplication::registerUnder(IMoniker* moniker, DWORD* cookie) {
  IRunningObjectTable* objects = table();
  // Asked, not kept: whether the name is taken shows in Register's result.
  Ref<IUnknown> there;
  (void)objects->GetObject(moniker, there.put());
  return objects->Register(0, identity(), moniker, cookie);
}

void SApplication::registerFrame(WindowHandle frame) {
  // Stored before the table is asked for, so releaseScriptWindowFace has a window to post to even
  // when there is no table.
  frameWindow_ = frame;
  IRunningObjectTable* objects = table();
  if (objects == nullptr) return;
  if (frame == 0) {
    if (frameCookie_ != 0) objects->Revoke(frameCookie_);
    frameCookie_ = 0;
    return;
  }
  // An existing entry is kept; it has to be revoked with 0 before another frame can be entered.
  if (frameCookie_ != 0) return;
  Ref<IMoniker> moniker;
  if (SUCCEEDED(FrameEntryMoniker(frame, moniker.put()))) {
    DWORD cookie = 0;
    // The cookie is stored on success alone, so 0 in frameCookie_ means there is nothing to
    // revoke.
    if (SUCCEEDED(registerUnder(moniker.get(), &cookie))) frameCookie_ = cookie;
  }
}

// A named workspace is entered under its file moniker, an unnamed one as the active object of a
// separate class. The window's atom is handled first and does not depend on the table.
int SApplication::registerWorkspace() {
  if (frame_ == nullptr) return 0;
  const std::string name = frame_->workspaceName();
  const WindowHandle window = frame_->frameWindow();
  if (!name.empty() && window != 0 && !workspaceAtomSet_) {
    workspaceAtom_ = GlobalAddAtom(name.c_str());
    workspaceAtomSet_ = workspaceAtom_ != 0 && SetProp(window, kWorkspaceProperty, workspaceAtom_);
  }
  IRunningObjectTable* objects = table();
  // One entry at a time: a repeated call returns 0 and leaves the standing entry as it is.
  if (objects == nullptr || workspaceEntry_ != WorkspaceEntry::kNone) return 0;
  if (!name.empty()) {
    Ref<IMoniker> moniker;
    const std::u16string path = Utf8ToUtf16(name);
    if (FAILED(CreateFileMoniker(path.c_str(), moniker.put()))) return 0;
    DWORD cookie = 0;
    const HRESULT hr = registerUnder(moniker.get(), &cookie);
    if (FAILED(hr)) return 0;
    workspaceEntry_ = WorkspaceEntry::kRunningObject;
    workspaceCookie_ = cookie;
    // The entry has been made in both cases; 1 tells the caller that the path was registered
    // before.
    return hr == MK_S_MONIKERALREADYREGISTERED ? 1 : 0;
  }
  Ref<IUnknown> active;
  // Asked before registering, because afterwards the lookup could find this client's own entry.
  const bool alreadyActive =
      SUCCEEDED(GetActiveObject(CLSID_NorvaneActiveApplication, nullptr, active.put()));
  DWORD cookie = 0;
  if (SUCCEEDED(RegisterActiveObject(identity(), CLSID_NorvaneActiveApplication, ACTIVEOBJECT_WEAK,
                                     &cookie))) {
    workspaceEntry_ = WorkspaceEntry::kActiveObject;
    workspaceCookie_ = cookie;
  }
  return alreadyActive ? 1 : 0;
}

void SApplication::unregisterWorkspace() {
  IRunningObjectTable* objects = table();
  // The kind of entry decides the call, since the cookie came from either the table or
  // RegisterActiveObject.
  if (workspaceEntry_ == WorkspaceEntry::kRunningObject && objects != nullptr) {
    objects->Revoke(workspaceCookie_);
  } else if (workspaceEntry_ == WorkspaceEntry::kActiveObject) {
    (void)RevokeActiveObject(workspaceCookie_, nullptr);  // as the application's
  }
  workspaceEntry_ = WorkspaceEntry::kNone;
  workspaceCookie_ = 0;
  if (workspaceAtomSet_) {
    const WindowHandle window = frame_ != nullptr ? frame_->frameWindow() : 0;
    // The property refers to the atom, so it is taken off the window before the atom is deleted.
    if (window != 0) RemoveProp(window, kWorkspaceProperty);
    GlobalDeleteAtom(workspaceAtom_);
    workspaceAtomSet_ = false;
    workspaceAtom_ = 0;
  }
}

void SApplication::renewWorkspaceRegistration() {
  // Must come first: registerWorkspace skips its work while an entry or atom is held. The name is
  // then read afresh from the frame.
  unregisterWorkspace();
  registerWorkspace();
}

void SApplication::setTypeInfo(ITypeInfo* info) {
  // The new reference is taken before the old one is dropped, so passing the pointer already held
  // cannot free it in between.
  if (info != nullptr) info->AddRef();
  if (typeInfo_ != nullptr) typeInfo_->Release();
  typeInfo_ = info;
}

// Each pointer is nulled after its release, so a second call finds nothing to release.
void SApplication::releaseHeld() {
  setTypeInfo(nullptr);
  if (historyWindow_ != nullptr) historyWindow_->Release();
  historyWindow_ = nullptr;
  if (sharedPictureFactory_ != nullptr) sharedPictureFactory_->Release();
  sharedPictureFactory_ = nullptr;
}

HRESULT SApplication::sharedPictureFactory(IClassFactory** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (sharedPictureFactory_ == nullptr) {
    // The component library's shared pictures.
    static constexpr CLSID kSharedPictureClass = {
        0xF06B7AF6, 0x66DD, 0x1069, {0x8F, 0xB7, 0xAA, 0x00, 0x04, 0x00, 0x4D, 0x05}};
    const HRESULT hr =
        CoGetClassObject(kSharedPictureClass, CLSCTX_INPROC_SERVER, IID_IClassFactory,
                         reinterpret_cast<void**>(&sharedPictureFactory_));
    // A failure is not remembered, so the next call tries again.
    if (FAILED(hr)) {
      sharedPictureFactory_ = nullptr;
      return hr;
    }
  }
  // The reference from CoGetClassObject stays with the application; this one goes to the caller.
  sharedPictureFactory_->AddRef();
  *out = sharedPictureFactory_;
  return S_OK;
}

void SApplication::resetForTest() {
  // Cleared first, so a release below that ends in perhapsShutDown finds no frame and posts
  // nothing.
  frame_ = nullptr;
  releaseHeld();
  // SysFreeString accepts null, so a caption that was never set needs no check.
  SysFreeString(caption_);
  caption_ = nullptr;
  dropTarget_.setOpener(nullptr);
  dropTarget_.DragLeave();
  setTypeInfo(nullptr);
  liveObjects_ = 0;
  externalConnections_ = 0;
  applicationClassCount_ = 0;
  documentLockCount_ = 0;
  shuttingDown_ = false;
  frameWindow_ = 0;
  activeRegistered_ = false;
  activeCookie_ = 0;
  frameCookie_ = 0;
  workspaceEntry_ = WorkspaceEntry::kNone;
  workspaceCookie_ = 0;
  workspaceAtomSet_ = false;
  workspaceAtom_ = 0;
}

}  // namespace norvane::automation
