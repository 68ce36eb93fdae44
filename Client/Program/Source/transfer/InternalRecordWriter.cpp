/*
 * Lays the Internal format's bytes down through the base class's write calls: beginField puts the
 * field code, writeText or writeImage the content, and endField the closing zero, which also sets
 * fieldWritten_ so that endRecord knows to close the record. Text is first gathered whole in
 * work_, because what goes before it depends on all of its bytes. writeObject makes its own
 * beginField and endField calls, and only once the object's size has been reported, so an object
 * that cannot be read leaves no bytes behind.
 */
#include "Client/Program/Source/transfer/InternalRecordWriter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/services/text/TextSource.h"

namespace norvane {
namespace {

constexpr std::uint8_t kInternalMark[3] = {0xEF, 0xBB, 0xBF};
constexpr std::int32_t kInternalPiece = 4096;
constexpr std::uint8_t kMarkedSeparator = 4;
constexpr std::uint8_t kPlainSeparator = 5;

}  // namespace

// The caller must give room for two bytes even when one is used. From code 128 on, both bytes have
// the high bit set: field 300 gives code 301, so 301 >> 7 = 2 makes the first byte 129, and the
// low seven bits, 45, make the second 173.
int InternalFieldCode(std::uint16_t field, std::uint8_t out[2]) {
  if (field == 0) {
    out[0] = 27;
    return 1;
  }
  if (field <= 26) {
    out[0] = static_cast<std::uint8_t>(field);
    return 1;
  }
  const std::uint32_t code = std::uint32_t{field} + 1;
  if (code < 128) {
    out[0] = static_cast<std::uint8_t>(code);
    return 1;
  }
  out[0] = static_cast<std::uint8_t>((code >> 7) + 127);
  out[1] = static_cast<std::uint8_t>((code & 127) | 128);
  return 2;
}

void InternalRecordWriter::beginField(std::uint16_t field) {
  std::uint8_t code[2];
  write(code, static_cast<std::size_t>(InternalFieldCode(field, code)));
}

void InternalRecordWriter::writeText(TextSource* source, std::int32_t length, int,
                                     bool textIsUtf8) {
  std::uint8_t attribute = 0;
  std::int32_t delivered = 0;
  // Asks for the first character's attribute alone. Null or empty text skips the read, keeps
  // attribute 0 and so gets the plain separator.
  if (source != nullptr && length > 0 &&
      source->readChars(nullptr, &attribute, 0, 1, &delivered, 0) != kStatusOk) {
    fail(E_FAIL);
    return;
  }
  work_.assign(1, (attribute & 3) == 2 ? kMarkedSeparator : kPlainSeparator);
  // Grows work_ by one piece, then cuts it back to what was delivered, so a short read goes on
  // from where it ended. A length of 10000 is asked for as 4096, 4096 and 1808 bytes; a delivery
  // of nothing ends the text early.
  for (std::int32_t at = 0; source != nullptr && at < length;) {
    const std::size_t before = work_.size();
    work_.resize(before + static_cast<std::size_t>(std::min(kInternalPiece, length - at)));
    if (source->readChars(work_.data() + before, nullptr, at,
                          static_cast<std::int32_t>(work_.size() - before), &delivered,
                          0) != kStatusOk) {
      fail(E_FAIL);
      return;
    }
    work_.resize(before + static_cast<std::size_t>(std::max(delivered, 0)));
    if (delivered <= 0) break;
    at += delivered;
  }
  bool high = false;
  // Starts after the separator byte. A 0 in the text would end the field and a 1 is how a block
  // head begins, so both become question marks.
  for (std::size_t i = 1; i < work_.size(); ++i) {
    if (work_[i] == 0 || work_[i] == 1) work_[i] = '?';
    high = high || work_[i] >= 128;
  }
  if (textIsUtf8 && high) write(kInternalMark, sizeof kInternalMark);
  write(work_);
}

void InternalRecordWriter::writeBlockHead(std::uint8_t type, std::uint64_t length) {
  std::uint8_t head[10] = {1, type};
  for (int i = 0; i < 8; ++i) head[2 + i] = static_cast<std::uint8_t>(length >> (8 * i));
  write(head, sizeof head);
}

void InternalRecordWriter::writeImage(const std::uint8_t* bytes, std::uint32_t length,
                                      std::uint32_t high, bool) {
  writeBlockHead('H', (std::uint64_t{high} << 32) | length);
  write(bytes, length);
}

void InternalRecordWriter::endField() {
  writeByte(0);
  fieldWritten_ = true;
}

void InternalRecordWriter::endRecord() {
  if (fieldWritten_) writeByte(0);
}

void InternalRecordWriter::writeObject(selection::RECHDR* record, std::uint16_t field) {
  bool opened = false;
  readFieldObject(
      record, field, kObjectPiece,
      [&](std::uint64_t size) {
        opened = true;
        beginField(field);
        writeBlockHead('L', size);
      },
      [&](const std::uint8_t* bytes, std::uint32_t n) { write(bytes, n); });
  if (opened) endField();
}

HRESULT InternalRecordWriter::finish() {
  writeByte(0);
  return RecordWriter::finish();
}

}  // namespace norvane
