#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "support/named_process.h"

namespace zv::testing {
namespace {

// The folders of the copies, removed when the test program ends.
std::mutex foldersMutex;
std::vector<std::string> folders;

void removeFolders() {
  std::error_code ignored;
  for (const auto& folder : folders) std::filesystem::remove_all(folder, ignored);
}

}  // namespace

// A process cannot rename itself on macOS: its short name is the file name
// of the program it runs. The child runs a copy of sleep(1) under `name`.
pid_t spawnNamedProcess(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zv-named-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) return -1;
  {
    std::lock_guard lock(foldersMutex);
    if (folders.empty()) std::atexit(removeFolders);
    folders.push_back(folder);
  }
  std::string program = folder + "/" + name;
  std::error_code error;
  std::filesystem::copy_file("/bin/sleep", program, error);
  if (error) return -1;

  // The write end closes when exec succeeds; a failed exec writes to it.
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  ::fcntl(ready[1], F_SETFD, FD_CLOEXEC);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    char* const argv[] = {const_cast<char*>(name), const_cast<char*>("100000"), nullptr};
    ::execv(program.c_str(), argv);
    char c = 1;
    (void)!::write(ready[1], &c, 1);
    ::_exit(127);
  }
  ::close(ready[1]);
  // Once the exec happened, a listing sees the name.
  char c;
  if (pid > 0 && ::read(ready[0], &c, 1) != 0) pid = -1;
  ::close(ready[0]);
  return pid;
}

}  // namespace zv::testing
