/*
 * Wraps a RecordBitmap in a use-counted object that can also hold a copy of the same set on a
 * server. Most methods are static and pass the inner bits on to RecordBitmap, turning a null BMCB
 * into a null or an empty bitmap. The server copy is meaningful only while it matches the bits, so
 * union, masking and masked moves drop it before they change anything. tieToDatabase makes a new
 * copy by packing the bits and uploading them.
 */
#include "Client/Program/Source/selections/BMCB.h"

#include <new>
#include <vector>

#include "Client/Program/Source/serverlink/DataFileConversation.h"

namespace norvane::selection {

BMCB::~BMCB() { setServerCopy(nullptr); }

// Takes over the caller's reference to the copy without adding one. The new pointer is stored
// before the old copy is released, so the member does not refer to a released object at any point.
void BMCB::setServerCopy(RBITMAP* copy) {
  RBITMAP* old = serverCopy_;
  serverCopy_ = copy;
  IRConv::SafeRelease(old);
}

// Returns null instead of throwing when memory runs out, so callers have to test the result.
BMCB* BMCB::create() { return new (std::nothrow) BMCB; }

BMCB* BMCB::addRef(BMCB* bitmap) {
  if (bitmap != nullptr) ++bitmap->useCount_;
  return bitmap;
}

bool BMCB::release(BMCB* bitmap) {
  if (bitmap == nullptr) return false;
  // True is returned only when this call deleted the bitmap, after which the pointer must not be
  // used.
  if (--bitmap->useCount_ != 0) return false;
  delete bitmap;
  return true;
}

BMCB* BMCB::duplicate(const BMCB* bitmap) {
  BMCB* copy = create();
  if (copy != nullptr && copyFrom(copy, bitmap) != kStatusOk) {
    // The new bitmap has a single use, so this release deletes it and a failed copy leaks nothing.
    release(copy);
    return nullptr;
  }
  return copy;
}

Status BMCB::grow(BMCB* bitmap, uint32_t n) {
  if (bitmap == nullptr) return kStatusOutOfMemory;
  // Record n needs n + 1 bits. The sum is made in 64 bits because 0xFFFFFFFF + 1 would wrap to 0
  // in 32.
  return RecordBitmap::grow(&bitmap->bits_, uint64_t{n} + 1);
}

void BMCB::clear(BMCB* bitmap, bool dropCopy) {
  if (bitmap == nullptr) return;
  if (dropCopy) forgetServerCopy(bitmap);
  RecordBitmap::clear(&bitmap->bits_);
}

void BMCB::forgetServerCopy(BMCB* bitmap) {
  if (bitmap != nullptr) bitmap->setServerCopy(nullptr);
}

Status BMCB::copyFrom(BMCB* destination, const BMCB* source) {
  // Copying a bitmap onto itself ends here, before its bits or its server copy are touched.
  if (destination == nullptr || destination == source) return kStatusOk;
  const Status st = RecordBitmap::copyFrom(&destination->bits_, source ? &source->bits_ : nullptr);
  if (st != kStatusOk) return st;
  // The copy on the server is a convenience: when it cannot be made the
  // destination simply has none (copyServerSet drops it then).
  (void)RBITMAP::copyServerSet(destination, source);
  return kStatusOk;
}

Status BMCB::unionWith(BMCB* destination, const BMCB* source) {
  if (destination == nullptr) return kStatusOk;
  forgetServerCopy(destination);
  return RecordBitmap::orWith(&destination->bits_, source ? &source->bits_ : nullptr);
}

Status BMCB::maskWith(BMCB* destination, const BMCB* mask, bool subtract) {
  if (destination == nullptr) return kStatusOk;
  forgetServerCopy(destination);
  const RecordBitmap none;
  // A missing mask counts as the empty set: subtracting it keeps every record, and intersecting
  // with it removes them all.
  return RecordBitmap::andWith(&destination->bits_, mask ? &mask->bits_ : &none, subtract);
}

Status BMCB::moveMasked(BMCB* destination, BMCB* source, const BMCB* mask) {
  forgetServerCopy(destination);
  forgetServerCopy(source);
  if (destination == nullptr || source == nullptr || mask == nullptr) return kStatusOk;
  return RecordBitmap::moveMasked(&destination->bits_, &source->bits_, &mask->bits_);
}

uint32_t BMCB::countUpTo(const BMCB* bitmap, uint32_t n) {
  return RecordBitmap::countUpTo(bitmap ? &bitmap->bits_ : nullptr, n);
}

// Counts records, not words, so a bitmap that has grown but holds no record is empty too.
bool BMCB::isEmpty(const BMCB* bitmap) { return countUpTo(bitmap, kNoRecord) == 0; }

int BMCB::test(const BMCB* bitmap, uint32_t n) {
  return RecordBitmap::test(bitmap ? &bitmap->bits_ : nullptr, n);
}

Status BMCB::setBit(BMCB* bitmap, uint32_t n, int* state) {
  return RecordBitmap::set(bitmap ? &bitmap->bits_ : nullptr, n, state);
}

Status BMCB::moveBit(BMCB* destination, BMCB* source, uint32_t n) {
  return RecordBitmap::moveRecord(destination ? &destination->bits_ : nullptr,
                                  source ? &source->bits_ : nullptr, n);
}

Status BMCB::nextInMask(const BMCB* bitmap, const BMCB* mask, uint32_t* position,
                        uint32_t* passed) {
  return RecordBitmap::nextInMask(bitmap ? &bitmap->bits_ : nullptr, mask ? &mask->bits_ : nullptr,
                                  position, passed);
}

Status BMCB::prevInMask(const BMCB* bitmap, const BMCB* mask, uint32_t* position,
                        uint32_t* passed) {
  return RecordBitmap::prevInMask(bitmap ? &bitmap->bits_ : nullptr, mask ? &mask->bits_ : nullptr,
                                  position, passed);
}

void BMCB::tieToDatabase(BMCB* bitmap, ROpenDataFile* dataFile) {
  if (bitmap == nullptr || dataFile == nullptr) return;
  // A copy that is already on this server is kept, which saves packing and uploading it again.
  if (bitmap->serverCopy_ != nullptr && bitmap->serverCopy_->server() == dataFile->server()) return;
  forgetServerCopy(bitmap);
  BitmapBodyHeader header;
  // The first call has no destination and only returns the length; the second fills the buffer of
  // that size.
  const uint32_t length = packInto(nullptr, &header, bitmap);
  std::vector<uint8_t> body;
  try {
    body.resize(length);
  } catch (const std::bad_alloc&) {
    // The old copy is already gone, so this bitmap simply has no server copy, as after a failed
    // upload. The bits are unaffected in both cases.
    return;
  }
  packInto(body.data(), &header, bitmap);
  RBITMAP* copy = nullptr;
  if (RBITMAP::uploadSet(&copy, dataFile, body.data(), length) == kStatusOk) {
    bitmap->setServerCopy(copy);
  }
}

uint32_t BMCB::packInto(uint8_t* destination, BitmapBodyHeader* header, const BMCB* bitmap) {
  const RecordBitmap none;
  return PackBitmapBody(destination, header, bitmap ? &bitmap->bits_ : &none);
}

Status BMCB::loadPacked(BMCB* bitmap, const uint8_t* data, size_t length, int recordNumberWidth) {
  if (bitmap == nullptr) return kStatusOutOfMemory;
  // Clearing comes first, so the old records do not survive a body too short to read.
  RecordBitmap::clear(&bitmap->bits_);
  // The head alone takes six bytes, so anything shorter is read as an empty set and is not an
  // error.
  if (length <= 5) return kStatusOk;
  // The word limit follows from the record number width, so the size a body claims for itself is
  // checked against what such a database can hold.
  return ReadBitmapBody(&bitmap->bits_, data, length, BitmapWordLimit(recordNumberWidth));
}

}  // namespace norvane::selection
