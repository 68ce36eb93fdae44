#pragma once
// The base of the frame-thread automation objects: the faces every one of
// them shows (its dispatch interface I first, whose address is the
// object's identity, then ISupportErrorInfo, then IExternalConnection for
// a class that can be held from other processes) and the standard slots of
// IDispatch, served through the class's cached type information.
//
// A failing member leaves its own error information (or none): Invoke
// clears what an earlier call left before it calls the member.
//
// When the object goes (an embedded one with its container, whatever its
// holders), it is cut off from the proxies that other threads and
// processes hold: their calls fail with RPC_E_DISCONNECTED and nothing
// runs here.
//
// FrameDispatch leaves the counting to its class: an object that owns
// itself derives from CountedFrameDispatch; one embedded in other data
// forwards AddRef and Release to its container.
//
// REQUIRES: the frame thread, for every call.

#include <atomic>

#include "Client/Program/Source/automation/ClassTypeInfo.h"
#include "Platform/com/Apartments.h"
#include "Platform/com/ErrorInfo.h"
#include "Platform/com/ExternalConnection.h"

namespace norvane::automation {

template <typename I>
class FrameDispatch : public I, public ISupportErrorInfo {
 public:
  explicit FrameDispatch(ClassTypeInfo* type) : type_(type) { FillClassTypeInfo(type_); }
  FrameDispatch(const FrameDispatch&) = delete;
  FrameDispatch& operator=(const FrameDispatch&) = delete;

  // The object's identity: its first face.
  IUnknown* identity() { return static_cast<I*>(this); }
  I* face() { return static_cast<I*>(this); }

  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == type_->iid) {
      *object = static_cast<I*>(this);
    } else if (iid == IID_ISupportErrorInfo) {
      *object = static_cast<ISupportErrorInfo*>(this);
    } else if (iid == IID_IExternalConnection && externalConnectionFace() != nullptr) {
      *object = externalConnectionFace();
    } else {
      return E_NOINTERFACE;
    }
    static_cast<IUnknown*>(*object)->AddRef();
    return S_OK;
  }

  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    return GetSingleTypeInfo(type_->info, index, info);
  }
  // The locale is not used.
  HRESULT GetIDsOfNames(const IID& iid, OLECHAR** names, UINT count, LCID, DISPID* ids) override {
    if (!(iid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    return DispGetIDsOfNames(type_->info, names, count, ids);
  }
  HRESULT Invoke(DISPID member, const IID& iid, LCID, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* exception, UINT* argError) override {
    if (!(iid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    SetErrorInfo(0, nullptr);
    if (type_->info == nullptr) return E_FAIL;
    return type_->info->Invoke(static_cast<I*>(this), member, flags, params, result, exception,
                               argError);
  }

  HRESULT InterfaceSupportsErrorInfo(const IID& iid) override {
    return iid == type_->iid || iid == IID_IDispatch ? S_OK : S_FALSE;
  }

 protected:
  // Proxies elsewhere are cut off before the object's memory goes.
  virtual ~FrameDispatch() { CutOffDyingObject(identity()); }
  // The third face, for classes that can be held from other processes.
  virtual IExternalConnection* externalConnectionFace() { return nullptr; }

 private:
  ClassTypeInfo* type_;
};

// The IExternalConnection face of an object whose identity is elsewhere:
// its IUnknown is the object's; the counting is the class's own.
template <typename Object>
class ConnectionFace : public IExternalConnection {
 public:
  explicit ConnectionFace(Object* object) : object_(object) {}
  HRESULT QueryInterface(const IID& iid, void** out) override {
    return object_->QueryInterface(iid, out);
  }
  ULONG AddRef() override { return object_->AddRef(); }
  ULONG Release() override { return object_->Release(); }

 protected:
  Object* object() const { return object_; }

 private:
  Object* object_;
};

// A frame-thread object that owns itself: it starts with one reference and
// its last Release destroys it.
template <typename I>
class CountedFrameDispatch : public FrameDispatch<I> {
 public:
  using FrameDispatch<I>::FrameDispatch;

  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> references_{1};
};

}  // namespace norvane::automation
