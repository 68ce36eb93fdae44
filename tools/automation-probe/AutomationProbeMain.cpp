// automation-probe: the running object table from outside.
//   automation-probe list
//       one line per live entry: "!{F06B7AE1-...}!<frame>" per running client
//   automation-probe call ENTRY MEMBER [ARGUMENT...] [--typelib PATH]
//       calls a member by name on the entry's object; the names come from the
//       type library (the build tree's libQorv32.so unless given)
#include <cstdio>
#include <string>
#include <vector>

#include "Platform/com/Com.h"
#include "Platform/com/TypeLib.h"
#include "Platform/core/Utf16Text.h"
#include "tools/automation-probe/AutomationProbe.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: automation-probe list\n"
               "       automation-probe call ENTRY MEMBER [ARGUMENT...] [--typelib PATH]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  if (words.empty()) return usage();
  CoInitialize(nullptr);
  int code = 0;
  if (words[0] == "list" && words.size() == 1) {
    for (const std::string& entry : automation_probe::RunningEntries())
      std::printf("%s\n", entry.c_str());
  } else if (words[0] == "call" && words.size() >= 3) {
    std::string typelib = NORVANE_QORV32_PATH;
    std::vector<std::string> arguments;
    for (std::size_t i = 3; i < words.size(); ++i) {
      if (words[i] == "--typelib" && i + 1 < words.size()) {
        typelib = words[++i];
      } else {
        arguments.push_back(words[i]);
      }
    }
    ITypeLib* library = nullptr;
    if (FAILED(LoadTypeLib(norvane::Utf8ToUtf16(typelib).c_str(), &library))) library = nullptr;
    std::string answer;
    const HRESULT hr =
        automation_probe::CallMember(library, words[1], words[2], arguments, &answer);
    std::printf("%s\n", answer.c_str());
    if (library != nullptr) library->Release();
    code = FAILED(hr) ? 1 : 0;
  } else {
    code = usage();
  }
  CoUninitialize();
  return code;
}
