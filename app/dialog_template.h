#pragma once

#include <QFont>
#include <QRect>
#include <QWidget>
#include <map>
#include <span>
#include <vector>

class QButtonGroup;

namespace tarnwick {

// The kinds of control a dialog template holds, and how each becomes a widget.
enum class ControlKind {
  kStatic,          // QLabel, left-aligned
  kCenteredStatic,  // QLabel, centred; a single line also centred vertically (word wrap)
  kStatusLine,      // StatusLine: a static that can open what it reports
  kEdit,            // QLineEdit (scrolls horizontally)
  kMultiLineEdit,   // QPlainTextEdit, editable, wrapping
  kPushButton,      // QPushButton
  kDefaultButton,   // QPushButton, the dialog's default (Enter)
  kGroupBox,        // QGroupBox with its title, behind the controls it frames
  kDropList,        // QComboBox, not editable; the height is that of the open list
  kLink,            // LinkButton: the whole text is the link
  kRadio,           // QRadioButton; kGroupStart begins a new exclusive group
  kIcon,            // QLabel showing the window icon
  kCheckBox,        // QCheckBox
};

// Control flags.
inline constexpr unsigned kDisabled = 1;
inline constexpr unsigned kGroupStart = 2;

// The ID of controls no handler refers to (labels, group boxes).
inline constexpr int kStaticId = -1;

// One control of a template: ID, kind, text, and position and size in dialog units.
struct ControlTemplate {
  int id;
  ControlKind kind;
  const char16_t* text;
  int x;
  int y;
  int cx;
  int cy;
  unsigned flags = 0;
};

// One dialog: resource number, caption, size in dialog units, the point size of its font and
// its controls in creation (tab) order.
struct DialogTemplate {
  int resourceId;
  const char16_t* caption;
  int cx;
  int cy;
  int pointSize;
  std::span<const ControlTemplate> controls;
};

// The dialog base units of a font: one horizontal unit is a quarter of the font's average
// character width (that of the Latin letters, as the dialog framework measures it), one vertical
// unit an eighth of its height.
struct DialogUnits {
  int baseX = 0;  // average character width, pixels
  int baseY = 0;  // character height, pixels

  int X(int units) const { return (units * baseX + 2) / 4; }
  int Y(int units) const { return (units * baseY + 4) / 8; }
  QRect Rect(int x, int y, int cx, int cy) const { return QRect(X(x), Y(y), X(cx), Y(cy)); }
};

DialogUnits DialogUnitsOf(const QFont& font);

// A flat push button drawn as a link: the link controls of the templates.
class LinkButton : public QWidget {
  Q_OBJECT

 public:
  explicit LinkButton(const QString& text, QWidget* parent = nullptr);
  QString text() const { return text_; }
  void setText(const QString& text);
  QSize sizeHint() const override;
  // As a user's click: emits clicked.
  void click();

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString text_;
};

// The widgets a template was turned into, by control ID (controls with kStaticId are kept in
// order in statics).
struct DialogControls {
  std::map<int, QWidget*> byId;
  std::vector<QWidget*> statics;
  std::vector<QButtonGroup*> radioGroups;

  QWidget* operator[](int id) const {
    const auto it = byId.find(id);
    return it == byId.end() ? nullptr : it->second;
  }
  template <typename T>
  T* As(int id) const {
    return qobject_cast<T*>((*this)[id]);
  }
};

// The font of a template: family at the template's point size.
QFont TemplateFont(const DialogTemplate& dialog, const QString& family);

// Creates the controls of dialog as children of host (whose font becomes font), placed by
// converting the dialog units with the font's metrics, so the layout scales with the font. The
// host's client size is set to the dialog's size (and fixed when fixedSize).
DialogControls BuildDialog(QWidget* host, const DialogTemplate& dialog, const QFont& font,
                           bool fixedSize = true);

}  // namespace tarnwick
