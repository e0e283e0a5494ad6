#include "app/widget_window.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QThread>
#include <QUrl>

namespace tarnwick {

namespace {

bool OnGuiThread(const QObject* object) {
  return object == nullptr || QThread::currentThread() == object->thread();
}

}  // namespace

QString ToQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string FromQString(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                        static_cast<size_t>(text.size()));
}

QString WidgetText(const QWidget* widget) {
  if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
    return edit->text();
  }
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) {
    return plain->toPlainText();
  }
  if (const auto* rich = qobject_cast<const QTextEdit*>(widget)) {
    return rich->toPlainText();
  }
  if (const auto* label = qobject_cast<const QLabel*>(widget)) {
    return label->text();
  }
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
    return button->text();
  }
  if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
    return combo->currentText();
  }
  return {};
}

void SetWidgetText(QWidget* widget, const QString& text) {
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    edit->setText(text);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
    plain->setPlainText(text);
  } else if (auto* rich = qobject_cast<QTextEdit*>(widget)) {
    rich->setPlainText(text);
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(text);
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    if (combo->isEditable()) {
      combo->setEditText(text);
    }
  }
}

WidgetWindow::WidgetWindow(QWidget* parent) : parent_(parent) {}

void WidgetWindow::Bind(int controlId, QWidget* widget) {
  controls_[controlId] = widget;
}

QWidget* WidgetWindow::Control(int controlId) const {
  const auto it = controls_.find(controlId);
  return it == controls_.end() ? nullptr : it->second.data();
}

std::u16string WidgetWindow::GetText(int controlId) {
  QWidget* widget = Control(controlId);
  if (widget == nullptr) {
    return {};
  }
  if (OnGuiThread(widget)) {
    return FromQString(WidgetText(widget));
  }
  QString text;
  QPointer<QWidget> guard(widget);
  QMetaObject::invokeMethod(
      widget, [&text, guard] { text = guard ? WidgetText(guard) : QString(); },
      Qt::BlockingQueuedConnection);
  return FromQString(text);
}

void WidgetWindow::SetText(int controlId, std::u16string_view text) {
  QWidget* widget = Control(controlId);
  if (widget == nullptr) {
    return;
  }
  const QString value = ToQString(text);
  if (OnGuiThread(widget)) {
    SetWidgetText(widget, value);
    return;
  }
  QPointer<QWidget> guard(widget);
  QMetaObject::invokeMethod(
      widget,
      [guard, value] {
        if (guard) {
          SetWidgetText(guard, value);
        }
      },
      Qt::QueuedConnection);
}

void WidgetWindow::ShowMessage(std::u16string_view text) {
  const QString value = ToQString(text);
  QObject* context = parent_ ? static_cast<QObject*>(parent_.data()) : QCoreApplication::instance();
  const auto show = [this, value] {
    QMessageBox::information(parent_.data(), QStringLiteral("Tarnwick"), value);
  };
  if (context == nullptr || OnGuiThread(context)) {
    show();
    return;
  }
  QMetaObject::invokeMethod(context, show, Qt::BlockingQueuedConnection);
}

void WidgetWindow::OpenFolder(std::u16string_view path) {
  const QUrl url = QUrl::fromLocalFile(ToQString(path));
  QObject* context = parent_ ? static_cast<QObject*>(parent_.data()) : QCoreApplication::instance();
  if (context == nullptr || OnGuiThread(context)) {
    QDesktopServices::openUrl(url);
    return;
  }
  QMetaObject::invokeMethod(
      context, [url] { QDesktopServices::openUrl(url); }, Qt::QueuedConnection);
}

}  // namespace tarnwick
