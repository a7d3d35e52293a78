// Runs App::downloadUpdate once, as the game update does, and prints the
// wall time and the stored size. No runtime is set, so no events are sent;
// the progress monitor still samples the file once a second.
//
// usage: zv_bench_download URL INSTALLATION_FOLDER
#include <sys/stat.h>

#include <chrono>
#include <cstdio>

#include "app/app.h"
#include "archive/archive_name.h"
#include "platform/paths.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s URL INSTALLATION_FOLDER\n", argv[0]);
    return 2;
  }
  // The bench build's settings trust the local server's authority.
  zv::App app(zv::productSettings(argv[2]));
  auto start = std::chrono::steady_clock::now();
  auto r = app.downloadUpdate(argv[1]);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!r) {
    std::fprintf(stderr, "error: %s\n", r.error().message.c_str());
    return 1;
  }
  auto name = zv::archiveNameFor(argv[1]);
  struct stat st;
  if (!name || ::stat(zv::joinPath(argv[2], *name).c_str(), &st) != 0) return 1;
  std::printf("%.6f %lld\n", seconds, static_cast<long long>(st.st_size));
  return 0;
}
