#pragma once
// Tests only: the layout blob a save would make of a built item block.

#include <cstdint>
#include <vector>

#include "Client/Program/Source/designer/FormatItemBlock.h"
#include "Engine/storage/shared/FormatBlobItems.h"
#include "Engine/storage/shared/TaggedBlob.h"

namespace norvane::designer::test {

// The blob a save would make of a built block.
inline std::vector<uint8_t> BlobOf(const FormatItemBlock& block, uint16_t width, uint16_t height) {
  return WrittenBlob([&](BlobWriter* w) {
    WriteClientLayoutHeaderItem(w, ClientLayoutHeaderRef{width, height});
    WriteItemBlock(w, block);
  });
}

}  // namespace norvane::designer::test
