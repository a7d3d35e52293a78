/*
 * Runs a benchmarked program in a process group of its own, so that stopChild can signal the child
 * and every helper it started at once. The child is always reaped, so no zombie is left between
 * runs.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace zv::bench {

pid_t startChild(const std::vector<char*>& argv) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    if (std::getenv("ZV_BENCH_CHILD_OUTPUT") == nullptr) {
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::execvp(argv[0], argv.data());
    std::perror(argv[0]);
    ::_exit(127);
  }
  return pid;
}

void stopChild(pid_t pid) {
  ::kill(-pid, SIGTERM);
  // Fifty polls 100 ms apart give the child its five seconds.
  for (int i = 0; i < 50; ++i) {
    int status;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      ::kill(-pid, SIGKILL);  // helpers of the web view that outlived it
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::kill(-pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace zv::bench
