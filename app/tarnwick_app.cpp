/*
 * Starts the program: sets its names, font and icon, then runs one modal window until it closes.
 */
#include "app/tarnwick_app.h"

#include "app/artwork.h"
#include "app/tarnwick_dlg.h"
#include "app/ui_font.h"
#include "app/window_texts.h"
#include "job/start_up.h"

namespace tarnwick {

CTarnwickApp::CTarnwickApp(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(kAppName);
  setApplicationDisplayName(kAppName);
  setDesktopFileName(QStringLiteral("tarnwick"));
}

void CTarnwickApp::SetUpFont() {
  QFont font(ChooseUiFamily(QApplication::font(), UiTextSample()));
  font.setPointSize(9);
  QApplication::setFont(font);
}

int CTarnwickApp::Run() {
  // Comes before the window exists, so that its widgets are built with this font.
  SetUpFont();
  setWindowIcon(ProgramIcon());
  CTarnwickDlg window;
  window.Initialise(ReadStartUpPlaces());
  // The dialog's result is dropped; the exit status is 0 however it closes.
  window.exec();
  return 0;
}

}  // namespace tarnwick
