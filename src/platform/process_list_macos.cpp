#include <libproc.h>
#include <sys/proc_info.h>

#include <cerrno>

#include "platform/process_list.h"

namespace zv {

Result<std::vector<ProcessInfo>> listProcesses() {
  int bytes = ::proc_listallpids(nullptr, 0);
  if (bytes <= 0) return failErrno(errno);
  // Room for processes started between the two calls.
  std::vector<pid_t> pids(static_cast<size_t>(bytes) / sizeof(pid_t) + 64);
  int count = ::proc_listallpids(pids.data(), static_cast<int>(pids.size() * sizeof(pid_t)));
  if (count <= 0) return failErrno(errno);
  std::vector<ProcessInfo> out;
  for (int i = 0; i < count && i < static_cast<int>(pids.size()); ++i) {
    struct proc_bsdshortinfo info;
    if (::proc_pidinfo(pids[i], PROC_PIDT_SHORTBSDINFO, 0, &info, sizeof info) != sizeof info) {
      continue;
    }
    char path[PROC_PIDPATHINFO_MAXSIZE];
    std::string executable;
    if (::proc_pidpath(pids[i], path, sizeof path) > 0) executable = path;
    out.push_back({pids[i], info.pbsi_comm, executable});
  }
  return out;
}

}  // namespace zv
