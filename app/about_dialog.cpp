/*
 * Fills the template's version and notice labels and lets the OK button accept the dialog; the
 * notice is found by its position among the static controls, so the template's order matters.
 */
#include "app/about_dialog.h"

#include <QLabel>
#include <QPushButton>

#include "app/dialog_templates.h"
#include "app/window_texts.h"

namespace tarnwick {

AboutDialog::AboutDialog(QWidget* parent) : TemplateDialog(AboutTemplate(), parent) {
  qobject_cast<QLabel*>(Control(about::kVersion))->setText(kVersionLine);
  qobject_cast<QLabel*>(Controls().statics.at(1))->setText(kAboutNotice);
  connect(qobject_cast<QPushButton*>(Control(about::kOk)), &QPushButton::clicked, this,
          &QDialog::accept);
}

}  // namespace tarnwick
