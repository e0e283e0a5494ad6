// The least a job that reads its pages and downloads their pictures can cost: the second
// reference of the downloader comparison (bench/compare_downloaders.sh), for the sets whose
// pictures are named by pages.
//
//   limit_pages_download PAGES OUTDIR [THREADS]
//
// PAGES holds one page address a line. THREADS workers (default 6) each keep one easy handle
// for the whole run and serve pages and pictures alike, overlapped: a worker fetches the next
// page into memory while fewer than four pictures a worker wait (or none does), cuts the picture
// addresses out of it with the literal keywords src=" and ", and queues them; otherwise it
// fetches the next queued picture straight into OUTDIR under its address's last path segment.
// A transfer that fails (HTTP status 400 and above included) removes its file. Prints
// "pages N, saved N, failed M" on stderr; exit status 0 when every page was read and every
// picture saved, 1 otherwise.
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// What the workers share, under mutex.
struct Shared {
  std::mutex mutex;
  std::condition_variable wake;
  std::vector<std::string> pages;
  size_t nextPage = 0;
  size_t pagesInFlight = 0;
  std::deque<std::string> pictures;
  size_t saved = 0;
  size_t failed = 0;
  size_t maxQueued = 24;
};

size_t WriteToFile(char* data, size_t size, size_t count, void* user) {
  const int fd = *static_cast<int*>(user);
  size_t left = size * count;
  while (left > 0) {
    const ssize_t written = write(fd, data, left);
    if (written <= 0)
      return 0;
    data += written;
    left -= static_cast<size_t>(written);
  }
  return size * count;
}

size_t WriteToString(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// The addresses between src=" and the next ".
std::vector<std::string> CutAddresses(std::string_view page) {
  constexpr std::string_view kStart = "src=\"";
  std::vector<std::string> addresses;
  for (size_t at = page.find(kStart); at != std::string_view::npos; at = page.find(kStart, at)) {
    at += kStart.size();
    const size_t end = page.find('"', at);
    if (end == std::string_view::npos)
      break;
    addresses.emplace_back(page.substr(at, end - at));
    at = end + 1;
  }
  return addresses;
}

void Work(Shared& shared, const std::string& folder) {
  CURL* easy = curl_easy_init();
  if (easy == nullptr) {
    std::lock_guard lock(shared.mutex);
    shared.failed += 1;
    return;
  }
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
  int fd = -1;
  std::string body;
  for (;;) {
    std::string page;
    std::string picture;
    {
      std::unique_lock lock(shared.mutex);
      shared.wake.wait(lock, [&] {
        return !shared.pictures.empty() || shared.nextPage < shared.pages.size() ||
               shared.pagesInFlight == 0;
      });
      const bool pageLeft = shared.nextPage < shared.pages.size();
      if (pageLeft && (shared.pictures.size() < shared.maxQueued)) {
        page = shared.pages[shared.nextPage++];
        ++shared.pagesInFlight;
      } else if (!shared.pictures.empty()) {
        picture = std::move(shared.pictures.front());
        shared.pictures.pop_front();
      } else {
        return curl_easy_cleanup(easy);  // no page left, none in flight, no picture queued
      }
    }
    if (!page.empty()) {
      body.clear();
      curl_easy_setopt(easy, CURLOPT_URL, page.c_str());
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteToString);
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
      const bool ok = curl_easy_perform(easy) == CURLE_OK;
      std::vector<std::string> found = ok ? CutAddresses(body) : std::vector<std::string>();
      std::lock_guard lock(shared.mutex);
      --shared.pagesInFlight;
      shared.failed += ok ? 0 : 1;
      for (std::string& address : found)
        shared.pictures.push_back(std::move(address));
      shared.wake.notify_all();
      continue;
    }
    const std::string path = folder + "/" + picture.substr(picture.find_last_of('/') + 1);
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    if (ok) {
      curl_easy_setopt(easy, CURLOPT_URL, picture.c_str());
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteToFile);
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, &fd);
      ok = curl_easy_perform(easy) == CURLE_OK;
      if (close(fd) != 0 || !ok) {
        unlink(path.c_str());
        ok = false;
      }
    }
    std::lock_guard lock(shared.mutex);
    (ok ? shared.saved : shared.failed) += 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: limit_pages_download PAGES OUTDIR [THREADS]\n");
    return 2;
  }
  const std::string folder = argv[2];
  const int threads = argc == 4 ? std::atoi(argv[3]) : 6;
  if (threads < 1) {
    std::fprintf(stderr, "THREADS must be at least 1\n");
    return 2;
  }
  std::ifstream list(argv[1]);
  if (!list) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  Shared shared;
  shared.maxQueued = static_cast<size_t>(threads) * 4;
  for (std::string line; std::getline(list, line);) {
    if (!line.empty())
      shared.pages.push_back(line);
  }

  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] { Work(shared, folder); });
  }
  for (std::thread& worker : workers)
    worker.join();
  curl_global_cleanup();

  std::fprintf(stderr, "pages %zu, saved %zu, failed %zu\n", shared.pages.size(), shared.saved,
               shared.failed);
  return shared.failed == 0 ? 0 : 1;
}
