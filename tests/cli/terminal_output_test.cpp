// The command line's output of outside text: control characters are written out, on a terminal
// (a pseudo-terminal here) and in a file alike, and only the program's own redraw codes reach a
// terminal raw.

#include "cli/terminal_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cli/terminal_text.h"
#include "tests/support/temp_dir.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

using test::ReadFileBytes;
using test::TempDir;

TEST(TerminalTextTest, ControlCharactersAreWrittenOut) {
  struct Case {
    std::u16string text;
    std::string shown;
  };
  const Case cases[] = {
      {u"相册 a\\b", "相册 a\\b"},  // nothing to write out; a backslash is kept
      {u"\u001b[2J\u001b]0;x\u0007", "\\x1b[2J\\x1b]0;x\\x07"},
      {u"a\tb\r\nc", "a\\tb\\r\\nc"},
      {std::u16string(u"\0\u001f\u007f", 3), "\\x00\\x1f\\x7f"},
      {u"\u0080\u009b2J\u0085\u00a0", "\\u0080\\u009b2J\\u0085\u00a0"},  // NBSP is no control
      {u"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TerminalText(c.text), c.shown) << c.shown;
  }
}

// A pseudo-terminal in raw mode (no "\n" to "\r\n"), its other end read by the test.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      return;
    }
    const int slave = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
      return;
    }
    termios mode{};
    tcgetattr(slave, &mode);
    cfmakeraw(&mode);
    tcsetattr(slave, TCSANOW, &mode);
    slave_ = fdopen(slave, "w");
  }
  ~PseudoTerminal() {
    if (slave_ != nullptr) {
      std::fclose(slave_);
    }
    if (master_ >= 0) {
      close(master_);
    }
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  std::FILE* Slave() const { return slave_; }

  // What was written to the terminal so far.
  std::string Read() {
    std::string bytes;
    pollfd ready{master_, POLLIN, 0};
    while (poll(&ready, 1, 100) == 1 && (ready.revents & POLLIN) != 0) {
      char buffer[4096];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) {
        break;
      }
      bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
  }

 private:
  int master_ = -1;
  std::FILE* slave_ = nullptr;
};

constexpr char16_t kHostile[] = u"相册\u001b[2J\u001b]0;pwned\u0007\u009b31m";
constexpr char kShown[] = "相册\\x1b[2J\\x1b]0;pwned\\x07\\u009b31m";

TEST(TerminalOutputTest, TextsOnATerminalShowTheirControlCharacters) {
  PseudoTerminal terminal;
  if (terminal.Slave() == nullptr) {
    GTEST_SKIP() << "no pseudo-terminal";
  }
  TempDir dir;
  std::FILE* out = std::fopen((dir.path() / "out").c_str(), "w");
  ASSERT_NE(out, nullptr);
  {
    // On a terminal the progress is a line redrawn in place.
    TerminalOutput output(out, terminal.Slave(), ProgressMode::kAuto);
    EXPECT_EQ(output.Mode(), ProgressMode::kBar);
    output.Status(std::u16string(u"无法写入：") + kHostile);
    EXPECT_EQ(terminal.Read(), std::string("无法写入：") + kShown + "\n");
    output.Progress("1/2 pictures", true);
    // The line is redrawn with the terminal's own codes around the text, and those only.
    EXPECT_EQ(terminal.Read(), "\r1/2 pictures\x1b[K");
    // A message goes above the progress line, which is drawn again below it.
    output.Message(kHostile);
    EXPECT_EQ(terminal.Read(),
              std::string("\r\x1b[Ktarnwick-cli: ") + kShown + "\n1/2 pictures\x1b[K");
    output.Note({u"图片未保存", u"http://h/a\tb", kHostile, u"原因"});
    EXPECT_EQ(terminal.Read(), std::string("\r\x1b[Ktarnwick-cli: 图片未保存\thttp://h/a\\tb\t") +
                                   kShown + "\t原因\n1/2 pictures\x1b[K");
    output.SavedFolder(kHostile);
    output.Finish();
    EXPECT_EQ(terminal.Read(), "\n");
  }
  std::fclose(out);
  EXPECT_EQ(ReadFileBytes(dir.path() / "out"), std::string("保存路径：") + kShown + "\n");
}

TEST(TerminalOutputTest, TextsInAFileShowTheirControlCharactersToo) {
  TempDir dir;
  std::FILE* err = std::fopen((dir.path() / "err").c_str(), "w");
  ASSERT_NE(err, nullptr);
  {
    TerminalOutput output(err, err, ProgressMode::kAuto);
    EXPECT_EQ(output.Mode(), ProgressMode::kLines);
    output.Status(kHostile);
    output.Status(u"two\nlines");
    // The counters and the end text are the progress line's and the end line's to say.
    output.Status(u"已下载1/2......");
    output.Status(u"2026-12-19 10:00:00:下载结束，下载图片2张，用时 0s");
    output.Progress("1/2 pictures", false);
    output.Progress("1/2 pictures", true);  // the same line is not written twice
    output.Progress("2/2 pictures", true);
    output.Finish();
  }
  std::fclose(err);
  EXPECT_EQ(ReadFileBytes(dir.path() / "err"),
            std::string(kShown) + "\ntwo\\nlines\n1/2 pictures\n2/2 pictures\n");
}

TEST(TerminalOutputTest, NoneShowsMessagesButNoStatusOrProgress) {
  TempDir dir;
  std::FILE* err = std::fopen((dir.path() / "err").c_str(), "w");
  ASSERT_NE(err, nullptr);
  {
    TerminalOutput output(err, err, ProgressMode::kNone);
    output.Status(u"正在获取网页信息....");
    output.Progress("1/2 pictures", true);
    output.Message(u"请先设置保存路径");
    output.Line("end");
  }
  std::fclose(err);
  EXPECT_EQ(ReadFileBytes(dir.path() / "err"), "tarnwick-cli: 请先设置保存路径\nend\n");
}

}  // namespace
}  // namespace tarnwick
