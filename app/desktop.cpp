/*
 * Wraps message boxes, the folder picker and the desktop's launcher behind one replaceable object,
 * and words the messages shown when something cannot be opened. Code reaches it through
 * Desktop::Current, which prefers an installed replacement over the real one. OpenLocalPath ties
 * the parts together: it checks the path, tries the launcher, and on failure shows the text built
 * by OpenFailureText and OpenFailureReason.
 */
#include "app/desktop.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include "app/notice_box.h"
#include "app/template_dialog.h"
#include "app/window_texts.h"

namespace tarnwick {
namespace {

// Not owned: whoever installs an object must keep it alive until another one, or null, is
// installed.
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
  FitCaption(&box);
  box.exec();
}

bool Desktop::AskYesNo(QWidget* parent, const QString& caption, const QString& question) {
  QMessageBox box(QMessageBox::Question, caption, question, QMessageBox::Yes | QMessageBox::No,
                  parent);
  box.button(QMessageBox::Yes)->setText(QStringLiteral("是(&Y)"));
  box.button(QMessageBox::No)->setText(QStringLiteral("否(&N)"));
  FitCaption(&box);
  // Any result other than Yes counts as a no.
  return box.exec() == QMessageBox::Yes;
}

QString Desktop::PickFolder(QWidget* parent, const QString& title) {
  // Cancelling gives an empty string, which callers must tell apart from a folder.
  return QFileDialog::getExistingDirectory(parent, title, QString(), QFileDialog::ShowDirsOnly);
}

bool Desktop::OpenUrl(const QUrl& url) {
  return QDesktopServices::openUrl(url);
}

Desktop& Desktop::Current() {
  // Created on first use and kept until the program ends, so installing null simply brings it
  // back.
  static Desktop real;
  return installed != nullptr ? *installed : real;
}

void Desktop::Install(Desktop* desktop) {
  installed = desktop;
}

QString OpenFailureReason(const QString& path, LocalKind kind) {
  const QFileInfo info(path);
  // The reason is worked out from the path as it is now, after the attempt. The checks run from
  // the path to the desktop: only when the path exists, and is a folder if one was wanted, is a
  // missing program given as the cause.
  if (!info.exists()) {
    return kind == LocalKind::kFolder ? QStringLiteral("文件夹不存在")
                                      : QStringLiteral("文件不存在");
  }
  if (kind == LocalKind::kFolder && !info.isDir()) {
    return QStringLiteral("这不是文件夹");
  }
  switch (kind) {
    case LocalKind::kFolder:
      return QStringLiteral(
          "桌面没有能打开文件夹的程序（xdg-open 找不到默认的文件管理器；"
          "请安装 xdg-utils 并设置默认的文件管理器）");
    case LocalKind::kPicture:
      return QStringLiteral(
          "桌面没有能打开图片的程序（xdg-open 找不到默认的看图程序；"
          "请安装 xdg-utils 并设置默认的看图程序）");
    case LocalKind::kPage:
      // Pages share the return after the switch, so the function has a result for every path
      // through it.
      break;
  }
  return QStringLiteral(
      "桌面没有能打开网页的程序（xdg-open 找不到默认的浏览器；"
      "请安装 xdg-utils 并设置默认的浏览器）");
}

QString OpenFailureText(const QString& path, LocalKind kind) {
  const QString lead = kind == LocalKind::kFolder    ? QStringLiteral("无法打开文件夹：")
                       : kind == LocalKind::kPicture ? QStringLiteral("无法打开图片：")
                                                     : QStringLiteral("无法打开网页：");
  return lead + path + QLatin1Char('\n') + OpenFailureReason(path, kind);
}

QString OpenAddressFailureText(const QString& address) {
  // An address has no local path to examine, so the missing program is the one reason given.
  return QStringLiteral("无法打开网址：") + address + QLatin1Char('\n') +
         QStringLiteral(
             "桌面没有能打开网址的程序（xdg-open 找不到默认的浏览器；"
             "请安装 xdg-utils 并设置默认的浏览器）");
}

bool OpenLocalPath(QWidget* parent, const QString& path, LocalKind kind) {
  const QFileInfo info(path);
  // A regular file where a folder is expected counts as not there: it is not launched, and the
  // user is told that it is not a folder.
  const bool there = kind == LocalKind::kFolder ? info.isDir() : info.exists();
  // A missing path is not handed on: the launcher would answer for it all the same.
  if (there && Desktop::Current().OpenUrl(QUrl::fromLocalFile(path))) {
    return true;
  }
  Desktop::Current().ShowMessage(parent, MessageKind::kStandard, OpenFailureText(path, kind));
  return false;
}

}  // namespace tarnwick
