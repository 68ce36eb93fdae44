// Fuzz target: any bytes as a list section of saved transfer
// specifications and as a specification's own section, as the server
// sends them. The first byte chooses the kind. Every listed specification
// must have a name and a type whose prefix ends its section name; a
// section block taken must stay whole entries through every change.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Client/Program/Source/transfer/TransferSpec.h"

using namespace norvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int kind = data[0] % 3;
  TransferSpecList list(kind);
  const Status parsed = list.parseSaved(data + 1, size - 1);
  if (parsed != kStatusOk && parsed != kStatusDamagedFormat) std::abort();
  for (std::size_t i = 0; i < list.size(); ++i) {
    const TransferSpec* spec = list.at(i);
    if (!spec->saved()) continue;
    const char* prefix = TransferPrefix(kind, spec->type);
    if (spec->name.empty() || prefix == nullptr || std::string(prefix) == "---") std::abort();
    if (list.findByName(spec->name) == nullptr) std::abort();
  }

  IniSection* section = IniSection::create();
  if (section->setData(data + 1, size - 1) == kStatusOk) {
    const int count = section->count();
    for (int i = 0; i < count; ++i) {
      const std::string key = section->keyAt(i);
      (void)section->getInt(key, 0);
      (void)section->setString(key, i % 2 == 0 ? "" : "value");
    }
    (void)section->setString("NItems", "3");
    const std::vector<std::uint8_t>& block = section->data();
    if (!IsSectionBlock(block.data(), block.size())) std::abort();
  }
  section->release();
  return 0;
}
