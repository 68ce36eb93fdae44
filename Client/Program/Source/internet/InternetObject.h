#pragma once
// The shape the internet objects share (Connection, EmailSender,
// EmailRetriever, RetrievedEmail, AmazonS3): face 1 is the class's dual
// interface I and the object's identity, face 2 its ISupportErrorInfo; a
// reference count that starts at 1; late binding through the type
// information of I, fetched from the loaded type library by the first
// object of the class and kept for the life of the process. And setError,
// which reports a server's text as the thread's error information.
//
// Objects live on the thread that made them; the count is interlocked so
// that a helper thread may hold a reference.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "Platform/com/ComInterfaces.h"
#include "Platform/com/ErrorInfo.h"
#include "Platform/com/Guid.h"
#include "Platform/com/TypeLib.h"

namespace norvane {

// The loaded automation type library (one reference held), which the
// frame hands over when OLE starts; null until then.
void SetInternetTypeLibrary(ITypeLib* library);
ITypeLib* InternetTypeLibrary();

// One per class: its interface and the cached type information.
struct ClassTypeInfo {
  IID iid;
  std::atomic<ITypeInfo*> info{nullptr};
  std::mutex filling;
};
// Fills the cache from the loaded library when it is empty; the cached
// information, or null.
ITypeInfo* TypeInfoOf(ClassTypeInfo& classInfo);

// Error information whose description is text, set as the thread's; hr, or
// E_FAIL when no error information could be made.
HRESULT SetInternetError(HRESULT hr, const char16_t* text);

// HRESULT_FROM_WIN32 of a system or socket error; a negative value (an
// HRESULT already) is returned unchanged, 0 stays 0.
constexpr HRESULT HresultFromWin32(std::int32_t error) {
  return error <= 0
             ? error
             : static_cast<HRESULT>(0x80070000u | (static_cast<std::uint32_t>(error) & 0xFFFF));
}

template <typename I>
class InternetObject : public I {
 public:
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == classInfo_.iid) {
      *object = static_cast<I*>(this);
    } else if (iid == IID_ISupportErrorInfo) {
      *object = &errorFace_;
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    ITypeInfo* cached = TypeInfoOf(classInfo_);
    if (cached == nullptr) return E_FAIL;
    cached->AddRef();
    *info = cached;
    return S_OK;
  }
  HRESULT GetIDsOfNames(const IID& iid, OLECHAR** names, UINT count, LCID, DISPID* ids) override {
    if (!(iid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo* cached = TypeInfoOf(classInfo_);
    if (cached == nullptr) return E_FAIL;
    return DispGetIDsOfNames(cached, names, count, ids);
  }
  HRESULT Invoke(DISPID member, const IID& iid, LCID, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* exception, UINT* argError) override {
    if (!(iid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    SetErrorInfo(0, nullptr);
    ITypeInfo* cached = TypeInfoOf(classInfo_);
    if (cached == nullptr) return E_FAIL;
    return cached->Invoke(static_cast<I*>(this), member, flags, params, result, exception,
                          argError);
  }

 protected:
  explicit InternetObject(ClassTypeInfo& classInfo) : classInfo_(classInfo), errorFace_(this) {
    TypeInfoOf(classInfo_);
  }
  virtual ~InternetObject() = default;

 private:
  class ErrorFace : public ISupportErrorInfo {
   public:
    explicit ErrorFace(InternetObject* owner) : owner_(owner) {}
    HRESULT QueryInterface(const IID& iid, void** object) override {
      return owner_->QueryInterface(iid, object);
    }
    ULONG AddRef() override { return owner_->AddRef(); }
    ULONG Release() override { return owner_->Release(); }
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override {
      return iid == IID_IDispatch || iid == owner_->classInfo_.iid ? S_OK : S_FALSE;
    }

   private:
    InternetObject* owner_;
  };

  ClassTypeInfo& classInfo_;
  ErrorFace errorFace_;
  std::atomic<ULONG> references_{1};
};

}  // namespace norvane
