// Expands merge item records of any form (a format file's bytes) with two
// fields of text and a provider of generated texts, as 8-bit and as
// Unicode database text, and walks the fields their merge texts name.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Client/Program/Source/services/text/MergeText.h"

using namespace norvane;

namespace {

class FuzzFields : public MergeTextFields {
 public:
  bool expandsField(std::uint16_t field) override { return field % 3 != 2; }
  TextSource* fieldSource(std::uint16_t field) override {
    return field % 2 == 0 ? CellBlockTextSource::create(cells_, 3, false, false) : nullptr;
  }

 private:
  TextCell cells_[3] = {MakeCell('a', 1), MakeCell(4, 2), MakeCell(0xE9, 2)};
};

class FuzzProvider : public GeneratedTextProvider {
 public:
  std::int32_t generate(int operation, const char*, bool, TextCell* out) override {
    if (out != nullptr) {
      for (int i = 0; i < operation; ++i) out[i] = MakeCell('0' + i, 0);
    }
    return operation;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzFields fields;
  FuzzProvider provider;
  for (bool unicode : {false, true}) {
    TextSource* source = CreateMergeTextSource(data, size, unicode, &fields, &provider);
    if (source != nullptr) {
      source->wideLength();
      source->release();
    }
    std::vector<TextCell> cells(size / 2);
    for (std::size_t i = 0; i < cells.size(); ++i) {
      cells[i] = TextCell(data[2 * i] | (data[2 * i + 1] << 8));
    }
    CellsToMarkup(cells.data(), std::int32_t(cells.size()), kMarkupLineBreaks + int(size % 3),
                  size % 2 == 0, unicode);
  }
  const MergeTextSpan span = MergeTextOfItem(data, size);
  std::size_t named = 0;
  ForEachFieldInMergeText(span.text, span.length, [&](std::uint16_t) { return ++named < 1000; });
  return 0;
}
