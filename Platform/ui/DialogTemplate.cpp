/*
 * Turns the raw bytes of a dialog template into a DialogTemplate, or returns false without
 * touching the caller's object. One TemplateReader carries the offset through the whole parse: the
 * header is read first, since it decides the form and gives the item count, then the items in
 * order. Fields have no markers, so a skipped or reordered read would shift everything behind it.
 */
#include "Platform/ui/DialogTemplate.h"

#include "Platform/core/ByteOrder.h"

namespace norvane {
namespace {

// A bounds-checked reader over the template's bytes; every read fails once
// one has run past the end, so the parser can check once per field.
class TemplateReader {
 public:
  TemplateReader(const char* data, size_t size) : data_(data), size_(size) {}

  template <typename T>
  bool read(T* value) {
    // A failed read moves nothing, and a good one stays inside the bytes. Offset_ thus never
    // passes size_, which keeps this subtraction and the one in readBytes from wrapping.
    if (size_ - offset_ < sizeof(T) || offset_ > size_) return false;
    *value = ReadLittleEndian<T>(data_ + offset_);
    offset_ += sizeof(T);
    return true;
  }

  bool readString(std::u16string* text) {
    text->clear();
    for (;;) {
      uint16_t unit = 0;
      if (!read(&unit)) return false;
      if (unit == 0) return true;
      text->push_back(static_cast<char16_t>(unit));
    }
  }

  // A first unit of 0 means no name, 0xFFFF means an ordinal follows, and anything else is already
  // the first character, so it is kept before the rest is read.
  bool readName(TemplateName* name) {
    uint16_t first = 0;
    if (!read(&first)) return false;
    name->ordinal = 0;
    name->text.clear();
    if (first == 0) return true;
    if (first == 0xFFFF) return read(&name->ordinal);
    name->text.push_back(static_cast<char16_t>(first));
    std::u16string rest;
    if (!readString(&rest)) return false;
    name->text += rest;
    return true;
  }

  bool readBytes(size_t count, std::string* bytes) {
    if (count > size_ - offset_) return false;
    bytes->assign(data_ + offset_, count);
    offset_ += count;
    return true;
  }

  bool alignTo4() {
    // Rounds up to the next multiple of 4: offset 30 gives 33 & ~3 = 32, while 32 stays 32.
    size_t aligned = (offset_ + 3) & ~size_t{3};
    if (aligned > size_) return false;
    offset_ = aligned;
    return true;
  }

 private:
  const char* data_;
  size_t size_;
  size_t offset_ = 0;
};

bool readHeader(TemplateReader& in, DialogTemplate* t, uint16_t* count) {
  uint16_t version = 0;
  uint16_t signature = 0;
  // The form is tried on a copy, so a classic template is still read from its first byte.
  TemplateReader probe = in;
  if (probe.read(&version) && probe.read(&signature) && version == 1 && signature == 0xFFFF) {
    t->extended = true;
    in = probe;
    if (!in.read(&t->helpId) || !in.read(&t->exStyle) || !in.read(&t->style)) return false;
  } else if (!in.read(&t->style) || !in.read(&t->exStyle)) {
    return false;
  }
  if (!in.read(count) || !in.read(&t->x) || !in.read(&t->y) || !in.read(&t->cx) ||
      !in.read(&t->cy)) {
    return false;
  }
  if (!in.readName(&t->menu) || !in.readName(&t->className) || !in.readString(&t->title)) {
    return false;
  }
  t->hasFont = (t->style & kDsSetFont) != 0;
  // Without the font bit the template holds no font fields at all, and the items follow the title.
  if (!t->hasFont) return true;
  if (!in.read(&t->pointSize)) return false;
  if (t->extended) {
    uint8_t italic = 0;
    if (!in.read(&t->weight) || !in.read(&italic) || !in.read(&t->charset)) return false;
    t->italic = italic != 0;
  }
  return in.readString(&t->typeface);
}

bool readItem(TemplateReader& in, bool extended, DialogItemTemplate* item) {
  // Padding is skipped before an item, not after it, so the last item may end unaligned.
  if (!in.alignTo4()) return false;
  if (extended) {
    if (!in.read(&item->helpId) || !in.read(&item->exStyle) || !in.read(&item->style)) {
      return false;
    }
  } else if (!in.read(&item->style) || !in.read(&item->exStyle)) {
    return false;
  }
  if (!in.read(&item->x) || !in.read(&item->y) || !in.read(&item->cx) || !in.read(&item->cy)) {
    return false;
  }
  if (extended) {
    if (!in.read(&item->id)) return false;
  } else {
    uint16_t id = 0;
    if (!in.read(&id)) return false;
    item->id = id;
  }
  uint16_t extraCount = 0;
  if (!in.readName(&item->className) || !in.readName(&item->title) || !in.read(&extraCount)) {
    return false;
  }
  return in.readBytes(extraCount, &item->creationData);
}

}  // namespace

bool ParseDialogTemplate(const void* data, size_t size, DialogTemplate* out) {
  if (data == nullptr || out == nullptr) return false;
  TemplateReader in(static_cast<const char*>(data), size);
  // Filled locally, so a failure halfway leaves *out as it was.
  DialogTemplate t;
  uint16_t count = 0;
  if (!readHeader(in, &t, &count)) return false;
  // An item takes at least 18 bytes: a count beyond what the bytes can hold
  // is damage, found before anything is made for it.
  if (static_cast<uint64_t>(count) * 18 > size) return false;
  t.items.resize(count);
  for (DialogItemTemplate& item : t.items) {
    if (!readItem(in, t.extended, &item)) return false;
  }
  *out = std::move(t);
  return true;
}

}  // namespace norvane
