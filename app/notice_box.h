#pragma once

#include <QString>

#include "app/template_dialog.h"

namespace tarnwick {

// The program's own one-message box (template 132): the message centred in its static area (a
// single line also vertically) and "确定". OK, Escape and the close box all close it.
class NoticeBox : public TemplateDialog {
  Q_OBJECT

 public:
  explicit NoticeBox(QWidget* parent = nullptr);

  // Set before the box is shown.
  QString messageText;

 protected:
  void showEvent(QShowEvent* event) override;
};
}  // namespace tarnwick
