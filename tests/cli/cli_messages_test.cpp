// The English catalogue, as built from po/en.po: the job's Chinese texts, whole or made of parts,
// and the program's own lines come out in English; a text the catalogue does not know stays as
// it is. (A binary of its own: the catalogue is set up for the whole process.)

#include <gtest/gtest.h>

#include <string>

#include "cli/messages.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

class EnglishCatalogueTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SetUpMessages(MessageLanguage::kEnglish, TARNWICK_BUILD_LOCALE_DIR);
  }
};

TEST_F(EnglishCatalogueTest, TheJobsTextsWholeAndInParts) {
  const struct {
    const char16_t* text;
    const char* english;
  } cases[] = {
      {u"正在获取网页信息....", "Reading the pages..."},
      {u"无法创建保存路径", "Cannot make the save folder"},
      {u"图片未保存", "picture not saved"},
      {u"服务器返回 HTTP 404", "the server answered HTTP 404"},
      {u"2 秒内没有收到数据", "no data received within 2 s"},
      {u"服务器 1500 毫秒内没有响应", "no response from the server within 1500 ms"},
      // A part that is a text of its own is translated too; an address is not.
      {u"无法读取网页：http://h/（秒）/a.html（服务器返回 HTTP 500）",
       "Cannot read the page http://h/（秒）/a.html (the server answered HTTP 500)"},
      {u"不是图片（text/html）", "not a picture (text/html)"},
      {u"无法写入文件：No space left on device", "cannot write the file: No space left on device"},
      // The parts in another order.
      {u"Cookie 文件中有 3 行不是可用的 Cookie，保存时原样保留：/x/c.txt",
       "/x/c.txt has 3 lines that are no usable cookie; they are kept as they are when it is "
       "saved"},
      {u"，没有能读取的网页", ", no page could be read"},
      // Unknown texts, and texts that only look like a pattern, stay as they are.
      {u"相册", "相册"},
      {u"服务器返回 HTTP ", "服务器返回 HTTP "},
      {u"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToUtf8(Translated(c.text)), c.english) << ToUtf8(c.text);
  }
}

TEST_F(EnglishCatalogueTest, TheProgramsOwnLines) {
  EXPECT_EQ(TrFormat("%s:下载结束，保存图片%s张", {"2026-12-19 10:00:00", "4"}),
            "2026-12-19 10:00:00: done: 4 pictures saved");
  EXPECT_EQ(TrFormat("未知选项 %s，是不是 %s？", {"--frm", "--from"}),
            "unknown option --frm; did you mean --from?");
  EXPECT_EQ(TrFormat("剩余 %s", {"0:05"}), "ETA 0:05");
  EXPECT_EQ(Tr("not in the catalogue"), "not in the catalogue");
}

}  // namespace
}  // namespace tarnwick
