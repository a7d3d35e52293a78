/*
 * Runs a test body in a forked child and brings back the text it returns. The child arms an alarm
 * as a hang guard, drops root to the unprivileged IDs when asked, caps its address space at what
 * it holds plus the allowed extra (except under AddressSanitizer), and runs the body on a thread
 * with a chosen stack size. It writes the report into a pipe and leaves with `_exit(0)`. The
 * parent reads the pipe to its end, reaps the child, and appends any killing signal to the report.
 */
#include "support/limited_child.h"

#include <ftw.h>
#include <grp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#ifdef __APPLE__
#include <mach/mach.h>
#endif

namespace zv::testing {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// GCC defines `__SANITIZE_ADDRESS__`; Clang reports the sanitizer through `__has_feature` instead.
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

#ifdef __APPLE__
// Reads the task's virtual size; 0 when the query fails, so the cap is then just the extra
// allowance.
std::size_t currentAddressSpace() {
  mach_task_basic_info_data_t info;
  mach_msg_type_number_t count = MACH_TASK_BASIC_INFO_COUNT;
  if (::task_info(mach_task_self(), MACH_TASK_BASIC_INFO, reinterpret_cast<task_info_t>(&info),
                  &count) != KERN_SUCCESS) {
    return 0;
  }
  return info.virtual_size;
}
#else
// Finds the `VmSize:` line, which is in kiB: "VmSize: 2048 kB" gives 2048 * 1024 = 2097152 bytes.
// Gives 0 when the line is absent.
std::size_t currentAddressSpace() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmSize:") {
      std::size_t kib = 0;
      status >> kib;
      return kib * 1024;
    }
    status.ignore(1 << 20, '\n');
  }
  return 0;
}
#endif

// Carries the body in and the report out of the thread; it lives on `childMain`'s stack, which
// outlasts the thread because the thread is joined.
struct ThreadJob {
  const std::function<std::string()>* body;
  std::string report;
};

void* runJob(void* arg) {
  auto* job = static_cast<ThreadJob*>(arg);
  job->report = (*job->body)();
  return nullptr;
}

constexpr uid_t kNobody = 65534;

// `nftw` callback; `lchown` changes a symbolic link itself, not its target, and a nonzero return
// stops the walk.
int giveToNobody(const char* path, const struct stat*, int, struct FTW*) {
  return ::lchown(path, kNobody, kNobody);
}

// Loops over partial writes; on an error it stops, so the parent gets only the part written so
// far.
void writeAll(int out, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(out, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

[[noreturn]] void childMain(int out, const std::function<std::string()>& body, ChildLimits limits) {
  ::alarm(limits.hangGuardSeconds);
  // Groups, then group ID, then user ID: once the user ID is dropped, the process may no longer
  // change its groups. A failure is reported as text, not as a crash.
  if (limits.unprivileged && ::geteuid() == 0 &&
      (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
    writeAll(out, "cannot drop root's rights");
    ::_exit(0);
  }
  ThreadJob job{&body, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, limits.stackBytes);
  if (!kAddressSanitizer) {
    rlimit cap{};
    // The cap is measured after the fork and before the thread starts, so the thread's stack
    // counts against it: 100 MiB held plus the default 256 MiB gives a 356 MiB cap.
    cap.rlim_cur = cap.rlim_max = currentAddressSpace() + limits.extraMemoryBytes;
    setrlimit(RLIMIT_AS, &cap);
  }
  pthread_t thread;
  if (pthread_create(&thread, &attr, runJob, &job) != 0) {
    job.report = "cannot start the thread";
  } else {
    pthread_join(thread, nullptr);
  }
  // `_exit` skips the atexit handlers and destructors the child inherited from the test runner.
  writeAll(out, job.report);
  ::_exit(0);
}

}  // namespace

bool giveToUnprivilegedUser(const std::string& tree) {
  // A non-root runner has nothing to hand over, so this counts as success.
  if (::geteuid() != 0) return true;
  // `FTW_PHYS` keeps the walk off symbolic links; the walk holds at most 16 descriptors open.
  return ::nftw(tree.c_str(), giveToNobody, 16, FTW_PHYS) == 0;
}

std::string ChildOutcome::describe() const {
  if (!exitedNormally) return "the child died: " + report;
  return report;
}

ChildOutcome runInLimitedChild(const std::function<std::string()>& body, ChildLimits limits) {
  int fds[2];
  // Setup failures come back as an outcome that did not exit normally.
  if (::pipe(fds) != 0) return {false, std::string("pipe: ") + std::strerror(errno)};
  pid_t pid = ::fork();
  if (pid < 0) return {false, std::string("fork: ") + std::strerror(errno)};
  if (pid == 0) {
    ::close(fds[0]);
    childMain(fds[1], body, limits);
  }
  ::close(fds[1]);
  ChildOutcome outcome;
  char buffer[4096];
  // Reads to end of file before reaping, so a child that writes more than the pipe holds cannot
  // block. End of file comes only once the child's write end closes, since the parent closed its
  // own copy above.
  for (;;) {
    ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    outcome.report.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Exit code 0 only; a body that calls `exit(3)` counts as abnormal.
  outcome.exitedNormally = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (WIFSIGNALED(status)) {
    // Appended after any text the child wrote. An alarm signal comes from the hang guard armed in
    // `childMain`.
    outcome.report += "signal " + std::to_string(WTERMSIG(status));
    if (WTERMSIG(status) == SIGALRM) outcome.report += " (hung)";
  }
  return outcome;
}

}  // namespace zv::testing
