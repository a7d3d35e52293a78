#include "support/named_process.h"

#include <sys/prctl.h>
#include <unistd.h>

namespace zv::testing {

pid_t spawnNamedProcess(const char* name) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_NAME, name, 0, 0, 0);
    char c = 1;
    (void)!::write(ready[1], &c, 1);
    ::pause();
    ::_exit(0);
  }
  // The child reports once it is renamed, so a listing after this sees the name.
  char c;
  if (pid > 0 && ::read(ready[0], &c, 1) != 1) pid = -1;
  ::close(ready[0]);
  ::close(ready[1]);
  return pid;
}

}  // namespace zv::testing
