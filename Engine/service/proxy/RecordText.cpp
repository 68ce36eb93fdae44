/*
 * Appends a stored field text to a reply in the encoding the client asked for. AppendRecordText()
 * first settles whether the bytes can be copied as they are, then converts to UTF-8, from UTF-8,
 * or between two 8-bit kinds; bytes already in the output stay untouched.
 */
#include "Engine/service/proxy/RecordText.h"

#include "Engine/storage/CharsetConversion.h"
#include "Engine/storage/shared/CodePageTables.h"
#include "Engine/storage/shared/TextConversion.h"

namespace norvane::engine {
namespace {

// Converts into room reserved at the end of out; size(null) gives the room.
template <typename Convert>
size_t appendConverted(std::vector<uint8_t>* out, size_t room, Convert convert) {
  // An offset is kept rather than a pointer, since resize() may move the buffer. The second resize
  // drops room that the conversion did not use.
  const size_t start = out->size();
  out->resize(start + room);
  const size_t written = convert(out->data() + start);
  out->resize(start + written);
  return written;
}

}  // namespace

size_t AppendRecordText(const RecordTextForm& form, const uint8_t* bytes, size_t length,
                        std::vector<uint8_t>* out) {
  if (length == 0) return 0;
  // databaseKind matters only when the database keeps 8-bit text; with databaseUtf8 set it is
  // ignored here.
  const bool copied = form.clientWantsUtf8
                          ? form.databaseUtf8
                          : !form.databaseUtf8 && form.databaseKind == kCodePageKindAnsi;
  if (copied) {
    out->insert(out->end(), bytes, bytes + length);
    return length;
  }
  if (form.clientWantsUtf8) {
    const int kind = form.databaseKind == kCodePageKind437 || form.databaseKind == kCodePageKind850
                         ? form.databaseKind
                         : kCodePageKindAnsi;
    const char16_t* table = BuiltInCodePageTable(kind);
    // The converter runs twice on the same input: with a null target to learn the size, then to
    // write.
    return appendConverted(out, AnsiToUtf8(nullptr, bytes, length, table),
                           [&](uint8_t* at) { return AnsiToUtf8(at, bytes, length, table); });
  }
  if (form.databaseUtf8) {
    return appendConverted(out, Utf8ToCodePage(nullptr, bytes, length),
                           [&](uint8_t* at) { return Utf8ToCodePage(at, bytes, length); });
  }
  const uint8_t* table = CharsetConversionTable(kCodePageKindAnsi, form.databaseKind, false);
  const size_t start = out->size();
  out->insert(out->end(), bytes, bytes + length);
  // Mapping begins at start so that text appended earlier is not converted a second time. A null
  // table leaves the copied bytes unchanged.
  if (table != nullptr) {
    for (size_t i = start; i < out->size(); ++i) (*out)[i] = table[(*out)[i]];
  }
  return length;
}

}  // namespace norvane::engine
