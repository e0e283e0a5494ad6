#pragma once

#include "app/template_dialog.h"

namespace tarnwick {

class MainWindowCore;

// The aria2 daemons the pictures are handed to (template 135): their addresses, secret token,
// folder mapping and certificate switch, kept in "tarnwick.ini". The secret box is a password
// box that starts empty and never shows the stored secret (its placeholder says whether one is
// set); left empty it keeps it. "确 定" stores and saves everything and closes only when the
// addresses and the mapping are valid (else the message, and the dialog stays open).
class DaemonSettingsDialog : public TemplateDialog {
  Q_OBJECT

 public:
  DaemonSettingsDialog(MainWindowCore& core, QWidget* parent = nullptr);

 private:
  void Confirm();

  MainWindowCore& core_;
};

}  // namespace tarnwick
