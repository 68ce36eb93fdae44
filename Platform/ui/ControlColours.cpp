// The colour messages of the predefined controls. Before a control paints
// it sends its parent the message of its kind with a DC and its own handle;
// the parent may set the DC's text colour and answers a brush. The brush
// fills the control's background (the shaft of a scroll bar, the field of
// a combo box) and the text takes the DC's colour; an answer of 0 leaves
// the control its own colours.

#include "Platform/ui/ControlColours.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionSlider>

#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/DrawingState.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/UiState.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::ui_internal {
namespace {

// Combo boxes whose parent draws their items, of fixed or variable height.
constexpr uint32_t kOwnerDrawnComboStyles = 0x0030;

// The parent's answer: a brush (none when it answered 0) and the colour it
// left as the DC's text colour.
struct ParentColours {
  bool given = false;
  QBrush background;
  QColor text;
};

// A GDI brush as Qt paints it: a solid one as its colour, any other as a
// tile of its pattern filled through the drawing layer.
QBrush QtBrushOf(GdiHandle brush, ColorRef backColour) {
  LogBrush description;
  if (GetObject(brush, sizeof description, &description) == sizeof description &&
      description.style == kBsSolid) {
    return QBrush(QColor(draw_internal::ToQRgb(description.color)));
  }
  QImage tile(8, 8, QImage::Format_ARGB32_Premultiplied);
  tile.fill(Qt::white);
  const DcHandle dc = CreateImageDc(&tile, 0, Rect{0, 0, 8, 8});
  SetBkColor(dc, backColour);
  FillRect(dc, Rect{0, 0, 8, 8}, brush);
  DeleteImageDc(dc);
  return QBrush(tile);
}

ParentColours askParent(WindowHandle to, uint32_t message, WindowHandle control) {
  ParentColours answer;
  if (to == 0) return answer;
  QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
  const DcHandle dc = CreateImageDc(&scratch, control, Rect{0, 0, 1, 1});
  const auto brush = static_cast<GdiHandle>(
      SendMessage(to, message, static_cast<WParam>(dc), static_cast<LParam>(control)));
  answer.text = QColor(draw_internal::ToQRgb(GetTextColor(dc)));
  const ColorRef back = GetBkColor(dc);
  DeleteImageDc(dc);
  if (brush == 0 || GetObjectType(brush) != kObjBrush) return answer;
  answer.given = true;
  answer.background = QtBrushOf(brush, back);
  return answer;
}

// The control's colours with the parent's answer in the two roles: the
// background in every state, the text where the control is enabled (a
// disabled edit or list keeps its grey) or, with greyedToo, in every state
// (a static's text is what its parent says, enabled or not).
QPalette answered(const QPalette& own, const ParentColours& answer, QPalette::ColorRole back,
                  QPalette::ColorRole text, bool greyedToo = false) {
  QPalette wanted = own;
  if (!answer.given) return wanted;
  if (back != QPalette::NoRole) wanted.setBrush(back, answer.background);
  if (text == QPalette::NoRole) return wanted;
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    if (group != QPalette::Disabled || greyedToo) wanted.setColor(group, text, answer.text);
  }
  return wanted;
}

void usePalette(QWidget* widget, const QPalette& wanted) {
  // A change paints once more: Qt's own background fills take it then.
  if (widget->palette() != wanted) widget->setPalette(wanted);
}

// Fills the area being painted with the parent's brush before the widget
// paints over it, so that the first paint after a change shows it too.
void fillBefore(QWidget* widget, const QPaintEvent* paint, const ParentColours& answer) {
  if (!answer.given) return;
  QPainter painter(widget);
  painter.fillRect(paint->rect(), answer.background);
}

class ColourAsker final : public QObject {
 public:
  ColourAsker(QWidget* control, WindowHandle window, ColourUse use)
      : QObject(control), control_(control), window_(window), use_(use), own_(control->palette()) {
    control->installEventFilter(this);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(control))
      area->viewport()->installEventFilter(this);
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
      list_ = combo->view();
      ownList_ = list_->palette();
      list_->viewport()->installEventFilter(this);
    }
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    auto* paint = static_cast<QPaintEvent*>(event);
    UiWindowRecord* record = Record(window_);
    if (record == nullptr) return false;
    if (list_ != nullptr && watched == list_->viewport()) {
      paintList(paint);
      return false;
    }
    const ParentColours answer = askParent(record->parent, message(*record), window_);
    if (Record(window_) == nullptr) return false;
    switch (use_) {
      case ColourUse::kEdit:
      case ColourUse::kListBox:
        usePalette(control_, answered(own_, answer, QPalette::Base, QPalette::Text));
        if (watched != control_ || qobject_cast<QLineEdit*>(control_) != nullptr)
          fillBefore(static_cast<QWidget*>(watched), paint, answer);
        return false;
      case ColourUse::kStatic:
        usePalette(control_, answered(own_, answer, QPalette::Window, QPalette::WindowText, true));
        fillBefore(control_, paint, answer);
        return false;
      case ColourUse::kGroupBox:
        usePalette(control_, answered(own_, answer, QPalette::NoRole, QPalette::WindowText, true));
        return false;
      case ColourUse::kScrollBar:
        return paintShaft(watched, paint, answer);
      case ColourUse::kComboBox:
        return paintField(watched, paint, answer, *record);
      case ColourUse::kPushButton:
      default:
        // Push buttons are drawn in the system's colours whatever the
        // parent answers.
        return false;
    }
  }

 private:
  uint32_t message(const UiWindowRecord& record) const {
    const bool enabled = control_->isEnabled();
    switch (use_) {
      case ColourUse::kEdit:
        return enabled && (record.style & kEsReadOnly) == 0 ? kMsgCtlColorEdit : kMsgCtlColorStatic;
      case ColourUse::kListBox:
        return kMsgCtlColorListBox;
      case ColourUse::kComboBox:
        return enabled ? kMsgCtlColorEdit : kMsgCtlColorStatic;
      case ColourUse::kScrollBar:
        return kMsgCtlColorScrollBar;
      case ColourUse::kPushButton:
        return kMsgCtlColorButton;
      case ColourUse::kStatic:
      case ColourUse::kGroupBox:
      default:
        return kMsgCtlColorStatic;
    }
  }

  // The open list of a combo box asks as a list box would: the combo box
  // hears it (as from its list) and passes it to its own parent.
  void paintList(const QPaintEvent* paint) {
    const ParentColours answer = askParent(window_, kMsgCtlColorListBox, window_);
    if (Record(window_) == nullptr) return;
    // The entries are drawn as a menu's, on the window colour.
    QPalette wanted = answered(ownList_, answer, QPalette::Base, QPalette::Text);
    wanted = answered(wanted, answer, QPalette::Window, QPalette::WindowText);
    usePalette(list_, wanted);
    fillBefore(list_->viewport(), paint, answer);
  }

  // The bar paints itself; the shaft on either side of the thumb is then
  // filled with the parent's brush.
  bool paintShaft(QObject* watched, QPaintEvent* paint, const ParentColours& answer) {
    auto* bar = qobject_cast<QScrollBar*>(control_);
    if (!answer.given || bar == nullptr || watched != control_) return false;
    watched->event(paint);
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.subControls = QStyle::SC_All;
    QPainter painter(bar);
    for (QStyle::SubControl part : {QStyle::SC_ScrollBarAddPage, QStyle::SC_ScrollBarSubPage}) {
      const QRect shaft = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar);
      if (!shaft.isEmpty()) painter.fillRect(shaft, answer.background);
    }
    return true;
  }

  // An editable combo box's edit takes the colours as an edit does; a
  // drop-down list's field is filled with the brush and shows the chosen
  // text in the text colour over the face Qt draws (an owner-drawn one's
  // parent draws the field itself).
  bool paintField(QObject* watched, QPaintEvent* paint, const ParentColours& answer,
                  const UiWindowRecord& record) {
    auto* combo = qobject_cast<QComboBox*>(control_);
    if (combo == nullptr) return false;
    usePalette(control_, answered(own_, answer, QPalette::Base, QPalette::Text));
    const bool ownerDrawn = (record.style & kOwnerDrawnComboStyles) != 0;
    if (!answer.given || combo->isEditable() || ownerDrawn || watched != control_) return false;
    const QString text = combo->currentText();
    watched->event(paint);
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = false;
    option.frame = combo->hasFrame();
    option.currentText = text;
    option.subControls = QStyle::SC_All;
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                       QStyle::SC_ComboBoxEditField, combo);
    QPainter painter(combo);
    painter.fillRect(field, answer.background);
    painter.setPen(combo->isEnabled() ? answer.text
                                      : own_.color(QPalette::Disabled, QPalette::Text));
    painter.setFont(combo->font());
    painter.drawText(field.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    return true;
  }

  QWidget* control_;
  WindowHandle window_;
  ColourUse use_;
  QPalette own_;
  QPointer<QAbstractItemView> list_;
  QPalette ownList_;
};

}  // namespace

void AskColoursBeforePainting(QWidget* control, WindowHandle window, ColourUse use) {
  if (control != nullptr) new ColourAsker(control, window, use);
}

}  // namespace norvane::ui_internal
