/*
 * Implements item, file and composite monikers with one class that stores nothing but a display
 * name, fixed at construction. Composing joins the two names into a new moniker and keeps no
 * reference to the parts, and equality is a comparison of names.
 */
#include "Platform/com/Moniker.h"

#include "Platform/com/ComObject.h"

#include <new>
#include <string>

namespace {

// An item moniker or a chain of them; both are known by their display name.
class NameMoniker final : public SingleInterfaceObject<IMoniker> {
 public:
  explicit NameMoniker(std::u16string name) : name_(std::move(name)) {}

  HRESULT ComposeWith(IMoniker* right, bool onlyIfNotGeneric, IMoniker** composite) override {
    if (composite == nullptr) return E_POINTER;
    *composite = nullptr;
    if (onlyIfNotGeneric) return MK_E_NEEDGENERIC;
    return CreateGenericComposite(this, right, composite);
  }
  HRESULT IsEqual(IMoniker* other) override {
    if (other == nullptr) return E_POINTER;
    std::u16string name;
    // A moniker that cannot give its name counts as different, not as an error.
    if (!MonikerDisplayName(other, &name)) return S_FALSE;
    return MonikerNamesEqual(name_, name) ? S_OK : S_FALSE;
  }
  HRESULT GetDisplayName(BSTR* name) override {
    if (name == nullptr) return E_POINTER;
    *name = SysAllocStringLen(name_.data(), static_cast<UINT>(name_.size()));
    return *name != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  bool answers(const IID& iid) const override { return iid == IID_IMoniker; }

  std::u16string name_;
};

HRESULT makeMoniker(std::u16string name, IMoniker** moniker) {
  auto* created = new (std::nothrow) NameMoniker(std::move(name));
  if (created == nullptr) return E_OUTOFMEMORY;
  *moniker = created;
  return S_OK;
}

}  // namespace

bool MonikerNamesEqual(std::u16string_view a, std::u16string_view b) {
  auto lower = [](char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
  };
  if (a.size() != b.size()) return false;
  // The sizes are equal here, so b has a first character too. One leading slash makes the
  // comparison exact: "/Tmp" and "/tmp" differ, while "!Ab" and "!aB" match.
  if (!a.empty() && (a[0] == u'/' || b[0] == u'/')) return a == b;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool MonikerDisplayName(IMoniker* moniker, std::u16string* name) {
  BSTR text = nullptr;
  if (moniker == nullptr || FAILED(moniker->GetDisplayName(&text))) return false;
  // The length comes from the BSTR, so a null character inside the name is kept; a null BSTR gives
  // an empty name.
  name->assign(text != nullptr ? text : u"", SysStringLen(text));
  SysFreeString(text);
  return true;
}

HRESULT CreateItemMoniker(const OLECHAR* delimiter, const OLECHAR* item, IMoniker** moniker) {
  if (moniker == nullptr) return E_POINTER;
  *moniker = nullptr;
  if (delimiter == nullptr || item == nullptr) return E_POINTER;
  return makeMoniker(std::u16string(delimiter) + item, moniker);
}

HRESULT CreateGenericComposite(IMoniker* left, IMoniker* right, IMoniker** composite) {
  if (composite == nullptr) return E_POINTER;
  *composite = nullptr;
  if (left == nullptr || right == nullptr) return E_POINTER;
  std::u16string first, second;
  // Only the display names are asked for, so either side may be another implementation of
  // IMoniker.
  if (!MonikerDisplayName(left, &first) || !MonikerDisplayName(right, &second)) return E_FAIL;
  return makeMoniker(first + second, composite);
}

HRESULT CreateFileMoniker(const OLECHAR* path, IMoniker** moniker) {
  if (moniker == nullptr) return E_POINTER;
  *moniker = nullptr;
  if (path == nullptr) return E_POINTER;
  // An empty path fails here as well, since its first character is the terminator.
  if (path[0] != u'/') return E_INVALIDARG;
  return makeMoniker(std::u16string(path), moniker);
}
