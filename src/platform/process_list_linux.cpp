#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <fstream>

#include "platform/process_list.h"

namespace zv {
namespace {

std::string executableOf(const std::string& procDir) {
  std::string target(4096, '\0');
  ssize_t n = ::readlink((procDir + "/exe").c_str(), target.data(), target.size());
  if (n < 0) return {};
  target.resize(static_cast<size_t>(n));
  // A running program whose file was replaced or removed.
  constexpr std::string_view kDeleted = " (deleted)";
  if (target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
  return target;
}

}  // namespace

Result<std::vector<ProcessInfo>> listProcesses() {
  DIR* d = ::opendir("/proc");
  if (d == nullptr) return failErrno("open", "/proc", errno);
  std::vector<ProcessInfo> out;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view entry = e->d_name;
    if (entry.empty() || !std::isdigit(static_cast<unsigned char>(entry[0]))) continue;
    std::string dir = "/proc/" + std::string(entry);
    std::ifstream comm(dir + "/comm");
    std::string name;
    if (!comm || !std::getline(comm, name)) continue;
    out.push_back({std::stoi(std::string(entry)), name, executableOf(dir)});
  }
  ::closedir(d);
  return out;
}

}  // namespace zv
