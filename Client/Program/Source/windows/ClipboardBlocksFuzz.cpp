// Feeds outside bytes to the readers of the program's two clipboard
// blocks, each given a block of exactly the input's size so that the
// address sanitizer sees a read past it; what the record reader accepts
// is written again and must read back the same.

#include <cstdlib>
#include <vector>

#include "Client/Program/Source/windows/ClipboardBlocks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace norvane::windows;
  const std::vector<uint8_t> block(data, data + size);
  std::vector<norvane::TextCell> cells;
  bool utf8 = false;
  if (ReadFieldDataBlock(block.data(), block.size(), &cells, &utf8) &&
      cells.size() > block.size() / 2) {
    std::abort();
  }
  std::vector<RecordBlockField> fields;
  if (!ReadRecordBlock(block.data(), block.size(), &fields, &utf8)) return 0;
  RecordBlockWriter writer(utf8);
  for (const RecordBlockField& field : fields) {
    writer.add(field.name, field.cells.data(), static_cast<std::int32_t>(field.cells.size()));
  }
  const std::vector<uint8_t> again = writer.finish();
  std::vector<RecordBlockField> reread;
  bool utf8Again = false;
  if (!ReadRecordBlock(again.data(), again.size(), &reread, &utf8Again) || utf8Again != utf8 ||
      reread.size() != fields.size()) {
    std::abort();
  }
  for (size_t i = 0; i < fields.size(); ++i) {
    if (reread[i].name != fields[i].name || reread[i].cells != fields[i].cells) std::abort();
  }
  return 0;
}
