#pragma once
// Moving a whole blob between a memory handle (services/localfiles/CMem.h) and bytes,
// for the readers and writers of format-file and format blobs.
//
// UI thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "Engine/storage/shared/Status.h"

namespace norvane {
struct CMem;
}

namespace norvane::formats {

// Every byte of the handle's object: 0, or the handle's error.
[[nodiscard]] Status ReadBlobMemory(CMem* blob, std::vector<uint8_t>* bytes);

// Hands `read` the bytes of a reply wrapped as a memory handle: read's
// status, 34 for more bytes than a handle holds, or the handle's failure.
[[nodiscard]] Status ReadReplyBlob(const void* blob, size_t length,
                                   const std::function<Status(CMem*)>& read);

// Writes a blob through `write` (a writer that sizes with no buffer and
// fills a buffer of that size) into the object of `out` from offset 0 when
// out is given; returns the blob's length in every case.
size_t WriteBlobMemory(CMem* out, size_t (*write)(const void* object, uint8_t*, size_t),
                       const void* object);

}  // namespace norvane::formats
