// The rewriter of dialog templates: the template is read with the
// platform's checked reader and written again field by field, with the
// translated texts and the new style in place.

#include <algorithm>
#include <string>

#include "Client/Program/Source/ui/DialogLayout.h"
#include "Platform/core/ByteOrder.h"
#include "Platform/core/DialogTemplate.h"

namespace norvane {
namespace {

class TemplateOut {
 public:
  explicit TemplateOut(TextBuffer* out) : out_(out) {}
  bool failed() const { return failed_; }
  void put16(std::uint16_t v) { putLittle(v); }
  void put32(std::uint32_t v) { putLittle(v); }
  void put8(std::uint8_t v) { putBytes(&v, 1); }
  void putText(std::u16string_view text) {
    for (char16_t c : text) put16(c);
    put16(0);
  }
  void putId(const ResourceId& id) {
    if (id.isName()) {
      putText(id.name);
    } else if (id.number == 0) {
      put16(0);
    } else {
      put16(0xFFFF);
      put16(id.number);
    }
  }
  void putBytes(const void* bytes, std::size_t n) {
    if (!failed_ && out_->appendBytes(bytes, static_cast<std::int64_t>(n)) == 0) failed_ = true;
  }
  void align4() {
    static constexpr std::uint8_t kZeros[3] = {};
    const std::size_t pad = (4 - static_cast<std::size_t>(out_->length()) % 4) % 4;
    if (pad != 0) putBytes(kZeros, pad);
  }

 private:
  template <typename T>
  void putLittle(T v) {
    std::string bytes;
    AppendLittleEndian(&bytes, v);
    putBytes(bytes.data(), bytes.size());
  }
  TextBuffer* out_;
  bool failed_ = false;
};

const char16_t* translation(const DialogTableRowData* row, const LanguageTextTable* texts,
                            std::uint32_t control) {
  if (texts == nullptr) return nullptr;
  const std::uint16_t id = ControlTextId(row, control);
  const char16_t* text = id == 0 ? nullptr : texts->text(id);
  // A text starting with 0xFFFF would read back as a resource number.
  return text != nullptr && text[0] == 0xFFFF ? nullptr : text;
}

// The about box's notice keeps the template's first sentence: its text up
// to the first '.', then the translation from its own first '.' on.
std::u16string aboutNotice(const std::u16string& english, std::u16string_view translated) {
  const size_t ours = english.find(u'.');
  const size_t theirs = translated.find(u'.');
  if (ours == std::u16string::npos || theirs == std::u16string_view::npos) return english;
  return english.substr(0, ours) + std::u16string(translated.substr(theirs));
}

ResourceId itemTitle(const DialogItemTemplate& item, const DialogTableRowData* row,
                     const LanguageTextTable* texts) {
  // A numbered title names a resource (a static's icon), not a text.
  if (!item.title.isName() && item.title.number != 0) return item.title;
  const std::uint32_t control = item.id & 0xFFFF;
  const char16_t* translated = translation(row, texts, control);
  if (translated == nullptr) return item.title;
  if (ControlTextId(row, control) == kAboutNoticeText) {
    return ResourceId(aboutNotice(item.title.name, translated));
  }
  return ResourceId(std::u16string(translated));
}

}  // namespace

std::uint16_t ControlTextId(const DialogTableRowData* row, std::uint32_t control) {
  if (row == nullptr || row->controls == nullptr) return 0;
  for (const DialogControlText* c = row->controls; c->text != 0; ++c) {
    if (c->control == control) return c->text;
  }
  return 0;
}

bool RewriteDialogTemplate(std::string_view bytes, const DialogTableRowData* row,
                           const LanguageTextTable* texts, std::uint32_t clear, std::uint32_t set,
                           TextBuffer* out) {
  DialogTemplate dialog;
  if (out == nullptr || ReadDialogTemplate(bytes, &dialog) != kPlatformOk) return false;
  out->setLength(0);
  TemplateOut w(out);
  // Whether a font follows is the template's own: the bit cannot be
  // changed without a font to write or one left behind.
  std::uint32_t style = (dialog.style & ~clear) | set;
  style = (style & ~kDialogSetFont) | (dialog.style & kDialogSetFont);
  if (dialog.extended) {
    w.put16(1);
    w.put16(0xFFFF);
    w.put32(dialog.helpId);
    w.put32(dialog.exStyle);
    w.put32(style);
  } else {
    w.put32(style);
    w.put32(dialog.exStyle);
  }
  w.put16(static_cast<std::uint16_t>(dialog.items.size()));
  for (std::int16_t v : {dialog.x, dialog.y, dialog.cx, dialog.cy})
    w.put16(static_cast<std::uint16_t>(v));
  w.putId(dialog.menu);
  w.putId(dialog.windowClass);
  const char16_t* caption = translation(row, texts, 0);
  w.putText(caption != nullptr ? std::u16string_view(caption) : std::u16string_view(dialog.title));
  if (dialog.hasFont) {
    w.put16(dialog.pointSize);
    if (dialog.extended) {
      w.put16(dialog.weight);
      w.put8(dialog.italic ? 1 : 0);
      w.put8(dialog.charSet);
    }
    w.putText(dialog.face);
  }
  for (const DialogItemTemplate& item : dialog.items) {
    w.align4();
    if (dialog.extended) {
      w.put32(item.helpId);
      w.put32(item.exStyle);
      w.put32(item.style);
    } else {
      w.put32(item.style);
      w.put32(item.exStyle);
    }
    for (std::int16_t v : {item.x, item.y, item.cx, item.cy})
      w.put16(static_cast<std::uint16_t>(v));
    if (dialog.extended) {
      w.put32(item.id);
    } else {
      w.put16(static_cast<std::uint16_t>(item.id));
    }
    w.putId(item.windowClass);
    w.putId(itemTitle(item, row, texts));
    w.put16(item.creationLength);
    w.putBytes(item.creationData.data(), item.creationData.size());
  }
  w.align4();
  return !w.failed();
}

}  // namespace norvane
