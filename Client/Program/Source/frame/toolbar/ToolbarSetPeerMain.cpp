// A second client process for the toolbar-set tests: reads this
// computer's set of a mode from the registry of its configuration folder
// and prints one line per item of its own list (key, command, image,
// text), or with "save" stores a small list of its own.
//   toolbar_set_peer read MODE | save MODE

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Client/Program/Source/frame/toolbar/ToolbarSet.h"

int main(int argc, char** argv) {
  using namespace norvane;
  if (argc != 3) return 2;
  const int mode = std::atoi(argv[2]);
  BuiltInToolbarSet builtIn(mode, false);
  RegistryToolbarSet computer(&builtIn, kSetLevelComputer, false);
  if (std::strcmp(argv[1], "save") == 0) {
    ToolbarItemList list;
    list.resize(1);
    list[0].key = kLevelKeySpan;
    list[0].setCommand(751);
    list[0].setText("From the peer", -1);
    computer.setOwnList(list);
    return 0;
  }
  if (std::strcmp(argv[1], "read") != 0) return 2;
  computer.resolve();
  for (const ToolbarItem& item : computer.ownList().items()) {
    std::printf("%d %u %d %s\n", item.key, item.command(), item.image,
                item.ownsText() ? item.ownText().c_str() : std::to_string(item.textId()).c_str());
  }
  return 0;
}
