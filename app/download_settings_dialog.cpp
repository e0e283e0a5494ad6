/*
 * Carries the four download parameters between MainWindowCore and the line edits as plain text;
 * nothing is parsed here. The constructor fills the edits, and OK runs Confirm, which hands all
 * four back in one call and takes an empty answer as success.
 */
#include "app/download_settings_dialog.h"

#include <QLineEdit>
#include <QPushButton>

#include "app/desktop.h"
#include "app/dialog_templates.h"
#include "app/widget_window.h"
#include "window/main_window_core.h"
#include "window/option_rules.h"

namespace tarnwick {

DownloadSettingsDialog::DownloadSettingsDialog(MainWindowCore& core, QWidget* parent)
    : TemplateDialog(DownloadSettingsTemplate(), parent), core_(core) {
  const DownloadParamTexts texts = core_.DownloadParams();
  const auto show = [this](int id, const std::u16string& text) {
    // The cast is not checked, so each ID shown or read here must stay a kEdit in the template.
    qobject_cast<QLineEdit*>(Control(id))->setText(ToQString(text));
  };
  show(download_settings::kThreadCount, texts.threadCount);
  show(download_settings::kTimeoutSec, texts.timeoutSec);
  show(download_settings::kMinSizeK, texts.minSizeK);
  show(download_settings::kMaxSizeK, texts.maxSizeK);
  connect(qobject_cast<QPushButton*>(Control(download_settings::kOk)), &QPushButton::clicked, this,
          &DownloadSettingsDialog::Confirm);
}

void DownloadSettingsDialog::Confirm() {
  const auto read = [this](int id) {
    return FromQString(qobject_cast<QLineEdit*>(Control(id))->text());
  };
  DownloadParamTexts texts;
  texts.threadCount = read(download_settings::kThreadCount);
  texts.timeoutSec = read(download_settings::kTimeoutSec);
  texts.minSizeK = read(download_settings::kMinSizeK);
  texts.maxSizeK = read(download_settings::kMaxSizeK);
  const std::u16string message = core_.ApplyDownloadParams(texts);
  if (!message.empty()) {
    Desktop::Current().ShowMessage(this, MessageKind::kStandard, ToQString(message));
    // Returning without accept() leaves the typed texts in place for the user to correct.
    return;
  }
  accept();
}

}  // namespace tarnwick
