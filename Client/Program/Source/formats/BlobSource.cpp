/*
 * Wraps formats, format files, term rules, font sets and text as BlobSource objects that report a
 * size and then write that many bytes. Formats and format files are kept by reference and written
 * out when asked, while the other kinds are turned into bytes when the source is made. Each
 * factory clears the output first, so a failure leaves it empty. Callers take size() first and
 * give write() a buffer of at least that size.
 */
#include "Client/Program/Source/formats/BlobSource.h"

#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/search/ClientTermRules.h"
#include "Engine/storage/shared/FormatFileBlobItems.h"

namespace norvane::formats {

namespace {

// A source over a counted object whose blob is written by `Write`.
template <typename Object, size_t (*Write)(const Object&, uint8_t*, size_t)>
class ObjectBlobSource final : public BlobSource {
 public:
  // The size is measured once, and the object is dereferenced for it, so the factories refuse null
  // before coming here. The reference taken keeps the object alive until the source is destroyed.
  explicit ObjectBlobSource(Object* object) : object_(object), size_(Write(*object, nullptr, 0)) {
    object_->addRef();
  }
  ~ObjectBlobSource() override { Object::release(object_); }
  size_t size() const override { return size_; }
  Status write(uint8_t* buffer) const override {
    if (!object_) return kStatusObjectMissing;
    // The buffer holds size_ bytes; a blob grown since is never written
    // past it, and a blob of another size is not handed on as whole.
    return Write(*object_, buffer, size_) == size_ ? kStatusOk : kStatusDamagedFormat;
  }

 private:
  Object* object_;
  size_t size_;
};

// A source of bytes fixed when it is made.
class BytesBlobSource final : public BlobSource {
 public:
  explicit BytesBlobSource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  size_t size() const override { return bytes_.size(); }
  Status write(uint8_t* buffer) const override {
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes_.empty()) std::memcpy(buffer, bytes_.data(), bytes_.size());
    return kStatusOk;
  }

 private:
  std::vector<uint8_t> bytes_;
};

// If the nothrow allocation fails the constructor does not run, so no reference is taken on the
// object, and out stays empty.
template <typename Source, typename... Args>
Status make(std::unique_ptr<BlobSource>* out, Args&&... args) {
  out->reset(new (std::nothrow) Source(std::forward<Args>(args)...));
  return *out ? kStatusOk : kStatusOutOfMemory;
}

// A list layout gets both flags without its items being examined. Otherwise a single shown field
// item is enough for 0.
uint32_t layoutFlags(const Format& format) {
  if (format.isListLayout()) return kBlobSourceListLayout | kBlobSourceShowsNoField;
  for (const LayoutItemData& item : format.items())
    if (item.tag() == format_blob::kFieldItemTag && (item.flags() & kItemFieldShown)) return 0;
  return kBlobSourceShowsNoField;
}

}  // namespace

Status CreateFormatBlobSource(Format* format, std::unique_ptr<BlobSource>* out, uint32_t* flags) {
  out->reset();
  if (!format) return kStatusObjectMissing;
  // The flags describe the format as it is now and do not follow later changes to it.
  if (flags) *flags = layoutFlags(*format);
  return make<ObjectBlobSource<Format, WriteFormatBlob>>(out, format);
}

Status CreateFormatFileBlobSource(FormatFile* file, std::unique_ptr<BlobSource>* out) {
  out->reset();
  if (!file) return kStatusObjectMissing;
  return make<ObjectBlobSource<FormatFile, WriteFormatFileBlob>>(out, file);
}

Status CreateTermRulesBlobSource(FormatFile* file, std::unique_ptr<BlobSource>* out) {
  out->reset();
  if (!file) return kStatusObjectMissing;
  std::vector<uint8_t> bytes;
  TermRules* rules = std::as_const(*file).termRules();
  // A file without rules is no error and gives a source of size 0.
  if (rules && !StoredRulesSource(rules, &bytes)) return kStatusOutOfMemory;
  return make<BytesBlobSource>(out, std::move(bytes));
}

Status CreateFontSetBlobSource(Format* format, std::unique_ptr<BlobSource>* out) {
  out->reset();
  if (!format) return kStatusObjectMissing;
  uint8_t description[kFontSetDescriptionSize];
  WriteFontSetDescription(format->fontSet(), description);
  // The buffer has the fixed length of one font set item, which has to hold the item's own framing
  // as well as the description.
  std::vector<uint8_t> bytes(format_blob::kFontSetItemLength);
  BlobWriter writer(bytes.data(), bytes.size());
  WriteBytesItem(&writer, format_blob::kFontSetTag, description, sizeof description);
  return make<BytesBlobSource>(out, std::move(bytes));
}

Status CreateTextBlobSource(std::string_view text, std::unique_ptr<BlobSource>* out) {
  out->reset();
  std::vector<uint8_t> bytes(text.begin(), text.end());
  // The closing zero counts towards the size: "abc" gives 4 bytes and empty text gives 1.
  bytes.push_back(0);
  return make<BytesBlobSource>(out, std::move(bytes));
}

}  // namespace norvane::formats
