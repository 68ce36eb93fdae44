// Fuzz target: any bytes either read as a packed DIB, an icon or a cursor
// whose rows all lie inside them, or are refused; nothing reads past the
// input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Platform/ui/Bitmaps.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  QImage image;
  if (norvane::ReadPackedDib(bytes, &image) == norvane::kPlatformOk) {
    // Every row holds at least one bit of each pixel.
    if (static_cast<std::size_t>(image.width()) * image.height() > size * 8) std::abort();
  }
  for (bool icon : {true, false}) {
    norvane::IconHandle handle = norvane::CreateIconFromResource(bytes, icon);
    if (handle != 0) norvane::DestroyIcon(handle);
  }
  return 0;
}
