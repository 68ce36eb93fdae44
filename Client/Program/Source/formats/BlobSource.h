#pragma once
// The one blob that the server link sends or the format designer stores:
// a source knows its size in bytes and fills a caller's buffer of that
// size. Each kind is made by a factory: 0 and the source, 255 when memory
// runs out, 245 without the object to wrap.
//
// UI thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "Engine/storage/shared/Status.h"

namespace norvane::formats {

class Format;
class FormatFile;

class BlobSource {
 public:
  virtual ~BlobSource() = default;
  virtual size_t size() const = 0;
  // Fills `buffer` (size() bytes): 0; 245 when the object it wraps is
  // gone; 34 when its blob no longer has the size taken at creation.
  [[nodiscard]] virtual Status write(uint8_t* buffer) const = 0;
};

// Flags of a layout's blob source.
inline constexpr uint32_t kBlobSourceShowsNoField = 0x02;  // list layout, or no shown 'F' item
inline constexpr uint32_t kBlobSourceListLayout = 0x04;

// The layout's Format blob (one reference held; the size taken now);
// *flags (when given) receives the flags above.
[[nodiscard]] Status CreateFormatBlobSource(Format* format, std::unique_ptr<BlobSource>* out,
                                            uint32_t* flags = nullptr);
// The file's FormatFile blob (one reference held; the size taken now).
[[nodiscard]] Status CreateFormatFileBlobSource(FormatFile* file, std::unique_ptr<BlobSource>* out);
// The file's current index-term rules in their stored form: the table they
// were loaded from, or FF FF and the rules text in UTF-8. Empty (size 0)
// when the file has no rules.
[[nodiscard]] Status CreateTermRulesBlobSource(FormatFile* file, std::unique_ptr<BlobSource>* out);
// One 'A' item (241 bytes) of the layout's font set.
[[nodiscard]] Status CreateFontSetBlobSource(Format* format, std::unique_ptr<BlobSource>* out);
// The text and its NUL.
[[nodiscard]] Status CreateTextBlobSource(std::string_view text, std::unique_ptr<BlobSource>* out);

}  // namespace norvane::formats
