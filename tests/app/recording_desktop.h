#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <deque>
#include <vector>

#include "app/desktop.h"

namespace tarnwick::test {

// A desktop that shows nothing and launches nothing: it records every message, question, folder
// picker and opened address, and answers questions and pickers from what the test queued (No and
// cancel when nothing is queued). Installed for its lifetime.
class RecordingDesktop : public Desktop {
 public:
  struct Shown {
    MessageKind kind;
    QString text;
    bool overVisibleWindow = false;  // its parent was on the screen
  };

  RecordingDesktop() { Desktop::Install(this); }
  ~RecordingDesktop() override { Desktop::Install(nullptr); }

  void ShowMessage(QWidget* parent, MessageKind kind, const QString& text) override {
    messages.push_back({kind, text, parent != nullptr && parent->isVisible()});
  }
  bool AskYesNo(QWidget*, const QString& caption, const QString& question) override {
    questions.push_back(caption + QLatin1Char('|') + question);
    if (answers.empty()) {
      return false;
    }
    const bool yes = answers.front();
    answers.pop_front();
    return yes;
  }
  QString PickFolder(QWidget*, const QString& title) override {
    pickerTitles.push_back(title);
    if (folders.empty()) {
      return {};
    }
    const QString folder = folders.front();
    folders.pop_front();
    return folder;
  }
  bool OpenUrl(const QUrl& url) override {
    opened.push_back(url);
    return openSucceeds;
  }

  QStringList Texts() const {
    QStringList texts;
    for (const Shown& shown : messages) {
      texts << shown.text;
    }
    return texts;
  }

  std::vector<Shown> messages;
  QStringList questions;
  std::deque<bool> answers;
  QStringList pickerTitles;
  std::deque<QString> folders;
  std::vector<QUrl> opened;
  bool openSucceeds = true;  // false: as a desktop without a launcher
};

}  // namespace tarnwick::test
