#include "support/child_check.h"

#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace zv::testing {
namespace {

constexpr uid_t kNobody = 65534;

#if defined(__SANITIZE_ADDRESS__)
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

// What the process has mapped now, in bytes; 0 when it cannot be told.
std::size_t mappedBytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  unsigned long pages = 0;
  int got = std::fscanf(f, "%lu", &pages);
  std::fclose(f);
  if (got != 1) return 0;
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

int giveToNobody(const char* path, const struct stat*, int, struct FTW*) {
  return ::lchown(path, kNobody, kNobody);
}

void writeText(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

bool giveToUnprivilegedUser(const std::string& tree) {
  if (::geteuid() != 0) return true;
  return ::nftw(tree.c_str(), giveToNobody, 16, FTW_PHYS) == 0;
}

::testing::AssertionResult runInChild(const std::function<std::string()>& check,
                                      const ChildLimits& limits) {
  const bool dropRights = ::geteuid() == 0 && limits.unprivileged;
  std::size_t limit = 0;
  if (limits.extraAddressSpace != 0 && !kAddressSanitizer) {
    if (std::size_t now = mappedBytes(); now != 0) limit = now + limits.extraAddressSpace;
  }
  int report[2];
  if (::pipe(report) != 0) return ::testing::AssertionFailure() << "pipe: " << std::strerror(errno);
  pid_t pid = ::fork();
  if (pid < 0) return ::testing::AssertionFailure() << "fork: " << std::strerror(errno);
  if (pid == 0) {
    ::close(report[0]);
    ::alarm(limits.hangGuardSeconds);
    if (dropRights &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      writeText(report[1], "cannot drop root's rights");
      ::_exit(2);
    }
    if (limit != 0) {
      struct rlimit rl {
        limit, limit
      };
      ::setrlimit(RLIMIT_AS, &rl);
    }
    std::string failure = check();
    writeText(report[1], failure);
    ::_exit(failure.empty() ? 0 : 1);
  }
  ::close(report[1]);
  std::string failure;
  char buf[4096];
  for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    failure.append(buf, static_cast<size_t>(n));
  }
  ::close(report[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ::testing::AssertionSuccess();
  if (WIFSIGNALED(status)) {
    auto r = ::testing::AssertionFailure() << "child ended by signal " << WTERMSIG(status);
    if (WTERMSIG(status) == SIGALRM) r << " (hung)";
    return r;
  }
  return ::testing::AssertionFailure() << failure;
}

}  // namespace zv::testing
