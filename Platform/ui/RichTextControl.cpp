/*
 * Backs the rich-text window class with a QTextEdit and serves it along two roads. The RichText
 * functions reach the widget and its RichTextState through EditOf, and read runs and indents back
 * from the state, not from the widget. Window messages arrive at RichTextProc, which offers them
 * to EditorMessage for a child made without kEsReadOnly and passes what is left to DefWindowProc.
 * The states stand in one map without a lock, keyed by window handle, created on first use and
 * dropped at kMsgNcDestroy.
 */
#include <QSignalBlocker>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <algorithm>
#include <map>

#include "Platform/core/Window.h"
#include "Platform/ui/DrawingState.h"
#include "Platform/ui/RichText.h"
#include "Platform/ui/UiState.h"

namespace norvane {
namespace {

// What was set and inserted, kept beside the widget so that it reads back
// exactly as it was given.
struct RichTextState {
  // Holds the text as the caller gave it, "\r\n" included, while the widget is given "\n".
  std::vector<RichTextRun> runs;
  ColorRef colour = 0;
  // A twentieth of a point each: 200 is 10 points until RichTextSetCharFormat sets another height.
  int heightTwips = 200;
  std::string face;
  int leftTwips = 0;
  int rightTwips = 0;
  uint32_t eventMask = 0;  // of an editable child
};

// Adding an entry to a std::map does not move the others, so the state pointer from EditOf holds
// until that window's own entry is erased.
std::map<WindowHandle, RichTextState>& States() {
  static std::map<WindowHandle, RichTextState> states;
  return states;
}

// An editable child's parent hears of a change when it asked to.
void NotifyChange(WindowHandle window) {
  const auto found = States().find(window);
  // Looked up with find, not operator[], so that a change in a window without a state does not
  // create one.
  if (found != States().end() && (found->second.eventMask & kEnmChange) != 0)
    ui_internal::NotifyParent(window, kEnChange);
}

QColor ToColor(ColorRef c) { return QColor(draw_internal::ToQRgb(c)); }

// Gives the widget and, through state, its entry, made here on first use. On null the state
// pointer is left untouched, so callers must test the result before using it.
QTextEdit* EditOf(WindowHandle window, RichTextState** state) {
  ui_internal::UiWindowRecord* record = ui_internal::Record(window);
  if (record == nullptr) {
    // The handle no longer names a window, so a state left under it goes too and cannot be met
    // again through the same handle.
    States().erase(window);
    return nullptr;
  }
  auto* edit = qobject_cast<QTextEdit*>(record->widget.data());
  if (edit == nullptr) return nullptr;
  *state = &States()[window];
  return edit;
}

// 1440 twips make an inch: 720 twips at 96 dpi are 720 * 96 / 1440 = 48 pixels. The division drops
// fractions, so 10 twips at 96 dpi give 0.
int TwipsToPixels(const QWidget* widget, int twips) { return twips * widget->logicalDpiX() / 1440; }

// Puts the stored indents on every paragraph of the document. The merge touches just the two
// margins set here and keeps the other paragraph properties; the separate cursor leaves the user's
// selection alone.
void ApplyIndents(QTextEdit* edit, const RichTextState& state) {
  QTextCursor cursor(edit->document());
  cursor.select(QTextCursor::Document);
  QTextBlockFormat block;
  block.setLeftMargin(TwipsToPixels(edit, state.leftTwips));
  block.setRightMargin(TwipsToPixels(edit, state.rightTwips));
  cursor.mergeBlockFormat(block);
}

// The texts and edit messages of an editable child.
bool EditorMessage(WindowHandle window, QTextEdit* edit, uint32_t message, WParam wParam,
                   LParam lParam, LResult* result) {
  // True means the message is dealt with and result holds the answer; false sends it on to
  // DefWindowProc.
  switch (message) {
    case kMsgSetText: {
      const auto* text = reinterpret_cast<const char16_t*>(lParam);
      {
        QSignalBlocker quiet(edit);  // as a plain edit: no change notice for a set text
        edit->setPlainText(QString::fromStdU16String(text != nullptr ? text : u""));
      }
      edit->document()->setModified(false);
      // Stored before the parent is notified, so that a parent reading the record's text in its
      // handler finds the new one.
      if (ui_internal::UiWindowRecord* record = ui_internal::Record(window))
        record->text = text != nullptr ? text : u"";
      // The blocked signal would have led here as well; this call gives the parent a single
      // notice, if its mask asks for one.
      NotifyChange(window);
      *result = 1;
      return true;
    }
    case kMsgGetTextLength:
      *result = static_cast<LResult>(edit->toPlainText().size());
      return true;
    case kMsgGetText: {
      const std::u16string text = edit->toPlainText().toStdU16String();
      auto* out = reinterpret_cast<char16_t*>(lParam);
      *result = 0;
      if (out == nullptr || wParam == 0) return true;
      // wParam counts the terminating zero too: for "hello" and wParam 4, three units are copied,
      // out[3] becomes 0 and the answer is 3. The test for 0 above keeps wParam - 1 from wrapping
      // round.
      const std::size_t count = std::min<std::size_t>(text.size(), wParam - 1);
      std::copy_n(text.data(), count, out);
      out[count] = 0;
      *result = static_cast<LResult>(count);
      return true;
    }
    case kEmSetEventMask: {
      RichTextState& state = States()[window];
      *result = static_cast<LResult>(state.eventMask);
      state.eventMask = static_cast<uint32_t>(lParam);
      return true;
    }
    case kEmSetReadOnly:
      // Changes the widget but not the record's style, so RichTextProc goes on treating the window
      // as an editor.
      edit->setReadOnly(wParam != 0);
      *result = 1;
      return true;
    case kEmLimitText:
      *result = 0;  // the document takes any length
      return true;
    default: {
      bool handled = false;
      *result = ui_internal::RichEditMessage(edit, message, wParam, lParam, &handled);
      return handled;
    }
  }
}

LResult RichTextProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  // Dropped before anything else, so a window made later under the same handle starts with a fresh
  // state.
  if (message == kMsgNcDestroy) States().erase(window);
  ui_internal::UiWindowRecord* record = ui_internal::Record(window);
  auto* edit = record != nullptr ? qobject_cast<QTextEdit*>(record->widget.data()) : nullptr;
  LResult result = 0;
  if (edit != nullptr && (record->style & kEsReadOnly) == 0 &&
      EditorMessage(window, edit, message, wParam, lParam, &result))
    return result;
  return DefWindowProc(window, message, wParam, lParam);
}

}  // namespace

namespace ui_internal {

void RegisterRichTextClass() {
  RegisterClassOnce(WindowClass{kRichTextClassName, RichTextProc, 0});
  RegisterWidgetFactory(
      kRichTextClassName, [](UiWindowRecord& record, const CreateInfo&, QWidget* parent) {
        auto* edit = new QTextEdit(parent);
        const bool editor = (record.style & kEsReadOnly) == 0;
        edit->setReadOnly(!editor);
        edit->setFrameShape(QFrame::Box);
        if (editor) {
          edit->setAcceptRichText(false);
          edit->setLineWrapMode(QTextEdit::NoWrap);
          // The connection keeps the handle, not the record: NotifyChange looks the state up anew
          // each time and does nothing once it is gone.
          const WindowHandle window = record.handle;
          QObject::connect(edit, &QTextEdit::textChanged, [window] { NotifyChange(window); });
        }
        return edit;
      });
}

}  // namespace ui_internal

bool RichTextClear(WindowHandle window) {
  RichTextState* state = nullptr;
  QTextEdit* edit = EditOf(window, &state);
  if (edit == nullptr) return false;
  edit->clear();
  state->runs.clear();
  // The character format and the indents outlive the text; the emptied document needs its margins
  // set again.
  ApplyIndents(edit, *state);
  return true;
}

bool RichTextSetBackground(WindowHandle window, ColorRef colour) {
  RichTextState* state = nullptr;
  QTextEdit* edit = EditOf(window, &state);
  if (edit == nullptr) return false;
  QPalette palette = edit->palette();
  // Base is the palette's colour behind the text. It lives in the widget alone, not in the state.
  palette.setColor(QPalette::Base, ToColor(colour));
  edit->setPalette(palette);
  return true;
}

bool RichTextSetIndents(WindowHandle window, int leftTwips, int rightTwips) {
  RichTextState* state = nullptr;
  QTextEdit* edit = EditOf(window, &state);
  if (edit == nullptr) return false;
  state->leftTwips = leftTwips;
  state->rightTwips = rightTwips;
  ApplyIndents(edit, *state);
  return true;
}

bool RichTextSetCharFormat(WindowHandle window, ColorRef colour, int heightTwips,
                           const char* faceName) {
  RichTextState* state = nullptr;
  // Nothing in the widget changes here: the format is kept for the next RichTextInsert, and text
  // already inserted keeps its look.
  if (EditOf(window, &state) == nullptr) return false;
  state->colour = colour;
  state->heightTwips = heightTwips;
  state->face = faceName != nullptr ? faceName : "";
  return true;
}

bool RichTextInsert(WindowHandle window, std::u16string_view text, bool bold) {
  RichTextState* state = nullptr;
  QTextEdit* edit = EditOf(window, &state);
  if (edit == nullptr) return false;
  // Leaves before the runs are touched, so an empty piece never becomes a run of its own.
  if (text.empty()) return true;
  QTextCharFormat format;
  format.setForeground(ToColor(state->colour));
  format.setFontPointSize(state->heightTwips / 20.0);
  if (!state->face.empty()) format.setFontFamilies({QString::fromStdString(state->face)});
  format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
  // A cursor of its own, moved to the end, appends there wherever the user's caret stands.
  QTextCursor cursor(edit->document());
  cursor.movePosition(QTextCursor::End);
  QString shown = QString::fromStdU16String(std::u16string(text));
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  cursor.insertText(shown, format);
  // The text may have brought new paragraphs, so the indents are applied after it is in.
  ApplyIndents(edit, *state);
  RichTextRun run{std::u16string(text), bold, state->colour, state->heightTwips};
  // Neighbouring pieces of equal weight, colour and height join: "Hello " and "world", both plain,
  // read back as one run "Hello world". The face is not part of a run and does not split it.
  if (!state->runs.empty() && state->runs.back().bold == bold &&
      state->runs.back().colour == run.colour &&
      state->runs.back().heightTwips == run.heightTwips) {
    state->runs.back().text += run.text;
  } else {
    state->runs.push_back(std::move(run));
  }
  return true;
}

std::vector<RichTextRun> RichTextRuns(WindowHandle window) {
  RichTextState* state = nullptr;
  if (EditOf(window, &state) == nullptr) return {};
  return state->runs;
}

bool RichTextIndents(WindowHandle window, int* leftTwips, int* rightTwips) {
  RichTextState* state = nullptr;
  if (EditOf(window, &state) == nullptr) return false;
  *leftTwips = state->leftTwips;
  *rightTwips = state->rightTwips;
  return true;
}

}  // namespace norvane
