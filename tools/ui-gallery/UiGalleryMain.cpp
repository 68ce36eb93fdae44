// ui-gallery: shows what the user-interface layer builds, to look at under
// a display server (Xvfb) or offscreen.
//
//   ui-gallery dialog FILE.res ID FILE.png
//   ui-gallery dialog ID [--language qvxmLLLL.txt] FILE.png
//   ui-gallery drawing FILE.png
//   ui-gallery sheet FILE.png
//   ui-gallery appearance FILE.png
//   ui-gallery mdi FILE.png
//   ui-gallery validation FILE.png
//   ui-gallery macro-editor FILE.png [--rich | --new]
//
// builds dialog ID of the compiled resources FILE.res, shows it, and saves
// a picture of it to FILE.png; or builds dialog ID of the resource library
// as the client does, translated by the language file and laid out again
// when one is given; or shows a window that paints one sample of
// each kind the drawing layer draws (brushes, raster operations, pens,
// clipping, mapping, fonts, text layout, DIBs) and saves its picture; or
// runs the client's own tabbed sheet with twelve pages of the resource
// library (the validation pages), too many tabs for its width, and saves
// its picture; or runs that sheet with the appearance page (10233) editing
// a sample style and saves its picture; or shows a frame whose MDI client holds three document
// windows given one title (made unique) and cascaded, and saves its picture;
// or shows the Validation window of a refused save of a sample card
// (ValidationWindowSample.h) and saves its picture; or runs the Edit Macro
// dialog on a sample macro and saves its picture.
// Exit code 0 on success, 1 for bad arguments, 2 when the resources or the
// dialog cannot be read or built, 3 when the picture cannot be written.

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Client/Program/Source/frame/FrameWindowUtilities.h"
#include "Client/Program/Source/scripting/editor/MacroEditor.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/ControlClasses.h"
#include "Client/Program/Source/ui/DialogTemplates.h"
#include "Client/Program/Source/ui/NorvaneSheet.h"
#include "Client/Program/Source/ui/ProgressDialog.h"
#include "Client/Program/Source/ui/StatusProgress.h"
#include "Client/Program/Source/ui/TextStyleEditor.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Client/Program/Source/ui/Wizards.h"
#include "Client/Program/Source/windows/FieldChooser.h"
#include "Client/Program/Source/windows/RecordWindowProc.h"
#include "Components/qorv3msg/NorvaneMessageInstance.h"
#include "Platform/core/IniFile.h"
#include "Platform/core/ResourceData.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/UiWidgets.h"
#include "Platform/ui/UiWindow.h"
#include "tools/ui-gallery/DesignerSample.h"
#include "tools/ui-gallery/DrawingSample.h"
#include "tools/ui-gallery/ToolbarItemsSample.h"
#include "tools/ui-gallery/ValidationWindowSample.h"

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

// Shows the window, saves its picture and ends it.
int showAndSave(WindowHandle window, const std::string& what, const char* pngFile) {
  ShowWindow(window, kSwShowNormal);
  settle(300);
  QPixmap picture = WidgetOfWindow(window)->grab();
  DestroyWindow(window);
  if (!picture.save(QString::fromLocal8Bit(pngFile), "PNG")) {
    std::fprintf(stderr, "ui-gallery: cannot write %s\n", pngFile);
    return 3;
  }
  std::printf("%s: %dx%d pixels -> %s\n", what.c_str(), picture.width(), picture.height(), pngFile);
  return 0;
}

// 0 for text that is no dialog id.
unsigned long dialogId(const char* idText) {
  char* end = nullptr;
  unsigned long id = std::strtoul(idText, &end, 0);
  return end == idText || *end != '\0' || id > 0xFFFF ? 0 : id;
}

int showLibraryDialog(const char* idText, const char* languageFile, const char* pngFile) {
  const unsigned long id = dialogId(idText);
  if (id == 0) {
    std::fprintf(stderr, "ui-gallery: bad dialog id %s\n", idText);
    return 1;
  }
  std::string folder = ".";
  unsigned language = kDefaultUiLanguage;
  if (languageFile != nullptr) {
    const std::string path = languageFile;
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (slash != std::string::npos) folder = path.substr(0, slash);
    char tail = 0;
    if (std::sscanf(name.c_str(), "qvxm%4x.tx%c", &language, &tail) != 2 || tail != 't' ||
        name.size() != 12) {
      std::fprintf(stderr, "ui-gallery: %s is not named qvxmLLLL.txt\n", languageFile);
      return 1;
    }
  }
  // The language the file stands for by its name; the registry is left alone.
  static FixedLanguageSettings settings(static_cast<std::uint16_t>(language));
  UiLanguageHooks hooks;
  hooks.freeDialogTemplateCache = FreeDialogTemplateCache;
  hooks.trace = [](const std::string& line) {
    std::fprintf(stderr, "ui-gallery: %s\n", line.c_str());
  };
  static UiLanguageList languages(folder, &settings, NorvaneMessageInstance(), hooks);
  InstallUiLanguageList(&languages);
  InstallUiLanguageLoaders();
  if (languageFile != nullptr && languages.textTable() == nullptr) {
    std::fprintf(stderr, "ui-gallery: cannot read %s\n", languageFile);
    return 2;
  }
  // Templates name the client's own controls by class.
  RegisterToolkitControlClasses();
  windows::RegisterFieldChooserClass();
  size_t size = 0;
  const void* bytes = LoadDialogTemplate(static_cast<std::uint32_t>(id), 0, 0, &size);
  if (bytes == nullptr) {
    std::fprintf(stderr, "ui-gallery: no dialog %lu in the resource library\n", id);
    return 2;
  }
  WindowHandle dialog =
      CreateDialogIndirect(bytes, size, 0, galleryProc, 0, NorvaneMessageInstance());
  if (dialog == 0) {
    std::fprintf(stderr, "ui-gallery: dialog %lu cannot be built\n", id);
    return 2;
  }
  return showAndSave(dialog, "dialog " + std::to_string(id), pngFile);
}

int showDialog(const char* resFile, const char* idText, const char* pngFile) {
  unsigned long id = dialogId(idText);
  if (id == 0) {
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
      CreateDialogIndirect(entry->bytes.data(), entry->bytes.size(), 0, galleryProc, 0, &resources);
  if (dialog == 0) {
    std::fprintf(stderr, "ui-gallery: dialog %lu cannot be built\n", id);
    return 2;
  }
  return showAndSave(dialog, "dialog " + std::to_string(id), pngFile);
}

intptr_t drawingProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message != kMsgPaint) return DefWindowProc(window, message, wParam, lParam);
  PaintInfo paint;
  DcHandle dc = BeginPaint(window, &paint);
  if (dc != 0) DrawSample(dc);
  EndPaint(window, &paint);
  return 0;
}

int showDrawing(const char* pngFile) {
  WindowClass windowClass;
  windowClass.name = "UiGalleryDrawing";
  windowClass.proc = drawingProc;
  RegisterClassOnce(windowClass);
  WindowHandle window = CreateWindowEx(0, "UiGalleryDrawing", "Drawing", kWsOverlapped | kWsCaption,
                                       40, 40, kSampleWidth, kSampleHeight, 0, 0, nullptr);
  if (window == 0) {
    std::fprintf(stderr, "ui-gallery: the drawing window cannot be built\n");
    return 2;
  }
  return showAndSave(window, "drawing", pngFile);
}

intptr_t toolbarItemsProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message != kMsgPaint) return DefWindowProc(window, message, wParam, lParam);
  PaintInfo paint;
  DcHandle dc = BeginPaint(window, &paint);
  if (dc != 0) DrawToolbarItemsSample(dc);
  EndPaint(window, &paint);
  return 0;
}

int showToolbarItems(const char* pngFile) {
  RegisterClassOnce(WindowClass{"UiGalleryToolbarItems", toolbarItemsProc, 0});
  WindowHandle window =
      CreateWindowEx(0, "UiGalleryToolbarItems", "Toolbar items", kWsOverlapped | kWsCaption, 40,
                     40, kToolbarSampleWidth, kToolbarSampleHeight, 0, 0, nullptr);
  if (window == 0) {
    std::fprintf(stderr, "ui-gallery: the toolbar items window cannot be built\n");
    return 2;
  }
  return showAndSave(window, "toolbar items", pngFile);
}

intptr_t sheetPageProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  SheetPageEntry* entry = nullptr;
  NorvaneSheetPageMessage(&entry, window, message, wParam, lParam);
  if (message == kMsgSheetMayLeave) *reinterpret_cast<int32_t*>(lParam) = 1;
  return message == kMsgInitDialog ? 1 : 0;
}

int showSheet(const char* pngFile) {
  if (RegisterSheetClasses() == 0) {
    std::fprintf(stderr, "ui-gallery: the sheet classes cannot be registered\n");
    return 2;
  }
  static const uint32_t kPages[] = {10150, 10145, 10146, 10147, 10148, 10149,
                                    10151, 10152, 28821, 10153, 10163, 10164};
  SheetPageTableEntry table[13] = {};
  for (int i = 0; i < 12; ++i) table[i] = SheetPageTableEntry{kPages[i], 0, sheetPageProc};
  int status = 2;
  QTimer::singleShot(500, [&status, pngFile] {
    WindowHandle sheet = FindWindow("NorvaneSheet", nullptr);
    if (sheet == 0) return;
    QPixmap picture = WidgetOfWindow(sheet)->grab();
    status = picture.save(QString::fromLocal8Bit(pngFile), "PNG") ? 0 : 3;
    if (status == 0) {
      std::printf("sheet of 12 tabs: %dx%d pixels -> %s\n", picture.width(), picture.height(),
                  pngFile);
    } else {
      std::fprintf(stderr, "ui-gallery: cannot write %s\n", pngFile);
    }
    PostLocalMessage(sheet, kMsgCommand, MakeWParam(kIdCancel, kBnClicked), 0);
  });
  RunNorvaneSheet(0, 0, table, 0, nullptr, nullptr, kSheetHelpButton, nullptr);
  return status;
}

// The own sheet with the appearance page editing a field item's style:
// Normal in 10-point Arial bold red on light yellow.
int showAppearance(const char* pngFile) {
  InstallUiLanguageLoaders();
  if (RegisterSheetClasses() == 0 || RegisterAppearanceClasses() == 0) {
    std::fprintf(stderr, "ui-gallery: the sheet or appearance classes cannot be registered\n");
    return 2;
  }
  static TextStyleEditor editor;
  FontSetDescription style = DefaultFontSetDescription();
  for (StoredFont& font : style.fonts) std::snprintf(font.faceName, sizeof font.faceName, "Arial");
  style.fonts[kStyleNormal].height = -201;
  style.fonts[kStyleNormal].weight = 700;
  style.textColours[kStyleNormal] = 0x0000FF;
  style.widthPercentage = 40;
  editor.init(0);
  editor.loadFromItem(style, nullptr);
  SheetPageTableEntry table[2] = {
      SheetPageTableEntry{kAppearancePageDialog, 0, AppearanceSheetPageProc()}, {}};
  int status = 2;
  QTimer::singleShot(700, [&status, pngFile] {
    WindowHandle sheet = FindWindow("NorvaneSheet", nullptr);
    if (sheet == 0) return;
    const QPixmap page = WidgetOfWindow(sheet)->grab();
    // Beside the page, the open text-colour, background and line-width
    // lists, drawn as the page draws them.
    std::vector<QPixmap> lists;
    for (WindowHandle child : GetChildWindows(sheet)) {
      for (int id : {kTextColourList, kBackgroundList, kLineWidthList}) {
        const WindowHandle combo = GetDlgItem(child, id);
        if (combo == 0) continue;
        SendMessage(combo, kCbShowDropDown, 1, 0);
        auto* box = qobject_cast<QComboBox*>(WidgetOfWindow(combo));
        if (box != nullptr) lists.push_back(box->view()->window()->grab());
        SendMessage(combo, kCbShowDropDown, 0, 0);
      }
    }
    int width = page.width();
    int height = page.height();
    for (const QPixmap& list : lists) {
      width += 8 + list.width();
      height = std::max(height, list.height());
    }
    QPixmap picture(width, height);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.drawPixmap(0, 0, page);
    int x = page.width();
    for (const QPixmap& list : lists) {
      painter.drawPixmap(x + 8, 0, list);
      x += 8 + list.width();
    }
    painter.end();
    status = picture.save(QString::fromLocal8Bit(pngFile), "PNG") ? 0 : 3;
    if (status == 0) {
      std::printf("appearance page: %dx%d pixels -> %s\n", picture.width(), picture.height(),
                  pngFile);
    } else {
      std::fprintf(stderr, "ui-gallery: cannot write %s\n", pngFile);
    }
    PostLocalMessage(sheet, kMsgCommand, MakeWParam(kIdCancel, kBnClicked), 0);
  });
  RunNorvaneSheet(0, 0, table, 0, nullptr, nullptr, kSheetHelpButton, &editor);
  return status;
}

// The standard progress dialog part way through a run, its bar at 60 of
// 100 and its Cancel button enabled.
int showProgress(const char* pngFile) {
  InstallUiLanguageLoaders();
  ProgressDialog* progress = CreateProgressDialog(0, 0, 0, 0);
  if (progress == nullptr || progress->window() == 0) {
    std::fprintf(stderr, "ui-gallery: the progress dialog cannot be built\n");
    return 2;
  }
  progress->begin(0);
  progress->setText("Indexing record 60 of 100");
  progress->setTotal(100);
  progress->setDone(60);
  progress->pumpMessages();
  // The dialog goes with the picture; the object is freed after it.
  const int status = showAndSave(progress->window(), "progress dialog 10243", pngFile);
  DestroyProgressDialog(progress);
  return status;
}

// Page 2 of the rebuild wizard after the checking pass: the first result
// line, the Finish line and a full bar in the status-bar strip over the
// placeholder.
class CheckedRebuildPage final : public WizardPage {
 public:
  explicit CheckedRebuildPage(Wizard* wizard) : WizardPage(wizard, 28864, 27278) {}
  intptr_t dialogProc(WindowHandle window, uint32_t message, WParam, LParam) override {
    if (message != kMsgInitDialog) return 0;
    SetDlgItemText(window, 1244, u"Checking the records of the database...");
    SetDlgItemText(window, 1245, u"214 records were checked and found to be OK.");
    for (int line : {1246, 1247, 1249}) ShowWindow(GetDlgItem(window, line), kSwHide);
    Rect area;
    const WindowHandle placeholder = GetDlgItem(window, 1248);
    if (GetChildRect(placeholder, &area)) {
      StatusProgress* strip = CreateStatusProgress(0, window);
      if (strip != nullptr) {
        MoveWindow(strip->window(), area.left - 1, area.top - 1, area.width() + 2,
                   area.height() + 2, true);
        strip->setTotal(1);
        strip->setDone(1);
        ShowWindow(strip->window(), kSwShow);
      }
      DestroyWindow(placeholder);
    }
    return 1;
  }
  int nextPageId() override { return -1; }
  int previousPageId() override { return -1; }
};

int showRebuild(const char* pngFile) {
  InstallUiLanguageLoaders();
  RegisterToolkitControlClasses();
  Wizard wizard;
  CheckedRebuildPage page(&wizard);
  int status = 2;
  // The wizard stays up for a while so that a picture of the whole screen
  // can be taken meanwhile.
  QTimer::singleShot(1500, [&status, &page, pngFile] {
    const WindowHandle sheet = GetParent(page.window);
    if (sheet == 0) return;
    QPixmap picture = WidgetOfWindow(sheet)->grab();
    status = picture.save(QString::fromLocal8Bit(pngFile), "PNG") ? 0 : 3;
    if (status == 0) {
      std::printf("rebuild wizard page 2: %dx%d pixels -> %s\n", picture.width(), picture.height(),
                  pngFile);
    } else {
      std::fprintf(stderr, "ui-gallery: cannot write %s\n", pngFile);
    }
    page.pressCancel();
  });
  wizard.run(0, 6012, 28864);
  return status;
}

LResult mdiFrameProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  return DefFrameProc(window, FindMdiClient(window), message, wParam, lParam);
}

int showMdi(const char* pngFile) {
  RegisterClassOnce(WindowClass{"UiGalleryFrame", mdiFrameProc, 1});
  RegisterClassOnce(WindowClass{kRecordWindowClass, DefMDIChildProc, 1});
  WindowHandle frame = CreateWindowEx(0, "UiGalleryFrame", "Norvane", kWsOverlapped | kWsCaption,
                                      40, 40, 640, 480, 0, 0, nullptr);
  MenuHandle windowMenu = CreatePopupMenu();
  ClientCreateStruct create{windowMenu, 2001};
  WindowHandle client = CreateWindowEx(0, kMdiClientClass, "", kWsChild | kWsVisible, 0, 0, 640,
                                       480, frame, 0, &create);
  if (frame == 0 || client == 0) {
    std::fprintf(stderr, "ui-gallery: the frame cannot be built\n");
    return 2;
  }
  SetFrameMainWindow(frame);
  ShowWindow(frame, kSwShowNormal);
  settle(100);
  for (int i = 0; i < 3; ++i) {
    MdiCreateStruct child;
    child.className = kRecordWindowClass;
    child.title = "";
    child.x = 0;
    child.y = 0;
    child.cx = 360;
    child.cy = 240;
    const auto window = static_cast<WindowHandle>(
        SendMessage(client, kMsgMdiCreate, 0, reinterpret_cast<LParam>(&child)));
    SetUniqueWindowTitle(window, u"Cards");
  }
  SendMessage(client, kMsgMdiCascade, 0, 0);
  const int status = showAndSave(frame, "frame with three cascaded documents", pngFile);
  DestroyMenu(windowMenu);
  return status;
}

// A frame with one record window that is not yet initialised: it shows the
// logo until its first layout.
int showRecordWindow(const char* pngFile) {
  RegisterClassOnce(WindowClass{"UiGalleryFrame", mdiFrameProc, 1});
  norvane::windows::PerWindow* data = norvane::windows::PerWindow::create();
  WindowHandle frame = CreateWindowEx(0, "UiGalleryFrame", "Norvane", kWsOverlapped | kWsCaption,
                                      40, 40, 640, 480, 0, 0, nullptr);
  ClientCreateStruct create{nullptr, 2001};
  WindowHandle client = CreateWindowEx(0, kMdiClientClass, "", kWsChild | kWsVisible, 0, 0, 640,
                                       480, frame, 0, &create);
  if (!norvane::windows::RegisterRecordWindowClasses() || data == nullptr || frame == 0 ||
      client == 0) {
    std::fprintf(stderr, "ui-gallery: the record window cannot be built\n");
    return 2;
  }
  SetFrameMainWindow(frame);
  ShowWindow(frame, kSwShowNormal);
  settle(100);
  data->viewFlags |= norvane::windows::kViewNotInitialised;
  MdiCreateStruct child;
  child.className = norvane::windows::kRecordWindowClassName;
  child.title = "Cards";
  child.x = 20;
  child.y = 20;
  child.cx = 560;
  child.cy = 300;
  child.style = 0x56CF0000;
  child.lParam = reinterpret_cast<LParam>(data);
  SendMessage(client, kMsgMdiCreate, 0, reinterpret_cast<LParam>(&child));
  data->release();
  settle(1500);  // time for a screenshot of the whole screen
  return showAndSave(frame, "frame with a record window not yet initialised", pngFile);
}

// The Edit Macro dialog on a sample macro (or a new one), the caret on its
// third line; "--rich" asks for the rich-text box as the ini switch would.
int showMacroEditor(const char* pngFile, bool newMacro) {
  scripting::MacroEditor editor(
      nullptr, newMacro ? scripting::kMacroEditNew : scripting::kMacroEditExisting);
  editor.setPath(u"Tools/Tidy Records");
  editor.setTexts(
      u"Removes the blank lines of every record",
      u"' Tidies the records of the active window.\r\n"
      u"Dim window\r\n"
      u"Set window = Application.ActiveWindow\r\n"
      u"For Each record In window.Records\r\n"
      u"  record.Fields(1).Text = Replace(record.Fields(1).Text, vbCrLf & vbCrLf, vbCrLf)\r\n"
      u"Next\r\n");
  int status = 2;
  QTimer::singleShot(0, [&] {
    WindowHandle dialog = 0;
    for (WindowHandle w : GetThreadWindows())
      if (IsWindowVisible(w) && GetWindowText(w).find(u"Macro") != std::u16string::npos) dialog = w;
    if (dialog == 0) return;
    const WindowHandle box = GetDlgItem(dialog, scripting::kMacroEditScript);
    SendMessage(box, kEmSetSel, 58, 58);
    PostLocalMessage(box, kMsgKeyUp, 0x25, 0);  // the display follows the keys the box gets
    settle(400);
    QPixmap picture = WidgetOfWindow(dialog)->grab();
    status = picture.save(QString::fromLocal8Bit(pngFile), "PNG") ? 0 : 3;
    if (status == 0)
      std::printf("macro editor: %dx%d pixels -> %s\n", picture.width(), picture.height(), pngFile);
    PostLocalMessage(dialog, kMsgCommand, MakeWParam(kIdCancel, kBnClicked), 0);
  });
  editor.run(0);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const bool isDialog = argc >= 2 && std::string(argv[1]) == "dialog";
  const bool library =
      isDialog && (argc == 4 || (argc == 6 && std::string(argv[3]) == "--language"));
  const bool resources = isDialog && argc == 5;
  const bool drawing = argc == 3 && std::string(argv[1]) == "drawing";
  const bool sheet = argc == 3 && std::string(argv[1]) == "sheet";
  const bool progress = argc == 3 && std::string(argv[1]) == "progress";
  const bool mdi = argc == 3 && std::string(argv[1]) == "mdi";
  const bool appearance = argc == 3 && std::string(argv[1]) == "appearance";
  const bool rebuild = argc == 3 && std::string(argv[1]) == "rebuild";
  const bool recordWindow = argc == 3 && std::string(argv[1]) == "record-window";
  const bool toolbarItems = argc == 3 && std::string(argv[1]) == "toolbar-items";
  const bool validation = argc == 3 && std::string(argv[1]) == "validation";
  // macro-editor FILE.png [--rich | --new]
  const bool macroEditor = (argc == 3 || argc == 4) && std::string(argv[1]) == "macro-editor";
  // designer DATABASE [FORMAT] FILE.png [--save | --drag | --text | --validation |
  // --sequence | --copy | --paste | --pick]
  const bool designerSave = argc >= 5 && std::string(argv[argc - 1]) == "--save";
  const bool designerDrag = argc >= 5 && std::string(argv[argc - 1]) == "--drag";
  const bool designerText = argc >= 5 && std::string(argv[argc - 1]) == "--text";
  const bool designerValidation = argc >= 5 && std::string(argv[argc - 1]) == "--validation";
  const bool designerSequence = argc >= 5 && std::string(argv[argc - 1]) == "--sequence";
  const bool designerCopy = argc >= 5 && std::string(argv[argc - 1]) == "--copy";
  const bool designerPaste = argc >= 5 && std::string(argv[argc - 1]) == "--paste";
  const bool designerPick = argc >= 5 && std::string(argv[argc - 1]) == "--pick";
  const int designerArgs =
      argc - (designerSave || designerDrag || designerText || designerValidation ||
                      designerSequence || designerCopy || designerPaste || designerPick
                  ? 1
                  : 0);
  const bool designer =
      argc >= 2 && std::string(argv[1]) == "designer" && (designerArgs == 4 || designerArgs == 5);
  if (!library && !resources && !drawing && !sheet && !progress && !mdi && !appearance &&
      !rebuild && !recordWindow && !toolbarItems && !validation && !designer && !macroEditor) {
    std::fprintf(stderr,
                 "usage: ui-gallery dialog FILE.res ID FILE.png\n"
                 "       ui-gallery dialog ID [--language qvxmLLLL.txt] FILE.png\n"
                 "       ui-gallery drawing FILE.png\n"
                 "       ui-gallery sheet FILE.png\n"
                 "       ui-gallery appearance FILE.png\n"
                 "       ui-gallery progress FILE.png\n"
                 "       ui-gallery rebuild FILE.png\n"
                 "       ui-gallery mdi FILE.png\n"
                 "       ui-gallery record-window FILE.png\n"
                 "       ui-gallery toolbar-items FILE.png\n"
                 "       ui-gallery validation FILE.png\n"
                 "       ui-gallery macro-editor FILE.png [--rich | --new]\n"
                 "       ui-gallery designer DATABASE [FORMAT] FILE.png [--save | --drag | "
                 "--text | --validation | --sequence | --copy | --paste | --pick]\n");
    return 1;
  }
  QApplication app(argc, argv);
  if (AttachUiThread() != kPlatformOk) return 2;
  if (sheet) return showSheet(argv[2]);
  if (appearance) return showAppearance(argv[2]);
  if (progress) return showProgress(argv[2]);
  if (rebuild) return showRebuild(argv[2]);
  if (mdi) return showMdi(argv[2]);
  if (recordWindow) return showRecordWindow(argv[2]);
  if (toolbarItems) return showToolbarItems(argv[2]);
  if (validation) return ShowValidationWindowSample(0, argv[2], settle);
  if (macroEditor) {
    // The switch is the ini file's; what it held before is put back.
    const std::string option = argc == 4 ? argv[3] : "";
    char before[16] = {};
    ReadIniString("Test", "Rich Text Macro Editor", "\x01", before, sizeof before,
                  GetPrivateIniPath());
    const bool had = before[0] != '\x01';  // the default comes back only for a missing key
    if (option == "--rich")
      WriteIniString("Test", "Rich Text Macro Editor", "1", GetPrivateIniPath());
    const int status = showMacroEditor(argv[2], option == "--new");
    if (option == "--rich")
      WriteIniString("Test", "Rich Text Macro Editor", had ? before : nullptr, GetPrivateIniPath());
    return status;
  }
  if (designer)
    return ShowDesignerSample(argv[2], designerArgs == 5 ? argv[3] : nullptr,
                              argv[designerArgs - 1],
                              designerPick         ? DesignerSampleAction::kPickField
                              : designerCopy       ? DesignerSampleAction::kCopyAndHold
                              : designerPaste      ? DesignerSampleAction::kPasteNewAndSave
                              : designerSequence   ? DesignerSampleAction::kSequenceAndSave
                              : designerValidation ? DesignerSampleAction::kAddValidator
                              : designerText       ? DesignerSampleAction::kPlaceTextAndSave
                              : designerDrag       ? DesignerSampleAction::kDragSaveAndReopen
                              : designerSave       ? DesignerSampleAction::kSave
                                                   : DesignerSampleAction::kShow,
                              settle);
  if (library) return showLibraryDialog(argv[2], argc == 6 ? argv[4] : nullptr, argv[argc - 1]);
  return resources ? showDialog(argv[2], argv[3], argv[4]) : showDrawing(argv[2]);
}
