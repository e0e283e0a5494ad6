// The least a bulk picture download can cost: the reference the downloader comparison
// (bench/compare_downloaders.sh) divides every tool's time by.
//
//   limit_download LIST OUTDIR [THREADS]
//
// LIST holds one address a line, optionally followed by a tab and the file name to write;
// without one the name is the address's last path segment. THREADS workers (default 6) each
// keep one easy handle for the whole run, so connections are kept alive, and take the next line
// from a shared atomic index. A body goes straight into its final file in OUTDIR; a transfer
// that fails (HTTP status 400 and above included) removes its file. Prints
// "saved N, failed M" on stderr; exit status 0 when every address was saved, 1 otherwise.
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Item {
  std::string url;
  std::string path;
};

// Appends the whole buffer to the open file; a short write stops the transfer.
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

// Called on each worker thread: fetches items until the shared index runs past the list.
void Work(const std::vector<Item>& items, std::atomic<size_t>& next, std::atomic<size_t>& failed) {
  CURL* easy = curl_easy_init();
  if (easy == nullptr) {
    failed += 1;
    return;
  }
  int fd = -1;
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteToFile);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &fd);
  for (size_t i = next++; i < items.size(); i = next++) {
    const Item& item = items[i];
    fd = open(item.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      failed += 1;
      continue;
    }
    curl_easy_setopt(easy, CURLOPT_URL, item.url.c_str());
    const bool ok = curl_easy_perform(easy) == CURLE_OK;
    if (close(fd) != 0 || !ok) {
      unlink(item.path.c_str());
      failed += 1;
    }
  }
  curl_easy_cleanup(easy);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: limit_download LIST OUTDIR [THREADS]\n");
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
  std::vector<Item> items;
  for (std::string line; std::getline(list, line);) {
    if (line.empty())
      continue;
    const size_t tab = line.find('\t');
    std::string url = line.substr(0, tab);
    std::string name =
        tab != std::string::npos ? line.substr(tab + 1) : url.substr(url.find_last_of('/') + 1);
    items.push_back({std::move(url), folder + "/" + name});
  }

  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::atomic<size_t> next{0};
  std::atomic<size_t> failed{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] { Work(items, next, failed); });
  }
  for (std::thread& worker : workers)
    worker.join();
  curl_global_cleanup();

  std::fprintf(stderr, "saved %zu, failed %zu\n", items.size() - failed.load(), failed.load());
  return failed.load() == 0 ? 0 : 1;
}
