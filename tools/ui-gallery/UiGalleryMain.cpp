// ui-gallery: shows what the user-interface layer builds, to look at under
// a display server (Xvfb) or offscreen.
//
//   ui-gallery dialog FILE.res ID FILE.png
//
// builds dialog ID of the compiled resources FILE.res, shows it, and saves
// a picture of it to FILE.png. Exit code 0 on success, 1 for bad arguments,
// 2 when the resources or the dialog cannot be read or built, 3 when the
// picture cannot be written.

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "Platform/core/ResourceData.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/UiWidgets.h"
#include "Platform/ui/UiWindow.h"

namespace {

using namespace norvane;

intptr_t galleryProc(WindowHandle, uint32_t message, WParam, LParam) {
  return message == kMsgInitDialog ? 1 : 0;
}

// Lets Qt's loop and the layer's messages run for a while, so the window
// is mapped and painted.
void settle(int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < milliseconds) {
    Msg msg;
    while (PeekMessage(&msg, 0, 0, 0, kPeekRemove)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
}

int showDialog(const char* resFile, const char* idText, const char* pngFile) {
  char* end = nullptr;
  unsigned long id = std::strtoul(idText, &end, 0);
  if (end == idText || *end != '\0' || id == 0 || id > 0xFFFF) {
    std::fprintf(stderr, "ui-gallery: bad dialog id %s\n", idText);
    return 1;
  }
  std::ifstream in(resFile, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ResourceData resources;
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "ui-gallery: cannot read %s\n", resFile);
    return 2;
  }
  if (ResourceData::read(bytes, &resources) != kPlatformOk) {
    std::fprintf(stderr, "ui-gallery: %s is not a sound .res file\n", resFile);
    return 2;
  }
  const ResourceEntry* entry = resources.find(kResourceDialog, static_cast<uint16_t>(id));
  if (entry == nullptr) {
    std::fprintf(stderr, "ui-gallery: no dialog %lu in %s\n", id, resFile);
    return 2;
  }
  WindowHandle dialog =
      CreateDialogIndirect(entry->bytes.data(), entry->bytes.size(), 0, galleryProc, 0);
  if (dialog == 0) {
    std::fprintf(stderr, "ui-gallery: dialog %lu cannot be built\n", id);
    return 2;
  }
  ShowWindow(dialog, kSwShowNormal);
  settle(300);
  QPixmap picture = WidgetOfWindow(dialog)->grab();
  DestroyWindow(dialog);
  if (!picture.save(QString::fromLocal8Bit(pngFile), "PNG")) {
    std::fprintf(stderr, "ui-gallery: cannot write %s\n", pngFile);
    return 3;
  }
  std::printf("dialog %lu: %dx%d pixels -> %s\n", id, picture.width(), picture.height(), pngFile);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || std::string(argv[1]) != "dialog") {
    std::fprintf(stderr, "usage: ui-gallery dialog FILE.res ID FILE.png\n");
    return 1;
  }
  QApplication app(argc, argv);
  if (AttachUiThread() != kPlatformOk) return 2;
  return showDialog(argv[2], argv[3], argv[4]);
}
