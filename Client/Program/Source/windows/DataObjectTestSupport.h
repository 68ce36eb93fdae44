#pragma once
// Data objects for tests: one that offers given bytes per format in its
// own order, and the DROPFILES block of a list of names.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Platform/com/ComObject.h"
#include "Platform/com/DataObject.h"

namespace norvane::windows_test {

// A data object offering the entries in their order, each format's bytes
// given as asked.
class OfferedData final : public ::SingleInterfaceObject<::IDataObject> {
 public:
  void offer(CLIPFORMAT format, std::string bytes, DWORD tymed = TYMED_HGLOBAL,
             std::int32_t lindex = -1) {
    entries_.push_back({format, nullptr, DVASPECT_CONTENT, lindex, tymed});
    bytes_[format] = std::move(bytes);
  }
  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
    auto found = bytes_.find(format->cfFormat);
    if (found == bytes_.end()) return DV_E_FORMATETC;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = norvane::GlobalFromBytes(found->second.data(), found->second.size());
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT QueryGetData(FORMATETC* format) override {
    return bytes_.count(format->cfFormat) != 0 ? S_OK : DV_E_FORMATETC;
  }
  HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
    if (direction != DATADIR_GET) return E_NOTIMPL;
    return CreateFormatEnumerator(entries_.data(), static_cast<ULONG>(entries_.size()), out);
  }

 private:
  bool answers(const IID& iid) const override { return iid == IID_IDataObject; }
  std::vector<FORMATETC> entries_;
  std::map<CLIPFORMAT, std::string> bytes_;
};

// A DROPFILES block of the UTF-16 names.
inline std::string DropFiles(const std::vector<std::string>& names) {
  DROPFILES header{sizeof(DROPFILES), 0, 0, 0, 1};
  std::string block(reinterpret_cast<const char*>(&header), sizeof header);
  for (const std::string& name : names) {
    for (char c : name) block += std::string{c, '\0'};
    block += std::string(2, '\0');
  }
  return block + std::string(2, '\0');
}

}  // namespace norvane::windows_test
