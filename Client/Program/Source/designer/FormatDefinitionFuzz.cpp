// Reads format definition streams of any bytes, as another process may put
// them on the clipboard: a read either fails and leaves no editor, or gives
// one whose stream reads back the same way.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Client/Program/Source/designer/FormatDefinition.h"
#include "Client/Program/Source/designer/FormatEditor.h"

using namespace norvane;
using namespace norvane::designer;

namespace {

HRESULT LoadBytes(std::vector<std::uint8_t> bytes, std::unique_ptr<FormatEditor>* out) {
  IStream* stream = nullptr;
  if (FAILED(CreateMemoryStream(std::move(bytes), &stream))) std::abort();
  const HRESULT hr = LoadFormatDefinition(stream, out);
  stream->Release();
  return hr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<FormatEditor> editor;
  if (FAILED(LoadBytes(std::vector<std::uint8_t>(data, data + size), &editor))) {
    if (editor) std::abort();
    return 0;
  }
  IStream* stream = nullptr;
  if (FAILED(CreateMemoryStream({}, &stream))) std::abort();
  if (FAILED(WriteFormatDefinition(editor.get(), stream, false))) std::abort();
  std::vector<std::uint8_t> written;
  stream->Seek(0, STREAM_SEEK_SET, nullptr);
  ReadStreamToEnd(stream, &written);
  stream->Release();
  std::unique_ptr<FormatEditor> again;
  if (FAILED(LoadBytes(std::move(written), &again)) || !again) std::abort();
  return 0;
}
