/*
 * Mounts a file system over a fresh temporary folder and records success in mounted_ instead of
 * throwing. The destructor detaches only what was mounted. Its body runs before dir_ is destroyed,
 * so TempDir's recursive delete meets the bare folder and not the contents of the bound source.
 */
#include "tests/support/scratch_mount.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace tarnwick::test {

ScratchMount::ScratchMount(size_t bytes) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  mounted_ = mount("tarnwick-test", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
}

ScratchMount::ScratchMount(const std::filesystem::path& readOnlySource) {
  const char* target = dir_.path().c_str();
  if (mount(readOnlySource.c_str(), target, nullptr, MS_BIND, nullptr) != 0) {
    return;
  }
  // Linux ignores MS_RDONLY on the first bind call, so the read-only flag needs this second,
  // remounting call. If that fails, the writable bind is detached at once.
  mounted_ = mount(nullptr, target, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  if (!mounted_) {
    umount2(target, MNT_DETACH);
  }
}

ScratchMount::~ScratchMount() {
  if (mounted_) {
    umount2(dir_.path().c_str(), MNT_DETACH);
  }
}

void ScratchMount::Fill() const {
  const std::string file = (dir_.path() / ".fill").string();
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    return;
  }
  const std::vector<char> block(4096, 'x');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  // The last partial block.
  while (write(fd, block.data(), 1) > 0) {
  }
  close(fd);
}

}  // namespace tarnwick::test
