#pragma once
// PictureDataObject: a picture as the clipboard and drag and drop carry
// it, one format (CF_DIB, the content aspect, in global memory) made only
// when it is read: the picture is loaded whole first. Its enumerator lists
// that one format. CopyFieldObject and GetFieldObjectDataObject reach the
// pictures of record fields.
//
// UI thread only.

#include <cstdint>

#include "Client/Program/Source/search/RECHDR.h"
#include "Platform/com/ComObject.h"
#include "Platform/com/DataObject.h"

namespace norvane {

class RIMAGE;

inline constexpr HRESULT kDataSameFormatEtc = 0x00040130;  // DATA_S_SAMEFORMATETC
inline constexpr DWORD kDataDirGet = 1;                    // DATADIR_GET

class PictureFormatEnumerator;

class PictureDataObject final : public SingleInterfaceObject<IDataObject> {
 public:
  // A data object holding one reference to picture; null when memory runs
  // out or there is no picture.
  static PictureDataObject* create(RIMAGE* picture);
  PictureDataObject(const PictureDataObject&) = delete;
  PictureDataObject& operator=(const PictureDataObject&) = delete;

  // CF_DIB of the content aspect in global memory, else DV_E_FORMATETC;
  // STG_E_MEDIUMFULL when the DIB cannot be made.
  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override;
  // S_OK for the one format, S_FALSE for any other.
  HRESULT QueryGetData(FORMATETC* format) override;
  HRESULT GetCanonicalFormatEtc(const FORMATETC* in, FORMATETC* out) const;
  // DATADIR_GET: a new enumerator; any other direction E_FAIL. The same
  // one format through the interface's own enumerator, for callers that
  // hold only the IDataObject (the clipboard's listing of formats).
  HRESULT EnumFormatEtc(DWORD direction, PictureFormatEnumerator** out);
  HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override;

  RIMAGE* picture() const { return picture_; }

 private:
  explicit PictureDataObject(RIMAGE* picture);
  ~PictureDataObject() override;
  bool answers(const IID& iid) const override { return iid == IID_IDataObject; }

  RIMAGE* picture_;
};

class PictureFormatEnumerator {
 public:
  static PictureFormatEnumerator* create(PictureDataObject* object, std::uint32_t position = 0);
  PictureFormatEnumerator(const PictureFormatEnumerator&) = delete;
  PictureFormatEnumerator& operator=(const PictureFormatEnumerator&) = delete;

  ULONG AddRef() { return ++references_; }
  ULONG Release();
  // The one format at the first call: S_OK for a count of 1, S_FALSE for
  // more; after it nothing and S_FALSE. fetched may be null.
  HRESULT Next(ULONG count, FORMATETC* formats, ULONG* fetched);
  HRESULT Skip(ULONG count) { return Next(count, nullptr, nullptr); }
  HRESULT Reset() {
    position_ = 0;
    return S_OK;
  }
  HRESULT Clone(PictureFormatEnumerator** out) const;

 private:
  PictureFormatEnumerator(PictureDataObject* object, std::uint32_t position);
  ~PictureFormatEnumerator();

  ULONG references_ = 1;
  PictureDataObject* object_;
  std::uint32_t position_;
};

// The picture as the clipboard's content: the data object's HRESULT
// (E_OUTOFMEMORY when it cannot be made).
HRESULT CopyPictureToClipboard(RIMAGE* picture);

namespace fieldobjects {

// Object n (clamped) of the field's pictures to the clipboard: 0 when it
// is no picture; with doIt clear 1 and the clipboard untouched; else 1
// when the copy succeeded.
int CopyFieldObject(selection::RECHDR* record, int field, std::int32_t n, bool doIt);
// A data object of object n's picture (for dragging); null when none.
PictureDataObject* GetFieldObjectDataObject(selection::RECHDR* record, int field, std::int32_t n);

}  // namespace fieldobjects
}  // namespace norvane
