#pragma once

#include "app/template_dialog.h"

namespace tarnwick {

class MainWindowCore;

// The file-name and album-folder settings (template 130). "确 定" stores the six texts (at most
// 198 characters each) and the two radio groups and saves them; closing otherwise changes
// nothing. The link "前后缀说明" explains the fields and the markers ?1 and ?2.
class FileNameSettingsDialog : public TemplateDialog {
  Q_OBJECT

 public:
  FileNameSettingsDialog(MainWindowCore& core, QWidget* parent = nullptr);

 private:
  void Confirm();

  MainWindowCore& core_;
};

}  // namespace tarnwick
