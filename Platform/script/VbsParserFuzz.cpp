// Fuzz target: any bytes, read as UTF-8 and as UTF-16 code units, parse or
// are refused with a numbered error at a place inside the text; a parsed
// tree prints.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Platform/core/Utf16Text.h"
#include "Platform/script/VbsParser.h"
#include "Platform/script/VbsSyntaxPrinter.h"

namespace {

void ParseOne(std::u16string_view text) {
  norvane::VbsProgram program;
  norvane::VbsError error;
  std::int32_t status = norvane::ParseVbs(text, &program, &error);
  if (status == 0) {
    (void)norvane::PrintVbsProgram(program);
    return;
  }
  if (status != error.code() || error.number == 0) std::abort();
  if (error.position.line < 0 || error.position.column < 0) std::abort();
  if (static_cast<size_t>(error.position.line) > text.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ParseOne(norvane::Utf8ToUtf16(bytes));
  ParseOne(norvane::BytesToUtf16(bytes));
  return 0;
}
