/*
 * Two clipboard commands that hand a picture from one process to another. RunCopyPicture puts a
 * stored picture on the clipboard and then stays alive in Serve, answering requests for it until
 * its stdin ends. RunPastePng takes whatever PNG data the clipboard offers and writes it to a
 * file. Both return 2 for a wrong argument count and 1 for a failure.
 */
#include "tools/client-probe/ClipboardVerbs.h"

#include <poll.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <cstdio>
#include <fstream>

#include "Client/Program/Source/pictures/PictureDataObject.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/UiWindow.h"
#include "tools/client-probe/ImageVerb.h"

namespace norvane::probe {
namespace {

// True once stdin has ended.
bool InputEnded() {
  // The zero timeout keeps this from blocking Serve. A closed pipe also makes poll return a
  // positive count, and the read then gives 0; bytes that do arrive are discarded.
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (::poll(&input, 1, 0) <= 0) return false;
  char buffer[256];
  return ::read(STDIN_FILENO, buffer, sizeof buffer) <= 0;
}

// Runs two queues in turn, the platform's messages and Qt's events.
void Serve() {
  while (!InputEnded()) {
    Msg msg;
    while (PeekMessage(&msg, 0, 0, 0, kPeekRemove)) DispatchMessage(&msg);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
}

// The application of a verb, on the environment's display.
class ProbeApplication {
 public:
  ProbeApplication() : application_(argc_, argv_) {}

 private:
  // QApplication keeps references to argc and argv, so they are members declared before it and
  // outlive it.
  int argc_ = 1;
  char name_[13] = "client-probe";
  char* argv_[2] = {name_, nullptr};
  QApplication application_;
};

}  // namespace

int RunCopyPicture(int argc, char** argv) {
  if (argc != 2) return 2;
  ProbeApplication application;
  if (AttachUiThread() != kPlatformOk) return 1;
  return WithOpenDatabase(argv[0], [&](ROpenDataFile* database) {
    RIMAGE* picture = OpenStoredImage(database, argv[1]);
    if (picture == nullptr) {
      std::printf("picture failed: no picture %s\n", argv[1]);
      return 1;
    }
    const HRESULT copied = CopyPictureToClipboard(picture);
    picture->release();  // the clipboard's data object holds it
    if (FAILED(copied)) {
      std::printf("copy failed: 0x%08X\n", static_cast<unsigned>(copied));
      return 1;
    }
    std::printf("copied\n");
    // Piped stdout is buffered, so without the flush a waiting reader would not see the line while
    // Serve runs.
    std::fflush(stdout);
    Serve();
    QGuiApplication::clipboard()->clear();
    return 0;
  });
}

int RunPastePng(int argc, char** argv) {
  if (argc != 1) return 2;
  ProbeApplication application;
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  const QByteArray png = data != nullptr ? data->data("image/png") : QByteArray();
  if (png.isEmpty()) {
    std::printf("no picture\n");
    return 1;
  }
  std::ofstream out(argv[0], std::ios::binary);
  out.write(png.constData(), png.size());
  if (!out) return 1;
  std::printf("png: %lld bytes\n", static_cast<long long>(png.size()));
  return 0;
}

}  // namespace norvane::probe
