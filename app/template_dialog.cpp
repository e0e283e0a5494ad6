#include "app/template_dialog.h"

#include <QApplication>

#include "app/widget_window.h"

namespace tarnwick {

TemplateDialog::TemplateDialog(const DialogTemplate& dialog, QWidget* parent) : QDialog(parent) {
  setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint) &
                 ~Qt::WindowContextHelpButtonHint);
  setWindowTitle(ToQString(dialog.caption));
  if (parent == nullptr || parent->windowIcon().isNull()) {
    setWindowIcon(QApplication::windowIcon());
  }
  controls_ = BuildDialog(this, dialog, TemplateFont(dialog, QApplication::font().family()));
}

}  // namespace tarnwick
