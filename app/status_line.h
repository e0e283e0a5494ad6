#pragma once

#include <QLabel>

namespace tarnwick {

// The status line 1014: a label that, while it has something to open (the failed pictures of
// the last run), shows itself as clickable and reports clicks.
class StatusLine : public QLabel {
  Q_OBJECT

 public:
  explicit StatusLine(QWidget* parent = nullptr);

  void SetClickable(bool clickable, const QString& hint);
  bool Clickable() const { return clickable_; }

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool clickable_ = false;
};

}  // namespace tarnwick
