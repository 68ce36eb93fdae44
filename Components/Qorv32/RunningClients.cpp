/*
 * Takes a snapshot of the user's frame windows and turns them, on request, into the application
 * objects their processes registered in the running object table. Create makes the collection and
 * fills frames_ once. get_Count answers from that list alone, while get_Item also asks the table
 * anew, so a client that has ended is still counted although its item fails. get_Item builds the
 * moniker from the window handle and passes what the table returns through applicationOf, which
 * lays a dual interface over an object that merely dispatches. The enumerator fetches its elements
 * through get_Item as well.
 */
#include "Components/Qorv32/RunningClients.h"

#include <cstdio>
#include <new>

#include "Platform/com/ComObject.h"
#include "Platform/com/DualProxy.h"
#include "Platform/core/AsciiCase.h"
#include "Platform/core/Window.h"

namespace qorv32 {
namespace {

using norvane::automation::_Application;
using norvane::automation::IID__Application;
using norvane::automation::IID_Applications;

constexpr char kFrameClass[] = "CQorvFrame";
constexpr std::size_t kMaxClassName = 300;

TypeInfoCache g_applicationsInfo{IID_Applications, nullptr};
TypeInfoCache g_applicationInfo{IID__Application, nullptr};

// The client's application object as `_Application`. One of another
// process arrives as a proxy that only dispatches; the dual interface is
// then laid over it from the type information.
HRESULT applicationOf(IUnknown* found, _Application** application) {
  HRESULT hr = found->QueryInterface(IID__Application, reinterpret_cast<void**>(application));
  // Success needs no proxy, and a failure other than a missing interface would not be cured by
  // one.
  if (hr != E_NOINTERFACE) return hr;
  ITypeInfo* info = TypeInfoOf(&g_applicationInfo);
  IDispatch* dispatch = nullptr;
  if (info == nullptr ||
      FAILED(found->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)))) {
    // hr is still the E_NOINTERFACE of the first query.
    return hr;
  }
  hr = CreateDualProxy(dispatch, info, reinterpret_cast<void**>(application));
  dispatch->Release();
  return hr;
}

// The items of one collection, from a position to the count the collection
// had when the enumerator was made.
class ApplicationsEnumerator final : public SingleInterfaceObject<IEnumVARIANT> {
 public:
  ApplicationsEnumerator(Applications* collection, ULONG position, ULONG count)
      : collection_(collection), position_(position), count_(count) {
    // Keeps the collection alive after its own client has released it; the destructor gives the
    // reference back.
    collection_->AddRef();
  }

  HRESULT Next(ULONG count, VARIANT* values, ULONG* fetched) override {
    if (fetched != nullptr) *fetched = 0;
    if (count > 0 && values == nullptr) return E_POINTER;
    // The whole array is initialised before the first fetch, because the failure path below clears
    // elements that were not yet filled.
    for (ULONG i = 0; i < count; ++i) VariantInit(&values[i]);
    ULONG got = 0;
    for (; got < count; ++got) {
      if (position_ >= count_) break;
      _Application* application = nullptr;
      // Positions count from 0 and items from 1: position 0 asks for item 1.
      HRESULT hr = collection_->get_Item(static_cast<std::int32_t>(position_ + 1), &application);
      if (FAILED(hr)) {
        for (ULONG i = 0; i < count; ++i) VariantClear(&values[i]);
        return hr;
      }
      values[got].vt = VT_DISPATCH;
      // The reference gained by get_Item passes to the variant, so the caller's VariantClear
      // releases it.
      values[got].pdispVal = application;
      ++position_;
    }
    if (fetched != nullptr) *fetched = got;
    // With one client, a request for two gives got 1 and S_FALSE; a request for none gives S_OK.
    return got == count ? S_OK : S_FALSE;
  }
  // The sum is made in 64 bits: position 1 plus a count of 0xFFFFFFFF would wrap to 0 in 32 bits
  // and pass as within the range.
  HRESULT Skip(ULONG count) override {
    // Skipping exactly to the end skipped all that was asked.
    if (std::uint64_t{position_} + count <= count_) {
      position_ += count;
      return S_OK;
    }
    position_ = count_;
    return S_FALSE;
  }
  HRESULT Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumVARIANT** copy) override {
    if (copy == nullptr) return E_POINTER;
    *copy = new (std::nothrow) ApplicationsEnumerator(collection_, position_, count_);
    return *copy != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  ~ApplicationsEnumerator() override { collection_->Release(); }
  bool answers(const IID& iid) const override { return iid == IID_IEnumVARIANT; }

  Applications* collection_;
  ULONG position_;
  ULONG count_;
};

}  // namespace

HRESULT ApplicationMoniker(norvane::WindowHandle frame, IMoniker** moniker) {
  *moniker = nullptr;
  std::u16string interfaceText = GuidToU16String(IID__Application);
  char hex[16];
  // "%X" writes neither prefix nor leading zeros: handle 255 gives "FF". Eight digits and the
  // terminator are the most a 32-bit value needs.
  std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(frame));
  std::u16string handleText(hex, hex + std::char_traits<char>::length(hex));
  IMoniker* first = nullptr;
  IMoniker* second = nullptr;
  HRESULT hr = CreateItemMoniker(u"!", interfaceText.c_str(), &first);
  if (SUCCEEDED(hr)) hr = CreateItemMoniker(u"!", handleText.c_str(), &second);
  if (SUCCEEDED(hr)) hr = first->ComposeWith(second, false, moniker);
  // The parts are released whether or not the composing succeeded; one that was not made is still
  // null.
  if (first != nullptr) first->Release();
  if (second != nullptr) second->Release();
  return hr;
}

Applications::Applications() : DualDispatch(&g_applicationsInfo) {
  ObjectCreated();
  // Without the table the collection still counts its frames, but get_Item answers E_UNEXPECTED.
  if (FAILED(GetRunningObjectTable(0, &table_))) table_ = nullptr;
}

Applications::~Applications() {
  if (table_ != nullptr) table_->Release();
  ObjectDestroyed();
}

HRESULT Applications::Create(const IID& iid, void** object) {
  auto* created = new (std::nothrow) Applications();
  if (created == nullptr) return E_OUTOFMEMORY;
  // The object starts with one reference, the creator's. The query adds the caller's, and the
  // Release below drops the creator's, which deletes the object when the query failed.
  HRESULT hr = created->QueryInterface(iid, object);
  if (SUCCEEDED(hr) && !created->enumerated_) created->enumerateClients();
  created->Release();
  return hr;
}

void Applications::enumerateClients() {
  enumerated_ = true;
  norvane::EnumWindows([this](const norvane::WindowInfo& window) {
    if (window.className.size() <= kMaxClassName &&
        norvane::EqualsIgnoringAsciiCase(window.className, kFrameClass)) {
      // Windows found as A, B, C are kept as C, B, A, so item 1 is C.
      frames_.insert(frames_.begin(), window.handle);
    }
    return true;
  });
}

HRESULT Applications::QueryInterface(const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  // These three share one cast, so a query for IUnknown gives the same pointer each time, as COM
  // identity requires.
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_Applications) {
    *object = static_cast<norvane::automation::Applications*>(this);
  } else if (iid == IID_ISupportErrorInfo) {
    *object = static_cast<ISupportErrorInfo*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG Applications::AddRef() { return ++references_; }

ULONG Applications::Release() {
  // The count is kept in a local because references_ is gone after the delete.
  ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT Applications::get_Count(std::int32_t* count) {
  if (count == nullptr) return E_POINTER;
  *count = static_cast<std::int32_t>(frames_.size());
  return S_OK;
}

HRESULT Applications::get_Item(std::int32_t index, _Application** application) {
  if (application == nullptr) return E_POINTER;
  *application = nullptr;
  // Checked before the table, so a bad index gets DISP_E_BADINDEX even when there is no table.
  if (index < 1 || static_cast<std::size_t>(index) > frames_.size()) return DISP_E_BADINDEX;
  if (table_ == nullptr) return E_UNEXPECTED;
  IMoniker* moniker = nullptr;
  HRESULT hr = ApplicationMoniker(frames_[static_cast<std::size_t>(index) - 1], &moniker);
  if (FAILED(hr)) return hr;
  IUnknown* found = nullptr;
  hr = table_->GetObject(moniker, &found);
  moniker->Release();
  if (FAILED(hr)) return hr;
  hr = applicationOf(found, application);
  found->Release();
  return hr;
}

HRESULT Applications::get__NewEnum(IUnknown** enumerator) {
  if (enumerator == nullptr) return E_POINTER;
  *enumerator = nullptr;
  auto* created =
      new (std::nothrow) ApplicationsEnumerator(this, 0, static_cast<ULONG>(frames_.size()));
  if (created == nullptr) return E_OUTOFMEMORY;
  *enumerator = created;
  return S_OK;
}

}  // namespace qorv32
