// The predefined controls over Qt widgets: buttons, edits, statics, list
// boxes, combo boxes, scroll bars, and the common controls list view, tab
// control, up-down and tree view. Each answers the control messages the
// client uses and notifies its parent through kMsgCommand or kMsgNotify.

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTextOption>
#include <QTimer>
#include <QTreeWidget>
#include <QValidator>
#include <algorithm>

#include "Platform/core/AsciiCase.h"
#include "Platform/ui/Bitmaps.h"
#include "Platform/ui/ControlColours.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/DrawingState.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/UiState.h"
#include "Platform/ui/UiWidgets.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::ui_internal {
namespace {

enum class Kind {
  kButton,
  kEdit,
  kStatic,
  kListBox,
  kScrollBar,
  kComboBox,
  kListView,
  kTab,
  kUpDown,
  kTreeView
};

struct ControlClass {
  const char* name;
  Kind kind;
};

constexpr ControlClass kControlClasses[] = {
    {"Button", Kind::kButton},          {"Edit", Kind::kEdit},
    {"Static", Kind::kStatic},          {"ListBox", Kind::kListBox},
    {"ScrollBar", Kind::kScrollBar},    {"ComboBox", Kind::kComboBox},
    {"SysListView32", Kind::kListView}, {"SysTabControl32", Kind::kTab},
    {"msctls_updown32", Kind::kUpDown}, {"SysTreeView32", Kind::kTreeView},
};

Kind kindOf(const UiWindowRecord& record) {
  for (const ControlClass& c : kControlClasses) {
    if (EqualsIgnoringAsciiCase(c.name, record.className)) return c.kind;
  }
  return Kind::kStatic;
}

uint32_t buttonType(const UiWindowRecord& record) { return record.style & kBsTypeMask; }

bool isPushButton(uint32_t type) {
  return type == kBsPushButton || type == kBsDefPushButton || type == kBsOwnerDraw;
}

// A control's text as Qt shows it: the mnemonic marker dropped ("&&" stays
// one ampersand) unless the style asks for none.
QString shownText(const std::u16string& text, bool keepMarkers) {
  QString shown = QString::fromStdU16String(text);
  if (keepMarkers) return shown;
  QString out;
  for (qsizetype i = 0; i < shown.size(); ++i) {
    if (shown[i] == u'&' && i + 1 < shown.size()) ++i;
    out += shown[i];
  }
  return out;
}

// Owner-drawn buttons: the parent draws on the button's backing image
// through kMsgDrawItem.
class OwnerDrawButton final : public QPushButton {
 public:
  OwnerDrawButton(WindowHandle window, QWidget* parent) : QPushButton(parent), window_(window) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    UiWindowRecord* record = Record(window_);
    if (record == nullptr) return;
    ResizeBacking(*record, size());
    Rect area{0, 0, width(), height()};
    DrawItemInfo info;
    info.controlType = kOdtButton;
    info.controlId = static_cast<uint32_t>(record->id);
    info.itemAction = kOdaDrawEntire;
    info.itemState = (isDown() ? kOdsSelected : 0) | (hasFocus() ? kOdsFocus : 0) |
                     (isEnabled() ? 0 : kOdsDisabled);
    info.item = window_;
    info.dc = CreateImageDc(&record->backing, window_, area);
    info.area = area;
    SendMessage(record->parent, kMsgDrawItem, record->id, reinterpret_cast<LParam>(&info));
    DeleteImageDc(info.dc);
    if ((record = Record(window_)) == nullptr) return;
    QPainter painter(this);
    painter.drawImage(0, 0, record->backing);
  }

 private:
  WindowHandle window_;
};

// Push buttons whose font is the symbol face draw their characters as its
// glyphs, centred on the button's face in square cells.
class PushButton final : public QPushButton {
 public:
  PushButton(WindowHandle window, const QString& text, QWidget* parent)
      : QPushButton(text, parent), window_(window) {}

 protected:
  void paintEvent(QPaintEvent* event) override {
    UiWindowRecord* record = Record(window_);
    if (record == nullptr || !IsSymbolGlyphFont(record->fontObject)) {
      QPushButton::paintEvent(event);
      return;
    }
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString glyphs = option.text;
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    if (glyphs.isEmpty()) return;
    const QColor colour =
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    const auto count = static_cast<int>(glyphs.size());
    const int side = std::max(1, std::min(height() - 4, width() / count));
    int x = (width() - side * count) / 2;
    const int y = (height() - side) / 2;
    for (QChar c : glyphs) {
      DrawSymbolGlyph(painter, QRect(x, y, side, side), c.unicode(), colour);
      x += side;
    }
  }

 private:
  WindowHandle window_;
};

// Statics: the colours their parent answers (ControlColours.h).
class ParentColouredLabel final : public QLabel {
 public:
  ParentColouredLabel(WindowHandle window, const QString& text, QWidget* parent)
      : QLabel(text, parent) {
    AskColoursBeforePainting(this, window, ColourUse::kStatic);
  }
};

void notifyHeader(WindowHandle control, uint32_t code) {
  UiWindowRecord* record = Record(control);
  if (record == nullptr) return;
  NotifyHeader header{control, record->id, code};
  SendMessage(record->parent, kMsgNotify, record->id, reinterpret_cast<LParam>(&header));
}

void notifyListView(WindowHandle control, uint32_t code, int item, int subItem) {
  UiWindowRecord* record = Record(control);
  if (record == nullptr) return;
  NmListView notify;
  notify.header = NotifyHeader{control, record->id, code};
  notify.item = item;
  notify.subItem = subItem;
  SendMessage(record->parent, kMsgNotify, record->id, reinterpret_cast<LParam>(&notify));
}

// Auto radio buttons clear the others of their group (from the previous
// WS_GROUP control to the next).
void clearRadioGroup(WindowHandle button) {
  UiWindowRecord* record = Record(button);
  if (record == nullptr) return;
  UiWindowRecord* parent = Record(record->parent);
  if (parent == nullptr) return;
  const auto& siblings = parent->children;
  auto at = std::find(siblings.begin(), siblings.end(), button);
  if (at == siblings.end()) return;
  auto first = at;
  while (first != siblings.begin() && (Record(*first)->style & kWsGroup) == 0) --first;
  for (auto it = first; it != siblings.end(); ++it) {
    if (it != first && (Record(*it)->style & kWsGroup) != 0) break;
    UiWindowRecord* other = Record(*it);
    if (*it == button || kindOf(*other) != Kind::kButton) continue;
    if (auto* radio = qobject_cast<QRadioButton*>(other->widget.data())) radio->setChecked(false);
  }
}

QWidget* makeButton(UiWindowRecord& record, QWidget* parent) {
  WindowHandle window = record.handle;
  uint32_t type = buttonType(record);
  QString text = QString::fromStdU16String(record.text);
  QAbstractButton* button = nullptr;
  switch (type) {
    case kBsGroupBox:
      return new QGroupBox(shownText(record.text, false), parent);
    case kBsOwnerDraw:
      button = new OwnerDrawButton(window, parent);
      break;
    case kBsCheckBox:
    case kBsAutoCheckBox:
    case kBs3State:
    case kBsAuto3State: {
      if ((record.style & kBsPushLike) != 0 && type == kBsAutoCheckBox) {
        auto* push = new PushButton(window, text, parent);
        push->setAutoDefault(false);
        push->setCheckable(true);
        button = push;
        break;
      }
      auto* box = new QCheckBox(text, parent);
      box->setTristate(type == kBs3State || type == kBsAuto3State);
      button = box;
      break;
    }
    case kBsRadioButton:
    case kBsAutoRadioButton: {
      auto* radio = new QRadioButton(text, parent);
      radio->setAutoExclusive(false);
      button = radio;
      break;
    }
    default: {
      auto* push = new PushButton(window, text, parent);
      push->setAutoDefault(false);
      push->setDefault(type == kBsDefPushButton);
      button = push;
      break;
    }
  }
  QObject::connect(button, &QAbstractButton::clicked, [window, type] {
    if (type == kBsAutoRadioButton) {
      clearRadioGroup(window);
      if (auto* r = qobject_cast<QRadioButton*>(WidgetOfWindow(window))) r->setChecked(true);
    }
    NotifyParent(window, kBnClicked);
  });
  return button;
}

// Multi-line edits: the colours their parent answers (ControlColours.h).
class ParentColouredEdit final : public QPlainTextEdit {
 public:
  ParentColouredEdit(WindowHandle window, const QString& text, QWidget* parent)
      : QPlainTextEdit(text, parent) {
    AskColoursBeforePainting(this, window, ColourUse::kEdit);
  }
};

// Alignment, wrapping and, for the bare form, no frame and no bars.
void styleMultilineEdit(QPlainTextEdit* edit, uint32_t style) {
  QTextOption option = edit->document()->defaultTextOption();
  const uint32_t align = style & (kEsCenter | kEsRight);
  option.setAlignment(align == kEsCenter  ? Qt::AlignHCenter
                      : align == kEsRight ? Qt::AlignRight
                                          : Qt::AlignLeft);
  edit->document()->setDefaultTextOption(option);
  if ((style & (kEsAutoHScroll | kEsAutoVScroll)) == 0) return;
  edit->setLineWrapMode((style & kEsAutoHScroll) != 0 ? QPlainTextEdit::NoWrap
                                                      : QPlainTextEdit::WidgetWidth);
  if ((style & (kWsBorder | kWsHScroll | kWsVScroll)) != 0) return;
  edit->setFrameShape(QFrame::NoFrame);
  edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit->document()->setDocumentMargin(0);
}

QWidget* makeEdit(UiWindowRecord& record, QWidget* parent) {
  WindowHandle window = record.handle;
  if ((record.style & kEsMultiline) != 0) {
    auto* edit = new ParentColouredEdit(window, QString::fromStdU16String(record.text), parent);
    edit->setReadOnly((record.style & kEsReadOnly) != 0);
    styleMultilineEdit(edit, record.style);
    edit->document()->setModified(false);
    QObject::connect(edit, &QPlainTextEdit::textChanged,
                     [window] { NotifyParent(window, kEnChange); });
    return edit;
  }
  auto* edit = new QLineEdit(QString::fromStdU16String(record.text), parent);
  edit->setReadOnly((record.style & kEsReadOnly) != 0);
  if ((record.style & kEsPassword) != 0) edit->setEchoMode(QLineEdit::Password);
  QObject::connect(edit, &QLineEdit::textChanged, [window] { NotifyParent(window, kEnChange); });
  return edit;
}

}  // namespace

// Has the parent draw one entry on an image of its place, in the
// control's font, the dialogs' font unless the control was given another,
// as its parent would draw on the control.
void PaintOwnerDrawnEntry(WindowHandle window, uint32_t controlType, QPainter* painter,
                          const QRect& place, uint32_t itemId, uint32_t state, uintptr_t data,
                          const QColor& base) {
  UiWindowRecord* record = Record(window);
  if (record == nullptr || record->parent == 0 || place.isEmpty()) return;
  QImage row(place.size(), QImage::Format_ARGB32_Premultiplied);
  row.fill(base);
  const Rect area{0, 0, place.width(), place.height()};
  DrawItemInfo info;
  info.controlType = controlType;
  info.controlId = static_cast<uint32_t>(record->id);
  info.itemId = itemId;
  info.itemAction = kOdaDrawEntire;
  info.itemState = state;
  info.item = window;
  info.dc = CreateImageDc(&row, window, area);
  SelectObject(static_cast<DcHandle>(info.dc), record->fontObject != 0
                                                   ? static_cast<GdiHandle>(record->fontObject)
                                                   : GetStockObject(kDefaultGuiFont));
  info.area = area;
  info.itemData = data;
  SendMessage(record->parent, kMsgDrawItem, static_cast<WParam>(record->id),
              reinterpret_cast<LParam>(&info));
  DeleteImageDc(info.dc);
  painter->drawImage(place.topLeft(), row);
}

namespace {

// Has the parent draw one row (of a list, or a whole report-view row),
// told which kind of control it is.
void PaintOwnerDrawnRow(WindowHandle window, uint32_t controlType, QPainter* painter,
                        const QStyleOptionViewItem& option, const QModelIndex& index) {
  const uint32_t state = ((option.state & QStyle::State_Selected) != 0 ? kOdsSelected : 0) |
                         ((option.state & QStyle::State_HasFocus) != 0 ? kOdsFocus : 0) |
                         ((option.state & QStyle::State_Enabled) != 0 ? 0 : kOdsDisabled);
  PaintOwnerDrawnEntry(window, controlType, painter, option.rect,
                       static_cast<uint32_t>(index.row()), state,
                       index.sibling(index.row(), 0).data(Qt::UserRole).value<qulonglong>(),
                       option.palette.color(QPalette::Base));
}

// The rows of an owner-drawn list box or combo box's list: of fixed
// height, the parent gives their height once (kMsgMeasureItem, asked when
// the first row is laid out); of variable height, each row keeps the
// height its parent gave when it was added. The parent draws each on an
// image of the row (kMsgDrawItem), told which kind of control it is.
class OwnerDrawRows final : public QStyledItemDelegate {
 public:
  OwnerDrawRows(WindowHandle window, QObject* parent, uint32_t controlType = kOdtListBox)
      : QStyledItemDelegate(parent), window_(window), controlType_(controlType) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QVariant own = index.data(kEntryHeightRole);
    if (own.isValid()) return QSize(rowWidth(option), own.toInt());
    if (height_ <= 0) height_ = measured(option, index);
    return QSize(rowWidth(option), height_);
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    PaintOwnerDrawnRow(window_, controlType_, painter, option, index);
  }

 private:
  // A list box's row is as wide as the room beside its scroll bar, or as
  // its horizontal extent where it scrolls sideways and that is wider.
  int rowWidth(const QStyleOptionViewItem& option) const {
    const auto* list = qobject_cast<const QListView*>(option.widget);
    if (controlType_ != kOdtListBox || list == nullptr) return option.rect.width();
    const int extent = list->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff
                           ? 0
                           : list->property("norvaneHorizontalExtent").toInt();
    return std::max(list->viewport()->width(), extent);
  }

  int measured(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int own = std::max(1, option.fontMetrics.height());
    UiWindowRecord* record = Record(window_);
    if (record == nullptr || record->parent == 0) return own;
    MeasureItemInfo info;
    info.controlType = controlType_;
    info.controlId = static_cast<uint32_t>(record->id);
    info.itemId = static_cast<uint32_t>(index.row());
    info.height = own;
    info.itemData = index.data(Qt::UserRole).value<qulonglong>();
    SendMessage(record->parent, kMsgMeasureItem, static_cast<WParam>(record->id),
                reinterpret_cast<LParam>(&info));
    return info.height > 0 ? info.height : own;
  }

  WindowHandle window_;
  uint32_t controlType_;
  mutable int height_ = 0;
};

// A report view; with kLvsOwnerDrawFixed its parent draws each whole row
// (the rows' height measured once, as an owner-drawn list's).
class ReportView final : public QTreeWidget {
 public:
  ReportView(WindowHandle window, bool ownerDrawn, QWidget* parent)
      : QTreeWidget(parent), window_(window), ownerDrawn_(ownerDrawn) {
    if (ownerDrawn_) {
      setItemDelegate(new OwnerDrawRows(window, this, kOdtListView));
      setUniformRowHeights(true);
    }
  }

 protected:
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
    if (!ownerDrawn_) {
      QTreeWidget::drawRow(painter, option, index);
      return;
    }
    QStyleOptionViewItem whole = option;
    if (currentIndex().row() == index.row() && hasFocus()) whole.state |= QStyle::State_HasFocus;
    whole.rect = QRect(0, option.rect.top(), std::max(viewport()->width(), header()->length()),
                       option.rect.height());
    PaintOwnerDrawnRow(window_, kOdtListView, painter, whole, index);
  }

 private:
  WindowHandle window_;
  bool ownerDrawn_;
};

// A spin control: the arrows of a small scroll bar stepping a position
// within its range (the up or the right arrow counts up).
class SpinArrows final : public QScrollBar {
 public:
  SpinArrows(UiWindowRecord& record, QWidget* parent)
      : QScrollBar((record.style & kUdsHorz) != 0 ? Qt::Horizontal : Qt::Vertical, parent),
        window_(record.handle),
        style_(record.style) {
    setRange(0, 0);
    QObject::connect(this, &QAbstractSlider::actionTriggered, [this](int action) {
      const bool horizontal = (style_ & kUdsHorz) != 0;
      int step = 0;
      if (action == QAbstractSlider::SliderSingleStepAdd) step = horizontal ? 1 : -1;
      if (action == QAbstractSlider::SliderSingleStepSub) step = horizontal ? -1 : 1;
      setSliderPosition(value());
      if (step != 0) stepBy(step);
    });
  }

  void stepBy(int step) {
    const int next =
        std::clamp(position + step, std::min(lowest, highest), std::max(lowest, highest));
    if (next == position) return;
    position = next;
    tell();
  }
  void tell() {
    UiWindowRecord* record = Record(window_);
    if (record == nullptr || record->parent == 0) return;
    if ((style_ & kUdsSetBuddyInt) != 0) {
      const WindowHandle buddy = GetDlgItem(record->parent, static_cast<int>(record->id) - 1);
      if (buddy != 0) SetWindowText(buddy, QString::number(position).toStdU16String());
    }
    const uint32_t message = (style_ & kUdsHorz) != 0 ? kMsgHScroll : kMsgVScroll;
    SendMessage(record->parent, message,
                MakeWParam(kSbThumbPosition, static_cast<uint32_t>(position)),
                static_cast<LParam>(window_));
  }

  int lowest = 0;
  int highest = 100;
  int position = 0;

 private:
  WindowHandle window_;
  uint32_t style_;
};

LResult spinMessage(UiWindowRecord& record, uint32_t message, WParam wParam, LParam lParam,
                    bool* handled) {
  auto* spin = dynamic_cast<SpinArrows*>(record.widget.data());
  *handled = spin != nullptr;
  if (spin == nullptr) return 0;
  switch (message) {
    case kUdmSetRange32:
      spin->lowest = static_cast<int>(static_cast<intptr_t>(wParam));
      spin->highest = static_cast<int>(lParam);
      spin->position = std::clamp(spin->position, std::min(spin->lowest, spin->highest),
                                  std::max(spin->lowest, spin->highest));
      return 0;
    case kUdmGetRange32:
      if (wParam != 0) *reinterpret_cast<int*>(wParam) = spin->lowest;
      if (lParam != 0) *reinterpret_cast<int*>(lParam) = spin->highest;
      return 0;
    case kUdmSetPos32: {
      const int old = spin->position;
      spin->position = std::clamp(static_cast<int>(lParam), std::min(spin->lowest, spin->highest),
                                  std::max(spin->lowest, spin->highest));
      return old;
    }
    case kUdmGetPos32:
      return spin->position;
    default:
      *handled = false;
      return 0;
  }
}

QWidget* makeListBox(UiWindowRecord& record, QWidget* parent) {
  WindowHandle window = record.handle;
  auto* list = new QListWidget(parent);
  // Only a list box with kWsHScroll scrolls sideways. Its rows are laid out
  // again when its room changes, as when its vertical scroll bar shows.
  if ((record.style & kWsHScroll) == 0) list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setResizeMode(QListView::Adjust);
  if (OwnerDrawnEntries(record)) {
    list->setItemDelegate(new OwnerDrawRows(window, list));
    list->setUniformItemSizes(!VariableHeightEntries(record));
  }
  if ((record.style & kLbsExtendedSel) != 0) {
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  } else if ((record.style & kLbsMultipleSel) != 0) {
    list->setSelectionMode(QAbstractItemView::MultiSelection);
  }
  if ((record.style & kLbsNotify) != 0) {
    QObject::connect(list, &QListWidget::itemSelectionChanged, [window] {
      if (!Replaying()) return;
      NotifyParent(window, kLbnSelChange);
    });
    QObject::connect(list, &QListWidget::itemDoubleClicked,
                     [window] { NotifyParent(window, kLbnDoubleClick); });
  }
  return list;
}

// A combo box tells its parent when its list drops down and when it closes
// up, after the choice it closed with (kCbnSelEndOk for an item chosen,
// kCbnSelEndCancel for none). A simple one has no list to drop: its list
// stands under its edit at all times, and a double click there is told
// (kCbnDoubleClick). An owner-drawn drop-down list has its parent draw the
// chosen entry in the shut box (kOdsComboBoxEdit).
class ComboBox final : public QComboBox {
 public:
  ComboBox(WindowHandle window, uint32_t style, QWidget* parent)
      : QComboBox(parent),
        window_(window),
        ownerDrawnBox_((style & 3) == kCbsDropDownList &&
                       (style & (kCbsOwnerDrawFixed | kCbsOwnerDrawVariable)) != 0) {
    QObject::connect(this, &QComboBox::activated, this, [this] {
      chosen_ = true;
      NotifyParent(window_, kCbnSelChange);
    });
    if ((style & 3) == kCbsSimple) makeSimpleList();
  }
  void showPopup() override {
    if (simpleList_ != nullptr) return;  // its list is always shown
    chosen_ = false;
    dropped_ = true;
    NotifyParent(window_, kCbnDropDown);
    // With a height of its own the list shows what fits in it, not the
    // toolkit's ten entries.
    if (property(ui_internal::kComboDroppedHeightProperty).toInt() > 0)
      setMaxVisibleItems(std::max(count(), 1));
    QComboBox::showPopup();
    ui_internal::FitComboList(this);
    if (UiWindowRecord* record = Record(window_)) CoverOpenComboList(*record);
  }
  void hidePopup() override {
    QComboBox::hidePopup();
    if (!dropped_) return;
    dropped_ = false;
    // A click on an entry closes the list before Qt reports the choice:
    // the end is told once the event that closed it is done.
    const WindowHandle window = window_;
    QTimer::singleShot(0, this, [this, window] {
      NotifyParent(window, chosen_ ? kCbnSelEndOk : kCbnSelEndCancel);
      if (Record(window) != nullptr) NotifyParent(window, kCbnCloseUp);
    });
  }
  QListView* simpleList() const { return simpleList_; }

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (simpleList_ != nullptr) {
      QPainter painter(this);
      QStyleOptionFrame frame;
      frame.initFrom(this);
      frame.rect = QRect(0, 0, width(), editHeight());
      frame.lineWidth = 1;
      frame.state |= QStyle::State_Sunken;
      style()->drawPrimitive(QStyle::PE_PanelLineEdit, &frame, &painter, this);
      return;
    }
    if (!ownerDrawnBox_) {
      QComboBox::paintEvent(event);
      return;
    }
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText.clear();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    const int at = currentIndex();
    const bool focused = hasFocus() && !view()->isVisible();
    const uint32_t state = kOdsComboBoxEdit | (focused ? kOdsSelected | kOdsFocus : 0) |
                           (isEnabled() ? 0 : kOdsDisabled);
    const uintptr_t data =
        at >= 0 ? static_cast<uintptr_t>(itemData(at, Qt::UserRole).toLongLong()) : 0;
    PaintOwnerDrawnEntry(window_, kOdtComboBox, &painter, field, static_cast<uint32_t>(at), state,
                         data, palette().color(QPalette::Base));
  }
  void resizeEvent(QResizeEvent* event) override {
    QComboBox::resizeEvent(event);
    placeSimpleParts();
  }
  void showEvent(QShowEvent* event) override {
    QComboBox::showEvent(event);
    placeSimpleParts();
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (simpleList_ == nullptr) QComboBox::mousePressEvent(event);
  }
  // Qt lays the edit over the whole box again whenever it sees fit; a
  // simple combo box puts it back on the top line.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (simpleList_ != nullptr && watched == simpleList_->viewport() &&
        event->type() == QEvent::MouseButtonDblClick) {
      const QModelIndex at =
          simpleList_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
      if (at.isValid()) {
        if (at.row() != currentIndex()) {
          setCurrentIndex(at.row());
          NotifyParent(window_, kCbnSelChange);
        }
        NotifyParent(window_, kCbnDoubleClick);
      }
      return false;
    }
    if (simpleList_ != nullptr && watched == lineEdit() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move) &&
        lineEdit()->geometry() != editPlace()) {
      lineEdit()->setGeometry(editPlace());
    }
    return QComboBox::eventFilter(watched, event);
  }

 private:
  int editHeight() const { return std::min(height(), QComboBox::sizeHint().height()); }
  QRect editPlace() const { return QRect(2, 2, width() - 4, editHeight() - 4); }

  void makeSimpleList() {
    simpleList_ = new QListView(this);
    simpleList_->setModel(model());
    simpleList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    simpleList_->setFocusPolicy(Qt::NoFocus);  // the edit keeps the focus
    QObject::connect(this, &QComboBox::currentIndexChanged, this, [this](int row) {
      const QSignalBlocker quiet(simpleList_->selectionModel());
      simpleList_->setCurrentIndex(model()->index(row, modelColumn()));
    });
    QObject::connect(simpleList_, &QListView::clicked, this, [this](const QModelIndex& index) {
      if (index.row() == currentIndex()) return;
      setCurrentIndex(index.row());
      NotifyParent(window_, kCbnSelChange);
    });
    // A double click anywhere in the list is told, whatever entry the
    // view thinks the press began on.
    simpleList_->viewport()->installEventFilter(this);
  }

  // The edit on the top line, the list below it, and the list's window
  // over the list.
  void placeSimpleParts() {
    if (simpleList_ == nullptr) return;
    const int top = editHeight();
    if (lineEdit() != nullptr) {
      lineEdit()->installEventFilter(this);  // once: a filter is installed only once
      lineEdit()->setGeometry(editPlace());
    }
    const QRect place(0, top, width(), std::max(0, height() - top));
    simpleList_->setGeometry(place);
    if (UiWindowRecord* record = Record(window_); record != nullptr && record->widget == this)
      CoverSimpleComboList(*record, place);
  }

  WindowHandle window_;
  bool ownerDrawnBox_;
  QListView* simpleList_ = nullptr;
  bool chosen_ = false;
  bool dropped_ = false;
};

// Typed text in capitals, as an upper-case combo box's edit takes it.
class UpperCaseInput final : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& /*position*/) const override {
    input = input.toUpper();
    return Acceptable;
  }
};

QWidget* makeComboBox(UiWindowRecord& record, QWidget* parent) {
  WindowHandle window = record.handle;
  auto* combo = new ComboBox(window, record.style, parent);
  uint32_t type = record.style & 3;
  combo->setEditable(type == 1 || type == 2);  // simple and drop-down have an edit
  // An owner-drawn combo box's parent draws the entries of its list.
  if (OwnerDrawnEntries(record)) {
    combo->setItemDelegate(new OwnerDrawRows(window, combo, kOdtComboBox));
    if (QListView* shown = combo->simpleList())
      shown->setItemDelegate(new OwnerDrawRows(window, shown, kOdtComboBox));
  }
  // A dropping combo box's template height is that of its open list; shut,
  // it is one line high.
  if (type != 1) combo->setFixedHeight(combo->sizeHint().height());
  if (combo->lineEdit() != nullptr && (record.style & kCbsUpperCase) != 0)
    combo->lineEdit()->setValidator(new UpperCaseInput(combo->lineEdit()));
  if (combo->lineEdit() != nullptr) {
    QObject::connect(combo->lineEdit(), &QLineEdit::textEdited,
                     [window] { NotifyParent(window, kCbnEditChange); });
  }
  return combo;
}

// The scroll code of a user's action on the bar, as the parent expects it.
uint32_t scrollCode(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
      return kSbLineLeft;
    case QAbstractSlider::SliderSingleStepAdd:
      return kSbLineRight;
    case QAbstractSlider::SliderPageStepSub:
      return kSbPageLeft;
    case QAbstractSlider::SliderPageStepAdd:
      return kSbPageRight;
    case QAbstractSlider::SliderToMinimum:
      return kSbLeft;
    case QAbstractSlider::SliderToMaximum:
      return kSbRight;
    case QAbstractSlider::SliderMove:
      return kSbThumbTrack;
    default:
      return kSbEndScroll;
  }
}

// A scroll bar control moves only when its owner sets the position: the
// user's actions go to the parent as kMsgHScroll / kMsgVScroll, and the
// bar is put back until the parent answers with kSbmSetPos.
QWidget* makeScrollBar(UiWindowRecord& record, QWidget* parent) {
  WindowHandle window = record.handle;
  const bool vertical = (record.style & 1) != 0;
  auto* bar = new QScrollBar(vertical ? Qt::Vertical : Qt::Horizontal, parent);
  bar->setTracking(false);
  const uint32_t message = vertical ? kMsgVScroll : kMsgHScroll;
  QObject::connect(bar, &QAbstractSlider::actionTriggered, [window, bar, message](int action) {
    const int kept = bar->value();
    const uint32_t code = scrollCode(action);
    const int thumb = code == kSbThumbTrack ? bar->sliderPosition() : 0;
    bar->setSliderPosition(kept);
    UiWindowRecord* r = Record(window);
    if (r == nullptr || r->parent == 0) return;
    SendMessage(r->parent, message, MakeWParam(code, static_cast<uint32_t>(thumb)),
                static_cast<LParam>(window));
  });
  QObject::connect(bar, &QAbstractSlider::sliderReleased, [window, bar, message] {
    UiWindowRecord* r = Record(window);
    if (r == nullptr || r->parent == 0) return;
    SendMessage(r->parent, message,
                MakeWParam(kSbThumbPosition, static_cast<uint32_t>(bar->sliderPosition())),
                static_cast<LParam>(window));
  });
  return bar;
}

LResult scrollBarMessage(UiWindowRecord& record, uint32_t message, WParam wParam, LParam lParam,
                         bool* handled) {
  *handled = true;
  auto* bar = qobject_cast<QScrollBar*>(record.widget.data());
  if (bar == nullptr) {
    *handled = false;
    return 0;
  }
  QSignalBlocker quiet(bar);
  switch (message) {
    case kSbmSetPos: {
      const int old = bar->value();
      bar->setValue(static_cast<int>(static_cast<intptr_t>(wParam)));
      return old;
    }
    case kSbmGetPos:
      return bar->value();
    case kSbmSetRange:
      bar->setRange(static_cast<int>(static_cast<intptr_t>(wParam)), static_cast<int>(lParam));
      return 1;
    default:
      *handled = false;
      return 0;
  }
}

QWidget* makeTab(UiWindowRecord& record, QWidget* parent) {
  WindowHandle window = record.handle;
  auto* tabs = new QTabBar(parent);
  QObject::connect(tabs, &QTabBar::currentChanged,
                   [window] { notifyHeader(window, kTcnSelChange); });
  return tabs;
}

QWidget* makeControl(Kind kind, UiWindowRecord& record, QWidget* parent) {
  switch (kind) {
    case Kind::kButton:
      return makeButton(record, parent);
    case Kind::kEdit:
      return makeEdit(record, parent);
    case Kind::kListBox:
      return makeListBox(record, parent);
    case Kind::kComboBox:
      return makeComboBox(record, parent);
    case Kind::kScrollBar:
      return makeScrollBar(record, parent);
    case Kind::kListView: {
      const WindowHandle window = record.handle;
      auto* view = new ReportView(window, (record.style & kLvsOwnerDrawFixed) != 0, parent);
      view->setRootIsDecorated(false);
      QObject::connect(
          view, &QTreeWidget::itemDoubleClicked, [window, view](QTreeWidgetItem* item, int column) {
            notifyListView(window, kNmDoubleClick, view->indexOfTopLevelItem(item), column);
          });
      QObject::connect(view, &QTreeWidget::itemSelectionChanged,
                       [window] { notifyListView(window, kLvnItemChanged, -1, -1); });
      QObject::connect(view->header(), &QHeaderView::sectionClicked, [window](int column) {
        notifyListView(window, kLvnColumnClick, -1, column);
      });
      constexpr uint32_t kLvsSingleSel = 0x0004;
      view->setSelectionMode((record.style & kLvsSingleSel) != 0
                                 ? QAbstractItemView::SingleSelection
                                 : QAbstractItemView::ExtendedSelection);
      return view;
    }
    case Kind::kTab:
      return makeTab(record, parent);
    case Kind::kUpDown:
      return new SpinArrows(record, parent);
    case Kind::kTreeView:
      return MakeTreeView(record, parent);
    case Kind::kStatic:
    default: {
      bool keep = (record.style & kSsNoPrefix) != 0;
      auto* label = new ParentColouredLabel(record.handle, shownText(record.text, keep), parent);
      label->setTextFormat(Qt::PlainText);
      // Text statics start at their top and break lines at words, as
      // templates laid out for them expect.
      const uint32_t type = record.style & kSsTypeMask;
      if (type <= kSsRight) {
        label->setWordWrap(true);
        const Qt::Alignment across = type == kSsCenter  ? Qt::AlignHCenter
                                     : type == kSsRight ? Qt::AlignRight
                                                        : Qt::AlignLeft;
        label->setAlignment(across | Qt::AlignTop);
      }
      return label;
    }
  }
}

// The colour message a control of the kind asks its parent with before it
// paints; statics and multi-line edits ask from their own classes, the
// common controls not at all.
void askColoursOfKind(Kind kind, const UiWindowRecord& record, QWidget* widget) {
  switch (kind) {
    case Kind::kButton: {
      const uint32_t type = buttonType(record);
      const bool pushLike = isPushButton(type) || (record.style & kBsPushLike) != 0;
      AskColoursBeforePainting(widget, record.handle,
                               type == kBsGroupBox ? ColourUse::kGroupBox
                               : pushLike          ? ColourUse::kPushButton
                                                   : ColourUse::kStatic);
      return;
    }
    case Kind::kEdit:
      if ((record.style & kEsMultiline) == 0)
        AskColoursBeforePainting(widget, record.handle, ColourUse::kEdit);
      return;
    case Kind::kListBox:
      AskColoursBeforePainting(widget, record.handle, ColourUse::kListBox);
      return;
    case Kind::kComboBox:
      AskColoursBeforePainting(widget, record.handle, ColourUse::kComboBox);
      return;
    case Kind::kScrollBar:
      AskColoursBeforePainting(widget, record.handle, ColourUse::kScrollBar);
      return;
    default:
      return;
  }
}

LResult dialogCode(const UiWindowRecord& record) {
  switch (kindOf(record)) {
    case Kind::kButton: {
      uint32_t type = buttonType(record);
      if (type == kBsDefPushButton) return kDlgcButton | kDlgcDefPushButton;
      if (isPushButton(type)) return kDlgcButton | kDlgcUndefPushButton;
      if (type == kBsRadioButton || type == kBsAutoRadioButton)
        return kDlgcButton | kDlgcRadioButton;
      if (type == kBsGroupBox) return kDlgcStatic;
      return kDlgcButton;
    }
    case Kind::kEdit: {
      // A multi-line edit takes Enter only with ES_WANTRETURN; Tab and Esc
      // stay the dialog's.
      LResult code = kDlgcWantChars | kDlgcHasSetSel | kDlgcWantArrows;
      if ((record.style & (kEsMultiline | kEsWantReturn)) == (kEsMultiline | kEsWantReturn)) {
        code |= kDlgcWantAllKeys;
      }
      return code;
    }
    case Kind::kStatic:
      return kDlgcStatic;
    case Kind::kTreeView:
      // Enter and Escape end a label edit.
      if (TreeViewEditing(record)) return kDlgcWantAllKeys | kDlgcWantChars | kDlgcWantArrows;
      return kDlgcWantArrows | kDlgcWantChars;
    case Kind::kListBox:
    case Kind::kComboBox:
    case Kind::kListView:
    case Kind::kTab:
      return kDlgcWantArrows | kDlgcWantChars;
    default:
      return 0;
  }
}

void setControlText(UiWindowRecord& record, const std::u16string& text) {
  record.text = text;
  QWidget* w = record.widget;
  QString qtext = QString::fromStdU16String(text);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    edit->setText(qtext);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
    plain->setPlainText(qtext);
    plain->document()->setModified(false);
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    button->setText(qtext);
  } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
    group->setTitle(shownText(text, false));
  } else if (auto* label = qobject_cast<QLabel*>(w)) {
    // An icon static's text names its icon; the picture stays.
    if ((record.style & kSsTypeMask) != kSsIcon)
      label->setText(shownText(text, (record.style & kSsNoPrefix) != 0));
  } else if (auto* combo = qobject_cast<QComboBox*>(w); combo != nullptr && combo->isEditable()) {
    combo->setEditText(qtext);
  }
}

std::u16string controlText(const UiWindowRecord& record) {
  QWidget* w = record.widget;
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text().toStdU16String();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) return plain->toPlainText().toStdU16String();
  if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->currentText().toStdU16String();
  return record.text;
}

LResult buttonMessage(UiWindowRecord& record, uint32_t message, WParam wParam) {
  auto* button = qobject_cast<QAbstractButton*>(record.widget.data());
  if (button == nullptr) return 0;
  switch (message) {
    case kBmGetCheck:
      if (auto* box = qobject_cast<QCheckBox*>(button)) {
        return box->checkState() == Qt::Checked            ? 1
               : box->checkState() == Qt::PartiallyChecked ? 2
                                                           : 0;
      }
      return button->isChecked() ? 1 : 0;
    case kBmSetCheck:
      if (auto* box = qobject_cast<QCheckBox*>(button)) {
        box->setCheckState(wParam == 1   ? Qt::Checked
                           : wParam == 2 ? Qt::PartiallyChecked
                                         : Qt::Unchecked);
      } else {
        button->setChecked(wParam != 0);
      }
      return 0;
    case kBmGetState:
      return button->isDown() ? 0x0004 : 0;
    case kBmSetState:
      button->setDown(wParam != 0);
      return 0;
    case kBmSetStyle: {
      record.style = (record.style & ~kBsTypeMask) | (static_cast<uint32_t>(wParam) & kBsTypeMask);
      if (auto* push = qobject_cast<QPushButton*>(button)) {
        push->setDefault(buttonType(record) == kBsDefPushButton);
      }
      return 0;
    }
    case kBmClick:
      button->click();
      return 0;
    default:
      return 0;
  }
}

// The first item after index `after` (all from the start for -1) whose
// text equals text without regard to case, going round to the start.
template <typename TextAt>
LResult findExact(int count, WParam after, const char16_t* text, TextAt textAt) {
  if (text == nullptr || count <= 0) return kLbErr;
  const QString wanted = QString::fromStdU16String(text);
  int start = static_cast<int>(static_cast<intptr_t>(after));
  if (start < -1 || start >= count) start = -1;
  for (int n = 1; n <= count; ++n) {
    const int i = (start + n) % count;
    if (textAt(i).compare(wanted, Qt::CaseInsensitive) == 0) return i;
  }
  return kLbErr;
}

// The first entry after index `after` (all from the start for -1) whose
// data is the one given, going round to the start.
LResult findData(int count, WParam after, LParam data,
                 const std::function<uintptr_t(int)>& dataAt) {
  int start = static_cast<int>(static_cast<intptr_t>(after));
  if (start < -1 || start >= count) start = -1;
  for (int n = 1; n <= count; ++n) {
    const int i = (start + n) % count;
    if (dataAt(i) == static_cast<uintptr_t>(data)) return i;
  }
  return kLbErr;
}

// The data of the entries of a list box and of a combo box.
uintptr_t listData(const QListWidget& list, int i) {
  return static_cast<uintptr_t>(list.item(i)->data(Qt::UserRole).toLongLong());
}
uintptr_t comboData(const QComboBox& combo, int i) {
  return static_cast<uintptr_t>(combo.itemData(i, Qt::UserRole).toLongLong());
}

// Tells the owner of an owner-drawn list box that its entries from `first`
// on (to `last`, excluded) go, each with its data.
void tellDeleted(const UiWindowRecord& record, const QListWidget& list, int first, int last) {
  TellEntriesGone(record, first, std::min(last, list.count()),
                  [&list](int i) { return listData(list, i); });
}
void tellDeleted(const UiWindowRecord& record, const QComboBox& combo, int first, int last) {
  TellEntriesGone(record, first, std::min(last, combo.count()),
                  [&combo](int i) { return comboData(combo, i); });
}

// An entry added to a list box, at its place: the data of an owner-drawn
// list without strings (in the order its parent gives when sorted), else
// the text; a list of variable height asks the new entry's height.
LResult addListEntry(const UiWindowRecord& record, QListWidget* list, LParam lParam) {
  auto* item = new QListWidgetItem();
  int at = list->count();
  if (EntriesAreDataOnly(record)) {
    // There is no text to read behind what such a list is given.
    item->setData(Qt::UserRole, static_cast<qlonglong>(lParam));
    if (EntriesSortedByOwner(record)) {
      at = OwnerSortedPlace(
          record, list->count(), [list](int i) { return listData(*list, i); },
          static_cast<uintptr_t>(lParam));
    }
  } else {
    const auto* text = reinterpret_cast<const char16_t*>(lParam);
    const QString entry = QString::fromStdU16String(text != nullptr ? text : u"");
    item->setText(entry);
    if ((record.style & kLbsSort) != 0) {
      // Before the first entry that sorts after it, so equal entries
      // keep the order they came in.
      at = 0;
      while (at < list->count() &&
             list->item(at)->text().compare(entry, Qt::CaseInsensitive) <= 0) {
        ++at;
      }
    }
  }
  list->insertItem(at, item);
  if (VariableHeightEntries(record)) {
    item->setData(kEntryHeightRole, MeasureEntry(record, at, listData(*list, at),
                                                 std::max(1, list->fontMetrics().height())));
  }
  return at;
}

// The same for a combo box: at the end, or at index `at` for an insertion.
LResult addComboEntry(const UiWindowRecord& record, QComboBox* combo, int at, LParam lParam) {
  if (at < 0 || at > combo->count()) at = combo->count();
  QVariant data;
  QString entry;
  if (EntriesAreDataOnly(record)) {
    data = static_cast<qlonglong>(lParam);
    if (EntriesSortedByOwner(record)) {
      at = OwnerSortedPlace(
          record, combo->count(), [combo](int i) { return comboData(*combo, i); },
          static_cast<uintptr_t>(lParam));
    }
  } else {
    const auto* text = reinterpret_cast<const char16_t*>(lParam);
    entry = QString::fromStdU16String(text != nullptr ? text : u"");
  }
  {
    // Inserting before the current entry must not change which one it is.
    const QSignalBlocker quiet(combo);
    combo->insertItem(at, entry, data);
  }
  if (VariableHeightEntries(record)) {
    combo->setItemData(
        at,
        MeasureEntry(record, at, comboData(*combo, at), std::max(1, combo->fontMetrics().height())),
        kEntryHeightRole);
  }
  return at;
}

LResult listMessage(UiWindowRecord& record, uint32_t message, WParam wParam, LParam lParam,
                    bool* handled) {
  *handled = true;
  const auto* text = reinterpret_cast<const char16_t*>(lParam);
  if (auto* list = qobject_cast<QListWidget*>(record.widget.data())) {
    // What the owner asks for is no selection of the user's: no
    // LBN_SELCHANGE, even while a click of the user's is being handled
    // (an owner that selects again on that notice would never stop).
    const QSignalBlocker asked(list);
    switch (message) {
      case kLbAddString:
        return addListEntry(record, list, lParam);
      case kLbDeleteString:
        if (static_cast<int>(wParam) >= list->count()) return kLbErr;
        tellDeleted(record, *list, static_cast<int>(wParam), static_cast<int>(wParam) + 1);
        delete list->takeItem(static_cast<int>(wParam));
        return list->count();
      case kLbResetContent:
        tellDeleted(record, *list, 0, list->count());
        list->clear();
        return 0;
      case kLbSetCurSel:
        list->setCurrentRow(static_cast<int>(static_cast<intptr_t>(wParam)));
        return static_cast<int>(wParam) < list->count() ? static_cast<LResult>(wParam) : kLbErr;
      case kLbGetCurSel:
        return list->currentRow() < 0 ? kLbErr : list->currentRow();
      case kLbGetCount:
        return list->count();
      case kLbFindStringExact:
        // A list without strings looks for the entry whose data it was given.
        if (EntriesAreDataOnly(record)) {
          return findData(list->count(), wParam, lParam,
                          [list](int i) { return listData(*list, i); });
        }
        return findExact(list->count(), wParam, text,
                         [list](int i) { return list->item(i)->text(); });
      default:
        break;
    }
  }
  if (auto* combo = qobject_cast<QComboBox*>(record.widget.data())) {
    switch (message) {
      case kCbAddString:
        return addComboEntry(record, combo, -1, lParam);
      case kCbInsertString:
        return addComboEntry(record, combo, static_cast<int>(static_cast<intptr_t>(wParam)),
                             lParam);
      case kCbDeleteString:
        if (static_cast<int>(wParam) >= combo->count()) return kCbErr;
        tellDeleted(record, *combo, static_cast<int>(wParam), static_cast<int>(wParam) + 1);
        combo->removeItem(static_cast<int>(wParam));
        return combo->count();
      case kCbResetContent:
        tellDeleted(record, *combo, 0, combo->count());
        combo->clear();
        return 0;
      case kCbSetCurSel:
        combo->setCurrentIndex(static_cast<int>(static_cast<intptr_t>(wParam)));
        return combo->currentIndex() < 0 ? kCbErr : combo->currentIndex();
      case kCbGetCurSel:
        return combo->currentIndex() < 0 ? kCbErr : combo->currentIndex();
      case kCbGetCount:
        return combo->count();
      case kCbFindStringExact:
        if (EntriesAreDataOnly(record)) {
          return findData(combo->count(), wParam, lParam,
                          [combo](int i) { return comboData(*combo, i); });
        }
        return findExact(combo->count(), wParam, text,
                         [combo](int i) { return combo->itemText(i); });
      case kCbShowDropDown:
        ShowComboList(record, wParam != 0);
        return 1;
      case kCbGetDroppedState:
        return combo->view()->isVisible() ? 1 : 0;
      case kCbGetDroppedControlRect:
        return ComboDroppedRect(record, reinterpret_cast<Rect*>(lParam)) ? 1 : 0;
      default:
        break;
    }
  }
  if (auto* tabs = qobject_cast<QTabBar*>(record.widget.data())) {
    switch (message) {
      case kTcmGetCurSel:
        return tabs->currentIndex();
      case kTcmSetCurSel: {
        int old = tabs->currentIndex();
        QSignalBlocker quiet(tabs);  // set by code: no notification
        tabs->setCurrentIndex(static_cast<int>(wParam));
        return old;
      }
      case kTcmGetItemCount:
        return tabs->count();
      case kTcmInsertItem: {
        const auto* tab = reinterpret_cast<const TabItem*>(lParam);
        if (tab == nullptr) return -1;
        QString text = (tab->mask & kTcifText) != 0 && tab->text != nullptr
                           ? shownText(tab->text, false)
                           : QString();
        QSignalBlocker quiet(tabs);  // the first tab selects itself: no notification
        return tabs->insertTab(static_cast<int>(wParam), text);
      }
      default:
        break;
    }
  }
  *handled = false;
  return 0;
}

// The line as shown (a wrapped paragraph has several) of a character;
// positions past the end count as the last character's.
int ShownLineOf(const QTextDocument* document, int position) {
  position = std::clamp(position, 0, std::max(document->characterCount() - 1, 0));
  int line = 0;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    const QTextLayout* layout = block.layout();
    const int shown = layout != nullptr ? std::max(layout->lineCount(), 1) : 1;
    if (position < block.position() + block.length()) {
      if (layout == nullptr || layout->lineCount() == 0) return line;
      const QTextLine in = layout->lineForTextPosition(position - block.position());
      return line + (in.isValid() ? in.lineNumber() : 0);
    }
    line += shown;
  }
  return std::max(line - 1, 0);
}

// The first character of a line as shown, -1 past the last line.
LResult ShownLineStart(const QTextDocument* document, int wanted) {
  int line = 0;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    const QTextLayout* layout = block.layout();
    const int shown = layout != nullptr ? std::max(layout->lineCount(), 1) : 1;
    if (wanted < line + shown) {
      if (layout == nullptr || layout->lineCount() == 0) return block.position();
      return block.position() + layout->lineAt(wanted - line).textStart();
    }
    line += shown;
  }
  return -1;
}

// The messages of multi-line edits that single-line ones answer below, for
// the plain edit and the editable rich-text child alike.
template <class TextWidget>
LResult documentEditMessage(TextWidget* plain, uint32_t message, WParam wParam, LParam lParam,
                            bool* handled) {
  *handled = true;
  QTextCursor cursor = plain->textCursor();
  switch (message) {
    case kEmSetSel: {
      auto start = static_cast<intptr_t>(wParam);
      intptr_t end = lParam;
      const int length = static_cast<int>(plain->document()->characterCount()) - 1;
      if (start < 0) {
        cursor.clearSelection();
      } else {
        if (end < 0 || end > length) end = length;
        start = std::min<intptr_t>(start, length);
        cursor.setPosition(static_cast<int>(start));
        cursor.setPosition(static_cast<int>(end), QTextCursor::KeepAnchor);
      }
      plain->setTextCursor(cursor);
      return 0;
    }
    case kEmGetSel: {
      const int start = cursor.selectionStart(), end = cursor.selectionEnd();
      if (auto* out = reinterpret_cast<uint32_t*>(wParam)) *out = static_cast<uint32_t>(start);
      if (auto* out = reinterpret_cast<uint32_t*>(lParam)) *out = static_cast<uint32_t>(end);
      return static_cast<LResult>((start & 0xFFFF) | ((end & 0xFFFF) << 16));
    }
    case kEmLineFromChar: {
      const auto at = static_cast<intptr_t>(wParam);
      return ShownLineOf(plain->document(),
                         at < 0 ? cursor.selectionStart() : static_cast<int>(at));
    }
    case kEmLineIndex: {
      const auto line = static_cast<intptr_t>(wParam);
      return ShownLineStart(
          plain->document(),
          line < 0 ? ShownLineOf(plain->document(), cursor.position()) : static_cast<int>(line));
    }
    case kEmScrollCaret:
      plain->ensureCursorVisible();
      return 1;
    case kEmReplaceSel: {
      const auto* text = reinterpret_cast<const char16_t*>(lParam);
      cursor.insertText(QString::fromStdU16String(text != nullptr ? text : u""));
      plain->setTextCursor(cursor);
      return 0;
    }
    case kEmGetModify:
      return plain->document()->isModified() ? 1 : 0;
    case kEmSetModify:
      plain->document()->setModified(wParam != 0);
      return 0;
    case kEmPosFromChar: {
      const int length = static_cast<int>(plain->document()->characterCount()) - 1;
      if (static_cast<intptr_t>(wParam) < 0 || static_cast<int>(wParam) > length) return -1;
      QTextCursor at(plain->document());
      at.setPosition(static_cast<int>(wParam));
      const QPoint corner = plain->viewport()->mapTo(plain, plain->cursorRect(at).topLeft());
      return static_cast<LResult>((corner.x() & 0xFFFF) | ((corner.y() & 0xFFFF) << 16));
    }
    case kEmCanUndo:
      return plain->document()->isUndoAvailable() ? 1 : 0;
    case kMsgUndo:
      plain->undo();
      return 1;
    case kMsgCut:
      plain->cut();
      return 0;
    case kMsgCopy:
      plain->copy();
      return 0;
    case kMsgPaste:
      plain->paste();
      return 0;
    default:
      *handled = false;
      return 0;
  }
}

LResult editMessage(UiWindowRecord& record, uint32_t message, WParam wParam, LParam lParam,
                    bool* handled) {
  if (auto* plain = qobject_cast<QPlainTextEdit*>(record.widget.data())) {
    const LResult result = documentEditMessage(plain, message, wParam, lParam, handled);
    if (*handled) return result;
  }
  *handled = true;
  auto* edit = qobject_cast<QLineEdit*>(record.widget.data());
  switch (message) {
    case kEmSetSel:
      if (edit != nullptr) {
        auto start = static_cast<intptr_t>(wParam);
        intptr_t end = lParam;
        if (start < 0) {
          edit->deselect();
        } else {
          if (end < 0 || end > edit->text().size()) end = edit->text().size();
          edit->setSelection(static_cast<int>(start), static_cast<int>(end - start));
        }
      }
      return 0;
    case kEmGetSel:
      if (edit != nullptr) {
        int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
        int end = start + static_cast<int>(edit->selectedText().size());
        if (auto* out = reinterpret_cast<uint32_t*>(wParam)) *out = static_cast<uint32_t>(start);
        if (auto* out = reinterpret_cast<uint32_t*>(lParam)) *out = static_cast<uint32_t>(end);
        return static_cast<LResult>((start & 0xFFFF) | ((end & 0xFFFF) << 16));
      }
      return 0;
    case kEmGetRect: {
      auto* out = reinterpret_cast<Rect*>(lParam);
      if (out == nullptr) return 0;
      if (auto* plain = qobject_cast<QPlainTextEdit*>(record.widget.data())) {
        const QRect area = plain->viewport()->geometry();
        *out =
            Rect{area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
      } else {
        *out = Rect{0, 0, record.widget->width(), record.widget->height()};
      }
      return 0;
    }
    case kEmGetLineCount: {
      auto* plain = qobject_cast<QPlainTextEdit*>(record.widget.data());
      if (plain == nullptr) return 1;
      // Lines as shown: a wrapped paragraph counts each of its lines.
      LResult lines = 0;
      for (QTextBlock block = plain->document()->begin(); block.isValid(); block = block.next()) {
        const int shown = block.layout() != nullptr ? block.layout()->lineCount() : 0;
        lines += shown > 0 ? shown : 1;
      }
      return std::max<LResult>(lines, 1);
    }
    case kEmLimitText:
      if (edit != nullptr) edit->setMaxLength(wParam == 0 ? 32767 : static_cast<int>(wParam));
      return 0;
    case kEmReplaceSel:
      if (edit != nullptr) {
        const auto* text = reinterpret_cast<const char16_t*>(lParam);
        edit->insert(QString::fromStdU16String(text != nullptr ? text : u""));
      }
      return 0;
    case kEmGetModify:
      return edit != nullptr && edit->isModified() ? 1 : 0;
    case kEmCanUndo:
      return edit != nullptr && edit->isUndoAvailable() ? 1 : 0;
    case kMsgUndo:
      if (edit != nullptr) edit->undo();
      return 1;
    case kEmSetModify:
      if (edit != nullptr) edit->setModified(wParam != 0);
      return 0;
    case kEmSetReadOnly:
      if (edit != nullptr) edit->setReadOnly(wParam != 0);
      if (auto* plain = qobject_cast<QPlainTextEdit*>(record.widget.data()))
        plain->setReadOnly(wParam != 0);
      record.style = wParam != 0 ? record.style | kEsReadOnly : record.style & ~kEsReadOnly;
      return 1;
    default:
      *handled = false;
      return 0;
  }
}

// CB_SETITEMHEIGHT, and the frame a combo box's selection field has
// around its items' height.
constexpr uint32_t kComboSetItemHeight = 0x0153;
constexpr int kComboFieldFrame = 6;

// The code an edit, a list box (kLbsNotify only) or a combo box tells its
// parent when it gains or loses the focus; 0 for other controls.
uint32_t focusCode(const UiWindowRecord& record, bool gained) {
  switch (kindOf(record)) {
    case Kind::kEdit:
      return gained ? kEnSetFocus : kEnKillFocus;
    case Kind::kListBox:
      if ((record.style & kLbsNotify) == 0) return 0;
      return gained ? kLbnSetFocus : kLbnKillFocus;
    case Kind::kComboBox:
      return gained ? kCbnSetFocus : kCbnKillFocus;
    default:
      return 0;
  }
}

LResult controlProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  UiWindowRecord* record = Record(window);
  if (record == nullptr || record->widget == nullptr) {
    return DefWindowProc(window, message, wParam, lParam);
  }
  switch (message) {
    case kMsgSetText:
      setControlText(*record, reinterpret_cast<const char16_t*>(lParam) != nullptr
                                  ? reinterpret_cast<const char16_t*>(lParam)
                                  : u"");
      return 1;
    case kMsgGetTextLength:
      return static_cast<LResult>(controlText(*record).size());
    case kMsgGetText: {
      std::u16string text = controlText(*record);
      auto* out = reinterpret_cast<char16_t*>(lParam);
      if (out == nullptr || wParam == 0) return 0;
      size_t count = std::min<size_t>(text.size(), wParam - 1);
      std::copy_n(text.data(), count, out);
      out[count] = 0;
      return static_cast<LResult>(count);
    }
    case kMsgGetDlgCode:
      return dialogCode(*record);
    case kStmSetIcon:
      if (auto* label = qobject_cast<QLabel*>(record->widget.data())) {
        // The static takes the icon's size, as templates that give it none
        // expect.
        const QImage* image = IconImage(static_cast<IconHandle>(wParam));
        label->setPixmap(image != nullptr ? QPixmap::fromImage(*image) : QPixmap());
        if (image != nullptr) label->resize(image->size());
      }
      return 0;
    case kComboSetItemHeight:
      // A dropping combo box's selection field: the height inside its
      // frame (the list's items keep theirs).
      if (kindOf(*record) == Kind::kComboBox && static_cast<intptr_t>(wParam) == -1 && lParam > 0 &&
          (record->style & 3) != 1) {
        record->widget->setFixedHeight(static_cast<int>(lParam) + kComboFieldFrame);
        return 0;
      }
      break;
    case kMsgCtlColorEdit:
    case kMsgCtlColorListBox:
    case kMsgCtlColorStatic:
      // A combo box passes what its list asks on to its own parent.
      if (kindOf(*record) == Kind::kComboBox && record->parent != 0)
        return SendMessage(record->parent, message, wParam, lParam);
      break;
    case kMsgPaint:
      return 0;  // Qt paints the control
    case kMsgDestroy:
      if (auto* list = qobject_cast<QListWidget*>(record->widget.data())) {
        tellDeleted(*record, *list, 0, list->count());
      } else if (auto* combo = qobject_cast<QComboBox*>(record->widget.data())) {
        tellDeleted(*record, *combo, 0, combo->count());
      }
      return DefWindowProc(window, message, wParam, lParam);
    case kMsgSetFocus:
    case kMsgKillFocus:
      if (uint32_t code = focusCode(*record, message == kMsgSetFocus); code != 0) {
        NotifyParent(window, code);
      }
      return DefWindowProc(window, message, wParam, lParam);
    case kBmGetCheck:
    case kBmSetCheck:
    case kBmGetState:
    case kBmSetState:
    case kBmSetStyle:
    case kBmClick:
      return buttonMessage(*record, message, wParam);
    default:
      break;
  }
  bool handled = false;
  LResult result = listMessage(*record, message, wParam, lParam, &handled);
  if (handled) return result;
  result = ListBoxItemMessage(*record, message, wParam, lParam, &handled);
  if (handled) return result;
  if (kindOf(*record) == Kind::kUpDown) {
    result = spinMessage(*record, message, wParam, lParam, &handled);
    if (handled) return result;
  }
  if (kindOf(*record) == Kind::kListView) {
    result = ListViewMessage(*record, message, wParam, lParam, &handled);
    if (handled) return result;
  }
  if (kindOf(*record) == Kind::kTreeView) {
    result = TreeViewMessage(*record, message, wParam, lParam, &handled);
    if (handled) return result;
  }
  result = editMessage(*record, message, wParam, lParam, &handled);
  if (handled) return result;
  result = scrollBarMessage(*record, message, wParam, lParam, &handled);
  if (handled) return result;
  // Alt and a letter, or Alt alone, open the top-level window's menu
  // (DefWindowProc) whatever the control does with the key.
  const bool altOrF10 = wParam == kVkMenu || (wParam == kVkF10 && GetKeyState(kVkShift) >= 0);
  const bool menuKey = message == kMsgSysChar ||
                       ((message == kMsgSysKeyDown || message == kMsgSysKeyUp) && altOrF10);
  if (ReplayInputToWidget(*record, message, wParam, lParam) && !menuKey) return 0;
  return DefWindowProc(window, message, wParam, lParam);
}

}  // namespace

LResult RichEditMessage(QTextEdit* edit, uint32_t message, WParam wParam, LParam lParam,
                        bool* handled) {
  return documentEditMessage(edit, message, wParam, lParam, handled);
}

void NotifyParent(WindowHandle control, uint32_t code) {
  UiWindowRecord* record = Record(control);
  if (record == nullptr || record->parent == 0) return;
  SendMessage(record->parent, kMsgCommand, MakeWParam(static_cast<uint32_t>(record->id), code),
              static_cast<LParam>(control));
}

void RegisterBuiltInControls() {
  RegisterComboListClass();
  RegisterRichTextClass();
  for (const ControlClass& c : kControlClasses) {
    RegisterClassOnce(WindowClass{c.name, controlProc, 1});
    Kind kind = c.kind;
    RegisterWidgetFactory(c.name,
                          [kind](UiWindowRecord& record, const CreateInfo&, QWidget* parent) {
                            QWidget* widget = makeControl(kind, record, parent);
                            askColoursOfKind(kind, record, widget);
                            return widget;
                          });
  }
}

}  // namespace norvane::ui_internal
