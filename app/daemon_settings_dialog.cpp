/*
 * Shows the daemon settings held by the core and hands the edited ones back in one piece. The
 * constructor copies the current values into the controls, and nothing is written back until
 * Confirm collects them all and calls ApplyDaemonSettings. The core does the checking: the dialog
 * only shows the message it returns and closes when there is none.
 */
#include "app/daemon_settings_dialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/desktop.h"
#include "app/dialog_templates.h"
#include "app/widget_window.h"
#include "window/main_window_core.h"
#include "window/option_rules.h"

namespace tarnwick {

DaemonSettingsDialog::DaemonSettingsDialog(MainWindowCore& core, QWidget* parent)
    : TemplateDialog(DaemonSettingsTemplate(), parent), core_(core) {
  const DaemonSettingsTexts texts = core_.DaemonSettings();
  qobject_cast<QPlainTextEdit*>(Control(daemon_settings::kDaemons))
      ->setPlainText(ToQString(texts.daemons));
  auto* secret = qobject_cast<QLineEdit*>(Control(daemon_settings::kSecret));
  secret->setEchoMode(QLineEdit::Password);
  secret->setPlaceholderText(texts.secretSet ? ToQString(kSecretStoredHint) : QString());
  // Without a stored secret there is nothing to clear, so the user cannot change this box.
  qobject_cast<QCheckBox*>(Control(daemon_settings::kClearSecret))->setEnabled(texts.secretSet);
  auto* folderMap = qobject_cast<QLineEdit*>(Control(daemon_settings::kFolderMap));
  folderMap->setText(ToQString(texts.folderMap));
  folderMap->setPlaceholderText(QStringLiteral("/home/me/Pictures=/srv/pictures"));
  qobject_cast<QCheckBox*>(Control(daemon_settings::kInsecure))->setChecked(texts.insecure);
  connect(qobject_cast<QPushButton*>(Control(daemon_settings::kOk)), &QPushButton::clicked, this,
          &DaemonSettingsDialog::Confirm);
}

void DaemonSettingsDialog::Confirm() {
  DaemonSettingsInput input;
  input.daemons =
      FromQString(qobject_cast<QPlainTextEdit*>(Control(daemon_settings::kDaemons))->toPlainText());
  auto* secret = qobject_cast<QLineEdit*>(Control(daemon_settings::kSecret));
  // The typed secret and the clear box are passed on as they are, without judging the case where
  // both are used; that choice is left to the core.
  input.newSecret = FromQString(secret->text());
  input.clearSecret = qobject_cast<QCheckBox*>(Control(daemon_settings::kClearSecret))->isChecked();
  input.folderMap =
      FromQString(qobject_cast<QLineEdit*>(Control(daemon_settings::kFolderMap))->text());
  input.insecure = qobject_cast<QCheckBox*>(Control(daemon_settings::kInsecure))->isChecked();
  const std::u16string message = core_.ApplyDaemonSettings(input);
  // A message means the settings were refused. The controls keep their contents, so the user can
  // correct them and confirm again.
  if (!message.empty()) {
    Desktop::Current().ShowMessage(this, MessageKind::kStandard, ToQString(message));
    return;
  }
  // Accepting only hides the dialog, so the typed secret is removed from the box instead of
  // staying there until the object is destroyed.
  secret->clear();
  accept();
}

}  // namespace tarnwick
