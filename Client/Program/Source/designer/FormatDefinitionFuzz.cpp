// Reads format definition streams of any bytes, as another process may put
// them on the clipboard: a read either fails and leaves no editor, or gives
// one whose stream reads back the same way.

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Client/Program/Source/designer/FormatDefinition.h"
#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/services/localfiles/HandleTracker.h"
#include "Platform/core/GlobalMemory.h"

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

// The font configuration library's caches, filled as the toolkit first
// looks up a face, are kept where the leak checker cannot see them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Blocks are freed with their last use, as in the program; fonts need
  // the toolkit's application, on the offscreen platform.
  static const bool freeing = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "FormatDefinitionFuzz";
    static char* argv[] = {name, nullptr};
    static QGuiApplication application(argc, argv);
    ThingFreeFunctions free;
    free.globalFree = [](ThingHandle handle) { GlobalFree(reinterpret_cast<HGLOBAL>(handle)); };
    SetThingFreeFunctions(free);
    return true;
  }();
  (void)freeing;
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
  if (FAILED(ReadStreamToEnd(stream, &written))) std::abort();
  stream->Release();
  std::unique_ptr<FormatEditor> again;
  if (FAILED(LoadBytes(std::move(written), &again)) || !again) std::abort();
  return 0;
}
