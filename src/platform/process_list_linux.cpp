#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>

#include "platform/process_list.h"
#include "platform/process_list_proc.h"
#include "platform/system_error.h"

namespace zv {
namespace {

std::string executableOf(const std::string& procFolder) {
  std::string target(4096, '\0');
  ssize_t n = ::readlink((procFolder + "/exe").c_str(), target.data(), target.size());
  if (n < 0) return {};
  target.resize(static_cast<size_t>(n));
  // A running program whose file was replaced or removed.
  constexpr std::string_view kDeleted = " (deleted)";
  if (target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
  return target;
}

}  // namespace

Result<std::vector<ProcessInfo>> listProcesses() {
  return listProcessesIn("/proc");
}

Result<std::vector<ProcessInfo>> listProcessesIn(const std::string& procRoot) {
  DIR* d = ::opendir(procRoot.c_str());
  if (d == nullptr) return failErrno("open", procRoot, errno);
  std::vector<ProcessInfo> out;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view entry = e->d_name;
    // Only the numeric entries are processes; anything else, a number too
    // large included, is passed over rather than thrown on.
    int pid = 0;
    auto [end, ec] = std::from_chars(entry.data(), entry.data() + entry.size(), pid);
    if (ec != std::errc() || end != entry.data() + entry.size() || pid <= 0) continue;
    std::string dir = procRoot + "/" + std::string(entry);
    std::ifstream comm(dir + "/comm");
    std::string name;
    if (!comm || !std::getline(comm, name)) continue;
    out.push_back({pid, name, executableOf(dir)});
  }
  ::closedir(d);
  return out;
}

}  // namespace zv
