#pragma once

#include <QApplication>
#include <functional>
#include <optional>

namespace tarnwick {

class MainWindow;
class NetworkSession;

// The application: sets up the window's font (one that draws Chinese, WenQuanYi Micro Hei when
// the system's own does not) and the icon, then runs the main window as a modal dialog, the
// program's only event loop. Ends when the window has closed.
class TarnwickApplication : public QApplication {
  Q_OBJECT

 public:
  TarnwickApplication(int& argc, char** argv);

  // --help and --version are answered on stdout without a display (the exit status); nothing
  // for other arguments. Before the application object exists.
  static std::optional<int> AnswerWithoutWindow(int argc, const char* const* argv);

  // The exit status: 0 once the window has closed. The window fetches on network (which must
  // outlive the call). connect runs after the window's start-up, before it is shown (the program
  // gives it the login browser there).
  int Run(NetworkSession& network, const std::function<void(MainWindow&)>& connect = {});

  // Makes the font of every window one that draws the window's Chinese texts, at 9 points.
  static void SetUpFont();
};

}  // namespace tarnwick
