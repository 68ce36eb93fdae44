// Fuzz target: stored text, the UTF-8 decoders and attributed-text editing
// take any bytes without a fault. Stored text read and written back reads
// the same; decoders consume what they say; edits keep the length within
// the cells' room. The first input byte picks the edits' parameters.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Client/Program/Source/services/text/AttributedText.h"
#include "Client/Program/Source/services/text/StoredText.h"
#include "Client/Program/Source/services/text/Utf8Decoding.h"

namespace {

using namespace norvane;

// Stored bytes are decoded to wide units, encoded and decoded again, and the second decode must
// give the units of the first. The bytes are not compared, so a text may be written back in other
// bytes and still pass. An empty result, or one that starts with a zero unit, is not taken
// further.
void checkStoredText(const uint8_t* bytes, size_t length) {
  std::int32_t units = 0;
  const char16_t* wide = TextToWideCounted(reinterpret_cast<const char*>(bytes),
                                           static_cast<std::int64_t>(length), nullptr, &units);
  if (units == 0 || wide[0] == 0) return;
  std::vector<char16_t> copy(wide, wide + units);
  // The null buffer asks for the length alone; the real write must then report the same number.
  const std::int32_t needed = WideToText(copy.data(), units, nullptr, 0);
  std::vector<char> stored(static_cast<size_t>(needed) + 1);
  if (WideToText(copy.data(), units, stored.data(), needed) != needed) std::abort();
  std::int32_t again = 0;
  const char16_t* back = TextToWideCounted(stored.data(), needed, nullptr, &again);
  if (again != units) std::abort();
  for (std::int32_t i = 0; i < units; ++i) {
    if (back[i] != copy[i]) std::abort();
  }
}

void checkDecoders(const uint8_t* bytes, size_t length) {
  std::vector<std::uint16_t> cells;
  // The attribute bytes are the input reversed, so the cell decoder meets varied attributes and
  // must still take as many cells as the byte decoder takes bytes.
  for (size_t i = 0; i < length; ++i) cells.push_back(MakeCell(bytes[i], bytes[length - 1 - i]));
  for (size_t at = 0; at < length;) {
    char32_t c = 0;
    const int n = DecodeUtf8Char(&c, bytes + at, bytes + length);
    const int m = DecodeUtf8Unit(&c, cells.data() + at, cells.data() + length);
    // A step of at least 1 is what ends this loop, and n is tested before the cast to unsigned.
    if (n <= 0 || n != m || static_cast<size_t>(n) > length - at) std::abort();
    at += static_cast<size_t>(n);
  }
  const std::int32_t count = static_cast<std::int32_t>(length);
  std::vector<char16_t> wide(2 * length + 1);
  std::vector<std::uint8_t> attributes(bytes, bytes + length);
  std::int32_t produced = 0;
  Utf8UnitsToWide(cells.data(), count, wide.data(), nullptr, 0, count, &produced);
  if (produced > 2 * count) std::abort();
  std::int32_t consumed = count;
  const std::int32_t units =
      Utf8ToWideKeepAttributes(wide.data(), bytes, attributes.data(), &consumed);
  if (units > count || consumed > count) std::abort();
}

void checkEditing(uint8_t selector, const uint8_t* bytes, size_t length) {
  AttributedText* text = AttributedText::create(selector & 1);
  if (text == nullptr) return;
  std::vector<TextCell> cells;
  for (size_t i = 0; i + 1 < length; i += 2) cells.push_back(MakeCell(bytes[i], bytes[i + 1]));
  const std::int32_t n = static_cast<std::int32_t>(cells.size());
  if (text->setCells(cells.data(), n) == 1) {
    // Asks for marks on only half the cells, so the edits can meet a mark array shorter than the
    // text.
    text->reserveMarks(n / 2);
    // Positions run from -1 to n: with n = 3, byte 9 gives 9 % 5 - 1 = 3, the end of the text.
    // Nothing orders a and b, so reversed ranges occur too.
    const std::int32_t a = n > 0 ? bytes[0] % (n + 2) - 1 : 0;
    const std::int32_t b = n > 0 ? bytes[length - 1] % (n + 2) - 1 : 0;
    if (TextCell* gap = text->replaceRange(nullptr, selector, a, b, selector % 5)) {
      // Fills the gap with separators from 2 up, whose attributes from 0 up include unsettled
      // states.
      for (int i = 0; i < selector % 5; ++i)
        gap[i] = MakeCell(std::uint8_t(2 + i), std::uint8_t(i));
    }
    text->settleInsertedCells(nullptr, selector & 2, selector >> 2, a, selector % 5);
    text->setRunMark(nullptr, selector << 24, a, b, selector >> 3);
    text->normalize(selector & 4);
    if (text->length() > text->capacity() || text->length() < 0) std::abort();
    text->hasMarkAt(b);
  }
  text->release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One byte goes to the edits' parameters, and the checks need at least one more.
  if (size < 2 || size > 65536) return 0;
  checkStoredText(data + 1, size - 1);
  checkDecoders(data + 1, size - 1);
  checkEditing(data[0], data + 1, size - 1);
  return 0;
}
