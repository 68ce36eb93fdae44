/*
 * Offers a picture as a single CF_DIB format and renders it only when GetData is called.
 * References form a chain: an enumerator holds its data object, which holds the picture, so either
 * can outlive the code that made it. The field functions at the end find a picture in a record and
 * pass it to the same data object, for the clipboard or for dragging.
 */
#include "Client/Program/Source/pictures/PictureDataObject.h"

#include <new>

#include "Client/Program/Source/pictures/FieldObjects.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Platform/com/Stream.h"
#include "Platform/ui/Clipboard.h"

namespace norvane {
namespace {

// tymed is a set of bits, so a caller that also accepts a stream still matches. The target device
// and lindex are not looked at.
bool IsPictureFormat(const FORMATETC& format) {
  return format.dwAspect == DVASPECT_CONTENT && format.cfFormat == CF_DIB &&
         (format.tymed & TYMED_HGLOBAL) != 0;
}

}  // namespace

PictureDataObject* PictureDataObject::create(RIMAGE* picture) {
  if (picture == nullptr) return nullptr;
  return new (std::nothrow) PictureDataObject(picture);
}

PictureDataObject::PictureDataObject(RIMAGE* picture) : picture_(picture) { picture_->retain(); }

PictureDataObject::~PictureDataObject() { picture_->release(); }

HRESULT PictureDataObject::GetData(FORMATETC* format, STGMEDIUM* medium) {
  if (format == nullptr || medium == nullptr) return E_POINTER;
  if (!IsPictureFormat(*format)) return DV_E_FORMATETC;
  // The medium is filled in before the wait, so a failure leaves a null handle. The null
  // pUnkForRelease makes the receiver the one who frees the block.
  medium->tymed = TYMED_HGLOBAL;
  medium->hGlobal = nullptr;
  medium->pUnkForRelease = nullptr;
  // The whole picture first; a wait that ends early still gives what has
  // arrived.
  (void)picture_->waitUntilLoaded();
  medium->hGlobal = picture_->makeDib(kDepthAutomatic);
  return medium->hGlobal != nullptr ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT PictureDataObject::QueryGetData(FORMATETC* format) {
  // A null format is answered with S_FALSE here, where GetData returns E_POINTER.
  return format != nullptr && IsPictureFormat(*format) ? S_OK : S_FALSE;
}

HRESULT PictureDataObject::GetCanonicalFormatEtc(const FORMATETC*, FORMATETC*) const {
  return kDataSameFormatEtc;
}

HRESULT PictureDataObject::EnumFormatEtc(DWORD direction, PictureFormatEnumerator** out) {
  if (out == nullptr) return E_POINTER;
  *out = direction == kDataDirGet ? PictureFormatEnumerator::create(this) : nullptr;
  return *out != nullptr ? S_OK : E_FAIL;
}

HRESULT PictureDataObject::EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (direction != kDataDirGet) return E_FAIL;
  const FORMATETC format{CF_DIB, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  return CreateFormatEnumerator(&format, 1, out);
}

PictureFormatEnumerator* PictureFormatEnumerator::create(PictureDataObject* object,
                                                         std::uint32_t position) {
  return new (std::nothrow) PictureFormatEnumerator(object, position);
}

PictureFormatEnumerator::PictureFormatEnumerator(PictureDataObject* object, std::uint32_t position)
    : object_(object), position_(position) {
  object_->AddRef();
}

PictureFormatEnumerator::~PictureFormatEnumerator() { object_->Release(); }

ULONG PictureFormatEnumerator::Release() {
  // The count is kept in a local because the member is gone after the delete.
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT PictureFormatEnumerator::Next(ULONG count, FORMATETC* formats, ULONG* fetched) {
  if (fetched != nullptr) *fetched = 0;
  if (count == 0) return S_OK;
  // Each call with a nonzero count moves on by one, even past the end, and only position 0 yields
  // the format. Asking for 3 at the start gives one format, fetched 1 and S_FALSE. Skip comes
  // through here too, with both pointers null.
  const std::uint32_t was = position_++;
  if (was != 0) return S_FALSE;
  if (formats != nullptr)
    formats[0] = FORMATETC{CF_DIB, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  if (fetched != nullptr) *fetched = 1;
  return count == 1 ? S_OK : S_FALSE;
}

HRESULT PictureFormatEnumerator::Clone(PictureFormatEnumerator** out) const {
  if (out == nullptr) return E_POINTER;
  *out = create(object_, position_);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CopyPictureToClipboard(RIMAGE* picture) {
  PictureDataObject* object = PictureDataObject::create(picture);
  // A null picture also ends here, since create returns null for it.
  if (object == nullptr) return E_OUTOFMEMORY;
  const HRESULT result = OleSetClipboard(object);
  // The clipboard holds its own reference after a successful call, so the creating one is given up
  // either way.
  object->Release();
  return result;
}

namespace fieldobjects {
namespace {

// Null at any step, whether no entry, no object or an object without a picture, comes back as
// null, which both callers accept.
RIMAGE* PictureAt(RECHDR* record, int field, std::int32_t n) {
  FieldObjectEntry* entry = GetFieldObjectEntry(kPictureReferences, record, field);
  FieldObject* object = entry != nullptr ? ObjectAt(entry->current(), n) : nullptr;
  return object != nullptr ? object->picture() : nullptr;
}

}  // namespace

int CopyFieldObject(RECHDR* record, int field, std::int32_t n, bool doIt) {
  RIMAGE* picture = PictureAt(record, field, n);
  if (picture == nullptr) return 0;
  // A query stops here: it reports that there is a picture without rendering it.
  if (!doIt) return 1;
  return SUCCEEDED(CopyPictureToClipboard(picture)) ? 1 : 0;
}

PictureDataObject* GetFieldObjectDataObject(RECHDR* record, int field, std::int32_t n) {
  return PictureDataObject::create(PictureAt(record, field, n));
}

}  // namespace fieldobjects
}  // namespace norvane
