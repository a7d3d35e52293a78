/*
 * Checks listProcesses against what this process can learn about itself by other means, and on
 * Linux checks listProcessesIn against a made-up proc folder. Per platform, selfExecutable and
 * selfShortName give the expected values, and find picks one pid out of a listing. The
 * child-process test kills and reaps its child before asserting, so a failed assertion cannot
 * leave it running.
 */
#include "platform/process_list.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#include <sys/param.h>
#else
#include "platform/process_list_proc.h"
#endif
#include "support/named_process.h"
#include "support/result_matchers.h"
#include "support/temp_folder.h"

namespace zv {
namespace {

#ifdef __APPLE__
std::string selfExecutable() {
  char path[PATH_MAX];
  uint32_t size = sizeof path;
  char real[PATH_MAX];
  // The reported path may hold symbolic links or relative parts; realpath resolves it so it can be
  // compared with the listed executable.
  if (::_NSGetExecutablePath(path, &size) != 0 || ::realpath(path, real) == nullptr) return "";
  return real;
}

// A process's short name is its executable's file name, cut to MAXCOMLEN.
std::string selfShortName() {
  std::string path = selfExecutable();
  // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole name is taken; substr
  // keeps at most MAXCOMLEN bytes.
  return path.substr(path.rfind('/') + 1, MAXCOMLEN);
}
#else
std::string selfExecutable() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  // readlink writes no terminator, so its returned length bounds the string; a failure yields the
  // empty text.
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

std::string selfShortName() {
  std::string comm;
  // getline drops the newline that ends the comm file.
  std::getline(std::ifstream("/proc/self/comm"), comm);
  return comm;
}
#endif

// Points into list, so it is valid only while the list is unchanged; null when pid is absent.
const ProcessInfo* find(const std::vector<ProcessInfo>& list, int pid) {
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.pid == pid; });
  return it == list.end() ? nullptr : &*it;
}

TEST(ProcessList, ListsThisProcessWithItsShortNameAndExecutable) {
  auto list = listProcesses();
  ASSERT_OK(list);
  const ProcessInfo* self = find(*list, ::getpid());
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self->name, selfShortName());
  EXPECT_EQ(self->executable, selfExecutable());
  // pid 1 must also be listed, showing the listing reaches beyond this process.
  EXPECT_NE(find(*list, 1), nullptr);
}

TEST(ProcessList, SeesTheNameAProcessGaveItself) {
  pid_t child = testing::spawnNamedProcess("zentivarollo");
  ASSERT_GT(child, 0);

  // The child is killed and reaped right after the listing, before any ASSERT can return early and
  // leave it running.
  auto list = listProcesses();
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_OK(list);
  const ProcessInfo* p = find(*list, child);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->name, "zentivarollo");
#ifdef __APPLE__
  // A copy of a program under that name.
  EXPECT_EQ(p->executable.substr(p->executable.rfind('/')), "/zentivarollo");
#else
  // Renamed, but still running this test program's file.
  EXPECT_EQ(p->executable, selfExecutable());
#endif
}

#ifdef __linux__

// Only whole decimal numbers that fit a pid are processes; the rest of the
// folder is passed over, never thrown on.
TEST(ProcessList, PassesOverEntriesThatAreNoPids) {
  testing::TempFolder proc;
  for (const char* entry :
       {"42", "99999999999999999999", "2147483648", "7x", "-5", "0", "+8", "self", "0x10"}) {
    // Every entry gets a comm file, so only the name check can keep the others out.
    testing::writeFile(proc / entry + "/comm", std::string("name-") + entry + "\n");
  }
  auto list = listProcessesIn(proc.path());
  ASSERT_OK(list);
  // Of nine entries only "42" passes: "2147483648" overflows an int, "+8", "self" and the 20-digit
  // one fail from_chars, "7x" and "0x10" leave bytes over, and "0" and "-5" fail pid <= 0.
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front().pid, 42);
  EXPECT_EQ(list->front().name, "name-42");
  // The fake folder has no exe link, so readlink fails and the executable is empty.
  EXPECT_EQ(list->front().executable, "");
}
#endif

}  // namespace
}  // namespace zv
