#include <malloc.h>

#include "app/browser_environment.h"
#include "app/login_browser.h"
#include "app/tarnwick_application.h"
#include "net/network.h"

int main(int argc, char** argv) {
  // The window runs the job tarnwick-cli runs, with as many threads allocating at once: the same
  // bound on glibc's malloc arenas (cli/main.cpp says why eight). Before any thread starts.
  mallopt(M_ARENA_MAX, 8);
  if (const std::optional<int> answered =
          tarnwick::TarnwickApplication::AnswerWithoutWindow(argc, argv)) {
    return *answered;
  }
  // Before the application object and before any thread: the login browser's environment.
  tarnwick::PrepareBrowserEnvironment();
  // The window's network session (its cookies, connections and proxy), made before Qt starts any
  // thread of its own: it sets up the HTTP library (net/network.h).
  tarnwick::NetworkSession network;
  tarnwick::TarnwickApplication app(argc, argv);
  return app.Run(network,
                 [](tarnwick::MainWindow& window) { tarnwick::ConnectLoginBrowser(window); });
}
