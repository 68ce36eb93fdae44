/*
 * Creates, copies, reads and writes arrays of VARIANTs kept in one flat vector. Reading and
 * writing an element both turn the indexes into a place through the same helper, which also checks
 * the bounds, so they refuse the same indexes. A copy is made by creating an array of the same
 * bounds and copying element by element, so the limits on creation hold for it too. Whoever
 * receives an array gives it back through SafeArrayDestroy, which clears the elements first.
 */
#include "Platform/com/SafeArray.h"

#include <new>

namespace {

constexpr std::uint64_t kMostElements = 1u << 24;

// The element's place, or -1 outside the bounds.
std::int64_t PlaceOf(const SAFEARRAY* array, const std::int32_t* indexes) {
  // With 2 elements from 1 and 3 elements from -1, indexes {2, 0} have offsets 1 and 1 and strides
  // 1 and 2, so the place is 1 + 2 = 3.
  std::int64_t place = 0;
  std::int64_t stride = 1;
  for (size_t d = 0; d < array->bounds.size(); ++d) {
    // Widened before subtracting, so a very low index with a high lower bound does not overflow.
    std::int64_t offset = static_cast<std::int64_t>(indexes[d]) - array->bounds[d].lLbound;
    if (offset < 0 || offset >= array->bounds[d].cElements) return -1;
    place += offset * stride;
    stride *= array->bounds[d].cElements;
  }
  return place;
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds) {
  if (vt != VT_VARIANT || dims == 0 || bounds == nullptr) return nullptr;
  std::uint64_t count = 1;
  for (UINT d = 0; d < dims; ++d) {
    count *= bounds[d].cElements;
    // Checked after every dimension, so the product is not carried on once past the limit. A
    // dimension of 0 elements is allowed and gives an empty array.
    if (count > kMostElements) return nullptr;
  }
  auto* array = new (std::nothrow) SAFEARRAY();
  if (array == nullptr) return nullptr;
  array->bounds.assign(bounds, bounds + dims);
  array->items.resize(static_cast<size_t>(count));
  for (VARIANT& item : array->items) VariantInit(&item);
  return array;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (array == nullptr) return S_OK;
  for (VARIANT& item : array->items) VariantClear(&item);
  delete array;
  return S_OK;
}

HRESULT SafeArrayCopy(const SAFEARRAY* array, SAFEARRAY** copy) {
  if (copy == nullptr) return E_POINTER;
  *copy = nullptr;
  // No array copies to no array, which is a success.
  if (array == nullptr) return S_OK;
  SAFEARRAY* made =
      SafeArrayCreate(VT_VARIANT, static_cast<UINT>(array->bounds.size()), array->bounds.data());
  if (made == nullptr) return E_OUTOFMEMORY;
  for (size_t i = 0; i < array->items.size(); ++i) {
    // Elements not yet reached are still Empty, so a half-filled copy can be destroyed like a full
    // one.
    if (VariantCopy(&made->items[i], &array->items[i]) != S_OK) {
      (void)SafeArrayDestroy(made);  // just made, never locked
      return E_OUTOFMEMORY;
    }
  }
  *copy = made;
  return S_OK;
}

UINT SafeArrayGetDim(const SAFEARRAY* array) {
  return array != nullptr ? static_cast<UINT>(array->bounds.size()) : 0;
}

HRESULT SafeArrayGetLBound(const SAFEARRAY* array, UINT dim, std::int32_t* bound) {
  if (array == nullptr || bound == nullptr) return E_INVALIDARG;
  // Dimensions count from 1; refusing 0 also keeps dim - 1 from wrapping.
  if (dim < 1 || dim > array->bounds.size()) return DISP_E_BADINDEX;
  *bound = array->bounds[dim - 1].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(const SAFEARRAY* array, UINT dim, std::int32_t* bound) {
  if (array == nullptr || bound == nullptr) return E_INVALIDARG;
  if (dim < 1 || dim > array->bounds.size()) return DISP_E_BADINDEX;
  // 3 elements from -1 end at -1 + 3 - 1 = 1. A dimension without elements gives one less than its
  // lower bound.
  const SAFEARRAYBOUND& b = array->bounds[dim - 1];
  *bound = static_cast<std::int32_t>(b.lLbound + static_cast<std::int64_t>(b.cElements) - 1);
  return S_OK;
}

HRESULT SafeArrayGetElement(const SAFEARRAY* array, const std::int32_t* indexes, VARIANT* value) {
  if (array == nullptr || indexes == nullptr || value == nullptr) return E_INVALIDARG;
  std::int64_t place = PlaceOf(array, indexes);
  if (place < 0) return DISP_E_BADINDEX;
  // Overwrites *value without freeing it, so the caller must not pass a VARIANT that still owns
  // something.
  VariantInit(value);
  return VariantCopy(value, &array->items[static_cast<size_t>(place)]);
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, const std::int32_t* indexes, const VARIANT* value) {
  if (array == nullptr || indexes == nullptr || value == nullptr) return E_INVALIDARG;
  std::int64_t place = PlaceOf(array, indexes);
  if (place < 0) return DISP_E_BADINDEX;
  return VariantCopy(&array->items[static_cast<size_t>(place)], value);
}
