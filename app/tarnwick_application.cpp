#include "app/tarnwick_application.h"

#include <cstdio>
#include <cstring>

#include <QFileInfo>
#include <QLocale>

#include "app/artwork.h"
#include "app/main_window.h"
#include "app/translations.h"
#include "app/ui_font.h"
#include "app/widget_window.h"
#include "app/window_texts.h"
#include "window/start_up.h"

namespace tarnwick {

TarnwickApplication::TarnwickApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(kAppName);
  // No display name: Qt would append it to every caption (" — Tarnwick"), and the captions are
  // given whole. The desktop takes the program's name from its desktop entry.
  setApplicationVersion(QStringLiteral(TARNWICK_VERSION));
  // The name of the desktop entry (without ".desktop"), so the desktop shows its name and icon.
  setDesktopFileName(QStringLiteral(TARNWICK_APP_ID));
}

void TarnwickApplication::SetUpFont() {
  QFont font(ChooseUiFamily(QApplication::font(), UiTextSample()));
  font.setPointSize(9);
  QApplication::setFont(font);
}

std::optional<int> TarnwickApplication::AnswerWithoutWindow(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-v") == 0) {
      std::printf("tarnwick %s\n", TARNWICK_VERSION);
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf(
          "Usage: tarnwick [Qt options]\n"
          "Tarnwick 网页图片批量下载：打开主窗口。命令行下载请用 tarnwick-cli。\n\n"
          "  -h, --help     this text\n"
          "  -v, --version  the version\n");
      return 0;
    }
  }
  return std::nullopt;
}

int TarnwickApplication::Run(NetworkSession& network,
                             const std::function<void(MainWindow&)>& connect) {
  SetUpFont();
  setWindowIcon(ProgramIcon());
  const StartUpPlaces places = ReadStartUpPlaces();
  // The catalogues lie beside the usage page that comes with the program.
  InstallTranslations(QLocale::system(),
                      QFileInfo(ToQString(places.shippedUsagePage)).absolutePath() +
                          QStringLiteral("/translations"));
  MainWindow window(network);
  window.Initialise(places);
  if (connect) {
    connect(window);
  }
  window.exec();
  return 0;
}

}  // namespace tarnwick
