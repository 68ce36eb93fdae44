/*
 * Turns search commands, select commands and preview items into message bytes and back. The
 * builders append fields through MessageWriter, so the order of the calls is the wire layout, and
 * the parsers read the same fields back at fixed offsets. Both command parsers reset their output
 * first, so after a failure it can hold some fields of the refused message. The variable tail of a
 * select goes through BodyCursor, and its node list must pass ValidateSelectionNodes before the
 * command is accepted.
 */
#include "Engine/service/shared/SearchMessages.h"

#include <cstring>
#include <new>

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::wire {
namespace {

// Bounded reads over the body; every read checks what is left first, so a
// count or length from the client is never trusted before it fits.
class BodyCursor {
 public:
  BodyCursor(const uint8_t* data, size_t size, size_t offset)
      : data_(data), size_(size), offset_(offset) {}
  // An offset past the size counts as nothing left; the plain unsigned subtraction would wrap to a
  // huge number.
  size_t left() const { return offset_ <= size_ ? size_ - offset_ : 0; }
  // A failed read changes neither the value nor the offset.
  bool u16(uint16_t* v) {
    if (left() < 2) return false;
    *v = getLe16(data_ + offset_);
    offset_ += 2;
    return true;
  }
  bool u32(uint32_t* v) {
    if (left() < 4) return false;
    *v = getLe32(data_ + offset_);
    offset_ += 4;
    return true;
  }
  // The length is compared with what is left instead of being added to the offset, so no sum can
  // overflow.
  bool text(uint64_t length, std::string* out) {
    if (length > left()) return false;
    out->assign(reinterpret_cast<const char*>(data_ + offset_), static_cast<size_t>(length));
    offset_ += static_cast<size_t>(length);
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_;
};

// Reads one of the terms after term 0. Flags, field and two options take 14 bytes and the two text
// lengths 2 bytes each, which gives the 18 of kSelectTermMinSize.
Status ReadFurtherTerm(BodyCursor& body, SelectTerm* term) {
  uint32_t option1 = 0;
  uint32_t option2 = 0;
  uint16_t length = 0;
  if (!body.u32(&term->flags) || !body.u16(&term->field) || !body.u32(&option1) ||
      !body.u32(&option2)) {
    return kStatusDamagedFormat;
  }
  // The options are 32 bits wide here but 16 in term 0. -4 travels as 0xFFFFFFFC and the cast
  // restores it.
  term->option1 = static_cast<int32_t>(option1);
  term->option2 = static_cast<int32_t>(option2);
  if (!body.u16(&length) || !body.text(length, &term->first)) return kStatusDamagedFormat;
  if (!body.u16(&length) || !body.text(length, &term->second)) return kStatusDamagedFormat;
  return kStatusOk;
}

}  // namespace

std::vector<uint8_t> BuildSearchCommand(const SearchCommand& c) {
  MessageWriter w = MessageWriter::command(C_BITMAP_SEARCH, c.conversation, c.utf8 ? kFlagUtf8 : 0);
  w.u16(c.mode)
      .u32(c.database)
      .u32(c.hbm)
      .u32(c.hbmsrc)
      .u32(c.flags)
      .u16(static_cast<uint16_t>(c.field));
  w.u32(c.format).u16(static_cast<uint16_t>(c.option1)).u16(static_cast<uint16_t>(c.option2));
  // The zero after the last text is also the last byte of the message, which ParseSearchCommand
  // insists on. A command without texts ends at offset 46 and would be refused.
  for (const std::string& text : c.texts) w.cString(text);
  return w.finish();
}

Status ParseSearchCommand(const uint8_t* message, size_t size, SearchCommand* out) {
  *out = SearchCommand();
  // The size test comes first: it covers every fixed offset read below and keeps message[size - 1]
  // in range.
  if (size <= kSearchTextsOffset || message[size - 1] != 0) return kStatusBadRequest;
  out->utf8 = (getLe16(message + kFlagsOffset) & kFlagUtf8) != 0;
  out->conversation = getLe32(message + 14);
  out->mode = getLe16(message + 18);
  out->database = getLe32(message + 20);
  out->hbm = getLe32(message + 24);
  out->hbmsrc = getLe32(message + 28);
  out->flags = getLe32(message + 32);
  // The cast brings back the negative field values, so 0xFFFF becomes kSearchNoField.
  out->field = static_cast<int16_t>(getLe16(message + 36));
  out->format = getLe32(message + 38);
  out->option1 = static_cast<int16_t>(getLe16(message + 42));
  out->option2 = static_cast<int16_t>(getLe16(message + 44));
  try {
    size_t start = kSearchTextsOffset;
    // Each zero byte closes a text and the next one starts right after it. "red" and "car" from
    // offset 46 have their zeros at 49 and 53. Two zeros in a row give an empty text, and the
    // final zero checked above leaves no text open.
    for (size_t i = start; i < size; ++i) {
      if (message[i] != 0) continue;
      out->texts.emplace_back(reinterpret_cast<const char*>(message + start), i - start);
      start = i + 1;
    }
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
  return kStatusOk;
}

std::vector<uint8_t> BuildSelectCommand(const SelectCommand& c) {
  // Term 0 lives in the fixed part, so a command without terms still sends a default one.
  SelectTerm first = c.terms.empty() ? SelectTerm() : c.terms.front();
  MessageWriter w = MessageWriter::command(C_BITMAP_SELECT, c.conversation);
  w.u32(c.database)
      .u32(c.format)
      .u32(c.hb1)
      .u32(c.hb2)
      .u16(first.field)
      .u32(first.flags)
      .u16(c.selectFlags);
  w.u16(static_cast<uint16_t>(first.option1)).u16(static_cast<uint16_t>(first.option2));
  // Both lengths come before both texts, unlike in the later terms, where each length stands
  // directly before its text.
  w.u32(static_cast<uint32_t>(first.first.size())).u32(static_cast<uint32_t>(first.second.size()));
  w.bytes(first.first.data(), first.first.size()).bytes(first.second.data(), first.second.size());
  if (!c.nodes.empty() && (c.selectFlags & kSelectSingleTerm) == 0) {
    w.u32(static_cast<uint32_t>(c.nodes.size())).u32(static_cast<uint32_t>(c.terms.size()));
    for (const SelectionNode& node : c.nodes)
      w.u16(node.kind).u32(node.termIndex).u32(node.phraseCount);
    // Starts at 1 because term 0 has already been written, though the term count above includes
    // it.
    for (size_t t = 1; t < c.terms.size(); ++t) {
      const SelectTerm& term = c.terms[t];
      w.u32(term.flags).u16(term.field).u32(static_cast<uint32_t>(term.option1));
      w.u32(static_cast<uint32_t>(term.option2));
      w.u16(static_cast<uint16_t>(term.first.size())).bytes(term.first.data(), term.first.size());
      w.u16(static_cast<uint16_t>(term.second.size()))
          .bytes(term.second.data(), term.second.size());
    }
  }
  return w.finish();
}

Status ParseSelectCommand(const uint8_t* message, size_t size, SelectCommand* out) {
  *out = SelectCommand();
  // Covers all the fixed offsets read below, the last being the 4 bytes at 50.
  if (size < kSelectFixedLength) return kStatusDamagedFormat;
  out->conversation = getLe32(message + 14);
  out->database = getLe32(message + 18);
  out->format = getLe32(message + 22);
  out->hb1 = getLe32(message + 26);
  out->hb2 = getLe32(message + 30);
  out->selectFlags = getLe16(message + 40);
  try {
    SelectTerm first;
    first.field = getLe16(message + 34);
    first.flags = getLe32(message + 36);
    first.option1 = static_cast<int16_t>(getLe16(message + 42));
    first.option2 = static_cast<int16_t>(getLe16(message + 44));
    const uint32_t lengthA = getLe32(message + 46);
    const uint32_t lengthB = getLe32(message + 50);
    BodyCursor body(message, size, kSelectFixedLength);
    if (!body.text(lengthA, &first.first) || !body.text(lengthB, &first.second))
      return kStatusDamagedFormat;
    out->terms.push_back(std::move(first));
    // Success with an empty node list means a single leaf over term 0. Anything after its texts is
    // ignored in single-term mode.
    if ((out->selectFlags & kSelectSingleTerm) != 0 || body.left() == 0) return kStatusOk;

    uint32_t nodeCount = 0;
    uint32_t termCount = 0;
    if (!body.u32(&nodeCount) || !body.u32(&termCount)) return kStatusDamagedFormat;
    // Both counts are bounded by the bytes that are left before anything
    // is allocated for them.
    if (termCount == 0 || nodeCount == 0) return kStatusDamagedFormat;
    // The products are 64-bit, so a node count of 0xFFFFFFFF cannot wrap to a small number. Three
    // nodes and two terms need at least 3 * 10 + 1 * 18 = 48 bytes. The zero test above keeps
    // termCount - 1 from wrapping.
    if (uint64_t{nodeCount} * kSelectNodeSize + uint64_t{termCount - 1} * kSelectTermMinSize >
        body.left()) {
      return kStatusDamagedFormat;
    }
    out->nodes.resize(nodeCount);
    // The results of these reads can be ignored because the check above has reserved 10 bytes for
    // every node.
    for (SelectionNode& node : out->nodes) {
      body.u16(&node.kind);
      body.u32(&node.termIndex);
      body.u32(&node.phraseCount);
    }
    // Growing the vector keeps term 0 in place, so the loop fills only the terms after it.
    out->terms.resize(termCount);
    for (uint32_t t = 1; t < termCount; ++t) {
      const Status status = ReadFurtherTerm(body, &out->terms[t]);
      if (status != kStatusOk) return status;
    }
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
  // Runs last because the leaves are checked against the final number of terms.
  return ValidateSelectionNodes(&out->nodes, static_cast<uint32_t>(out->terms.size()));
}

std::vector<uint8_t> BuildPreviewItem(const PreviewItem& item, bool utf8) {
  // The engine cuts the text to 128 bytes; the field is 16-bit.
  const uint32_t length = static_cast<uint32_t>(item.text.size());
  // The 8 counts the value (4), the kind (2) and the 16-bit length (2) that precede the text, so
  // "car" states 11.
  return MessageWriter::reply(S_PREVIEW_ITEM, item.conversation, utf8 ? kFlagUtf8 : 0)
      .u32(length + 8)
      .u32(item.value)
      .u16(item.kind)
      .u16(static_cast<uint16_t>(length))
      .bytes(item.text.data(), item.text.size())
      .finish();
}

std::optional<PreviewItem> ParsePreviewItem(const std::vector<uint8_t>& message) {
  const MessageReader reader(message);
  if (reader.u16(kNumberOffset).value_or(0) != S_PREVIEW_ITEM) return std::nullopt;
  const std::optional<uint16_t> length = reader.u16(24);
  // Once the text is known to fit from offset 26, the fields before it are present too, and the
  // value_or defaults below are not used.
  if (!length || !reader.has(kPreviewTextOffset, *length)) return std::nullopt;
  PreviewItem item;
  item.conversation = reader.u32(kReplyConversationOffset).value_or(0);
  item.value = reader.u32(18).value_or(0);
  item.kind = reader.u16(22).value_or(0);
  item.text.assign(reinterpret_cast<const char*>(message.data() + kPreviewTextOffset), *length);
  return item;
}

}  // namespace norvane::wire
