#include <libproc.h>
#include <sys/proc_info.h>

#include <cerrno>
#include <cstring>

#include "platform/process_list.h"
#include "platform/system_error.h"

namespace zv {

Result<std::vector<ProcessInfo>> listProcesses() {
  // The call counts processes, while the size it is given is in bytes.
  int count = ::proc_listallpids(nullptr, 0);
  if (count <= 0) return failErrno(errno);
  std::vector<pid_t> pids;
  for (;;) {
    // Room for processes started between the calls.
    pids.resize(static_cast<size_t>(count) + static_cast<size_t>(count) / 4 + 64);
    count = ::proc_listallpids(pids.data(), static_cast<int>(pids.size() * sizeof(pid_t)));
    if (count <= 0) return failErrno(errno);
    // A full buffer may have cut the list short: list again with more room.
    if (static_cast<size_t>(count) < pids.size()) break;
  }
  std::vector<ProcessInfo> out;
  for (int i = 0; i < count; ++i) {
    struct proc_bsdshortinfo info;
    if (::proc_pidinfo(pids[i], PROC_PIDT_SHORTBSDINFO, 0, &info, sizeof info) != sizeof info) {
      continue;
    }
    char path[PROC_PIDPATHINFO_MAXSIZE];
    std::string executable;
    if (::proc_pidpath(pids[i], path, sizeof path) > 0) executable = path;
    // A short name as long as its field may come without a terminator.
    std::string name(info.pbsi_comm, ::strnlen(info.pbsi_comm, sizeof info.pbsi_comm));
    out.push_back({pids[i], std::move(name), std::move(executable)});
  }
  return out;
}

}  // namespace zv
