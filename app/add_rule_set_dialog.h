#pragma once

#include <QString>

#include "app/template_dialog.h"

namespace tarnwick {

// Asks for the name of a new rule set (template 134). "确定" and Enter confirm alike: the name
// without white space at both ends, refused with "名称不能为空" while empty. Escape and the
// close box cancel.
class AddRuleSetDialog : public TemplateDialog {
  Q_OBJECT

 public:
  explicit AddRuleSetDialog(QWidget* parent = nullptr);

  // The confirmed name; empty until then.
  QString typeName;

 private:
  void Confirm();
};

}  // namespace tarnwick
