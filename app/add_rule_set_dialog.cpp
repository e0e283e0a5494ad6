#include "app/add_rule_set_dialog.h"

#include <QLineEdit>
#include <QPushButton>

#include "app/desktop.h"
#include "app/dialog_templates.h"
#include "app/widget_window.h"
#include "store/rule_manager.h"

namespace tarnwick {

CDlgAddName::CDlgAddName(QWidget* parent) : TemplateDialog(AddNameTemplate(), parent) {
  auto* edit = qobject_cast<QLineEdit*>(Control(addname::kName));
  connect(edit, &QLineEdit::returnPressed, this, &CDlgAddName::Confirm);
  connect(qobject_cast<QPushButton*>(Control(addname::kOk)), &QPushButton::clicked, this,
          &CDlgAddName::Confirm);
  edit->setFocus();
}

void CDlgAddName::Confirm() {
  std::u16string name;
  if (!TakeTypeName(FromQString(qobject_cast<QLineEdit*>(Control(addname::kName))->text()), name)) {
    Desktop::Current().ShowMessage(this, MessageKind::kStandard, ToQString(kMsgTypeNameEmpty));
    return;
  }
  typeName = ToQString(name);
  accept();
}

}  // namespace tarnwick
