/*
 * Asks for a rule set name and stays open until it gets a usable one. Confirm sets typeName before
 * it accepts, so the caller can read the name as soon as the dialog has closed.
 */
#include "app/add_rule_set_dialog.h"

#include <QLineEdit>
#include <QPushButton>

#include "app/desktop.h"
#include "app/dialog_templates.h"
#include "app/widget_window.h"
#include "window/rule_manager.h"

namespace tarnwick {

AddRuleSetDialog::AddRuleSetDialog(QWidget* parent) : TemplateDialog(AddRuleSetTemplate(), parent) {
  auto* edit = qobject_cast<QLineEdit*>(Control(add_rule_set::kName));
  connect(edit, &QLineEdit::returnPressed, this, &AddRuleSetDialog::Confirm);
  connect(qobject_cast<QPushButton*>(Control(add_rule_set::kOk)), &QPushButton::clicked, this,
          &AddRuleSetDialog::Confirm);
  edit->setFocus();
}

void AddRuleSetDialog::Confirm() {
  std::u16string name;
  if (!TakeTypeName(FromQString(qobject_cast<QLineEdit*>(Control(add_rule_set::kName))->text()),
                    name)) {
    Desktop::Current().ShowMessage(this, MessageKind::kStandard, ToQString(kMsgTypeNameEmpty));
    // Leaving without accept keeps the dialog open with the typed text still in it.
    return;
  }
  typeName = ToQString(name);
  accept();
}

}  // namespace tarnwick
