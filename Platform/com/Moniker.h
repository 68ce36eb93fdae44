#pragma once
// Monikers: names of running objects. An item moniker is a delimiter and an
// item ("!" and "{F06B7AE1-...}"); composing monikers chains them, and the
// display name of a chain is the display names of its parts in order
// ("!{F06B7AE1-...}!1A2B"). Two monikers are equal when their display names
// are, ASCII letters compared without case, as item names compare. A file
// moniker's display name is its absolute path, and paths compare exactly,
// as the file system compares them.

#include <string>
#include <string_view>

#include "Platform/com/ComInterfaces.h"

inline constexpr IID IID_IMoniker = {
    0x0000000F, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

inline constexpr HRESULT MK_E_NEEDGENERIC = hresultFrom(0x800401E2u);

struct IMoniker : IUnknown {
  // *composite receives this moniker followed by `right`. Item monikers
  // compose only into a generic composite: MK_E_NEEDGENERIC when
  // onlyIfNotGeneric asks for another kind.
  virtual HRESULT ComposeWith(IMoniker* right, bool onlyIfNotGeneric, IMoniker** composite) = 0;
  // S_OK when equal, else S_FALSE.
  virtual HRESULT IsEqual(IMoniker* other) = 0;
  // A new BSTR the caller frees.
  virtual HRESULT GetDisplayName(BSTR* name) = 0;

 protected:
  ~IMoniker() = default;
};

// E_POINTER for null arguments, E_OUTOFMEMORY.
[[nodiscard]] HRESULT CreateItemMoniker(const OLECHAR* delimiter, const OLECHAR* item,
                                        IMoniker** moniker);
[[nodiscard]] HRESULT CreateGenericComposite(IMoniker* left, IMoniker* right, IMoniker** composite);
// A file moniker of an absolute path (E_INVALIDARG for another).
[[nodiscard]] HRESULT CreateFileMoniker(const OLECHAR* path, IMoniker** moniker);

// The comparison of display names that IsEqual uses.
bool MonikerNamesEqual(std::u16string_view a, std::u16string_view b);
// The display name of any moniker; false when it cannot give one.
bool MonikerDisplayName(IMoniker* moniker, std::u16string* name);
