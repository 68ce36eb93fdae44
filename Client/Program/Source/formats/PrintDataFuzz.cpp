// Fuzz target: any bytes as a format's print data block and as the stream
// form of a print specification; neither reads past the bytes nor
// allocates what a stored length claims beyond the limits.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Client/Program/Source/formats/PrintSpecification.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  norvane::PrintSpecification spec;
  norvane::ApplyPrintData(&spec, data, size);
  IStream* stream = nullptr;
  if (CreateMemoryStream(std::vector<std::uint8_t>(data, data + size), &stream) != S_OK) {
    return 0;
  }
  norvane::PrintSpecification* read = nullptr;
  if (norvane::ReadPrintSpecification(stream, &read) == S_OK) delete read;
  stream->Release();
  return 0;
}
