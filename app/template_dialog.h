#pragma once

#include <QDialog>

#include "app/dialog_template.h"

namespace tarnwick {

// A modal dialog made from its template: caption, fixed size, the controls placed in dialog
// units of the template's font (the window's font family at the template's point size).
class TemplateDialog : public QDialog {
  Q_OBJECT

 public:
  TemplateDialog(const DialogTemplate& dialog, QWidget* parent);

  const DialogControls& Controls() const { return controls_; }
  QWidget* Control(int id) const { return controls_[id]; }

 protected:
  DialogControls controls_;
};

}  // namespace tarnwick
