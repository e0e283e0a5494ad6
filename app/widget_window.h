#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <map>

#include "extract/window_ops.h"

namespace tarnwick {

// The window operations over real widgets, keyed by control ID. Callable from any thread: on the
// GUI thread the widgets are used directly; from another thread a read or a message waits for the
// GUI thread (a blocking queued call) and a write is queued. The GUI thread must therefore never
// wait for a thread that uses this object.
class WidgetWindow : public WindowOps {
 public:
  // parent is the window that owns the controls; messages are shown over it.
  explicit WidgetWindow(QWidget* parent);

  // Binds a control ID to a widget: QLineEdit, QPlainTextEdit, QTextEdit, QLabel, QAbstractButton
  // or QComboBox (its current text). Call on the GUI thread before other threads use the object.
  void Bind(int controlId, QWidget* widget);

  std::u16string GetText(int controlId) override;
  void SetText(int controlId, std::u16string_view text) override;
  void ShowMessage(std::u16string_view text) override;
  void OpenFolder(std::u16string_view path) override;

 private:
  QWidget* Control(int controlId) const;

  QPointer<QWidget> parent_;
  std::map<int, QPointer<QWidget>> controls_;
};

// Text of a supported widget, and setting it; GUI thread only.
QString WidgetText(const QWidget* widget);
void SetWidgetText(QWidget* widget, const QString& text);

QString ToQString(std::u16string_view text);
std::u16string FromQString(const QString& text);

}  // namespace tarnwick
