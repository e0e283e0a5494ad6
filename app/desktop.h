#pragma once

#include <QString>
#include <QUrl>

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

}  // namespace tarnwick
