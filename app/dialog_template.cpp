/*
 * Turns a table of controls in dialog units into live Qt widgets. BuildDialog sets the host's
 * font, derives the pixel size of a unit from it, and lets MakeControl create one child per entry;
 * it then places the child and files it by ID or, for kStaticId, in statics. The host owns widgets
 * and radio groups alike, so DialogControls holds plain pointers that are valid only while the
 * host lives. LinkButton supplies the one control that is drawn here by hand.
 */
#include "app/dialog_template.h"

#include "app/translations.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTextDocument>

#include "app/status_line.h"
#include "app/widget_window.h"

namespace tarnwick {

DialogUnits DialogUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  const int letters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  DialogUnits units;
  // Averages the 52 letters and rounds to the nearest pixel: a run of 390 gives (15 + 1) / 2 = 8
  // for a true average of 7.5, and 364 gives (14 + 1) / 2 = 7.
  units.baseX = (letters / 26 + 1) / 2;
  units.baseY = metrics.height();
  return units;
}

LinkButton::LinkButton(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
}

void LinkButton::setText(const QString& text) {
  text_ = text;
  // The size hint depends on the text, so a layout has to be told before the repaint.
  updateGeometry();
  update();
}

QSize LinkButton::sizeHint() const {
  const QFontMetrics metrics(font());
  return QSize(metrics.horizontalAdvance(text_) + 2, metrics.height() + 2);
}

void LinkButton::click() {
  // Mouse, keyboard and direct calls all come through here, so a disabled link stays silent even
  // when code clicks it.
  if (isEnabled()) {
    emit clicked();
  }
}

void LinkButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QFont underlined = font();
  underlined.setUnderline(true);
  painter.setFont(underlined);
  painter.setPen(palette().color(isEnabled() ? QPalette::Link : QPalette::PlaceholderText));
  const QRect area = rect().adjusted(1, 0, -1, 0);
  painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text_);
  if (hasFocus()) {
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = rect();
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
  }
}

void LinkButton::mouseReleaseEvent(QMouseEvent* event) {
  // Only a release inside the widget counts, so dragging off the link before letting go cancels
  // the click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    click();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void LinkButton::keyPressEvent(QKeyEvent* event) {
  // Handling Enter here keeps it from travelling on to the dialog, where it would press the
  // default button instead of the focused link.
  if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
      event->key() == Qt::Key_Enter) {
    click();
    return;
  }
  QWidget::keyPressEvent(event);
}

QFont TemplateFont(const DialogTemplate& dialog, const QString& family) {
  QFont font(family);
  font.setPointSize(dialog.pointSize);
  return font;
}

namespace {

QWidget* MakeControl(const ControlTemplate& control, QWidget* host, const QRect& place,
                     DialogControls& out) {
  // Edits get their text through ToQString alone, every other kind through WindowText. A null text
  // counts as empty in both branches.
  const QString text =
      control.kind == ControlKind::kEdit || control.kind == ControlKind::kMultiLineEdit
          ? ToQString(control.text == nullptr ? u"" : control.text)
          : WindowText(control.text == nullptr ? u"" : control.text);
  switch (control.kind) {
    case ControlKind::kStatic: {
      auto* label = new QLabel(text, host);
      label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      return label;
    }
    case ControlKind::kStatusLine: {
      auto* status = new StatusLine(host);
      status->setText(text);
      status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      return status;
    }
    case ControlKind::kCenteredStatic: {
      auto* label = new QLabel(text, host);
      label->setWordWrap(true);
      label->setAlignment(Qt::AlignCenter);
      return label;
    }
    case ControlKind::kEdit: {
      auto* edit = new QLineEdit(text, host);
      return edit;
    }
    case ControlKind::kMultiLineEdit: {
      auto* edit = new QPlainTextEdit(text, host);
      edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
      edit->document()->setDocumentMargin(1);
      // Tab moves on to the next control instead of being typed into the text.
      edit->setTabChangesFocus(true);
      return edit;
    }
    case ControlKind::kPushButton:
    case ControlKind::kDefaultButton: {
      auto* button = new QPushButton(text, host);
      // With auto-default on, a focused button in a QDialog would take over Enter from the
      // template's default button.
      button->setAutoDefault(false);
      button->setDefault(control.kind == ControlKind::kDefaultButton);
      return button;
    }
    case ControlKind::kGroupBox:
      return new QGroupBox(text, host);
    case ControlKind::kDropList: {
      auto* combo = new QComboBox(host);
      combo->setEditable(false);
      combo->setInsertPolicy(QComboBox::NoInsert);
      const int itemHeight = std::max(1, combo->fontMetrics().height() + 4);
      // The template height is that of the open list, turned into a row count here. With 400
      // pixels and a font height of 16 an item is 20, so 400 / 20 - 1 = 19 rows; at least one row
      // is kept.
      combo->setMaxVisibleItems(std::max(1, place.height() / itemHeight - 1));
      return combo;
    }
    case ControlKind::kLink:
      return new LinkButton(text, host);
    case ControlKind::kRadio: {
      auto* radio = new QRadioButton(text, host);
      // The first radio opens a group even without kGroupStart, so back() below has an element.
      // Later radios join the latest group until the next flag.
      if ((control.flags & kGroupStart) != 0 || out.radioGroups.empty()) {
        auto* group = new QButtonGroup(host);
        group->setExclusive(true);
        out.radioGroups.push_back(group);
      }
      // The control ID doubles as the button ID, so checkedId() answers with a template ID, or -1
      // when nothing is checked.
      out.radioGroups.back()->addButton(radio, control.id);
      return radio;
    }
    case ControlKind::kCheckBox:
      return new QCheckBox(text, host);
    case ControlKind::kIcon: {
      auto* icon = new QLabel(host);
      // The window icon is read once, now, so it must be set before the dialog is built.
      icon->setPixmap(host->window()->windowIcon().pixmap(place.size()));
      icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      return icon;
    }
  }
  // Every kind returns above. BuildDialog uses the result without a null check, so a new kind
  // needs its own case.
  return nullptr;
}

}  // namespace

DialogControls BuildDialog(QWidget* host, const DialogTemplate& dialog, const QFont& font,
                           bool fixedSize) {
  // Set before any child exists: the children inherit the font, and the drop list measures it
  // while being created.
  host->setFont(font);
  const DialogUnits units = DialogUnitsOf(font);
  DialogControls out;
  std::vector<QWidget*> groupBoxes;
  for (const ControlTemplate& control : dialog.controls) {
    QRect place = units.Rect(control.x, control.y, control.cx, control.cy);
    QWidget* widget = MakeControl(control, host, place, out);
    // Runs after MakeControl, which needed the full height to count the rows.
    if (control.kind == ControlKind::kDropList) {
      place.setHeight(widget->sizeHint().height());  // the closed list
    }
    widget->setGeometry(place);
    if ((control.flags & kDisabled) != 0) {
      widget->setEnabled(false);
    }
    if (control.kind == ControlKind::kGroupBox) {
      groupBoxes.push_back(widget);
    }
    if (control.id == kStaticId) {
      out.statics.push_back(widget);
    } else {
      // An ID used twice in one template would leave only the later widget reachable.
      out.byId[control.id] = widget;
    }
  }
  // A frame created after a control it overlaps would cover it and take its clicks. Lowering
  // changes the stacking only, not the tab order.
  for (QWidget* box : groupBoxes) {
    box->lower();  // frames stay behind what they frame
  }
  const QSize size(units.X(dialog.cx), units.Y(dialog.cy));
  if (fixedSize) {
    host->setFixedSize(size);
  } else {
    host->resize(size);
  }
  return out;
}

}  // namespace tarnwick
