#pragma once

#include "app/template_dialog.h"

namespace tarnwick {

// The About box (template 100): the icon, "版本号：13.09.24.01", the notice line, "确定".
class AboutDialog : public TemplateDialog {
  Q_OBJECT

 public:
  explicit AboutDialog(QWidget* parent = nullptr);
};

}  // namespace tarnwick
