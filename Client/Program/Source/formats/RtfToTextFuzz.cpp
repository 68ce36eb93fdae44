// Feeds outside bytes to the RTF reader: whatever it is given, it answers
// a count that is the buffer's length or one of its two failures, and
// never reads past the input (the bytes are copied to a block of their
// own size, so the address sanitizer sees any overrun).

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Client/Program/Source/formats/RtfToText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> input(data, data + size);
  norvane::WideTextBuffer buffer;
  const char16_t* text = nullptr;
  const int result = norvane::formats::RtfToText(&text, input.data(), input.size(), &buffer);
  if (result >= 0) {
    if (result != buffer.length()) std::abort();
  } else if (result != norvane::formats::kRtfMalformed &&
             result != norvane::formats::kRtfUnclosed) {
    std::abort();
  } else if (text != nullptr) {
    std::abort();
  }
  return 0;
}
