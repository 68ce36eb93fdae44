/*
 * Decodes a binary dialog template in one pass from front to back. ReadDialogTemplate tells the
 * form from the first two words, reads the header and passes the same cursor to ReadItem for each
 * item, so the order of the read calls is the layout itself and must not be changed. The result is
 * built in a local and moved to the caller only when no read failed.
 */
#include "Platform/core/DialogTemplate.h"

#include <algorithm>

#include "Platform/core/ByteOrder.h"

namespace norvane {
namespace {

// A cursor over the template's bytes; every read checks the room left and
// a failed read leaves the cursor failed, so the caller tests once.
class TemplateCursor {
 public:
  explicit TemplateCursor(std::string_view bytes) : bytes_(bytes) {}

  bool failed() const { return failed_; }
  template <typename T>
  T read() {
    // A failed read returns zero, which readText takes as the terminator and readId as no value,
    // so both stop by themselves.
    if (failed_ || offset_ + sizeof(T) > bytes_.size()) {
      failed_ = true;
      return T{};
    }
    const T value = ReadLittleEndian<T>(bytes_.data() + offset_);
    offset_ += sizeof(T);
    return value;
  }
  std::u16string readText() {
    std::u16string text;
    for (char16_t c = read<std::uint16_t>(); c != 0 && !failed_; c = read<std::uint16_t>()) {
      text.push_back(c);
    }
    return text;
  }
  ResourceId readId() {
    const std::uint16_t first = read<std::uint16_t>();
    if (first == 0) return ResourceId();
    if (first == 0xFFFF) return ResourceId(read<std::uint16_t>());
    // The word was the first character of a text, so step back and read it again as part of that
    // text.
    offset_ -= 2;
    return ResourceId(readText());
  }
  std::string_view readBytes(std::uint64_t count) {
    if (failed_ || offset_ + count > bytes_.size()) {
      failed_ = true;
      return {};
    }
    const std::string_view view = bytes_.substr(offset_, count);
    offset_ += count;
    return view;
  }
  // Items start on 4-byte boundaries of the template; the padding may be
  // missing after the last one only.
  void alignTo4() {
    // For example, offset 18 moves to 20 and 20 stays. The cap at the size keeps the offset within
    // the bytes when the final padding is missing.
    offset_ = std::min<std::uint64_t>((offset_ + 3) & ~std::uint64_t{3}, bytes_.size());
  }
  std::uint64_t offset() const { return offset_; }

 private:
  std::string_view bytes_;
  std::uint64_t offset_ = 0;
  bool failed_ = false;
};

void ReadItem(TemplateCursor& in, bool extended, DialogItemTemplate* item) {
  in.alignTo4();
  // Taken after the alignment, so it points at the item's first field and not at the padding.
  item->offset = static_cast<std::uint32_t>(in.offset());
  if (extended) {
    item->helpId = in.read<std::uint32_t>();
    item->exStyle = in.read<std::uint32_t>();
    item->style = in.read<std::uint32_t>();
  } else {
    // The two style fields come in the opposite order in the extended form.
    item->style = in.read<std::uint32_t>();
    item->exStyle = in.read<std::uint32_t>();
  }
  item->x = in.read<std::int16_t>();
  item->y = in.read<std::int16_t>();
  item->cx = in.read<std::int16_t>();
  item->cy = in.read<std::int16_t>();
  item->id = extended ? in.read<std::uint32_t>() : in.read<std::uint16_t>();
  item->windowClass = in.readId();
  item->title = in.readId();
  // The length counts the length word itself in the classic form and only
  // the data in the extended one; the data fills whole words.
  item->creationLength = in.read<std::uint16_t>();
  const std::uint64_t length = item->creationLength;
  // An extended length of 5 gives 3 words, so 6 bytes are read; a classic length of 6 gives 3
  // words less the length word, so 4 bytes.
  std::uint64_t words = (length + 1) / 2;
  if (!extended && words > 0) --words;
  // This is a view into the caller's bytes, which must outlive the item.
  item->creationData = in.readBytes(2 * words);
}

}  // namespace

PlatformStatus ReadDialogTemplate(std::string_view bytes, DialogTemplate* out) {
  TemplateCursor in(bytes);
  DialogTemplate dialog;
  const std::uint16_t version = in.read<std::uint16_t>();
  const std::uint16_t signature = in.read<std::uint16_t>();
  if (in.failed()) return kPlatformDamaged;
  if (signature == 0xFFFF) {
    if (version != 1) return kPlatformBadArgument;
    dialog.extended = true;
    dialog.helpId = in.read<std::uint32_t>();
    dialog.exStyle = in.read<std::uint32_t>();
    dialog.style = in.read<std::uint32_t>();
  } else {
    // In the classic form the two words already read are the low and high halves of the style:
    // 0x0040 and 0x80C8 make 0x80C80040.
    dialog.style = version | static_cast<std::uint32_t>(signature) << 16;
    dialog.exStyle = in.read<std::uint32_t>();
  }
  const std::uint16_t count = in.read<std::uint16_t>();
  dialog.x = in.read<std::int16_t>();
  dialog.y = in.read<std::int16_t>();
  dialog.cx = in.read<std::int16_t>();
  dialog.cy = in.read<std::int16_t>();
  dialog.menu = in.readId();
  dialog.windowClass = in.readId();
  dialog.title = in.readText();
  // Without this style bit the font fields are absent and the items follow the title directly.
  if (dialog.style & kDialogSetFont) {
    dialog.hasFont = true;
    dialog.pointSize = in.read<std::uint16_t>();
    if (dialog.extended) {
      dialog.weight = in.read<std::uint16_t>();
      dialog.italic = in.read<std::uint8_t>() != 0;
      dialog.charSet = in.read<std::uint8_t>();
    }
    dialog.face = in.readText();
  }
  // Stopping at the first failure keeps a large count over short data from adding thousands of
  // empty items.
  for (std::uint16_t i = 0; i < count && !in.failed(); ++i) {
    ReadItem(in, dialog.extended, &dialog.items.emplace_back());
  }
  if (in.failed()) return kPlatformDamaged;
  *out = std::move(dialog);
  return kPlatformOk;
}

}  // namespace norvane
