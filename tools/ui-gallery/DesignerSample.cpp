#include "tools/ui-gallery/DesignerSample.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <string>

#include "Client/Program/Source/designer/CanvasEditing.h"
#include "Client/Program/Source/designer/DatabaseFieldDialog.h"
#include "Client/Program/Source/designer/DesignerWindow.h"
#include "Client/Program/Source/designer/FEDObject.h"
#include "Client/Program/Source/designer/FieldSequencePage.h"
#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/designer/FormatPropertySheet.h"
#include "Client/Program/Source/designer/FormatSaving.h"
#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/designer/ObjectPropertySheets.h"
#include "Client/Program/Source/designer/ValidationPage.h"
#include "Client/Program/Source/designer/ValidatorSettings.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatCommands.h"
#include "Client/Program/Source/formats/FormatItems.h"
#include "Client/Program/Source/formats/ValidatorDefinition.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/InternalOpenFile.h"
#include "Client/Program/Source/program/ClientWiring.h"
#include "Client/Program/Source/seams/DesignerServices.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/ui/NorvaneSheet.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Client/Program/Source/windows/FieldChooser.h"
#include "Client/Program/Source/windows/FieldPick.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/Menus.h"
#include "Platform/ui/MessageBox.h"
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

// The field the format shows lowest down, which moves down onto nothing.
designer::FEDObject* lowestShownField(designer::FormatEditor* editor) {
  designer::FEDObject* lowest = nullptr;
  for (designer::FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    if (o->kind() != designer::kKindField || !o->isLive()) continue;
    if (lowest == nullptr || o->position.top > lowest->position.top) lowest = o;
  }
  return lowest;
}

// A mouse event as Qt delivers it to whatever widget lies under the
// point of window's client area.
void mouseAt(WindowHandle window, QPoint at, QEvent::Type type, Qt::MouseButtons buttons) {
  QWidget* widget = WidgetOfWindow(window);
  if (widget == nullptr) return;
  QWidget* target = widget->childAt(at) != nullptr ? widget->childAt(at) : widget;
  const QPoint local = target->mapFrom(widget, at);
  // What lies under the cursor is asked of the cursor itself.
  QCursor::setPos(target->mapToGlobal(local));
  QMouseEvent event(type, QPointF(local), QPointF(target->mapToGlobal(local)),
                    type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                    Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

// A press, moves and a release of the left button as Qt delivers them to
// the canvas, from one pixel of it to another.
void dragOnCanvas(WindowHandle canvas, QPoint from, QPoint to, void (*settle)(int)) {
  mouseAt(canvas, from, QEvent::MouseButtonPress, Qt::LeftButton);
  settle(50);
  for (int step = 1; step <= 4; ++step) {
    mouseAt(canvas, from + (to - from) * step / 4, QEvent::MouseMove, Qt::LeftButton);
    settle(50);
  }
  mouseAt(canvas, to, QEvent::MouseButtonRelease, Qt::NoButton);
  settle(200);
}

// The save's questions answered as a user who agrees answers them: with
// the box's first button, each printed.
int agreeingBox(WindowHandle, std::uint32_t, const char* text, const char*, std::uint32_t style) {
  std::printf("asked: %s\n", text != nullptr ? text : "");
  const std::uint32_t buttons = style & kMbTypeMask;
  return buttons == kMbYesNo || buttons == kMbYesNoCancel ? kIdYes : kIdOk;
}

int agreeingBoxW(WindowHandle owner, std::uint32_t help, const char16_t* text, const char16_t*,
                 std::uint32_t style) {
  std::string narrow;
  for (const char16_t* c = text; c != nullptr && *c != 0; ++c)
    narrow += static_cast<char>(*c < 0x80 ? *c : u'?');
  return agreeingBox(owner, help, narrow.c_str(), nullptr, style);
}

// Save chosen from the designer's File menu, its questions agreed to:
// whether the designer closed, saved, is printed and returned.
bool saveFromMenu(WindowHandle designer, int wait, void (*settle)(int)) {
  InstallUiMessageBoxes(&agreeingBox, &agreeingBoxW);
  SendMessage(designer, kMsgCommand, kCommandSave, 0);
  settle(wait);
  const bool saved = !IsWindow(designer);
  std::printf("saved: %s\n", saved ? "yes" : "no");
  return saved;
}

struct OpenedDesigner {
  WindowHandle frame = 0;
  WindowHandle designer = 0;
};

// The frame with the database opened as the client opens it and a designer
// on the record window's format (or the named one) beside it; a null frame
// when either does not open.
OpenedDesigner openDesigner(const char* database, const char* formatName, void (*settle)(int),
                            bool withDesigner = true, int mode = 0) {
  const WindowHandle frame = CreateFrameWindow();
  if (frame == 0) {
    std::fprintf(stderr, "ui-gallery: the frame cannot be built\n");
    return {};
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
    return {};
  }
  auto* format = static_cast<formats::Format*>(record->getFormat());
  formats::Format* named = nullptr;
  if (formatName != nullptr) {
    if (formats::LoadExistingFormat(formats::Format::getFormatFile(format), formatName, &named) !=
            norvane::kStatusOk ||
        named == nullptr) {
      std::fprintf(stderr, "ui-gallery: no format \"%s\"\n", formatName);
      DestroyWindow(frame);
      return {};
    }
    format = named;
  }
  if (!withDesigner) return OpenedDesigner{frame, 0};
  const WindowHandle designer = Designer().openFormatEditor(record->getSerialNumber(), format,
                                                            format->getFontSet(), mode, nullptr);
  formats::Format::release(named);
  if (designer == 0) {
    std::fprintf(stderr, "ui-gallery: the designer does not open\n");
    DestroyWindow(frame);
    return {};
  }
  // Beside the record window: the two tiled.
  SendMessage(FindMdiClient(frame), kMsgMdiTile, kMdiTileVertical, 0);
  settle(800);
  return OpenedDesigner{frame, designer};
}

int savePicture(WindowHandle frame, const char* pngFile, const char* what) {
  const QPixmap picture = WidgetOfWindow(frame)->grab();
  if (!picture.save(QString::fromLocal8Bit(pngFile), "PNG")) {
    std::fprintf(stderr, "ui-gallery: cannot write %s\n", pngFile);
    return 3;
  }
  std::printf("%s: %dx%d pixels -> %s\n", what, picture.width(), picture.height(), pngFile);
  return 0;
}

// What the screen shows of the window (on a screen that can be read; else
// the window drawn again), with what was drawn on it directly.
int saveScreenPicture(WindowHandle window, const char* pngFile, const char* what) {
  QWidget* widget = WidgetOfWindow(window);
  QScreen* screen = widget != nullptr ? widget->screen() : nullptr;
  QPixmap picture;
  if (screen != nullptr && QGuiApplication::platformName() == QStringLiteral("xcb")) {
    const QPoint corner = widget->mapToGlobal(QPoint(0, 0));
    picture = screen->grabWindow(0, corner.x(), corner.y(), widget->width(), widget->height());
  }
  if (picture.isNull()) return savePicture(window, pngFile, what);
  if (!picture.save(QString::fromLocal8Bit(pngFile), "PNG")) {
    std::fprintf(stderr, "ui-gallery: cannot write %s\n", pngFile);
    return 3;
  }
  std::printf("%s: %dx%d pixels -> %s\n", what, picture.width(), picture.height(), pngFile);
  return 0;
}

// The lowest field dragged two rows down with the mouse, the format saved
// from the designer's menu, the database opened again: 0 when the field is
// there, 4 when not.
int dragSaveAndReopen(OpenedDesigner shown, const char* database, const char* formatName,
                      const char* pngFile, void (*settle)(int)) {
  designer::FormatEditor* editor = designer::DesignerEditorOf(shown.designer);
  designer::FEDObject* field = editor != nullptr ? lowestShownField(editor) : nullptr;
  if (field == nullptr) {
    std::fprintf(stderr, "ui-gallery: the format shows no field\n");
    DestroyWindow(shown.frame);
    return 4;
  }
  const int16_t number = field->identifier;
  const int32_t row = field->position.top;
  const Rect at = designer::CellRectToPixels(editor, field->position, field);
  const QPoint from((at.left + at.right) / 2, (at.top + at.bottom) / 2);
  dragOnCanvas(editor->canvasWindow, from, from + QPoint(0, 2 * editor->rowHeight), settle);
  std::printf("dragged: field %d from row %d to row %d\n", number, row, field->position.top);
  saveFromMenu(shown.designer, 500, settle);
  DestroyWindow(shown.frame);
  settle(500);

  const OpenedDesigner again = openDesigner(database, formatName, settle);
  if (again.frame == 0) return 1;
  editor = designer::DesignerEditorOf(again.designer);
  designer::FEDField* reopened = designer::FindFieldByIdentifier(editor, number);
  const int32_t now = reopened != nullptr ? reopened->position.top : -1;
  std::printf("opened again: field %d at row %d\n", number, now);
  int status = savePicture(again.frame, pngFile, "the designer opened again");
  if (now != row + 2) status = 4;
  DestroyWindow(again.frame);
  settle(500);
  return status;
}

constexpr uint32_t kCommandInsertText = 1106;
constexpr char16_t kPlacedText[] = u"Placed from the Insert menu";

// Whether the record window's format has a fixed text that reads text.
bool formatShowsText(const char16_t* text) {
  PerWindow* record = openedRecordWindow();
  auto* format = record != nullptr ? static_cast<formats::Format*>(record->getFormat()) : nullptr;
  if (format == nullptr) return false;
  // The item's bytes hold its label, 8-bit or wide.
  std::string narrow;
  std::string wide;
  for (const char16_t* c = text; *c != 0; ++c) {
    narrow += static_cast<char>(*c);
    wide += static_cast<char>(*c);
    wide += '\0';
  }
  for (const formats::LayoutItemData& item : format->items()) {
    const std::string bytes(item.bytes.begin(), item.bytes.end());
    if (bytes.find(narrow) != std::string::npos || bytes.find(wide) != std::string::npos)
      return true;
  }
  return false;
}

// A fixed text placed under the format's items from the Insert menu, its
// sheet confirmed with a text of its own, the format saved from the menu:
// 0 when the record window's format then shows the text, 5 when not.
int placeTextAndSave(OpenedDesigner shown, const char* pngFile, void (*settle)(int)) {
  designer::FormatEditor* editor = designer::DesignerEditorOf(shown.designer);
  if (editor == nullptr) return 5;
  // Just below the page: the save makes the page grow to take it.
  const int32_t row = editor->pageBottom;
  const int32_t column = editor->pageLeft + 2;
  const Rect at = designer::CellRectToPixels(
      editor, designer::CellRect{column, row, column + 1, row + 1}, nullptr);
  const QPoint from(at.left + 2, (at.top + at.bottom) / 2);
  // The sheet is modal: its steps run from its own loop.
  dialogtest::Script script(
      {{[] { return dialogtest::TopWindow(u"Text properties") != 0; },
        [] {
          const WindowHandle sheet = dialogtest::TopWindow(u"Text properties");
          NorvaneSheet* record = SheetOfWindow(sheet);
          const WindowHandle page = record != nullptr && record->currentPage >= 0
                                        ? record->pages[record->currentPage].window
                                        : 0;
          SetDlgItemText(page, designer::kObjectTextEdit, kPlacedText);
          SendMessage(page, kMsgCommand, MakeWParam(designer::kObjectTextEdit, kEnChange),
                      GetDlgItem(page, designer::kObjectTextEdit));
          PostLocalMessage(sheet, kMsgCommand, MakeWParam(kIdOk, kBnClicked), 0);
        }}});
  // The program registers them when its utility library starts.
  RegisterSheetClasses();
  SendMessage(shown.designer, kMsgCommand, kCommandInsertText, 0);
  settle(100);
  dragOnCanvas(editor->canvasWindow, from, from + QPoint(10 * editor->columnWidth, 0), settle);
  std::printf("placed: %s\n", script.finished() ? "a text, its sheet confirmed" : "nothing");
  saveFromMenu(shown.designer, 800, settle);
  const bool shows = formatShowsText(kPlacedText);
  std::printf("record window's format shows the text: %s\n", shows ? "yes" : "no");
  int status = savePicture(shown.frame, pngFile, "the record window after the save");
  if (!shows) status = 5;
  DestroyWindow(shown.frame);
  settle(500);
  return status;
}

// The sheet's page shown now, 0 while none.
WindowHandle currentSheetPage(const char16_t* caption) {
  NorvaneSheet* record = SheetOfWindow(dialogtest::TopWindow(caption));
  return record != nullptr && record->currentPage >= 0 ? record->pages[record->currentPage].window
                                                       : 0;
}

// The lowest field's sheet brought to its Validation page, a "Check words"
// validator added from the Add menu with a list typed in, the picture of
// the sheet taken, and the sheet confirmed: 0 when the field then holds
// the validator, 6 when not. Nothing is saved.
int addValidator(OpenedDesigner shown, const char* pngFile, void (*settle)(int)) {
  designer::FormatEditor* editor = designer::DesignerEditorOf(shown.designer);
  auto* field =
      editor != nullptr ? static_cast<designer::FEDField*>(lowestShownField(editor)) : nullptr;
  if (field == nullptr) {
    std::fprintf(stderr, "ui-gallery: the format shows no field\n");
    DestroyWindow(shown.frame);
    return 6;
  }
  constexpr char16_t kCaption[] = u"Field properties";
  constexpr int kValidationTab = 2;
  int status = 0;
  dialogtest::Script script(
      {{[&] { return currentSheetPage(kCaption) != 0; },
        [&] {
          NorvaneSheet* record = SheetOfWindow(dialogtest::TopWindow(kCaption));
          if (record->pageCount > kValidationTab) SelectSheetTab(record->tabStrip, kValidationTab);
        }},
       {[&] {
          NorvaneSheet* record = SheetOfWindow(dialogtest::TopWindow(kCaption));
          return record != nullptr && record->currentPage == kValidationTab;
        },
        [&] {
          const WindowHandle page = currentSheetPage(kCaption);
          InstallPopupMenuChooser([](MenuHandle, int, int) {
            return static_cast<uint32_t>(designer::kAddKindCommand + kValidateWords);
          });
          dialogtest::Press(page, designer::kAddValidatorButton);
          InstallPopupMenuChooser({});
          const WindowHandle settings = designer::ValidationSettingsPage();
          SetDlgItemText(settings, designer::kListTextEdit, u"red green blue");
          SendMessage(settings, kMsgCommand, MakeWParam(designer::kListTextEdit, kEnChange),
                      GetDlgItem(settings, designer::kListTextEdit));
        }},
       {[] { return true; },
        [&] {
          const WindowHandle sheet = dialogtest::TopWindow(kCaption);
          status = savePicture(sheet, pngFile, "the field's Validation page");
          PostLocalMessage(sheet, kMsgCommand, MakeWParam(kIdOk, kBnClicked), 0);
        }}});
  RegisterSheetClasses();
  designer::EditObjectProperties(field);
  const bool added = script.finished() && !field->validators.empty() &&
                     field->validators.back()->kind() == kValidateWords;
  std::printf("validators of %s: %zu%s\n", field->name != nullptr ? field->name : "?",
              field->validators.size(), added ? ", the list added last" : ", none added");
  DestroyWindow(shown.frame);
  settle(500);
  return status != 0 ? status : added ? 0 : 6;
}

constexpr char kSequenceDescription[] = "Described on the General page";

// The Format properties sheet run from its General page: a description
// typed there, the second field of the Field sequence page moved up, the
// sheet confirmed and the format saved from the menu: 0 when the format
// read back from the engine has the description and the moved field
// first in its tab order, 7 when not.
int sequenceAndSave(OpenedDesigner shown, const char* database, const char* pngFile,
                    void (*settle)(int)) {
  designer::FormatEditor* editor = designer::DesignerEditorOf(shown.designer);
  if (editor == nullptr) return 7;
  constexpr char16_t kCaption[] = u"Format properties";
  int moved = -1;
  int passed = -1;
  int status = 0;
  dialogtest::Script script(
      {{[&] { return currentSheetPage(kCaption) != 0; },
        [&] {
          const WindowHandle page = currentSheetPage(kCaption);
          SetDlgItemText(page, designer::kFormatDescriptionEdit,
                         std::u16string(kSequenceDescription,
                                        kSequenceDescription + sizeof kSequenceDescription - 1));
          // As typed: the edit is marked modified.
          SendDlgItemMessage(page, designer::kFormatDescriptionEdit, kEmSetModify, 1, 0);
          NorvaneSheet* record = SheetOfWindow(dialogtest::TopWindow(kCaption));
          for (int i = 0; i < record->pageCount; ++i)
            if (record->pages[i].dialogId == designer::kFieldSequencePage)
              SelectSheetTab(record->tabStrip, i);
        }},
       {[&] {
          const WindowHandle page = currentSheetPage(kCaption);
          return page != 0 && GetDlgItem(page, designer::kSequenceList) != 0;
        },
        [&] {
          const WindowHandle page = currentSheetPage(kCaption);
          const WindowHandle list = GetDlgItem(page, designer::kSequenceList);
          designer::FEDField* first = designer::FieldOfSequenceEntry(page, 0);
          designer::FEDField* second = designer::FieldOfSequenceEntry(page, 1);
          if (first == nullptr || second == nullptr) return;
          passed = first->identifier;
          moved = second->identifier;
          SendMessage(list, kLbSetSel, 0, -1);
          SendMessage(list, kLbSetSel, 1, 1);
          SendMessage(page, kMsgCommand, MakeWParam(designer::kSequenceList, kLbnSelChange), list);
          dialogtest::Press(page, designer::kSequenceUpButton);
          settle(100);
          status = savePicture(dialogtest::TopWindow(kCaption), pngFile,
                               "the Field sequence page after Up");
          PostLocalMessage(dialogtest::TopWindow(kCaption), kMsgCommand,
                           MakeWParam(kIdOk, kBnClicked), 0);
        }}});
  RegisterSheetClasses();
  const int confirmed = designer::EditFormatProperties(editor, designer::kFormatGeneralPage);
  std::printf("sheet: %s, field %d moved up past field %d, description \"%s\"\n",
              confirmed != 0 ? "confirmed" : "cancelled", moved, passed,
              editor->hasDescription ? editor->description.c_str() : "(none)");
  saveFromMenu(shown.designer, 800, settle);

  DestroyWindow(shown.frame);
  settle(500);

  // What the engine now holds: the database opened again, its format
  // file's field order (the native format's tab order) and the
  // description fetched from the server.
  const OpenedDesigner again = openDesigner(database, nullptr, settle);
  if (again.frame == 0) return 1;
  PerWindow* record = openedRecordWindow();
  auto* format = record != nullptr ? static_cast<formats::Format*>(record->getFormat()) : nullptr;
  auto* file = format != nullptr ? formats::Format::getFormatFile(format) : nullptr;
  char description[128] = {};
  const bool fetched =
      file != nullptr && file->fetchText(description, sizeof description, "") == kStatusOk;
  std::printf("description read back: \"%s\"\n", fetched ? description : "(none)");
  std::string order;
  int movedAt = -1;
  int passedAt = -1;
  if (file != nullptr) {
    const std::vector<int16_t>& fields = file->fieldOrder();
    for (size_t i = 0; i < fields.size(); ++i) {
      order += (i == 0 ? "" : " ") + std::to_string(fields[i]);
      if (fields[i] == moved) movedAt = static_cast<int>(i);
      if (fields[i] == passed) passedAt = static_cast<int>(i);
    }
  }
  std::printf("field order read back: %s\n", order.c_str());
  const bool kept = fetched && std::string(description) == kSequenceDescription && movedAt >= 0 &&
                    passedAt > movedAt;
  std::printf("the description and the moved field kept: %s\n", kept ? "yes" : "no");
  DestroyWindow(again.frame);
  settle(500);
  return status != 0 ? status : kept ? 0 : 7;
}

constexpr uint32_t kCommandCopy = 1107;
constexpr char16_t kPastedFormat[] = u"Pasted";

int liveObjects(const designer::FormatEditor* editor) {
  int count = 0;
  for (const designer::FEDObject* o = editor->objects; o != nullptr; o = o->next)
    if (o->isLive()) ++count;
  return count;
}

// Every object selected and copied from the designer's Edit menu; the
// process then holds the clipboard for the others until another program
// takes it, or a minute has passed: 0 when it was taken, 8 when nothing
// was copied or nobody took it.
int copyAndHold(OpenedDesigner shown, const char* pngFile, void (*settle)(int)) {
  designer::FormatEditor* editor = designer::DesignerEditorOf(shown.designer);
  if (editor == nullptr) return 8;
  designer::SelectAllObjects(editor->canvasWindow, editor);
  settle(100);
  SendMessage(shown.designer, kMsgCommand, kCommandCopy, 0);
  settle(200);
  const int copied = liveObjects(editor);
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  const bool offered = data != nullptr && !data->formats().isEmpty();
  std::printf("copied: %d objects%s\n", copied, offered ? "" : ", nothing on the clipboard");
  int status = savePicture(shown.frame, pngFile, "the designer with everything selected");
  std::fflush(stdout);
  bool taken = false;
  QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged,
                   [&taken] { taken = !QGuiApplication::clipboard()->ownsClipboard(); });
  for (int waited = 0; offered && !taken && waited < 60000; waited += 100) settle(100);
  std::printf("clipboard taken by another program: %s\n", taken ? "yes" : "no");
  DestroyWindow(shown.frame);
  settle(500);
  return status != 0 ? status : offered && taken ? 0 : 8;
}

int namePasted(designer::FormatEditor* editor) {
  editor->formatName = kPastedFormat;
  return 1;
}

// A new format on the record window's database, what another process put
// on the clipboard pasted into it from the designer's Edit menu and the
// format saved as "Pasted": 0 when the engine's stored "Pasted" holds an
// item for every object pasted, 9 when not. The clipboard is then taken
// over, which lets the copying process go.
int pasteNewAndSave(WindowHandle frame, const char* pngFile, void (*settle)(int)) {
  PerWindow* record = openedRecordWindow();
  auto* format = record != nullptr ? static_cast<formats::Format*>(record->getFormat()) : nullptr;
  if (format == nullptr) return 9;
  const WindowHandle window =
      Designer().openNewFormatEditor(record->getSerialNumber(), format, format->getFontSet());
  designer::FormatEditor* editor = window != 0 ? designer::DesignerEditorOf(window) : nullptr;
  if (editor == nullptr) {
    std::fprintf(stderr, "ui-gallery: no designer on a new format\n");
    return 9;
  }
  settle(500);
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  std::printf("clipboard offers: %s\n",
              data != nullptr ? data->formats().join(", ").toLocal8Bit().constData() : "nothing");
  // A field the format file names otherwise is mapped as the dialog offers.
  dialogtest::Script fields({{[] { return dialogtest::TopWindow(u"Paste Fields") != 0; },
                              [] {
                                PostLocalMessage(dialogtest::TopWindow(u"Paste Fields"),
                                                 kMsgCommand, MakeWParam(kIdOk, kBnClicked), 0);
                              }}});
  SendMessage(window, kMsgCommand, designer::kCommandPaste, 0);
  settle(300);
  const int pasted = liveObjects(editor);
  std::printf("pasted: %d objects%s\n", pasted,
              fields.finished() ? ", Paste Fields confirmed" : "");
  int status = savePicture(frame, pngFile, "the new format after the paste");
  designer::InstallSaveAsPrompt(&namePasted);
  saveFromMenu(window, 800, settle);
  designer::InstallSaveAsPrompt(nullptr);
  formats::Format* stored = nullptr;
  const Status loaded =
      formats::LoadExistingFormat(formats::Format::getFormatFile(format), "Pasted", &stored);
  const size_t items = loaded == kStatusOk && stored != nullptr ? stored->items().size() : 0;
  std::printf("stored \"Pasted\" holds %zu items\n", items);
  formats::Format::release(stored);
  // The clipboard taken over: the copying process may end.
  QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
  settle(300);
  return status != 0 ? status : pasted > 0 && items >= static_cast<size_t>(pasted) ? 0 : 9;
}

// The "Specify Database and Field" dialog over the record window: its
// field chooser's button pressed, the pointer moved over the record
// window's first field (the picture taken with the field outlined) and
// clicked there: 0 when the chooser then holds that field's name and OK
// gives it with the own database, 10 when not.
int pickFieldFromRecordWindow(WindowHandle frame, const char* pngFile, void (*settle)(int)) {
  PerWindow* record = openedRecordWindow();
  auto* format = record != nullptr ? static_cast<formats::Format*>(record->getFormat()) : nullptr;
  auto* file = format != nullptr ? formats::Format::getFormatFile(format) : nullptr;
  if (file == nullptr) return 10;
  const WindowHandle recordWindow = record->getWindow();
  // The records shown first: the frame's idle work fills the window.
  for (int i = 0; i < 20 && RecordWindows().runIdleUpdates(); ++i) settle(50);
  settle(500);
  constexpr char16_t kCaption[] = u"Specify Database and Field";
  int status = 0;
  std::u16string typed;
  Rect outline{};
  WindowHandle outlined = 0;
  // The first field's value, a little in from the left of the first line.
  const QPoint onField(120, 6);
  dialogtest::Script script(
      {{[&] { return dialogtest::TopWindow(kCaption) != 0; },
        [&] {
          const WindowHandle chooser =
              GetDlgItem(dialogtest::TopWindow(kCaption), designer::kDatabaseFieldChooser);
          dialogtest::Press(chooser, windows::kChooserButtonItem);
        }},
       {[&] { return windows::FieldPickActive(); },
        [&] {
          settle(200);
          for (int step = 0; step <= 4; ++step) {
            mouseAt(recordWindow, onField + QPoint(step * 4, 0), QEvent::MouseMove, Qt::NoButton);
            settle(60);
          }
          outlined = windows::PickOutlineWindow(&outline);
          std::printf("outlined during the pick: %s (%d,%d)-(%d,%d)\n",
                      outlined != 0 ? "a field" : "nothing", outline.left, outline.top,
                      outline.right, outline.bottom);
          status = saveScreenPicture(frame, pngFile, "the record window during the pick");
          mouseAt(recordWindow, onField + QPoint(16, 0), QEvent::MouseButtonPress, Qt::LeftButton);
          mouseAt(recordWindow, onField + QPoint(16, 0), QEvent::MouseButtonRelease, Qt::NoButton);
          settle(200);
        }},
       {[&] { return !windows::FieldPickActive() && dialogtest::TopWindow(kCaption) != 0; },
        [&] {
          const WindowHandle dialog = dialogtest::TopWindow(kCaption);
          const WindowHandle chooser = GetDlgItem(dialog, designer::kDatabaseFieldChooser);
          typed = GetWindowText(GetDlgItem(chooser, windows::kChooserComboItem));
          PostLocalMessage(dialog, kMsgCommand, MakeWParam(kIdOk, kBnClicked), 0);
        }}});
  const std::u16string list =
      designer::RunDatabaseFieldDialog(frame, file->filePath(), designer::OpenDatabases());
  std::string shown;
  for (char16_t c : typed) shown += static_cast<char>(c < 0x80 ? c : u'?');
  std::string given;
  for (char16_t c : list) given += static_cast<char>(c < 0x80 ? c : u'?');
  std::printf("the chooser holds: \"%s\"; the list text: \"%s\"\n", shown.c_str(), given.c_str());
  const bool picked = script.finished() && outlined != 0 && !typed.empty() && list == typed + u" .";
  return status != 0 ? status : picked ? 0 : 10;
}

}  // namespace

int ShowDesignerSample(const char* database, const char* formatName, const char* pngFile,
                       DesignerSampleAction action, void (*settle)(int)) {
  InstallClient(ClientWiring{.interactive = false});
  if (action == DesignerSampleAction::kPickField) {
    const OpenedDesigner opened = openDesigner(database, formatName, settle, false);
    if (opened.frame == 0) return 1;
    const int status = pickFieldFromRecordWindow(opened.frame, pngFile, settle);
    DestroyWindow(opened.frame);
    settle(500);
    return status;
  }
  if (action == DesignerSampleAction::kPasteNewAndSave) {
    // Only the new format's designer: another process may be editing the
    // database's own.
    const OpenedDesigner opened = openDesigner(database, formatName, settle, false);
    if (opened.frame == 0) return 1;
    const int status = pasteNewAndSave(opened.frame, pngFile, settle);
    DestroyWindow(opened.frame);
    settle(500);
    return status;
  }
  // The copy is taken from a designer that only views the format: one that
  // edits the database's own format holds its format file from others.
  constexpr int kViewOnly = 2;
  const OpenedDesigner shown =
      openDesigner(database, formatName, settle, true,
                   action == DesignerSampleAction::kCopyAndHold ? kViewOnly : 0);
  if (shown.frame == 0) return 1;
  if (action == DesignerSampleAction::kPlaceTextAndSave)
    return placeTextAndSave(shown, pngFile, settle);
  if (action == DesignerSampleAction::kAddValidator) return addValidator(shown, pngFile, settle);
  if (action == DesignerSampleAction::kCopyAndHold) return copyAndHold(shown, pngFile, settle);
  if (action == DesignerSampleAction::kSequenceAndSave)
    return sequenceAndSave(shown, database, pngFile, settle);
  if (action == DesignerSampleAction::kDragSaveAndReopen)
    return dragSaveAndReopen(shown, database, formatName, pngFile, settle);
  const int status = savePicture(shown.frame, pngFile, "designer beside its record window");
  if (action == DesignerSampleAction::kSave) {
    SendMessage(shown.designer, kMsgCommand, kCommandSave, 0);
    settle(500);
    std::printf("saved: %s\n", IsWindow(shown.designer) ? "no" : "yes");
  }
  DestroyWindow(shown.frame);
  settle(500);
  return status;
}

}  // namespace norvane
