/*
 * Carries window operations from any thread to widgets that may be used only on the GUI thread. An
 * operation finds its widget by control ID, then runs directly or is sent over: reads, list
 * changes, enabling, messages and questions block the caller until done, while text writes,
 * progress, tiles and folder opening are queued. Both kinds are posted in order, so a thread that
 * sets a text and then reads it back sees its own write. The control map and the run views have no
 * lock, so they must be filled before other threads start.
 */
#include "app/widget_window.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QThread>
#include <QUrl>
#include <type_traits>

#include "app/desktop.h"
#include "app/translations.h"

namespace tarnwick {

namespace {

// The role that keeps an entry's text as it was set (the display text has no line breaks).
constexpr int kFullTextRole = Qt::UserRole + 1;

bool OnGuiThread(const QObject* object) {
  // A null object counts as the GUI thread, so the caller goes on directly instead of posting to
  // nothing.
  return object == nullptr || QThread::currentThread() == object->thread();
}

// Runs f on the thread of context, at once when that is this thread, else as a blocking queued
// call; answers its result (a default value when context went away first).
template <typename F>
auto OnGui(QObject* context, F f) -> decltype(f()) {
  using Result = decltype(f());
  // A blocking queued call to the current thread would deadlock, so this case has to be taken
  // first.
  if (OnGuiThread(context)) {
    return f();
  }
  QPointer<QObject> guard(context);
  if constexpr (std::is_void_v<Result>) {
    QMetaObject::invokeMethod(
        context,
        [guard, &f] {
          if (guard) {
            f();
          }
        },
        Qt::BlockingQueuedConnection);
  } else {
    // Stays at its default, such as false, 0 or empty, when the call is never run. Capturing f and
    // result by reference works because the caller is blocked until the call has ended.
    Result result{};
    QMetaObject::invokeMethod(
        context,
        [guard, &f, &result] {
          if (guard) {
            result = f();
          }
        },
        Qt::BlockingQueuedConnection);
    return result;
  }
}

QString Shown(const QString& text) {
  QString shown = text;
  shown.remove(QLatin1Char('\r'));
  shown.remove(QLatin1Char('\n'));
  return shown;
}

}  // namespace

QString ToQString(std::u16string_view text) {
  // The length is passed because a view need not end in a null character.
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
    QString text = plain->toPlainText();
    // The reverse of SetWidgetText: "a\r\nb" is stored as "a\nb" and read back as "a\r\nb".
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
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
    // The entry's text as it was set, line breaks included. Without a current entry there is no
    // such data, and the visible text is used.
    const QVariant full = combo->currentData(kFullTextRole);
    return full.isValid() ? full.toString() : combo->currentText();
  }
  return {};
}

void SetWidgetText(QWidget* widget, const QString& text) {
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    edit->setText(text);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain->setPlainText(lines);
  } else if (auto* rich = qobject_cast<QTextEdit*>(widget)) {
    rich->setPlainText(text);
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    // A button's text goes through the catalogue, so reading it back can give the translation and
    // not the text passed in.
    button->setText(WindowText(FromQString(text)));
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    // A combo box that is not editable ignores the text; its choice changes through
    // SetListSelection.
    if (combo->isEditable()) {
      combo->setEditText(text);
    }
  }
}

WidgetWindow::WidgetWindow(QWidget* parent) : parent_(parent) {}

void WidgetWindow::Bind(int controlId, QWidget* widget) {
  // Binding an ID again replaces its widget.
  controls_[controlId] = widget;
}

QWidget* WidgetWindow::Control(int controlId) const {
  const auto it = controls_.find(controlId);
  // Null both for an unknown ID and for a widget destroyed since it was bound, so callers treat
  // the two alike.
  return it == controls_.end() ? nullptr : it->second.data();
}

QObject* WidgetWindow::Context() const {
  // The application stands in when the parent is absent or destroyed. The result is null only when
  // there is no application either.
  return parent_ ? static_cast<QObject*>(parent_.data()) : QCoreApplication::instance();
}

std::u16string WidgetWindow::GetText(int controlId) {
  QWidget* widget = Control(controlId);
  if (widget == nullptr) {
    return {};
  }
  return FromQString(OnGui(widget, [widget] { return WidgetText(widget); }));
}

void WidgetWindow::SetText(int controlId, std::u16string_view text) {
  QWidget* widget = Control(controlId);
  if (widget == nullptr) {
    return;
  }
  // The text is copied before anything is queued, because the view's characters may be gone by the
  // time the call runs.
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

void WidgetWindow::Show(MessageKind kind, std::u16string_view text) {
  // Checked here so that a caller does not block on a closing window, and again on the GUI thread
  // because SuppressMessages may be called while this waits its turn.
  if (quiet_.load()) {
    return;
  }
  const QString value = ToQString(text);
  QObject* context = Context();
  if (context == nullptr) {
    return;
  }
  OnGui(context, [this, kind, value] {
    if (quiet_.load()) {
      return;
    }
    // Read only on the GUI thread, so it needs no lock. A held message lets its caller go on as
    // soon as it is stored.
    if (holding_) {
      held_.emplace_back(kind, value);
      return;
    }
    Desktop::Current().ShowMessage(parent_.data(), kind, value);
  });
}

void WidgetWindow::ReleaseMessages() {
  // The flag is cleared and the list swapped out before anything is shown. A message that arrives
  // in the meantime is then shown directly and cannot change the list being walked.
  holding_ = false;
  std::vector<std::pair<MessageKind, QString>> held;
  held.swap(held_);
  for (const auto& [kind, text] : held) {
    // Tested for each message, since the window may start closing between two of them.
    if (!quiet_.load()) {
      Desktop::Current().ShowMessage(parent_.data(), kind, text);
    }
  }
}

void WidgetWindow::SetRunViews(std::function<void(const RunProgress&)> progress,
                               std::function<void(const PictureTile&)> picture) {
  progressView_ = std::move(progress);
  pictureView_ = std::move(picture);
}

void WidgetWindow::ShowProgress(const RunProgress& progress) {
  QObject* context = Context();
  if (!progressView_ || context == nullptr) {
    return;
  }
  if (OnGuiThread(context)) {
    progressView_(progress);
    return;
  }
  // The progress is copied into the call and the worker does not wait. Qt drops the call if the
  // context is destroyed before delivery.
  QMetaObject::invokeMethod(
      context, [this, progress] { progressView_(progress); }, Qt::QueuedConnection);
}

void WidgetWindow::ShowPicture(const PictureTile& tile) {
  QObject* context = Context();
  if (!pictureView_ || context == nullptr) {
    return;
  }
  if (OnGuiThread(context)) {
    pictureView_(tile);
    return;
  }
  // Queued to the same context as the progress, so one thread's tiles and progress arrive in the
  // order they were sent.
  QMetaObject::invokeMethod(
      context, [this, tile] { pictureView_(tile); }, Qt::QueuedConnection);
}

void WidgetWindow::ShowMessage(std::u16string_view text) {
  Show(MessageKind::kStandard, text);
}

void WidgetWindow::ShowOwnMessage(std::u16string_view text) {
  Show(MessageKind::kOwn, text);
}

bool WidgetWindow::AskYesNo(std::u16string_view caption, std::u16string_view question) {
  QObject* context = Context();
  // No is the answer whenever the question cannot be put: when quiet, without a context, or when
  // the context goes before the call runs.
  if (quiet_.load() || context == nullptr) {
    return false;
  }
  const QString title = ToQString(caption);
  const QString text = ToQString(question);
  return OnGui(context, [this, title, text] {
    return !quiet_.load() && Desktop::Current().AskYesNo(parent_.data(), title, text);
  });
}

void WidgetWindow::OpenFolder(std::u16string_view path) {
  const QString folder = ToQString(path);
  QObject* context = Context();
  if (context == nullptr || OnGuiThread(context)) {
    OpenLocalPath(parent_.data(), folder, LocalKind::kFolder);
    return;
  }
  QMetaObject::invokeMethod(
      context,
      [this, folder] {
        // The window may have begun to close while this call was queued.
        if (!quiet_.load()) {
          OpenLocalPath(parent_.data(), folder, LocalKind::kFolder);
        }
      },
      Qt::QueuedConnection);
}

void WidgetWindow::SetListItems(int controlId, const std::vector<ListItem>& items) {
  auto* combo = qobject_cast<QComboBox*>(Control(controlId));
  if (combo == nullptr) {
    return;
  }
  OnGui(combo, [combo, &items] {
    // Clearing and filling change the current entry, which would otherwise emit signals as if the
    // user had chosen.
    const QSignalBlocker blocker(combo);
    combo->clear();
    for (const ListItem& item : items) {
      const QString text = ToQString(item.text);
      combo->addItem(Shown(text), QVariant(item.value));
      // Each entry carries three things: the text shown, its value in the default data role, and
      // the full text that ListItems and WidgetText return.
      combo->setItemData(combo->count() - 1, text, kFullTextRole);
    }
    // Adding the first entry to an empty combo box selects it; this leaves nothing selected.
    combo->setCurrentIndex(-1);
  });
}

std::vector<ListItem> WidgetWindow::ListItems(int controlId) {
  auto* combo = qobject_cast<QComboBox*>(Control(controlId));
  if (combo == nullptr) {
    return {};
  }
  return OnGui(combo, [combo] {
    std::vector<ListItem> items;
    items.reserve(static_cast<size_t>(combo->count()));
    for (int i = 0; i < combo->count(); ++i) {
      items.push_back(
          {FromQString(combo->itemData(i, kFullTextRole).toString()), combo->itemData(i).toInt()});
    }
    return items;
  });
}

void WidgetWindow::SetListSelection(int controlId, int index) {
  auto* combo = qobject_cast<QComboBox*>(Control(controlId));
  if (combo == nullptr) {
    return;
  }
  OnGui(combo, [combo, index] {
    const QSignalBlocker blocker(combo);
    // An index outside the list clears the selection: with three entries, 0 to 2 select and 3
    // gives -1.
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
  });
}

void WidgetWindow::EnableControl(int controlId, bool enabled) {
  QWidget* widget = Control(controlId);
  if (widget == nullptr) {
    return;
  }
  // Waits for the GUI thread, unlike SetText, so the new state is in place when this returns.
  OnGui(widget, [widget, enabled] { widget->setEnabled(enabled); });
}

int WidgetWindow::ListSelection(int controlId) {
  auto* combo = qobject_cast<QComboBox*>(Control(controlId));
  if (combo == nullptr) {
    // The same -1 that a combo box with nothing selected gives.
    return -1;
  }
  return OnGui(combo, [combo] { return combo->currentIndex(); });
}

}  // namespace tarnwick
