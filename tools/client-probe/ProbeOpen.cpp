// client-probe open FILE [--key TEXT]: opens the database FILE as the
// client does, through InternalOpenFile into a record window of an
// offscreen frame (the program's record windows and format commands), and
// prints the profile in force, the database's open flags
// and the record count of the baseset the window took over.

#include "tools/client-probe/ProbeOpen.h"
#include "tools/client-probe/ProbeWaits.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/InternalOpenFile.h"
#include "Client/Program/Source/program/ClientWiring.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/LocalServer.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/TickCount.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::probe {
namespace {

// Prints three lines whatever the window holds: without a format file the profile is -1 with an
// empty name, and without a database the flags are 0.
void printWindow(PerWindow* window) {
  RFORMATFILE* file =
      window->getFormatFile() != nullptr ? window->getFormatFile()->conversation() : nullptr;
  std::int16_t number = -1;
  // getProfileKey fills this along with the number; the key itself is not printed.
  std::uint8_t key[16] = {};
  if (file != nullptr) file->getProfileKey(&number, key);
  std::printf("profile: %d \"%s\"\n", static_cast<int>(number),
              file != nullptr ? file->currentProfileName() : "");
  const ROpenDataFile* database =
      window->getDatabase() != nullptr ? window->getDatabase()->conversation : nullptr;
  std::printf("flags: 0x%X\n",
              database != nullptr ? static_cast<unsigned>(database->openFlags()) : 0u);
  std::printf("baseset: %d\n", static_cast<int>(window->getRecordCount()));
}

}  // namespace

// The platform variable is set before QApplication is built, because Qt picks its platform plugin
// there; a value already in the environment is kept. When the thread cannot be attached or no
// frame is made, use is not called.
int WithOpenedDatabase(const char* file, const char* key,
                       const std::function<int(HRESULT, PerWindow*)>& use) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // QApplication keeps referring to argc and argv, so these locals are declared before it and
  // outlive it. The name is a writable array because argv takes char*.
  int qtArgc = 1;
  char name[] = "client-probe";
  char* qtArgv[] = {name, nullptr};
  QApplication application(qtArgc, qtArgv);
  if (AttachUiThread() != kPlatformOk) return 1;
  InstallClient(ClientWiring{.interactive = false});
  const WindowHandle frame = CreateFrameWindow();
  if (frame == 0) {
    std::printf("frame failed\n");
    return 1;
  }
  const HRESULT result =
      FrameInternalOpenFile(frame, 0, file, nullptr, nullptr, key, nullptr, nullptr);
  // The window is looked up among the frame's children, apart from the open's result. Children
  // without PerWindow data are skipped, and if several have it the last one is taken.
  PerWindow* window = nullptr;
  for (WindowHandle child : TopLevelMdiChildren())
    if (PerWindow* data = GetPerWindow(child)) window = data;
  // Runs while the frame still exists; use must not keep the window pointer, since the frame is
  // destroyed next. The exit code is held until the servers have closed.
  const int code = use(result, window);
  DestroyWindow(frame);
  PumpUntilServersClosed();
  return code;
}

int RunOpenVerb(int argc, char** argv) {
  if (argc != 1 && !(argc == 3 && std::strcmp(argv[1], "--key") == 0)) {
    std::fprintf(stderr, "usage: client-probe open FILE [--key TEXT]\n");
    return 2;
  }
  return WithOpenedDatabase(argv[0], argc == 3 ? argv[2] : nullptr,
                            [](HRESULT result, PerWindow* window) {
                              // A successful result without a record window counts as a failure
                              // too, because printWindow dereferences the window.
                              if (FAILED(result) || window == nullptr) {
                                std::printf("open failed: 0x%08X\n", static_cast<unsigned>(result));
                                return 1;
                              }
                              printWindow(window);
                              return 0;
                            });
}

}  // namespace norvane::probe
