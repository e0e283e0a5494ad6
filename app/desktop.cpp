#include "app/desktop.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "app/notice_box.h"
#include "app/window_texts.h"

namespace tarnwick {
namespace {

Desktop* installed = nullptr;

}  // namespace

void Desktop::ShowMessage(QWidget* parent, MessageKind kind, const QString& text) {
  if (kind == MessageKind::kOwn) {
    NoticeBox box(parent);
    box.messageText = text;
    box.exec();
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, kAppName, text, QMessageBox::Ok, parent);
  box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
  box.exec();
}

bool Desktop::AskYesNo(QWidget* parent, const QString& caption, const QString& question) {
  QMessageBox box(QMessageBox::Question, caption, question, QMessageBox::Yes | QMessageBox::No,
                  parent);
  box.button(QMessageBox::Yes)->setText(QStringLiteral("是(&Y)"));
  box.button(QMessageBox::No)->setText(QStringLiteral("否(&N)"));
  return box.exec() == QMessageBox::Yes;
}

QString Desktop::PickFolder(QWidget* parent, const QString& title) {
  return QFileDialog::getExistingDirectory(parent, title, QString(), QFileDialog::ShowDirsOnly);
}

bool Desktop::OpenUrl(const QUrl& url) {
  return QDesktopServices::openUrl(url);
}

Desktop& Desktop::Current() {
  static Desktop real;
  return installed != nullptr ? *installed : real;
}

void Desktop::Install(Desktop* desktop) {
  installed = desktop;
}

}  // namespace tarnwick
