#include "tools/ui-gallery/DesignerSample.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <string>

#include "Client/Program/Source/designer/DesignerWindow.h"
#include "Client/Program/Source/designer/FEDObject.h"
#include "Client/Program/Source/designer/FormatEditor.h"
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

// A press, moves and a release of the left button as Qt delivers them to
// the canvas, from one pixel of it to another.
void dragOnCanvas(WindowHandle canvas, QPoint from, QPoint to, void (*settle)(int)) {
  QWidget* widget = WidgetOfWindow(canvas);
  if (widget == nullptr) return;
  const auto send = [widget](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
  };
  send(QEvent::MouseButtonPress, from, Qt::LeftButton);
  settle(50);
  for (int step = 1; step <= 4; ++step) {
    send(QEvent::MouseMove, from + (to - from) * step / 4, Qt::LeftButton);
    settle(50);
  }
  send(QEvent::MouseButtonRelease, to, Qt::NoButton);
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

struct OpenedDesigner {
  WindowHandle frame = 0;
  WindowHandle designer = 0;
};

// The frame with the database opened as the client opens it and a designer
// on the record window's format (or the named one) beside it; a null frame
// when either does not open.
OpenedDesigner openDesigner(const char* database, const char* formatName, void (*settle)(int)) {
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
  const WindowHandle designer = Designer().openFormatEditor(record->getSerialNumber(), format,
                                                            format->getFontSet(), 0, nullptr);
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
  InstallUiMessageBoxes(&agreeingBox, &agreeingBoxW);
  SendMessage(shown.designer, kMsgCommand, kCommandSave, 0);
  settle(500);
  std::printf("saved: %s\n", IsWindow(shown.designer) ? "no" : "yes");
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
          PostMessage(sheet, kMsgCommand, MakeWParam(kIdOk, kBnClicked), 0);
        }}});
  // The program registers them when its utility library starts.
  RegisterSheetClasses();
  SendMessage(shown.designer, kMsgCommand, kCommandInsertText, 0);
  settle(100);
  dragOnCanvas(editor->canvasWindow, from, from + QPoint(10 * editor->columnWidth, 0), settle);
  std::printf("placed: %s\n", script.finished() ? "a text, its sheet confirmed" : "nothing");
  InstallUiMessageBoxes(&agreeingBox, &agreeingBoxW);
  SendMessage(shown.designer, kMsgCommand, kCommandSave, 0);
  settle(800);
  std::printf("saved: %s\n", IsWindow(shown.designer) ? "no" : "yes");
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
          PostMessage(sheet, kMsgCommand, MakeWParam(kIdOk, kBnClicked), 0);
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

}  // namespace

int ShowDesignerSample(const char* database, const char* formatName, const char* pngFile,
                       DesignerSampleAction action, void (*settle)(int)) {
  InstallClient(ClientWiring{.interactive = false});
  const OpenedDesigner shown = openDesigner(database, formatName, settle);
  if (shown.frame == 0) return 1;
  if (action == DesignerSampleAction::kPlaceTextAndSave)
    return placeTextAndSave(shown, pngFile, settle);
  if (action == DesignerSampleAction::kAddValidator) return addValidator(shown, pngFile, settle);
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
