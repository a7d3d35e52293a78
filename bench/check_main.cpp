// Runs App::CheckUpdates once against the status URL given, with a fresh
// installation folder, and prints the wall time of the check. A document
// whose "LoaderDownloadFileApp" is empty ends the check after the reading.
//
// usage: zv_bench_check STATUS_URL INSTALLATION_FOLDER
#include <chrono>
#include <cstdio>

#include "app/app.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s STATUS_URL INSTALLATION_FOLDER\n", argv[0]);
    return 2;
  }
  // The bench build's settings trust the local server's authority.
  zv::AppSettings settings = zv::productSettings(argv[2]);
  settings.statusURL = argv[1];
  settings.launcherVersion = "1.0.7";
  zv::App app(settings);
  auto start = std::chrono::steady_clock::now();
  auto r = app.CheckUpdates();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!r) {
    std::fprintf(stderr, "error: %s\n", r.error().message.c_str());
    return 1;
  }
  std::printf("%.6f\n", seconds);
  return 0;
}
