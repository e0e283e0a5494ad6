#include "app/template_dialog.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

#include "app/translations.h"

#include <QApplication>

#include "app/widget_window.h"

namespace tarnwick {

int CaptionWidth(const QString& caption) {
  // Title bars draw the caption in a larger or bolder face than the window's text: a quarter
  // more, and room for the icon, the close button and the frame.
  const QFontMetrics metrics(QApplication::font());
  return metrics.horizontalAdvance(caption) * 5 / 4 + 120;
}

void FitCaption(QDialog* window) {
  const int needed = CaptionWidth(window->windowTitle());
  if (auto* box = qobject_cast<QMessageBox*>(window)) {
    // A message box sizes itself to its layout: a spacer across it keeps it wide enough.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
      grid->addItem(new QSpacerItem(needed, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                    grid->rowCount(), 0, 1, grid->columnCount());
    }
    return;
  }
  const int width = window->width();
  if (width >= needed) {
    return;
  }
  const int shift = (needed - width) / 2;
  for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    child->move(child->x() + shift, child->y());
  }
  if (window->minimumWidth() == window->maximumWidth()) {
    window->setFixedWidth(needed);
  } else {
    window->resize(needed, window->height());
  }
}

TemplateDialog::TemplateDialog(const DialogTemplate& dialog, QWidget* parent) : QDialog(parent) {
  setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint) &
                 ~Qt::WindowContextHelpButtonHint);
  setWindowTitle(WindowText(dialog.caption));
  if (parent == nullptr || parent->windowIcon().isNull()) {
    setWindowIcon(QApplication::windowIcon());
  }
  controls_ = BuildDialog(this, dialog, TemplateFont(dialog, QApplication::font().family()));
  FitCaption(this);
}

}  // namespace tarnwick
