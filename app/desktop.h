#pragma once

#include <QString>
#include <QUrl>
#include <cstdint>

#include "job/job_observer.h"

class QWidget;

namespace tarnwick {

// What the window asks of the desktop: message boxes, the yes/no question, the folder picker,
// opening a folder or a web address. The program uses the real ones; a test installs its own
// so that nothing blocks and nothing is launched. GUI thread only.
class Desktop {
 public:
  virtual ~Desktop() = default;

  // kStandard: the system's box (caption "Tarnwick", OK); kOwn: NoticeBox. Modal over
  // parent; returns when the user has closed it.
  virtual void ShowMessage(QWidget* parent, MessageKind kind, const QString& text);
  // Yes and No under caption; true for Yes.
  virtual bool AskYesNo(QWidget* parent, const QString& caption, const QString& question);
  // The folder picker with title; empty when cancelled.
  virtual QString PickFolder(QWidget* parent, const QString& title);
  // The desktop's default handler for url (a folder: the file manager). False when it failed.
  virtual bool OpenUrl(const QUrl& url);

  // The desktop in use: the real one until Install names another (nullptr: the real one again).
  static Desktop& Current();
  static void Install(Desktop* desktop);
};

// What a local file or folder is opened as.
enum class LocalKind : uint8_t { kFolder, kPicture, kPage };

// Why the desktop could not open a local path: it does not exist, it is no folder, or no
// application answered (no launcher, no default application).
QString OpenFailureReason(const QString& path, LocalKind kind);
// The message of a path that could not be opened: "无法打开文件夹：<path>" or
// "无法打开图片：<path>" or "无法打开网页：<path>", and the reason on a line of its own.
QString OpenFailureText(const QString& path, LocalKind kind);
// The message of a web address the desktop could not open, with the reason.
QString OpenAddressFailureText(const QString& address);

// Opens a local file or folder through Desktop::Current(); when that fails, says which and why
// in a standard box over parent and answers false.
bool OpenLocalPath(QWidget* parent, const QString& path, LocalKind kind);

}  // namespace tarnwick
