// A client process for the clipboard tests: on the X display it is given,
//   clipboard_peer put N     puts an appearance record (byte i = i * 7 + N)
//   clipboard_peer put-short puts 100 bytes in the appearance format
// then prints "ready" and serves the clipboard until its input closes;
//   clipboard_peer get       prints the appearance record read in hex, or
//                            "none" when the clipboard has no whole one.

#include <unistd.h>
#include <QApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Client/Program/Source/services/windows/ClipboardAccess.h"
#include "Platform/ui/Clipboard.h"
#include "Platform/ui/UiWindow.h"

using namespace norvane;

// In a sanitized build the leak checker asks for these. On the X display Qt
// reads the session bus in a thread of its own whose read buffer libdbus
// keeps to the process's end; fontconfig keeps its configuration likewise.
// Both are system libraries' lifelong state, not ours to mend.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

namespace {

int put(const std::string& what) {
  if (OpenClipboardChecked(0, "peer") == 0) return 2;
  EmptyClipboard();
  if (what == "put-short") {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 100);
    SetClipboardData(GetAppearanceClipboardFormat(), block);
  } else {
    std::uint8_t record[kAppearanceRecordBytes];
    const int seed = std::atoi(what.c_str());
    for (std::size_t i = 0; i < sizeof record; ++i)
      record[i] = static_cast<std::uint8_t>(i * 7 + seed);
    if (PutAppearanceOnClipboard(record) == 0) return 3;
  }
  CloseClipboardChecked();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  QApplication app(argc, argv);
  if (AttachUiThread() != kPlatformOk) return 2;
  const std::string command = argv[1];
  if (command == "get") {
    if (OpenClipboardChecked(0, "peer") == 0) return 2;
    std::uint8_t record[kAppearanceRecordBytes];
    if (GetAppearanceFromClipboard(record) == 0) {
      std::printf("none\n");
    } else {
      for (std::uint8_t byte : record) std::printf("%02x", byte);
      std::printf("\n");
    }
    CloseClipboardChecked();
    return 0;
  }
  const int status = put(command == "put-short" ? command : (argc > 2 ? argv[2] : "0"));
  if (status != 0) return status;
  std::printf("ready\n");
  std::fflush(stdout);
  // Served until the test closes our input.
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&app] {
    char byte;
    if (::read(STDIN_FILENO, &byte, 1) <= 0) app.quit();
  });
  return app.exec();
}
