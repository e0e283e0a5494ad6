/*
 * A label that can look and act like a link, with one flag deciding both.
 */
#include "app/status_line.h"

#include <QMouseEvent>

namespace tarnwick {

StatusLine::StatusLine(QWidget* parent) : QLabel(parent) {}

void StatusLine::SetClickable(bool clickable, const QString& hint) {
  clickable_ = clickable;
  QFont shown = font();
  shown.setUnderline(clickable);
  setFont(shown);
  setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setToolTip(clickable ? hint : QString());
  setForegroundRole(clickable ? QPalette::Link : QPalette::WindowText);
}

void StatusLine::mouseReleaseEvent(QMouseEvent* event) {
  // A click is reported on release, whichever widget state led to it, and is not passed on to
  // QLabel.
  if (clickable_ && event->button() == Qt::LeftButton) {
    emit clicked();
    return;
  }
  QLabel::mouseReleaseEvent(event);
}

}  // namespace tarnwick
