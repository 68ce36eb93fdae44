// script-run --parse FILE: prints the syntax tree of the VBScript macro in
// FILE, one statement or definition a line, or its compilation error
// ("FILE:3:5: error 1014 (800A03F6): Expected 'End'", line and character
// counted from 1 as the macro's error messages count them) with status 1.
// The file is UTF-8 (a byte-order mark is skipped) or UTF-16 with its mark.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "Platform/core/Utf16Text.h"
#include "Platform/script/VbsParser.h"
#include "Platform/script/VbsSyntaxPrinter.h"

namespace {

std::u16string MacroText(const std::string& bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    return norvane::BytesToUtf16(std::string_view(bytes).substr(2));
  }
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    return norvane::Utf8ToUtf16(std::string_view(bytes).substr(3));
  }
  return norvane::Utf8ToUtf16(bytes);
}

int Usage() {
  std::fprintf(stderr, "usage: script-run --parse FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "--parse") return Usage();
  std::ifstream file(argv[2], std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "script-run: cannot read %s\n", argv[2]);
    return 2;
  }
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  norvane::VbsProgram program;
  norvane::VbsError error;
  if (norvane::ParseVbs(MacroText(bytes), &program, &error) != 0) {
    std::printf("%s:%d:%d: error %d (%08X): %s\n", argv[2], error.position.line + 1,
                error.position.column + 1, error.number, static_cast<unsigned>(error.code()),
                error.text().c_str());
    return 1;
  }
  std::fputs(norvane::PrintVbsProgram(program).c_str(), stdout);
  return 0;
}
