// Fuzz target: the attributed-text conversions take any cells without a
// fault: each writes exactly the cells its measuring call counted, never
// more than the room it is given, and a UTF-16 result holds at most two
// units a cell. The rules text of the same bytes, when it reads, is written
// back in both forms and reads again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Client/Program/Source/search/AttributedConversion.h"
#include "Client/Program/Source/search/ClientTermRules.h"
#include "Client/Program/Source/search/RulesTextWriter.h"
#include "Client/Program/Source/services/text/WideTextBuffer.h"
#include "Engine/storage/shared/CodePageTables.h"
#include "Engine/storage/shared/TermRules.h"
#include "Engine/storage/shared/TextConversion.h"

namespace {

using namespace norvane;

using Converter = size_t (*)(TextCell*, size_t, const TextCell*, size_t);

void checkConverter(Converter convert, const std::vector<TextCell>& cells, size_t cut) {
  const size_t needed = convert(nullptr, 0, cells.data(), cells.size());
  // One cell more than the room, so that an out of no room is not null.
  std::vector<TextCell> out(needed + 1, 0xFFFF);
  if (convert(out.data(), needed, cells.data(), cells.size()) != needed) std::abort();
  if (out[needed] != 0xFFFF) std::abort();
  // A smaller room is filled up to its end and no further.
  const size_t room = needed > 0 ? cut % needed : 0;
  std::vector<TextCell> small(room + 1, 0xFFFF);
  if (convert(small.data(), room, cells.data(), cells.size()) != room) std::abort();
  if (small[room] != 0xFFFF) std::abort();
}

void checkRulesText(const uint8_t* bytes, size_t length) {
  TermRules* rules = nullptr;
  if (CreateTermRulesFromText(&rules, bytes, length, nullptr, nullptr) != 0) return;
  for (int plain = 0; plain <= 1; ++plain) {
    WideTextBuffer text;
    if (WriteTermRulesText(rules, &text, plain) < 0) continue;
    const uint8_t* utf8 = nullptr;
    const size_t n =
        ConvertFromUtf16(&utf8, text.text(), size_t(text.length()), kCodePageKindUtf8, nullptr);
    std::vector<uint8_t> again = {0xEF, 0xBB, 0xBF};
    if (utf8 != nullptr) again.insert(again.end(), utf8, utf8 + n);
    TermRules* reread = nullptr;
    const int error =
        CreateTermRulesFromText(&reread, again.data(), again.size(), nullptr, nullptr);
    // A set the reader ran out of room for may not fit once more; any
    // other refusal means the writer wrote what the reader cannot read.
    if (error != 0 && error != 1) std::abort();
    if (reread != nullptr) reread->release();
  }
  rules->release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t selector = data[0];
  std::vector<TextCell> cells;
  for (size_t i = 1; i + 1 < size; i += 2) cells.push_back(MakeCell(data[i], data[i + 1]));
  checkConverter(&AttributedUtf8ToCodePage, cells, selector);
  checkConverter(&AttributedCodePageToUtf8, cells, selector);
  size_t count = cells.size();
  const char16_t* units = nullptr;
  if (AttributedTextToUtf16(&units, cells.data(), &count, selector % 6, nullptr) != nullptr &&
      (count > 2 * cells.size() || units[count] != 0)) {
    std::abort();
  }
  if (selector & 0x80) checkRulesText(data + 1, size - 1);
  return 0;
}
