#include "platform/process_list.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace zv {
namespace {

std::string selfExecutable() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

const ProcessInfo* find(const std::vector<ProcessInfo>& list, int pid) {
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.pid == pid; });
  return it == list.end() ? nullptr : &*it;
}

TEST(ProcessList, ListsThisProcessWithItsShortNameAndExecutable) {
  auto list = listProcesses();
  ASSERT_TRUE(list) << list.error().message;
  const ProcessInfo* self = find(*list, ::getpid());
  ASSERT_NE(self, nullptr);
  std::string comm;
  std::getline(std::ifstream("/proc/self/comm"), comm);
  EXPECT_EQ(self->name, comm);
  EXPECT_EQ(self->executable, selfExecutable());
  EXPECT_NE(find(*list, 1), nullptr);
}

TEST(ProcessList, SeesTheNameAProcessGaveItself) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::prctl(PR_SET_NAME, "zentivarollo", 0, 0, 0);
    char c = 1;
    (void)!::write(ready[1], &c, 1);
    ::pause();
    ::_exit(0);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);

  auto list = listProcesses();
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_TRUE(list) << list.error().message;
  const ProcessInfo* p = find(*list, child);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->name, "zentivarollo");
  // Renamed, but still running this test program's file.
  EXPECT_EQ(p->executable, selfExecutable());
}

}  // namespace
}  // namespace zv
