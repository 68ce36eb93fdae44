// Feeds outside bytes to the engine's readers of FormatFile and Format
// blobs and to the writers that copy them: as a FormatFile blob, as a
// Format blob, and split in two as a Format blob and a font-set block.
// Whatever the readers accept, the writers must copy into blobs that the
// readers accept again, with measured and written lengths equal.

#include <cstdlib>
#include <vector>

#include "Engine/storage/shared/FormatBlob.h"
#include "Engine/storage/shared/FormatFileBlob.h"

using namespace norvane;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// Measures, writes, and checks that both agree; returns the bytes.
template <typename Write>
std::vector<uint8_t> measuredAndWritten(Write write, Status* status) {
  size_t length = 0;
  *status = write(nullptr, 0, &length);
  if (*status != kStatusOk) return {};
  std::vector<uint8_t> out(length);
  size_t again = 0;
  require(write(out.data(), out.size(), &again) == kStatusOk);
  require(again == length);
  return out;
}

void fuzzFormatFile(const uint8_t* data, size_t size, FormatFileDefinitions* fields) {
  const Status read = ReadFormatFileDefinitions(data, size, fields);
  require(read == kStatusOk || read == kStatusDamagedFormatFile);
  require(fields->attributes.size() == size_t(fields->fieldCount));

  const uint8_t rules[] = {0xFF, 0xFF, 'r'};
  Status s;
  const std::vector<uint8_t> body = measuredAndWritten(
      [&](uint8_t* out, size_t capacity, size_t* length) {
        return WriteFormatFileBody(out, capacity, length, data, size, rules, sizeof rules, true,
                                   DatabaseSettings());
      },
      &s);
  require(s == kStatusOk || s == kStatusDamagedFormatFile);
  if (s == kStatusOk)
    require(CheckBlobItems(body.data(), body.size(), kStatusDamagedFormatFile) == kStatusOk);

  FieldControlWalk controls(data, size);
  FieldControlRef control;
  while (controls.next(&control)) require(control.data + control.dataLength <= data + size);
}

void fuzzFormat(const uint8_t* data, size_t size, const FormatFileDefinitions& fields) {
  FormatLayout layout;
  const Status read = ReadFormatLayout(data, size, &layout);
  require(read == kStatusOk || read == kStatusDamagedFormat);
  require((read == kStatusOk) == (CheckFormatBlob(data, size) == kStatusOk));
  if (read == kStatusOk) {
    require(MarkShownFields(layout.items.data(), layout.items.size(), fields) == kStatusOk);
    for (int f = -1; f < 8; ++f)
      if (FormatShowsField(layout.items.data(), layout.items.size(), f))
        require(fields.fieldShown(f));
  }
  // The walk of a bare list must hold whatever the bytes are.
  std::vector<uint8_t> list(data, data + size);
  (void)MarkShownFields(list.data(), list.size(), fields);  // refusing the bytes is a result too
  FormatShowsField(list.data(), list.size(), 1);

  Status s;
  const std::vector<uint8_t> body = measuredAndWritten(
      [&](uint8_t* out, size_t capacity, size_t* length) {
        return WriteFormatBody(out, capacity, length, data, size, 7);
      },
      &s);
  require(s == kStatusOk || s == kStatusDamagedFormat);
  if (s == kStatusOk && read == kStatusOk)
    require(CheckFormatBlob(body.data(), body.size()) == kStatusOk);
}

void fuzzFontSet(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const size_t split = data[0] % size;
  const uint8_t* blob = data + 1;
  const size_t blobLength = split > 0 ? split - 1 : 0;
  const uint8_t* block = data + 1 + blobLength;
  const size_t blockLength = size - 1 - blobLength;
  Status s;
  const std::vector<uint8_t> result = measuredAndWritten(
      [&](uint8_t* out, size_t capacity, size_t* length) {
        return ReplaceFontSet(out, capacity, length, blob, blobLength, block, blockLength);
      },
      &s);
  require(s == kStatusOk || s == kStatusDamagedFormat);
  if (s == kStatusOk) require(CheckFormatBlob(result.data(), result.size()) == kStatusOk);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FormatFileDefinitions fields;
  fuzzFormatFile(data, size, &fields);
  fuzzFormat(data, size, fields);
  fuzzFontSet(data, size);
  return 0;
}
