/*
 * Supplies the format enumerator that data objects can hand out and the release of a storage
 * medium. The enumerator owns a copy of the entries and a position in them, so the caller's array
 * may go away once it is created.
 */
#include "Platform/com/DataObject.h"

#include <new>
#include <vector>

#include "Platform/com/ComObject.h"

namespace {

class FormatEnumerator final : public SingleInterfaceObject<IEnumFORMATETC> {
 public:
  FormatEnumerator(std::vector<FORMATETC> formats, std::size_t at)
      : formats_(std::move(formats)), at_(at) {}

  HRESULT Next(ULONG count, FORMATETC* out, ULONG* fetched) override {
    if (out == nullptr && count > 0) return E_POINTER;
    ULONG given = 0;
    while (given < count && at_ < formats_.size()) out[given++] = formats_[at_++];
    // Asking for 5 with 3 left writes 3 entries, reports 3 and returns S_FALSE.
    if (fetched != nullptr) *fetched = given;
    return given == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    // The position never passes the end, so this cannot wrap; skipping 5 with 2 left moves by 2.
    const std::size_t left = formats_.size() - at_;
    at_ += count < left ? count : left;
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    at_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumFORMATETC** out) override {
    if (out == nullptr) return E_POINTER;
    *out = new (std::nothrow) FormatEnumerator(formats_, at_);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  bool answers(const IID& iid) const override { return iid == IID_IEnumFORMATETC; }

  std::vector<FORMATETC> formats_;
  std::size_t at_;
};

}  // namespace

HRESULT CreateFormatEnumerator(const FORMATETC* formats, ULONG count, IEnumFORMATETC** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // Null with a count of 0 is accepted and gives an empty enumerator.
  if (formats == nullptr && count > 0) return E_INVALIDARG;
  *out = new (std::nothrow) FormatEnumerator(std::vector<FORMATETC>(formats, formats + count), 0);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

void ReleaseStgMedium(STGMEDIUM* medium) {
  if (medium == nullptr) return;
  // Tested first, because an owner set here replaces the freeing by type.
  if (medium->pUnkForRelease != nullptr) {
    medium->pUnkForRelease->Release();
  } else if (medium->tymed == TYMED_HGLOBAL) {
    norvane::GlobalFree(medium->hGlobal);
  } else if (medium->tymed == TYMED_ISTREAM && medium->pstm != nullptr) {
    medium->pstm->Release();
  }
  // Once reset, a second call finds nothing to release.
  medium->tymed = TYMED_NULL;
  medium->hGlobal = nullptr;
  medium->pUnkForRelease = nullptr;
}
