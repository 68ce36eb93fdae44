// Feeds outside bytes to the client's readers of whole blobs, as a reply's
// bytes read through a memory handle: as a FormatFile blob and as a Format
// blob of a small format file. Whatever a
// reader accepts, its writer must turn into a blob that reads back, and
// writing that again must give the same bytes.

#include <cstdlib>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"

namespace norvane::formats {
namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

template <typename Object>
std::vector<uint8_t> written(const Object& object,
                             size_t (*write)(const Object&, uint8_t*, size_t)) {
  std::vector<uint8_t> out(write(object, nullptr, 0));
  require(write(object, out.data(), out.size()) == out.size());
  return out;
}

void fuzzFormatFile(const uint8_t* data, size_t size) {
  FormatFile* first = FormatFile::create();
  // The reply path reads through a memory handle and compiles the rules.
  const Status status = first->loadFromReply(data, size);
  require(status == kStatusOk || status == kStatusDamagedFormat);
  require(first->termRules() != nullptr);
  if (status == kStatusOk) {
    const std::vector<uint8_t> blob = written(*first, formats::WriteFormatFileBlob);
    FormatFile* second = FormatFile::create();
    require(ReadFormatFileBlob(blob.data(), blob.size(), second) == kStatusOk);
    require(written(*second, formats::WriteFormatFileBlob) == blob);
    require(second->getFieldCount() == first->getFieldCount());
    FormatFile::release(second);
  }
  FormatFile::release(first);
}

FormatFile* threeFields() {
  static const uint8_t blob[] = {'e', 28,  0,   0,    0,    0xFF, 0xFF, 0,   0, 3,
                                 0,   12,  0,   0x80, 0x80, 0x88, 'I',  'D', 0, 'N',
                                 'a', 'm', 'e', 0,    'T',  'o',  0,    0};
  FormatFile* file = FormatFile::create();
  require(formats::ReadFormatFileBlob(blob, sizeof blob, file) == kStatusOk);
  return file;
}

void fuzzFormat(const uint8_t* data, size_t size) {
  FormatFile* file = threeFields();
  Format* first = Format::create(file, u"");
  const Status status = first->loadFromReply(data, size);
  require(status == kStatusOk || status == kStatusDamagedFormat);
  if (status == kStatusOk) {
    const std::vector<uint8_t> blob = written(*first, formats::WriteFormatBlob);
    Format* second = Format::create(file, u"");
    require(ReadFormatBlob(second, blob.data(), blob.size()) == kStatusOk);
    require(written(*second, formats::WriteFormatBlob) == blob);
    require(second->items() == first->items());
    Format::release(second);
  }
  Format::release(first);
  FormatFile::release(file);
}

}  // namespace
}  // namespace norvane::formats

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  norvane::formats::fuzzFormatFile(data, size);
  norvane::formats::fuzzFormat(data, size);
  return 0;
}
