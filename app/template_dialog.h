#pragma once

#include <QDialog>

#include "app/dialog_template.h"

namespace tarnwick {

// The width a window needs for its caption to show whole in the window manager's title bar,
// beside the icon and the close button.
int CaptionWidth(const QString& caption);
// Widens window (a template dialog of fixed size, or a QMessageBox) to CaptionWidth of its
// caption where it is narrower; the controls keep their places, centred in the wider window.
void FitCaption(QDialog* window);

// A modal dialog made from its template: caption, fixed size, the controls placed in dialog
// units of the template's font (the window's font family at the template's point size),
// widened where its caption needs it (FitCaption).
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
