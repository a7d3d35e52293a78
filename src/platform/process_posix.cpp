#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/paths.h"
#include "platform/process.h"
#include "platform/system_error.h"

extern char** environ;

namespace zv {
namespace {

// Owns the spawn attributes and file actions for the length of one start.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  int error = 0;

  SpawnSetup() {
    if ((error = posix_spawn_file_actions_init(&actions)) != 0) return;
    if ((error = posix_spawnattr_init(&attr)) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return;
    }
    ready_ = true;
  }
  ~SpawnSetup() {
    if (!ready_) return;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

 private:
  bool ready_ = false;
};

int configure(SpawnSetup& s) {
  if (int e = posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0)) return e;
  if (int e = posix_spawn_file_actions_addopen(&s.actions, 1, "/dev/null", O_WRONLY, 0)) return e;
  if (int e = posix_spawn_file_actions_addopen(&s.actions, 2, "/dev/null", O_WRONLY, 0)) return e;
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP;
#ifdef __APPLE__
  flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#elif defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Sockets and files the launcher has open are not the new program's business.
  if (int e = posix_spawn_file_actions_addclosefrom_np(&s.actions, 3)) return e;
#endif
  // The launcher may block or catch signals for its own shutdown; the new
  // program starts with a clean slate. Its own process group keeps a ctrl-c
  // meant for the launcher's terminal from reaching it.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGCHLD, SIGUSR1, SIGUSR2}) {
    sigaddset(&defaults, sig);
  }
  if (int e = posix_spawnattr_setsigmask(&s.attr, &none)) return e;
  if (int e = posix_spawnattr_setsigdefault(&s.attr, &defaults)) return e;
  if (int e = posix_spawnattr_setpgroup(&s.attr, 0)) return e;
  return posix_spawnattr_setflags(&s.attr, flags);
}

// The launcher normally exits right after a start; when it does not, a
// waiting thread keeps the child from lingering as a zombie.
void reapLater(pid_t pid) {
  try {
    std::thread([pid] {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child stays a zombie until this process ends.
  }
}

// The file to run for `program`: the name itself when it holds a "/",
// otherwise the first entry of that name along PATH that is no folder and has
// an execute bit. No PATH means nothing is found, never a built-in default.
// As with the shell's search, a match that cannot be run is reported as a
// refusal rather than as missing.
Result<std::string> findProgram(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* searchPath = std::getenv("PATH");
  if (searchPath == nullptr) return failErrno("start", program, ENOENT);
  const std::string path = searchPath;
  std::string_view dirs = path;
  int missing = ENOENT;
  for (;;) {
    const size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    // An empty element is the working folder.
    std::string candidate = std::string(dir.empty() ? "." : dir) + "/" + program;
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode) && (st.st_mode & 0111) != 0) return candidate;
      missing = EACCES;
    } else if (errno == EACCES) {
      missing = EACCES;
    }
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return failErrno("start", program, missing);
}

}  // namespace

Result<> startProcess(const std::string& program, const std::vector<std::string>& args) {
  SpawnSetup setup;
  if (setup.error != 0) return failErrno("start", program, setup.error);
  if (int e = configure(setup)) return failErrno("start", program, e);

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  auto file = findProgram(program);
  if (!file) return std::unexpected(file.error());
  pid_t pid = 0;
  int e = posix_spawn(&pid, file->c_str(), &setup.actions, &setup.attr, argv.data(), environ);
  if (e != 0) return failErrno("start", program, e);
  reapLater(pid);
  return {};
}

void exitProcess(int status) {
  // Nothing else of the process is cleaned up, but what it has written is
  // not lost.
  std::fflush(nullptr);
  ::_exit(status);
}

int currentProcessId() {
  return static_cast<int>(::getpid());
}

Result<std::string> currentFolder() {
  std::string buf(PATH_MAX, '\0');
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    int err = errno;
    if (err != ERANGE) return failErrno("getcwd", err);
    buf.resize(buf.size() * 2);
  }
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

Result<std::string> absolutePath(const std::string& path) {
  if (path.starts_with('/')) return cleanPath(path);
  auto cwd = currentFolder();
  if (!cwd) return std::unexpected(cwd.error());
  return joinPath(*cwd, path);
}

}  // namespace zv
