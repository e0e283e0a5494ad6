#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick {

// SHA-256 (FIPS 180-4), fed piece by piece: the digest of a picture file, to tell two copies of
// one picture apart from two pictures.
class Sha256 {
 public:
  Sha256();
  void Update(std::string_view bytes);
  // The digest of everything fed, as 64 lower-case hex digits. Ends the object's use.
  std::string HexDigest();

 private:
  void Block(const unsigned char* block);

  std::array<uint32_t, 8> state_{};
  std::array<unsigned char, 64> buffer_{};
  std::size_t buffered_ = 0;
  uint64_t length_ = 0;  // bytes fed
};

// The SHA-256 of the regular file at path, read in pieces; false when it cannot be read.
bool FileSha256(const std::string& path, std::string& hexDigest);

}  // namespace tarnwick
