// The error object and the per-thread slot that holds the current one.

#include "Platform/com/ErrorInfo.h"

#include <atomic>
#include <new>

namespace {

// One object with two faces: a producer fills it through ICreateErrorInfo, and a consumer reads it
// through IErrorInfo. Both share one count and the same fields, which have no lock.
class ErrorObject final : public IErrorInfo, public ICreateErrorInfo {
 public:
  ErrorObject() = default;
  ErrorObject(const ErrorObject&) = delete;
  ErrorObject& operator=(const ErrorObject&) = delete;

  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    // IUnknown is answered through the IErrorInfo base whichever face is asked, so comparing
    // IUnknown pointers identifies the object.
    if (iid == IID_IUnknown || iid == IID_IErrorInfo) {
      *object = static_cast<IErrorInfo*>(this);
    } else if (iid == IID_ICreateErrorInfo) {
      *object = static_cast<ICreateErrorInfo*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++count_; }
  ULONG Release() override {
    // Kept in a local because the member is gone after the delete.
    ULONG count = --count_;
    if (count == 0) delete this;
    return count;
  }

  HRESULT GetGUID(GUID* guid) override {
    if (guid == nullptr) return E_POINTER;
    *guid = guid_;
    return S_OK;
  }
  HRESULT GetSource(BSTR* out) override { return copyOut(source_, out); }
  HRESULT GetDescription(BSTR* out) override { return copyOut(description_, out); }
  HRESULT GetHelpFile(BSTR* out) override { return copyOut(helpFile_, out); }
  HRESULT GetHelpContext(DWORD* helpContext) override {
    if (helpContext == nullptr) return E_POINTER;
    *helpContext = helpContext_;
    return S_OK;
  }

  HRESULT SetGUID(const GUID& guid) override {
    guid_ = guid;
    return S_OK;
  }
  HRESULT SetSource(const OLECHAR* text) override { return copyIn(text, &source_); }
  HRESULT SetDescription(const OLECHAR* text) override { return copyIn(text, &description_); }
  HRESULT SetHelpFile(const OLECHAR* text) override { return copyIn(text, &helpFile_); }
  HRESULT SetHelpContext(DWORD helpContext) override {
    helpContext_ = helpContext;
    return S_OK;
  }

 private:
  // Private, so the object can live only on the heap and end through Release.
  ~ErrorObject() {
    SysFreeString(source_);
    SysFreeString(description_);
    SysFreeString(helpFile_);
  }

  static HRESULT copyOut(BSTR field, BSTR* out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // A text that was never set is a success with a null string, not an error.
    if (field == nullptr) return S_OK;
    *out = SysAllocStringLen(field, SysStringLen(field));
    return *out == nullptr ? E_OUTOFMEMORY : S_OK;
  }
  // The old text stays when the copy cannot be made.
  static HRESULT copyIn(const OLECHAR* text, BSTR* field) {
    // A null text clears the field. Otherwise the copy stops at the first null character, as
    // SysAllocString does.
    BSTR copy = nullptr;
    if (text != nullptr) {
      copy = SysAllocString(text);
      if (copy == nullptr) return E_OUTOFMEMORY;
    }
    // Freed after the copy is made, so passing in the field's own text also works.
    SysFreeString(*field);
    *field = copy;
    return S_OK;
  }

  // Starts at one, the reference CreateErrorInfo hands to its caller.
  std::atomic<ULONG> count_{1};
  GUID guid_ = GUID_NULL;
  BSTR source_ = nullptr;
  BSTR description_ = nullptr;
  BSTR helpFile_ = nullptr;
  DWORD helpContext_ = 0;
};

// The thread's current error object; dropped when the thread ends.
struct ThreadErrorSlot {
  IErrorInfo* info = nullptr;
  ~ThreadErrorSlot() {
    if (info != nullptr) info->Release();
  }
};
// Each thread has its own slot, so setting and taking errors needs no lock.
thread_local ThreadErrorSlot t_error;

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** object) {
  if (object == nullptr) return E_POINTER;
  auto* created = new (std::nothrow) ErrorObject;
  *object = created;
  return created == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* info) {
  if (reserved != 0) return E_INVALIDARG;
  // Taken before the old object is released: setting the object that is already current goes from
  // a count of 1 to 2 and back, not through zero. A null info just empties the slot.
  if (info != nullptr) info->AddRef();
  IErrorInfo* old = t_error.info;
  t_error.info = info;
  if (old != nullptr) old->Release();
  return S_OK;
}

HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  if (reserved != 0) return E_INVALIDARG;
  *info = t_error.info;
  // The slot's reference passes to the caller without an AddRef. Reading therefore empties the
  // slot, and a second call gives S_FALSE until a new error is set.
  t_error.info = nullptr;
  return *info == nullptr ? S_FALSE : S_OK;
}
