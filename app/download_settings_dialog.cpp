#include "app/download_settings_dialog.h"

#include <QLineEdit>
#include <QPushButton>

#include "app/desktop.h"
#include "app/dialog_templates.h"
#include "app/widget_window.h"
#include "job/main_window_core.h"
#include "settings/option_rules.h"

namespace tarnwick {

CDlgDownSet::CDlgDownSet(MainWindowCore& core, QWidget* parent)
    : TemplateDialog(DownloadParamsTemplate(), parent), core_(core) {
  const DownloadParamTexts texts = core_.DownloadParams();
  const auto show = [this](int id, const std::u16string& text) {
    qobject_cast<QLineEdit*>(Control(id))->setText(ToQString(text));
  };
  show(downset::kThreadCount, texts.threadCount);
  show(downset::kTimeoutSec, texts.timeoutSec);
  show(downset::kMinSizeK, texts.minSizeK);
  show(downset::kMaxSizeK, texts.maxSizeK);
  connect(qobject_cast<QPushButton*>(Control(downset::kOk)), &QPushButton::clicked, this,
          &CDlgDownSet::Confirm);
}

void CDlgDownSet::Confirm() {
  const auto read = [this](int id) {
    return FromQString(qobject_cast<QLineEdit*>(Control(id))->text());
  };
  DownloadParamTexts texts;
  texts.threadCount = read(downset::kThreadCount);
  texts.timeoutSec = read(downset::kTimeoutSec);
  texts.minSizeK = read(downset::kMinSizeK);
  texts.maxSizeK = read(downset::kMaxSizeK);
  const std::u16string message = core_.ApplyDownloadParams(texts);
  if (!message.empty()) {
    Desktop::Current().ShowMessage(this, MessageKind::kStandard, ToQString(message));
    return;
  }
  accept();
}

}  // namespace tarnwick
