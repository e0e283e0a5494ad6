/*
 * Compares digests with known lower-case hex values, for data in memory and for a file. A fresh
 * Sha256 object takes each input through one or more Update calls before HexDigest is read, and
 * the result must not depend on how the input was divided.
 */
#include "text/sha256.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace tarnwick {
namespace {

// The test vectors of FIPS 180-4 and lengths around the padding's edges, fed whole and in
// pieces of every size from 1 to 70 bytes.
TEST(Sha256, KnownDigestsWholeAndInPieces) {
  struct Case {
    std::string input;
    const char* digest;
  };
  // Padding adds one marker byte and an eight-byte length. With 55 bytes that makes 55 + 1 + 8 =
  // 64, exactly one block; 56 bytes spill into a second, and 64 bytes fill one block and leave the
  // padding a block of its own.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {std::string(55, 'x'), "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
      {std::string(56, 'x'), "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
      {std::string(64, 'x'), "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
  };
  for (const Case& c : cases) {
    Sha256 whole;
    whole.Update(c.input);
    EXPECT_EQ(whole.HexDigest(), c.digest) << c.input.size();
  }
  // This index must keep pointing at the 56-byte row. Pieces of 40 arrive as 40 + 16, since substr
  // clamps the last one, and sizes from 56 up arrive as a single update.
  const std::string& text = cases[2].input;
  for (std::size_t piece = 1; piece <= 70; ++piece) {
    Sha256 sha;
    for (std::size_t at = 0; at < text.size(); at += piece) {
      sha.Update(std::string_view(text).substr(at, piece));
    }
    EXPECT_EQ(sha.HexDigest(), cases[2].digest) << piece;
  }
}

TEST(Sha256, FileDigest) {
  test::TempDir dir;
  test::WriteFileBytes(dir.path() / "f", "abc");
  std::string digest;
  ASSERT_TRUE(FileSha256((dir.path() / "f").string(), digest));
  EXPECT_EQ(digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_FALSE(FileSha256((dir.path() / "missing").string(), digest));
}

}  // namespace
}  // namespace tarnwick
