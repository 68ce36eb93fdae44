/*
 * Expands a merge item, a header followed by text with escapes that start with a 0 byte, into
 * cells of one byte and its style. MergeTextOfItem steps over the header, then Expander walks the
 * text and appends characters, generated text and field contents to one vector, under the style
 * set so far. If the text opens with a markup mark, CellsToMarkup turns those cells into tagged
 * text. CreateMergeTextSource copies the result into a heap block for a text source.
 * ForEachFieldInMergeText uses the same escape decoder without expanding, so both agree on where
 * each escape ends.
 */
#include "Client/Program/Source/services/text/MergeText.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Client/Program/Source/services/text/StoredText.h"
#include "Client/Program/Source/services/text/Utf8Decoding.h"
#include "Platform/core/Utf16Text.h"

namespace norvane {
namespace {

// ---- markup

class MarkupWriter {
 public:
  MarkupWriter(int mode, bool breaksCount) : mode_(mode), breaksCount_(breaksCount) {}

  void text(const char* s) { out_.append(s); }
  // Moves the open style to the wanted one a step at a time: closing
  // underline, bold, italic first, then opening italic, bold, underline.
  void moveStyleTo(std::uint8_t wanted) {
    // Only bits that differ between open_ and wanted write a tag: going from bold and italic to
    // underline closes bold, closes italic, then opens underline, and staying in one style writes
    // nothing.
    static const struct {
      std::uint8_t bit;
      const char* close;
    } closes[] = {{kStyleUnderline, "</u>"}, {kStyleBold, "</b>"}, {kStyleItalic, "</i>"}};
    static const struct {
      std::uint8_t bit;
      const char* open;
    } opens[] = {{kStyleItalic, "<i>"}, {kStyleBold, "<b>"}, {kStyleUnderline, "<u>"}};
    for (const auto& step : closes) {
      if ((open_ & step.bit) != 0 && (wanted & step.bit) == 0) {
        text(step.close);
        open_ &= std::uint8_t(~step.bit);
      }
    }
    for (const auto& step : opens) {
      if ((open_ & step.bit) == 0 && (wanted & step.bit) != 0) {
        text(step.open);
        open_ |= step.bit;
      }
    }
  }
  void character(char32_t c, std::uint8_t style) {
    if ((c == 4 || c == 5) && breaksCount_) {
      if (mode_ == kMarkupPlainText) {
        text("\r\n");
      } else {
        // Styles are closed before the break and not reopened here; the next character's own
        // moveStyleTo opens them again, so no style spans a break.
        moveStyleTo(0);
        text(mode_ == kMarkupLineBreaks ? "<br>" : "</p><p>");
      }
      return;
    }
    // Codes 2 to 7 become a space, 4 and 5 only when breaks do not count; the other controls, tab,
    // carriage return and line feed included, vanish.
    if (c >= 2 && c <= 7) {
      c = ' ';
    } else if (c < 32) {
      return;
    }
    moveStyleTo(mode_ == kMarkupPlainText ? 0 : style);
    if (c > 126) {
      char number[16];
      std::snprintf(number, sizeof number, "&#%u;", unsigned(c));
      text(number);
    } else if (c == '&') {
      text("&amp;");
    } else if (c == '<') {
      text("&lt;");
    } else if (c == '>') {
      text("&gt;");
    } else {
      out_.push_back(char(c));
    }
  }
  std::string& out() { return out_; }

 private:
  int mode_;
  bool breaksCount_;
  std::uint8_t open_ = 0;
  std::string out_;
};

// ---- escapes

struct MergeEscape {
  enum Kind { kEnd, kStyleOn, kStyleOff, kGenerated, kField, kIgnored } kind;
  std::uint16_t value;   // style bits, provider operation or field number
  const char* argument;  // of operation 4, not terminated; else null
  std::size_t argumentLength;
  const std::uint8_t* next;  // the byte after the escape
};

// The escape at p (a 0 byte) up to end.
MergeEscape DecodeMergeEscape(const std::uint8_t* p, const std::uint8_t* end) {
  MergeEscape e{};
  ++p;
  // A second 0, or nothing after the first, ends the whole text: next is set to end, so bytes
  // behind it are not read.
  if (p >= end || *p == 0) {
    e.kind = MergeEscape::kEnd;
    e.next = end;
    return e;
  }
  const std::uint8_t n = *p++;
  e.kind = MergeEscape::kIgnored;
  if (n >= 32 && n <= 47) {
    e.kind = MergeEscape::kStyleOn;
    // The low four bits of the code become style bits 2 to 5: 33 turns on 4, 34 turns on 8, and 49
    // below turns 4 off.
    e.value = std::uint16_t((n & 15) << 2);
  } else if (n >= 48 && n <= 63) {
    e.kind = MergeEscape::kStyleOff;
    e.value = std::uint16_t((n & 15) << 2);
  } else if (n >= 90 && n <= 94) {
    static const std::uint16_t operations[] = {3, 4, 1, 0, 2};
    e.kind = MergeEscape::kGenerated;
    e.value = operations[n - 90];
    if (n == 91) {
      // A zero-terminated argument follows.
      const std::uint8_t* stop =
          static_cast<const std::uint8_t*>(std::memchr(p, 0, std::size_t(end - p)));
      e.argument = reinterpret_cast<const char*>(p);
      e.argumentLength = std::size_t((stop != nullptr ? stop : end) - p);
      p = stop != nullptr ? stop + 1 : end;
    }
  } else if (n == 95) {
    if (end - p < 2) {
      e.kind = MergeEscape::kEnd;
      e.next = end;
      return e;
    }
    e.kind = MergeEscape::kField;
    // Seven bits from each byte make a number of up to 16383. The top bits are ignored, so a
    // writer can set them to keep both bytes nonzero: 0x81 0x80 gives 128.
    e.value = std::uint16_t(((p[0] << 7) & 0x3FFF) | (p[1] & 0x7F));
    p += 2;
  } else if ((n >= 1 && n <= 31) || (n >= 64 && n <= 89)) {
    const int code = n >= 64 ? n - 32 : n;
    e.kind = MergeEscape::kField;
    // 27 stands for field 0, and the codes above it move down one to close the gap: 26 is field
    // 26, 28 is field 27, and 64 becomes 32 and then field 31. The one-byte forms so cover fields
    // 0 to 56 without overlap.
    e.value = std::uint16_t(code == 27 ? 0 : code < 27 ? code : code - 1);
  }
  e.next = p;
  return e;
}

// ---- expansion

class Expander {
 public:
  Expander(bool unicode, bool dropItemSeparators, MergeTextFields* fields,
           GeneratedTextProvider* provider)
      : unicode_(unicode),
        dropItemSeparators_(dropItemSeparators),
        fields_(fields),
        provider_(provider) {}

  void run(const std::uint8_t* text, const std::uint8_t* end) {
    // The UTF-8 byte order mark picks how the source text is decoded and gives no cell itself;
    // unicode_ separately picks the encoding of the cells.
    const bool utf8 = end - text >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF;
    const std::uint8_t* p = utf8 ? text + 3 : text;
    while (p < end) {
      if (*p == 0) {
        if (!escape(&p, end)) {
          return;
        }
        continue;
      }
      char32_t c = *p;
      if (utf8) {
        // At most four bytes are offered, the longest UTF-8 sequence. A result of 0 or less still
        // moves on one byte, so a malformed sequence cannot stall the loop.
        const int used = DecodeUtf8Char(&c, p, end - p > 4 ? p + 4 : end);
        p += used > 0 ? used : 1;
        if (c == 0) {
          continue;
        }
      } else {
        char16_t wide = 0;
        AnsiBytesToWide(p, &wide, 1);
        c = wide;
        ++p;
      }
      character(c);
    }
  }
  std::vector<TextCell>& cells() { return cells_; }

 private:
  // Returns false at the end of the text.
  bool escape(const std::uint8_t** position, const std::uint8_t* end) {
    const MergeEscape e = DecodeMergeEscape(*position, end);
    const std::uint8_t* p = e.next;
    switch (e.kind) {
      case MergeEscape::kEnd:
        *position = end;
        return false;
      case MergeEscape::kStyleOn:
        style_ |= std::uint8_t(e.value);
        break;
      case MergeEscape::kStyleOff:
        style_ &= std::uint8_t(~e.value);
        break;
      case MergeEscape::kGenerated: {
        const std::string held(e.argument, e.argument + e.argumentLength);
        generated(e.value, e.argument != nullptr ? held.c_str() : nullptr);
        break;
      }
      case MergeEscape::kField:
        reference(e.value, &p, end);
        break;
      case MergeEscape::kIgnored:
        break;
    }
    *position = p;
    return true;
  }

  void character(char32_t c) {
    std::u16string wide;
    // Characters above 0xFFFF become a surrogate pair: U+1F600 less 0x10000 is 0xF600, which gives
    // 0xD83D and 0xDE00.
    if (c > 0xFFFF) {
      wide.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
      wide.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      wide.push_back(char16_t(c));
    }
    if (unicode_) {
      for (unsigned char byte : Utf16ToUtf8(wide)) {
        cells_.push_back(MakeCell(byte, style_));
      }
    } else {
      std::uint8_t bytes[2];
      WideToWindows1252(wide.data(), bytes, std::int64_t(wide.size()));
      for (std::size_t i = 0; i < wide.size(); ++i) {
        cells_.push_back(MakeCell(bytes[i], style_));
      }
    }
  }

  void generated(int operation, const char* argument) {
    if (provider_ == nullptr) {
      return;
    }
    // generate is called twice: without cells to learn the count, then with room for that many. If
    // the second call returns 0, a negative number or more than count, everything it wrote is
    // dropped.
    const std::int32_t count = provider_->generate(operation, argument, unicode_, nullptr);
    if (count <= 0) {
      return;
    }
    const std::size_t at = cells_.size();
    cells_.resize(at + std::size_t(count));
    const std::int32_t written =
        provider_->generate(operation, argument, unicode_, cells_.data() + at);
    cells_.resize(at + std::size_t(written > 0 && written <= count ? written : 0));
    for (std::size_t i = at; i < cells_.size(); ++i) {
      cells_[i] = TextCell(cells_[i] | (style_ << 8));
    }
  }

  // Copies the field's cells in, or drops the reference and the
  // separator behind it when the field is not expanded or empty.
  void reference(std::uint16_t field, const std::uint8_t** position, const std::uint8_t* end) {
    TextSource* source =
        fields_ != nullptr && fields_->expandsField(field) ? fields_->fieldSource(field) : nullptr;
    const std::int32_t length = source != nullptr ? source->length() : 0;
    if (length > 0) {
      const std::size_t at = cells_.size();
      cells_.resize(at + std::size_t(length));
      std::int32_t read = 0;
      // Only what was read is kept: `read` says how much.
      (void)source->readCells(cells_.data() + at, 0, length, &read);
      cells_.resize(at + std::size_t(read));
      for (std::size_t i = at; i < cells_.size(); ++i) {
        cells_[i] = TextCell(cells_[i] | (style_ << 8));
      }
    } else {
      const std::uint8_t* p = *position;
      // With the flag the whole run of 2 and 3 bytes behind the reference goes; without it a
      // single 4 or 5 goes. A line made of one empty field thus takes its break with it and leaves
      // no blank line.
      if (dropItemSeparators_) {
        while (p < end && (*p == 2 || *p == 3)) {
          ++p;
        }
      } else if (p < end && (*p == 4 || *p == 5)) {
        ++p;
      }
      *position = p;
    }
    if (source != nullptr) {
      source->release();
    }
  }

  bool unicode_;
  bool dropItemSeparators_;
  MergeTextFields* fields_;
  GeneratedTextProvider* provider_;
  // Style escapes change this for what follows them; it is put on characters, generated text and
  // field cells alike until an escape turns it off.
  std::uint8_t style_ = 0;
  std::vector<TextCell> cells_;
};

}  // namespace

std::vector<TextCell> CellsToMarkup(const TextCell* cells, std::int32_t count, int mode,
                                    bool breaksCount, bool utf8) {
  MarkupWriter writer(mode, breaksCount);
  if (mode == kMarkupParagraphs) {
    writer.text("<p>");
  }
  const TextCell* end = cells + (count > 0 ? count : 0);
  for (const TextCell* p = cells; p < end;) {
    const std::uint8_t style = CellAttribute(*p) & (kStyleItalic | kStyleBold | kStyleUnderline);
    char32_t c = CellChar(*p);
    if (utf8 && c >= 0x80) {
      const int used = DecodeUtf8Unit(&c, p, end);
      p += used > 0 ? used : 1;
    } else {
      if (!utf8 && c >= 0x80) {
        // The Windows-1252 byte stands for its Unicode character.
        const std::uint8_t byte = CellChar(*p);
        char16_t wide = 0;
        AnsiBytesToWide(&byte, &wide, 1);
        c = wide;
      }
      ++p;
    }
    writer.character(c, style);
  }
  writer.moveStyleTo(0);
  if (mode == kMarkupParagraphs) {
    writer.text("</p>");
  }
  std::vector<TextCell> out;
  out.reserve(writer.out().size());
  // The writer puts out ASCII only, since characters above 126 are written as numbers, so one cell
  // per byte is right whether utf8 is set or not.
  for (unsigned char byte : writer.out()) {
    out.push_back(MakeCell(byte, 0));
  }
  return out;
}

std::vector<TextCell> ExpandMergeText(const std::uint8_t* item, std::size_t length, bool unicode,
                                      MergeTextFields* fields, GeneratedTextProvider* provider) {
  const MergeTextSpan span = MergeTextOfItem(item, length);
  if (span.text == nullptr) {
    return {};
  }
  const std::uint8_t* text = span.text;
  const std::uint8_t* end = span.text + span.length;
  Expander expander(unicode, (item[kMergeItemFlagsOffset] & kMergeItemDropItemSeparators) != 0,
                    fields, provider);
  expander.run(text, end);
  std::vector<TextCell>& cells = expander.cells();
  // A leading 0 and a mode byte in this range ask for markup, and that byte is passed on as the
  // mode. With no cells the result stays empty instead of becoming an empty paragraph.
  const bool marked = end - text >= 2 && text[0] == 0 && text[1] >= kMarkupLineBreaks &&
                      text[1] <= kMarkupPlainText;
  if (marked && !cells.empty()) {
    return CellsToMarkup(cells.data(), std::int32_t(cells.size()), text[1],
                         (item[1] & kMergeItemBreaksCount) != 0, unicode);
  }
  // cells is a reference into the expander, so without the move the return would copy the vector.
  return std::move(cells);
}

TextSource* CreateMergeTextSource(const std::uint8_t* item, std::size_t length, bool unicode,
                                  MergeTextFields* fields, GeneratedTextProvider* provider) {
  const std::vector<TextCell> cells = ExpandMergeText(item, length, unicode, fields, provider);
  if (cells.empty()) {
    return nullptr;
  }
  auto* block = static_cast<TextCell*>(PrivateHeapAlloc(cells.size() * sizeof(TextCell)));
  if (block == nullptr) {
    return nullptr;
  }
  std::memcpy(block, cells.data(), cells.size() * sizeof(TextCell));
  CellBlockTextSource* source =
      CellBlockTextSource::create(block, std::int32_t(cells.size()), true, unicode);
  // The block is freed here only when no source was made. A null result therefore means either
  // that the item expanded to nothing or that memory ran out.
  if (source == nullptr) {
    PrivateHeapFree(block);
  }
  return source;
}

MergeTextSpan MergeTextOfItem(const std::uint8_t* item, std::size_t length) {
  if (item == nullptr || length < kMergeItemHeaderLength) {
    return {nullptr, 0};
  }
  const std::size_t header =
      (item[1] & kMergeItemLongHeader) != 0 ? kMergeItemLongHeaderLength : kMergeItemHeaderLength;
  // The first check covered the short header only; an item that announces the long one must be at
  // least that long, or the subtraction below would wrap.
  if (length < header) {
    return {nullptr, 0};
  }
  return {item + header, length - header};
}

bool ForEachFieldInMergeText(const std::uint8_t* text, std::size_t length,
                             const MergeFieldCallback& callback) {
  const std::uint8_t* end = text + (text != nullptr ? length : 0);
  for (const std::uint8_t* p = text; p < end;) {
    if (*p != 0) {
      ++p;
      continue;
    }
    const MergeEscape e = DecodeMergeEscape(p, end);
    if (e.kind == MergeEscape::kEnd) {
      break;
    }
    if (e.kind == MergeEscape::kField && !callback(e.value)) {
      return false;
    }
    // next lies behind an escape's operands, so the argument of operation 4 and the two bytes of a
    // long field number are not taken for text or new escapes.
    p = e.next;
  }
  return true;
}

}  // namespace norvane
