/*
 * Checks how pictures are recognised by their first bytes and how a finished job's files are then
 * put right on disk. FixPicFormat renames files by content and writes the new names back into
 * fileNames; FixPicOrder finds files through that same list and sets their times by position, so
 * it has to run second. The fixture makes a temporary folder the job's save folder, and each test
 * writes its files there and fills fileNames by hand.
 */
#include "download/post_process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include "download/download_job.h"
#include "tests/support/temp_dir.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// Every byte of a literal, zero bytes included.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
  // N counts the literal's closing zero, hence N - 1. The explicit length matters: built from the
  // pointer alone, "MM\0*" would end after two bytes instead of four.
  return std::string(text, N - 1);
}

const std::string kPng("\x89PNG\r\n\x1a\n", 8);
const std::string kJpeg("\xFF\xD8\xFF\xE0", 4);
const std::string kGif = "GIF89a";

TEST(PictureType, ByteTable) {
  // Some formats share their first bytes, so later ones decide. After 0 0 2, a fifth byte of 0
  // gives .tga and 1 gives .cur. RIFF needs WEBP at offset 8, since WAVE files start alike. An
  // ftyp box counts as AVIF if avif is its main brand or in the list of compatible brands, as in
  // the mif1 case. For SVG the root element decides, after any byte order mark, XML declaration,
  // comments and doctype; an svg inside html does not count.
  const std::pair<std::string, std::u16string> cases[] = {
      {kJpeg, u".jpg"},
      {std::string("\xFF\x00", 2), u""},
      {kPng, u".png"},
      {std::string("\x89\x51", 2), u""},
      {kGif, u".gif"},
      {"GIx", u""},
      {"BM6", u".bmp"},
      {"BA", u""},
      {std::string("\0\0\x02\0\0", 5), u".tga"},
      {std::string("\0\0\x10\0\0", 5), u".tga"},
      {std::string("\0\0\x0A\0\0", 5), u""},
      {std::string("\0\0\x02\0\x01", 5), u".cur"},
      {std::string("\0\0\x02\x01\0", 5), u""},
      {std::string("\0\0\x01\0\x01\0", 6), u".ico"},
      {std::string("\0\0\x01\0\x02", 5), u""},
      {std::string("\0\0\x01", 3), u""},  // short file: b4 counts as 0
      {std::string("\0\0\x02", 3), u".tga"},
      {Bytes("MM\0*"), u".tiff"},
      {Bytes("II*\0"), u".tiff"},
      {"MI", u""},
      {Bytes("RIFF\x10\0\0\0WEBPVP8 "), u".webp"},
      {Bytes("RIFF\x10\0\0\0WAVEfmt "), u""},
      {Bytes("RIFF\x10\0\0\0WEB"), u""},
      {Bytes("\0\0\0\x1c"
             "ftypavif\0\0\0\0avifmif1"),
       u".avif"},
      {Bytes("\0\0\0\x20"
             "ftypmif1\0\0\0\0mif1miafMA1Bavif"),
       u".avif"},
      {Bytes("\0\0\0\x18"
             "ftypheic\0\0\0\0mif1heic"),
       u""},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", u".svg"},
      {"\xEF\xBB\xBF <?xml version=\"1.0\"?>\n<!-- Generator: x -->\n<!DOCTYPE svg PUBLIC "
       "\"-//W3C\">"
       "<svg>",
       u".svg"},
      {"<?xml version=\"1.0\"?><svg:svg xmlns:svg=\"http://www.w3.org/2000/svg\">", u".svg"},
      {"<svgx>", u""},
      {"<!DOCTYPE html><html><svg></svg>", u""},
      {"<!-- never closed", u""},
      {"<html><body>404", u""},
      {"", u""},
  };
  for (const auto& [head, extension] : cases) {
    EXPECT_EQ(PictureExtension(head), extension) << testing::PrintToString(head);
  }
}

TEST(PictureType, WhatIsSavedIsAPicture) {
  struct Case {
    std::string head;
    const char* contentType;
    bool picture;
  };
  // Three rules in turn: recognised bytes win over any content type; text and an empty body are
  // refused even as image/jpeg; unknown binary data passes with an image type,
  // application/octet-stream or no type at all. The type is compared without regard to case, outer
  // spaces or parameters. The UTF-8 Chinese text shows that bytes above 0x7F alone do not make a
  // body binary.
  const Case cases[] = {
      {kJpeg, "text/html", true},  // the bytes decide
      {kPng, "", true},
      {"<svg xmlns='http://www.w3.org/2000/svg'/>", "image/svg+xml", true},
      {"<!DOCTYPE html><html>", "image/jpeg", false},
      {"function f() { return 1; }", "application/javascript", false},
      {"body { color: red }", "text/css", false},
      {"{\"error\": \"not found\"}", "application/json", false},
      {"\xE6\x89\xBE\xE4\xB8\x8D\xE5\x88\xB0", "text/plain; charset=utf-8", false},
      {"", "image/jpeg", false},
      // Binary data of a format the table does not know: the server's word decides.
      {Bytes("\xFF\x0A\xFA\x7F"), "image/jxl", true},
      {Bytes("\xFF\x0A\xFA\x7F"), "", true},
      {Bytes("\xFF\x0A\xFA\x7F"), " Application/Octet-Stream ; x=1", true},
      {Bytes("PK\x03\x04\x14\0"), "application/zip", false},
      {Bytes("\0\0\0\x18"
             "ftypmp42"),
       "video/mp4", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsPictureBody(c.head, c.contentType), c.picture)
        << testing::PrintToString(c.head) << " " << c.contentType;
  }
}

class PostProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset();
    // Bare names in fileNames are looked up in this folder.
    job_.StartList(FromUtf8(dir.Slashed()));
  }
  void TearDown() override { Reset(); }
  void Reset() { job_.StartList(u""); }
  fs::path File(const char* name) const { return dir.path() / fs::path(name); }
  void Write(const char* name, const std::string& bytes) const {
    WriteFileBytes(File(name), bytes);
  }

  DownloadJob job_;  // the picture list of the job under test
  TempDir dir;
};

TEST_F(PostProcess, FormatFixRenamesByContentAndUpdatesTheList) {
  Write("3.jpg", kPng);
  Write("4.jpg", kJpeg);
  Write("5.jpg", "<html>error</html>");
  Write("7 (2).jpg", kGif);
  Write("a.png.jpg", kPng);
  Write("图片.jpg", Bytes("RIFF\x10\0\0\0WEBPVP8 "));
  job_.fileNames = {u"3.jpg",     u"4.jpg",    u"5.jpg",    u"7 (2).jpg",
                    u"a.png.jpg", u"图片.jpg", u"gone.jpg", u"empty.jpg"};
  Write("empty.jpg", "");
  FixPicFormat(job_);
  // Only the last extension is replaced, so a.png.jpg becomes a.png.png, and the number in 7 (2)
  // is kept. Unrecognised, empty and missing files keep their names, and every entry keeps its
  // index.
  const std::vector<std::u16string> expected = {u"3.png",     u"4.jpg",     u"5.jpg",
                                                u"7 (2).gif", u"a.png.png", u"图片.webp",
                                                u"gone.jpg",  u"empty.jpg"};
  EXPECT_EQ(job_.fileNames, expected);
  for (const std::u16string& name : expected) {
    if (name != u"gone.jpg") {
      EXPECT_TRUE(fs::exists(dir.path() / fs::path(ToUtf8(name)))) << ToUtf8(name);
    }
  }
  EXPECT_EQ(ReadFileBytes(File("3.png")), kPng);
  EXPECT_FALSE(fs::exists(File("3.jpg")));
  EXPECT_FALSE(fs::exists(File("gone.jpg")));
}

// The rename never replaces a file: a name that is taken (by an earlier run's picture, when a
// second run saves into the album) gives way to its next free " (N)" form.
TEST_F(PostProcess, FormatFixNeverReplacesAnExistingFile) {
  Write("5.jpg", kPng);
  Write("5.png", "older file");
  Write("5 (1).png", "older file 1");
  Write("6 (1).jpg", kGif);
  Write("6 (1).gif", "older gif");
  job_.fileNames = {u"5.jpg", u"6 (1).jpg"};
  FixPicFormat(job_);
  // 5.png and 5 (1).png are taken, so the PNG gets 5 (2).png. The GIF counts on from the number it
  // has: 6 (1).gif is taken, so it becomes 6 (2).gif, not 6 (1) (1).gif.
  EXPECT_EQ(job_.fileNames, (std::vector<std::u16string>{u"5 (2).png", u"6 (2).gif"}));
  EXPECT_EQ(ReadFileBytes(File("5 (2).png")), kPng);
  EXPECT_EQ(ReadFileBytes(File("5.png")), "older file");
  EXPECT_EQ(ReadFileBytes(File("5 (1).png")), "older file 1");
  EXPECT_EQ(ReadFileBytes(File("6 (1).gif")), "older gif");
  EXPECT_FALSE(fs::exists(File("5.jpg")));
}

// A name that already says what the file is, in another spelling, is kept.
TEST_F(PostProcess, FormatFixKeepsOtherSpellingsOfTheRightExtension) {
  Write("a.JPG", kJpeg);
  Write("b.jpeg", kJpeg);
  Write("c.Png", kPng);
  Write("d.tif", Bytes("II*\0"));
  Write("e.JPG", kPng);
  job_.fileNames = {u"a.JPG", u"b.jpeg", u"c.Png", u"d.tif", u"e.JPG"};
  // The result is 0 although e.JPG is renamed, so it does not count renames.
  EXPECT_EQ(FixPicFormat(job_), 0u);
  EXPECT_EQ(job_.fileNames,
            (std::vector<std::u16string>{u"a.JPG", u"b.jpeg", u"c.Png", u"d.tif", u"e.png"}));
}

TEST_F(PostProcess, FixFileExtEdges) {
  std::u16string missing = FromUtf8(dir.Slashed() + "none.jpg");
  // The path is passed by reference and changes only with a rename; a failure leaves it as it was.
  EXPECT_FALSE(FixFileExt(missing));
  EXPECT_EQ(missing, FromUtf8(dir.Slashed() + "none.jpg"));

  fs::create_directory(File("folder.jpg"));
  std::u16string folder = FromUtf8(dir.Slashed() + "folder.jpg");
  // A folder is refused even when its name looks like a picture's.
  EXPECT_FALSE(FixFileExt(folder));

  // Without a dot in the last part the extension is appended; a dot in the folder is not used.
  fs::create_directory(File("dotted.dir"));
  Write("dotted.dir/readme", kPng);
  std::u16string plain = FromUtf8(dir.Slashed() + "dotted.dir/readme");
  ASSERT_TRUE(FixFileExt(plain));
  EXPECT_EQ(plain, FromUtf8(dir.Slashed() + "dotted.dir/readme.png"));
  EXPECT_TRUE(fs::exists(File("dotted.dir/readme.png")));

  // Already right, or not recognised: true, nothing renamed.
  Write("ok.png", kPng);
  std::u16string same = FromUtf8(dir.Slashed() + "ok.png");
  EXPECT_TRUE(FixFileExt(same));
  EXPECT_EQ(same, FromUtf8(dir.Slashed() + "ok.png"));
  Write("text.jpg", "hello");
  std::u16string text = FromUtf8(dir.Slashed() + "text.jpg");
  // True therefore does not tell the caller that the file is a picture.
  EXPECT_TRUE(FixFileExt(text));
  EXPECT_EQ(text, FromUtf8(dir.Slashed() + "text.jpg"));
}

// An absolute entry is used as it is and stays absolute; one outside the save folder is not
// renamed.
TEST_F(PostProcess, AbsoluteEntryIsUsedAsItIsAndStaysAbsolute) {
  Write("x.jpg", kGif);
  TempDir other;
  WriteFileBytes(other.path() / "y.jpg", kGif);
  job_.fileNames = {FromUtf8(dir.Slashed() + "x.jpg"), FromUtf8(other.Slashed() + "y.jpg")};
  FixPicFormat(job_);
  EXPECT_EQ(job_.fileNames[0], FromUtf8(dir.Slashed() + "x.gif"));
  EXPECT_TRUE(fs::exists(File("x.gif")));
  // y.jpg holds GIF bytes too, so only its folder keeps it from becoming y.gif.
  EXPECT_EQ(job_.fileNames[1], FromUtf8(other.Slashed() + "y.jpg"));
  EXPECT_TRUE(fs::exists(other.path() / "y.jpg"));
}

int64_t ModifiedAt(const fs::path& path) {
  // Zeroed so that a failed stat does not return an unset value: EXPECT_EQ records the failure and
  // goes on, and ASSERT_EQ cannot be used in a function that returns a value.
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mtim.tv_sec;
}

int64_t AccessedAt(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_atim.tv_sec;
}

TEST_F(PostProcess, OrderFixStampsOneMinuteApartCountingMissingFiles) {
  Write("1.jpg", kJpeg);
  Write("3.jpg", kJpeg);
  Write("4.jpg", kJpeg);
  job_.fileNames = {u"1.jpg", u"2.jpg", u"3.jpg", u"4.jpg"};
  const int64_t before = std::time(nullptr);
  FixPicOrder(job_);
  const int64_t after = std::time(nullptr);
  // The first entry gets the time of the run itself, which must lie between the two clock
  // readings.
  const int64_t t = ModifiedAt(File("1.jpg"));
  EXPECT_GE(t, before);
  EXPECT_LE(t, after);
  EXPECT_EQ(AccessedAt(File("1.jpg")), t);
  // Entry i gets t - 60 * i seconds: index 2 gives t - 120 and index 3 gives t - 180. The missing
  // 2.jpg still uses up its minute. The exact differences need one base time for the whole run,
  // not a clock reading per file.
  EXPECT_EQ(ModifiedAt(File("3.jpg")), t - 120);
  EXPECT_EQ(AccessedAt(File("3.jpg")), t - 120);
  EXPECT_EQ(ModifiedAt(File("4.jpg")), t - 180);
  EXPECT_FALSE(fs::exists(File("2.jpg")));
}

TEST_F(PostProcess, OrderFixWorksOnTheNamesTheFormatFixLeft) {
  Write("1.jpg", kPng);
  Write("2.jpg", kGif);
  job_.fileNames = {u"1.jpg", u"2.jpg"};
  FixPicFormat(job_);
  FixPicOrder(job_);
  // Looked up under the old .jpg names, neither file would be found, and both would keep the times
  // of their writing instead of lying 60 seconds apart.
  EXPECT_EQ(ModifiedAt(File("2.gif")), ModifiedAt(File("1.png")) - 60);
}

}  // namespace
}  // namespace tarnwick
