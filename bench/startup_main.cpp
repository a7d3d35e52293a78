// Times programs from exec to the moment a loopback HTTPS server receives
// their first GET of /jsonstatusV2.json, the first thing the launcher's
// update check does once the page has called it. Two programs take turns,
// after one unmeasured warm-up each; each run's process group is ended as
// soon as the request has arrived.
//
// usage: zv_bench_startup PORT RUNS -- PROGRAM_A ARGS... -- PROGRAM_B ARGS...
// prints one line per run ("a 512.3") in milliseconds, then the medians.
#include <httplib.h>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

namespace {

using Clock = std::chrono::steady_clock;

std::mutex mutex;
std::condition_variable arrived;
std::optional<Clock::time_point> requestTime;

// Milliseconds from exec to the status request, or a negative number on timeout.
double once(const std::vector<char*>& argv) {
  {
    std::lock_guard lock(mutex);
    requestTime.reset();
  }
  auto t0 = Clock::now();
  pid_t pid = zv::bench::startChild(argv);
  std::unique_lock lock(mutex);
  bool got =
      arrived.wait_for(lock, std::chrono::seconds(60), [] { return requestTime.has_value(); });
  double ms = got ? std::chrono::duration<double, std::milli>(*requestTime - t0).count() : -1;
  lock.unlock();
  zv::bench::stopChild(pid);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return ms;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::vector<char*>> programs;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      programs.emplace_back();
    } else if (!programs.empty()) {
      programs.back().push_back(argv[i]);
    }
  }
  if (argc < 4 || programs.size() != 2 || programs[0].empty() || programs[1].empty()) {
    std::fprintf(stderr, "usage: %s PORT RUNS -- PROGRAM_A ARGS... -- PROGRAM_B ARGS...\n",
                 argv[0]);
    return 2;
  }
  for (auto& p : programs) p.push_back(nullptr);
  const int port = std::atoi(argv[1]);
  const int runs = std::atoi(argv[2]);

  httplib::SSLServer server(ZV_TEST_CERT_DIR "/server.pem", ZV_TEST_CERT_DIR "/server.key");
  server.Get("/jsonstatusV2.json", [](const httplib::Request&, httplib::Response& res) {
    {
      std::lock_guard lock(mutex);
      if (!requestTime) requestTime = Clock::now();
    }
    arrived.notify_all();
    res.status = 503;
  });
  if (!server.bind_to_port("127.0.0.1", port)) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  std::thread serving([&] { server.listen_after_bind(); });

  std::vector<double> times[2];
  for (auto& p : programs) once(p);  // warm-up: page cache, font cache
  for (int r = 0; r < runs; ++r) {
    for (int which = 0; which < 2; ++which) {
      double ms = once(programs[which]);
      if (ms < 0) {
        std::fprintf(stderr, "%s: no status request within 60 s\n", programs[which][0]);
        server.stop();
        serving.join();
        return 1;
      }
      std::printf("%c %.1f\n", which == 0 ? 'a' : 'b', ms);
      std::fflush(stdout);
      times[which].push_back(ms);
    }
  }
  server.stop();
  serving.join();
  double a = median(times[0]);
  double b = median(times[1]);
  std::printf("median a %.1f ms, b %.1f ms, a/b %.3f\n", a, b, a / b);
  return 0;
}
