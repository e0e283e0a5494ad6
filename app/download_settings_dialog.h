#pragma once

#include "app/template_dialog.h"

namespace tarnwick {

class MainWindowCore;

// The download parameters (template 131) of the main window's settings. "确 定" stores the four
// numbers at once and closes only when they are valid (else "参数错误", the dialog stays open);
// the settings are saved when it closes with OK.
class DownloadSettingsDialog : public TemplateDialog {
  Q_OBJECT

 public:
  DownloadSettingsDialog(MainWindowCore& core, QWidget* parent = nullptr);

 private:
  void Confirm();

  MainWindowCore& core_;
};

}  // namespace tarnwick
