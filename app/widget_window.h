#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <map>
#include <vector>

#include "job/job_observer.h"
#include "window/window_ops.h"

namespace tarnwick {

// The window operations over real widgets, keyed by control ID. Callable from any thread: on the
// GUI thread the widgets are used directly; from another thread a read, a message or a question
// waits for the GUI thread (a blocking queued call) and a write is queued. The GUI thread must
// therefore never wait for a thread that uses this object. Messages and questions go through
// Desktop::Current() (so a test can answer them).
class WidgetWindow : public WindowOps {
 public:
  // parent is the window that owns the controls; messages are shown over it.
  explicit WidgetWindow(QWidget* parent);

  // Binds a control ID to a widget: QLineEdit, QPlainTextEdit, QTextEdit, QLabel, QAbstractButton
  // or QComboBox (its current text, and the list operations). Call on the GUI thread before other
  // threads use the object.
  void Bind(int controlId, QWidget* widget);

  std::u16string GetText(int controlId) override;
  void SetText(int controlId, std::u16string_view text) override;
  void ShowMessage(std::u16string_view text) override;
  void ShowOwnMessage(std::u16string_view text) override;
  bool AskYesNo(std::u16string_view caption, std::u16string_view question) override;
  // A folder that cannot be opened is named in a standard box with the reason (OpenLocalPath).
  void OpenFolder(std::u16string_view path) override;
  // Handed to the views set with SetRunViews, on the GUI thread (queued from other threads).
  void ShowProgress(const RunProgress& progress) override;
  void ShowPicture(const PictureTile& tile) override;
  // The entries of a QComboBox: the text shown is the entry's text without line breaks (the
  // custom entry "\n自定义" shows as "自定义"); ListItems gives the texts as set. Setting the
  // entries or the selection emits no signal of the combo box, so only the user's choices do.
  void SetListItems(int controlId, const std::vector<ListItem>& items) override;
  std::vector<ListItem> ListItems(int controlId) override;
  void SetListSelection(int controlId, int index) override;
  int ListSelection(int controlId) override;
  void EnableControl(int controlId, bool enabled) override;

  // The views of a run: its progress bar and its tiles. Call on the GUI thread before other
  // threads use the object.
  void SetRunViews(std::function<void(const RunProgress&)> progress,
                   std::function<void(const PictureTile&)> picture);

  // While held, messages shown on the GUI thread wait (the window is not on the screen yet);
  // ReleaseMessages shows them, in order. GUI thread only.
  void HoldMessages() { holding_ = true; }
  void ReleaseMessages();

  // From now on messages are not shown and questions are answered No (the window is closing and
  // waits for the job). Any thread.
  void SuppressMessages() { quiet_.store(true); }

 private:
  QWidget* Control(int controlId) const;
  QObject* Context() const;
  void Show(MessageKind kind, std::u16string_view text);

  QPointer<QWidget> parent_;
  std::map<int, QPointer<QWidget>> controls_;
  std::atomic<bool> quiet_{false};
  std::function<void(const RunProgress&)> progressView_;
  std::function<void(const PictureTile&)> pictureView_;
  bool holding_ = false;  // GUI thread only
  std::vector<std::pair<MessageKind, QString>> held_;
};

// Text of a supported widget, and setting it; GUI thread only. A multi-line edit keeps the
// core's line breaks "\r\n" as one break each.
QString WidgetText(const QWidget* widget);
void SetWidgetText(QWidget* widget, const QString& text);

QString ToQString(std::u16string_view text);
std::u16string FromQString(const QString& text);

}  // namespace tarnwick
