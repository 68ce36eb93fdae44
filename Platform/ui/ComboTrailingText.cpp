/*
 * Draws the trailing text from an event filter on the combo box's line edit. The filter object is
 * a child of the edit: it is made when a text is first set, found again by its object name and
 * destroyed with the edit. Setting a text only stores it and asks for a repaint. Each paint
 * measures the typed text anew, so the trailing text follows the typing without any signal.
 */
#include "Platform/ui/ComboTrailingText.h"

#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionFrame>

#include "Platform/ui/Fonts.h"
#include "Platform/ui/UiWidgets.h"

namespace norvane {
namespace {

// The painter has no meta-object of its own: it is found by its name.
const QString kPainterName = QStringLiteral("norvaneTrailingText");

// Paints the text after the edit has painted itself: the edit's own paint
// runs first (its event handler called directly, past this filter), then
// the text goes over the empty part of the edit.
class TrailingTextPainter final : public QObject {
 public:
  explicit TrailingTextPainter(QLineEdit* edit) : QObject(edit), edit_(edit) {
    setObjectName(kPainterName);
    edit->installEventFilter(this);
  }
  void set(const QString& text, const QFont* font) {
    text_ = text;
    hasFont_ = font != nullptr;
    if (font != nullptr) font_ = *font;
    edit_->update();
  }
  const QString& text() const { return text_; }
  // Where the text starts: a blank's width after the typed text.
  int start() const {
    QStyleOptionFrame option;
    option.initFrom(edit_);
    const QRect contents =
        edit_->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit_) -
        edit_->textMargins();
    // Measured in the edit's font even when the trailing text has its own, as it is the typed text
    // whose width counts.
    const QFontMetrics typed(edit_->font());
    return contents.left() + typed.horizontalAdvance(edit_->text()) +
           typed.horizontalAdvance(QLatin1Char(' '));
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != edit_ || event->type() != QEvent::Paint || text_.isEmpty()) return false;
    // Sending the event through the application instead would bring it back to this filter without
    // end.
    static_cast<QObject*>(edit_)->event(event);
    QPainter painter(edit_);
    const QRect area = edit_->rect().adjusted(2, 2, -2, -2);
    painter.setClipRect(area);
    const QFont font = hasFont_ ? font_ : edit_->font();
    painter.setFont(font);
    const int x = start();
    // QRect's right() is the last pixel inside, hence the + 1: in an edit 100 wide the area runs
    // from 2 to 97, and from x = 40 the box is 58 wide.
    const QRect box(x, area.top(), area.right() - x + 1, area.height());
    painter.fillRect(box, edit_->palette().color(QPalette::Base));
    painter.setPen(edit_->palette().color(QPalette::Disabled, QPalette::Text));
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text_);
    // The edit has painted already; answering false would have it paint again over the text.
    return true;
  }

 private:
  QLineEdit* edit_;
  QString text_;
  QFont font_;
  bool hasFont_ = false;
};

QLineEdit* editOf(WindowHandle combo) {
  auto* box = qobject_cast<QComboBox*>(WidgetOfWindow(combo));
  return box != nullptr ? box->lineEdit() : nullptr;
}

TrailingTextPainter* painterOf(QLineEdit* edit) {
  if (edit == nullptr) return nullptr;
  // The cast rests on the name alone, so no other direct child of the edit may carry it.
  return static_cast<TrailingTextPainter*>(
      edit->findChild<QObject*>(kPainterName, Qt::FindDirectChildrenOnly));
}

}  // namespace

bool SetComboTrailingText(WindowHandle combo, std::u16string_view text, GdiHandle font) {
  QLineEdit* edit = editOf(combo);
  if (edit == nullptr) return false;
  TrailingTextPainter* painter = painterOf(edit);
  if (painter == nullptr) painter = new TrailingTextPainter(edit);
  QFont qtFont;
  // A handle that yields no Qt font is treated like 0, and the edit's font is used.
  const bool ownFont = font != 0 && ScreenQtFont(font, &qtFont);
  painter->set(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())),
               ownFont ? &qtFont : nullptr);
  return true;
}

std::u16string ComboTrailingText(WindowHandle combo, int* x) {
  const TrailingTextPainter* painter = painterOf(editOf(combo));
  if (x != nullptr) *x = painter != nullptr && !painter->text().isEmpty() ? painter->start() : -1;
  return painter != nullptr ? painter->text().toStdU16String() : std::u16string();
}

}  // namespace norvane
