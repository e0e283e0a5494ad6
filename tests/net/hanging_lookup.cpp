/*
 * Replaces getaddrinfo so that a test can hold one host's lookup open, count the lookups held and
 * end them; one mutex guards the flag and the count shared by these functions.
 */
#include "tests/net/hanging_lookup.h"

#include <dlfcn.h>
#include <netdb.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace tarnwick::test {
namespace {

std::mutex gMutex;
std::condition_variable gWake;
bool gReleased = false;
int gBlocked = 0;

using LookupFunction = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

}  // namespace

void ReleaseHangingLookups() {
  {
    std::lock_guard lock(gMutex);
    gReleased = true;
  }
  gWake.notify_all();
}

int HangingLookups() {
  std::lock_guard lock(gMutex);
  return gBlocked;
}

}  // namespace tarnwick::test

// The executable's definition comes before the C library's for every caller, libcurl included.
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) {
  using namespace tarnwick::test;
  if (node != nullptr && std::strcmp(node, kHangingHost) == 0) {
    std::unique_lock lock(gMutex);
    ++gBlocked;
    // The flag is tested before the first sleep, so lookups after a release return at once. The
    // lock is dropped while sleeping, which lets several lookups block together.
    gWake.wait_for(lock, std::chrono::seconds(20), [] { return gReleased; });
    --gBlocked;
    return EAI_NONAME;
  }
  static const auto real = reinterpret_cast<LookupFunction>(dlsym(RTLD_NEXT, "getaddrinfo"));
  return real(node, service, hints, result);
}
