/*
 * Works out the folders the program starts with and prepares texts taken from outside, such as the
 * clipboard. ReadStartUpPlaces gathers the places, running xdg-user-dir as a child process for the
 * pictures folder, and ChooseSavePath then picks the save folder from them without touching the
 * system. An empty text stands for "not known" throughout, so a failed step simply leads to the
 * next choice.
 */
#include "window/start_up.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "text/text_toolkit.h"
#include "text/unicode.h"

// Handed to the child, so that it sees the same HOME and XDG variables as this program.
extern char** environ;

namespace tarnwick {
namespace {

// The most of xdg-user-dir's output that is read.
constexpr size_t kMaxXdgOutput = 4096;

std::u16string WithoutTrailingSlashes(std::u16string path) {
  // Stops at one character so that the root folder "/" survives.
  while (path.size() > 1 && path.back() == u'/') {
    path.pop_back();
  }
  return path;
}

}  // namespace

std::u16string ExpandLineMarkers(std::u16string_view text) {
  std::u16string out(text);
  ReplaceAll(out, u"[n]", u"\n");
  return out;
}

std::optional<std::u16string> AddressFromClipboard(std::u16string_view clipboard) {
  std::u16string text(clipboard);
  TrimWhiteSpace(text);
  // The limit counts UTF-16 units after trimming: 199 are accepted, 200 are not.
  if (text.empty() || text.size() >= 200) {
    return std::nullopt;
  }
  return text;
}

std::u16string PicturesFolderFrom(std::u16string_view xdgOutput, std::u16string_view home) {
  std::u16string folder(xdgOutput);
  TrimWhiteSpace(folder);
  folder = WithoutTrailingSlashes(std::move(folder));
  // xdg-user-dir prints the home folder when no pictures folder is set up, so that answer counts
  // as none. Both sides lose their trailing slashes first, or "/home/u/" and "/home/u" would look
  // different.
  if (folder.empty() || folder.front() != u'/' ||
      folder == WithoutTrailingSlashes(std::u16string(home))) {
    return {};
  }
  return folder;
}

// Blocks until the child has closed its output and ended. An empty text is the answer for every
// failure.
std::u16string RunXdgUserDirPictures() {
  int pipeFds[2];
  // With O_CLOEXEC the child loses both pipe ends at exec; the copy made by dup2 does not inherit
  // the flag and stays open as its standard output.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  char program[] = "xdg-user-dir";
  char which[] = "PICTURES";
  char* argv[] = {program, which, nullptr};
  pid_t child = -1;
  const int rc = posix_spawnp(&child, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // This end must be closed before reading: while the parent holds it open, read would never
  // report the end of the output.
  close(pipeFds[1]);
  std::string output;
  if (rc == 0) {
    char buffer[512];
    for (;;) {
      const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        break;
      }
      // Output beyond the limit is still read, then dropped, so a talkative child cannot block on
      // a full pipe.
      if (output.size() < kMaxXdgOutput) {
        output.append(buffer, std::min(static_cast<size_t>(n), kMaxXdgOutput - output.size()));
      }
    }
  }
  close(pipeFds[0]);
  // No child exists in this case, so there is nothing to wait for.
  if (rc != 0) {
    return {};
  }
  int status = 0;
  // Collects the child so that no zombie remains; a signal only restarts the wait.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return {};
  }
  return FromUtf8(output);
}

StartUpPlaces ReadStartUpPlaces() {
  StartUpPlaces places = ReadProgramPlaces();
  // Needs homeFolder, so ReadProgramPlaces has to run first.
  places.picturesFolder = PicturesFolderFrom(RunXdgUserDirPictures(), places.homeFolder);
  return places;
}

// Prefers a writable current folder other than home, then the pictures folder, then "Pictures"
// under home, which is only named here and not created. The current folder comes back as the last
// resort even when it is not writable.
std::u16string ChooseSavePath(const StartUpPlaces& places) {
  const std::u16string current = WithoutTrailingSlashes(places.currentFolder);
  const bool atHome = !places.homeFolder.empty() && current == places.homeFolder;
  if (!current.empty() && !atHome && places.currentFolderWritable) {
    return places.currentFolder;
  }
  if (!places.picturesFolder.empty()) {
    return places.picturesFolder;
  }
  if (!places.homeFolder.empty()) {
    return places.homeFolder + u"/Pictures";
  }
  return places.currentFolder;
}

}  // namespace tarnwick
