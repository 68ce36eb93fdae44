#pragma once
// What the engine reads and writes of a Format blob (one screen or print
// layout; layout in BlobItemLayouts.h): the flags of the header item 'H',
// the layout items of 'I' with the "shown" bit of every field item, the
// fonts and colours 'A' that a save of the appearance replaces, and the
// generation item 'y' it appends when it sends a format. Every other item
// is kept and sent back unread.
//
// Every refusal of a blob gives kStatusDamagedFormat (34).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/storage/shared/BlobItemLayouts.h"
#include "Engine/storage/shared/FormatFileBlob.h"
#include "Engine/storage/shared/Status.h"
#include "Engine/storage/shared/TaggedBlob.h"

namespace norvane {

// One sub-item of a layout-item list, lying wholly inside the list.
struct LayoutItemRef {
  uint8_t tag = 0;
  size_t offset = 0;  // within the list
  uint16_t length = 0;
};

// Walks the sub-items of a layout-item list (the body of an 'I' item).
// Ends at a sub-item tag 0 or the list's end (status() 0), or at a
// sub-item whose head is cut off, whose length is below 6 or reaches past
// the list, or a field item 'F' shorter than its 8 bytes (status() 34).
class LayoutItemWalk {
 public:
  LayoutItemWalk(const uint8_t* list, size_t length) : list_(list), length_(list ? length : 0) {}
  bool next(LayoutItemRef* item);
  Status status() const { return status_; }

 private:
  const uint8_t* list_;
  size_t length_;
  size_t offset_ = 0;
  Status status_ = kStatusOk;
  bool ended_ = false;
};

// What the engine keeps of a Format blob.
struct FormatLayout {
  uint32_t flags = 0;          // the 32-bit at offset 11 of 'H'
  std::vector<uint8_t> items;  // body of 'I'
};

// Checks a Format blob: every item head, the sub-items of every 'I', no
// top-level 'B' or 'F', and both 'H' and 'I' present, with 'H' long enough
// to hold the flags. 0 or 34.
Status CheckFormatBlob(const uint8_t* blob, size_t length);

// Checks the blob and reads it into `out`: 0, 34, or 255 when memory runs out.
Status ReadFormatLayout(const uint8_t* blob, size_t length, FormatLayout* out);

// In every 'F' sub-item of the list, sets flags bit kFieldItemShown when
// the field is in the table, exists and is not deleted, and clears it
// otherwise. 0, or 34 when the list does not walk (it is then unchanged).
Status MarkShownFields(uint8_t* items, size_t length, const FormatFileDefinitions& fields);

// The kFieldItemShown bit of the first 'F' sub-item of the field; false
// when there is none or the list does not walk.
bool FormatShowsField(const uint8_t* items, size_t length, int field);

// 'H' with the given values and zeros elsewhere.
struct LayoutHeader {
  uint16_t width = 0;
  uint16_t height = 0;
  uint32_t flags = 0;
  uint32_t trailingValue = 0;  // 32-bit at offset 21
};
void WriteLayoutHeaderItem(BlobWriter* w, const LayoutHeader& header);
// 'y'.
void WriteGenerationItem(BlobWriter* w, uint16_t generation);
// The Format blob of the default format of a new format file: 'H' of width
// 60, height 1 and trailing value 1, and an empty 'I' (36 bytes).
void WriteNewFormatBlob(BlobWriter* w);

// The blob with its top-level 'A' items left out and the items of `block`
// appended, then a 0 byte. The block must walk as items and the result
// must still be a valid Format blob. With a null `out` only *length is
// computed. 0, 34, or 29 when `capacity` is below the measured length.
Status ReplaceFontSet(uint8_t* out, size_t capacity, size_t* length, const uint8_t* blob,
                      size_t blobLength, const uint8_t* block, size_t blockLength);

// The body sent to a client for a format: the blob's items up to the end
// of its sequence, then 'y' with the generation. With a null `out` only
// *length is computed. 0, 34 for a blob whose heads do not walk, or 29.
Status WriteFormatBody(uint8_t* out, size_t capacity, size_t* length, const uint8_t* blob,
                       size_t blobLength, uint16_t generation);

}  // namespace norvane
