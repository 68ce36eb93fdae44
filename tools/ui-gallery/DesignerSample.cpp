#include "tools/ui-gallery/DesignerSample.h"

#include <QPixmap>
#include <QString>
#include <QWidget>
#include <cstdio>

#include "Client/Program/Source/designer/DesignerWindow.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatCommands.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/InternalOpenFile.h"
#include "Client/Program/Source/program/ClientWiring.h"
#include "Client/Program/Source/seams/DesignerServices.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/UiWidgets.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr uint32_t kCommandSave = 1152;

PerWindow* openedRecordWindow() {
  PerWindow* window = nullptr;
  for (WindowHandle child : TopLevelMdiChildren())
    if (PerWindow* data = GetPerWindow(child)) window = data;
  return window;
}

}  // namespace

int ShowDesignerSample(const char* database, const char* formatName, const char* pngFile, bool save,
                       void (*settle)(int)) {
  InstallClient(ClientWiring{.interactive = false});
  const WindowHandle frame = CreateFrameWindow();
  if (frame == 0) {
    std::fprintf(stderr, "ui-gallery: the frame cannot be built\n");
    return 1;
  }
  MoveWindow(frame, 20, 20, 1000, 700, true);
  ShowWindow(frame, kSwShowNormal);
  settle(200);
  const HRESULT opened =
      FrameInternalOpenFile(frame, 0, database, nullptr, nullptr, nullptr, nullptr, nullptr);
  settle(500);
  PerWindow* record = openedRecordWindow();
  if (FAILED(opened) || record == nullptr || record->getFormat() == nullptr) {
    std::fprintf(stderr, "ui-gallery: %s does not open (0x%08X)\n", database,
                 static_cast<unsigned>(opened));
    DestroyWindow(frame);
    return 1;
  }
  auto* format = static_cast<formats::Format*>(record->getFormat());
  formats::Format* named = nullptr;
  if (formatName != nullptr) {
    if (formats::LoadExistingFormat(formats::Format::getFormatFile(format), formatName, &named) !=
            0 ||
        named == nullptr) {
      std::fprintf(stderr, "ui-gallery: no format \"%s\"\n", formatName);
      DestroyWindow(frame);
      return 1;
    }
    format = named;
  }
  const WindowHandle designer = Designer().openFormatEditor(record->getSerialNumber(), format,
                                                            format->getFontSet(), 0, nullptr);
  formats::Format::release(named);
  if (designer == 0) {
    std::fprintf(stderr, "ui-gallery: the designer does not open\n");
    DestroyWindow(frame);
    return 1;
  }
  // Beside the record window: the two tiled.
  SendMessage(FindMdiClient(frame), kMsgMdiTile, kMdiTileVertical, 0);
  settle(800);
  const QPixmap picture = WidgetOfWindow(frame)->grab();
  int status = 0;
  if (!picture.save(QString::fromLocal8Bit(pngFile), "PNG")) {
    std::fprintf(stderr, "ui-gallery: cannot write %s\n", pngFile);
    status = 3;
  } else {
    std::printf("designer beside its record window: %dx%d pixels -> %s\n", picture.width(),
                picture.height(), pngFile);
  }
  if (save) {
    SendMessage(designer, kMsgCommand, kCommandSave, 0);
    settle(500);
    std::printf("saved: %s\n", IsWindow(designer) ? "no" : "yes");
  }
  DestroyWindow(frame);
  settle(500);
  return status;
}

}  // namespace norvane
