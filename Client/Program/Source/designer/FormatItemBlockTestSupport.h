#pragma once
// Tests only: the layout blob a save would make of a built item block.

#include <cstdint>
#include <vector>

#include "Client/Program/Source/designer/FormatItemBlock.h"
#include "Client/Program/Source/formats/FontTable.h"
#include "Engine/storage/shared/FormatBlobItems.h"
#include "Engine/storage/shared/FormatFileBlobItems.h"
#include "Engine/storage/shared/TaggedBlob.h"

namespace norvane::designer::test {

// The blob a save would make of a built block.
inline std::vector<uint8_t> BlobOf(const FormatItemBlock& block, uint16_t width, uint16_t height) {
  return WrittenBlob([&](BlobWriter* w) {
    WriteClientLayoutHeaderItem(w, ClientLayoutHeaderRef{width, height});
    const size_t start = w->beginItem(format_blob::kLayoutItemsTag);
    for (const auto& item : block.items) w->putBytes(item.bytes.data(), item.bytes.size());
    w->put8(format_blob::kLayoutItemEndTag);
    w->endItem(start);
    for (const auto& item : block.items)
      if (item.hasPicture)
        WriteBytesItem(w, item.picture.tag, item.picture.body.data(), item.picture.body.size());
    if (block.fonts != nullptr) {
      const size_t table = w->beginItem(format_blob::kFontTableTag);
      for (int k = 0; k < block.fonts->size(); ++k) {
        w->put16(block.fonts->entry(k).useCount);
        w->putBytes(reinterpret_cast<const uint8_t*>(&block.fonts->entry(k).font),
                    sizeof(StoredFont));
      }
      w->endItem(table);
    }
    if (!block.appearance.empty())
      WriteBytesItem(w, format_blob::kItemAppearanceTag, block.appearance.data(), block.appearance.size());
  });
}

}  // namespace norvane::designer::test
