/*
 * Drives startProcess through fake programs on a PATH set for each test, then reads what each
 * child recorded. The checks cover argument passing, the PATH search and its error codes, the
 * inherited environment and folder, null standard streams, closed extra descriptors and reaping.
 * Tests that change the working folder keep a descriptor of the old one and return to it with
 * fchdir right after the call under test. exitProcess is checked in a death test, and
 * currentFolder against a folder removed while it is current.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "support/fake_program.h"
#include "support/result_matchers.h"
#include "support/temp_folder.h"

namespace zv {
namespace {

using ::testing::HasSubstr;
using zv::testing::FakeProgram;
using zv::testing::HasErrorCode;
using zv::testing::HasErrorMessage;
using zv::testing::ScopedPath;
using zv::testing::TempFolder;
using zv::testing::writeFile;

TEST(StartProcess, FindsTheProgramOnPathAndPassesEachArgumentWhole) {
  TempFolder tmp;
  FakeProgram open(tmp.path(), "open");
  // The fake program's folder is not first on PATH, so the search has to walk past the element
  // before it.
  ScopedPath path(tmp / "empty-first" + ":" + open.binFolder() + ":/usr/bin:/bin");
  // An argument with a space, an empty one and a glob character must arrive unchanged, showing
  // that nothing splits or expands them.
  ASSERT_TRUE(startProcess("open", {"-a", tmp / "My Game.app", "", "*"}));
  auto record = open.waitForRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, (std::vector<std::string>{"-a", tmp / "My Game.app", "", "*"}));
}

TEST(StartProcess, ChildInheritsEnvironmentAndFolderButOnlyNullStreams) {
  TempFolder tmp;
  // A descriptor the parent leaves open across exec must not reach the child.
  // A high number, clear of whatever the shell itself opens.
  int devNull = ::open("/dev/null", O_RDONLY);
  // F_DUPFD gives the lowest free descriptor at 40 or above, without close-on-exec. Only the
  // spawn's own closing of extra descriptors keeps it from the child.
  int leaked = ::fcntl(devNull, F_DUPFD, 40);
  ::close(devNull);
  ASSERT_GE(leaked, 40);
  // What the script's own descriptors are; it asks from a subshell.
#ifdef __APPLE__
  FakeProgram probe(tmp.path(), "probe",
                    "echo \"$ZV_PROBE\"; pwd; for fd in 0 1 2; do /usr/sbin/lsof -a -p $$ -d $fd "
                    "-Fn | sed -n 's/^n//p'; done; if /usr/sbin/lsof -a -p $$ -d " +
                        std::to_string(leaked) +
                        " >/dev/null; then echo leaked; else echo closed; fi");
#else
  // The script prints, one per line, the inherited variable, its working folder, the targets of
  // descriptors 0 to 2, and whether the copied descriptor is open. $$ is the script's own pid.
  FakeProgram probe(tmp.path(), "probe",
                    "echo \"$ZV_PROBE\"; pwd; for fd in 0 1 2; do /bin/readlink /proc/$$/fd/$fd; "
                    "done; if [ -e /proc/$$/fd/" +
                        std::to_string(leaked) + " ]; then echo leaked; else echo closed; fi");
#endif
  ScopedPath path(probe.binFolder());
  ::setenv("ZV_PROBE", "inherited value", 1);
  // Keeps the old working folder open so it can be restored wherever tmp lies.
  int cwd = ::open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::chdir(tmp.path().c_str()), 0);

  auto r = startProcess("probe", {"arg"});

  // Folder, descriptor and variable are all restored before the result is asserted, so a failure
  // leaves the process as it was.
  ASSERT_EQ(::fchdir(cwd), 0);
  ::close(cwd);
  ::close(leaked);
  ::unsetenv("ZV_PROBE");
  ASSERT_OK(r);
  auto record = probe.waitForRecord();
  ASSERT_TRUE(record);
  char real[PATH_MAX];
  // The expected folder is compared in resolved form, the form this test expects the child's pwd
  // to print.
  ASSERT_NE(::realpath(tmp.path().c_str(), real), nullptr);
  EXPECT_EQ(*record, (std::vector<std::string>{"arg", "--", "inherited value", real, "/dev/null",
                                               "/dev/null", "/dev/null", "closed"}));
}

TEST(StartProcess, StartFailuresComeBackWithTheSystemsCode) {
  TempFolder tmp;
  // A plain file on PATH without an execute bit is a refusal, EACCES, not missing.
  writeFile(tmp / "bin/open", "#!/bin/sh\n", 0644);  // no execute bit
  ASSERT_EQ(::mkdir((tmp / "dirs").c_str(), 0755), 0);
  // A folder named like the program is likewise a refusal, not missing.
  ASSERT_EQ(::mkdir((tmp / "dirs/open").c_str(), 0755), 0);
  struct Case {
    std::string path;
    int code;
  } cases[] = {
      {tmp / "empty", ENOENT},
      {tmp / "bin", EACCES},
      {tmp / "dirs", EACCES},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ScopedPath path(c.path);
    auto r = startProcess("open", {"-a", "x"});
    ASSERT_THAT(r, HasErrorCode(c.code));
    // The message must carry the system's text for the code, not only the number.
    EXPECT_THAT(r, HasErrorMessage(HasSubstr(std::strerror(c.code))));
  }
}

// Without PATH there is nowhere to look: not even a program every system has
// is found through a built-in default.
TEST(StartProcess, WithoutPathNothingIsFound) {
  const char* old = std::getenv("PATH");
  // Copied before unsetenv, since the pointer getenv returned need not survive the change.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::unsetenv("PATH");
  auto r = startProcess("true", {});
  // Restored before asserting, so a failure does not leave later tests without PATH.
  if (saved) ::setenv("PATH", saved->c_str(), 1);
  ASSERT_THAT(r, HasErrorCode(ENOENT));
}

// An empty element of PATH is the working folder.
TEST(StartProcess, EmptyPathElementIsTheWorkingFolder) {
  TempFolder tmp;
  FakeProgram probe(tmp.path(), "probe");
  // The folders at both ends do not hold the program; only the empty middle element, the working
  // folder, can find it.
  ScopedPath path(tmp / "empty" + "::" + tmp / "empty");
  int cwd = ::open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::chdir(probe.binFolder().c_str()), 0);
  auto r = startProcess("probe", {"here"});
  ASSERT_EQ(::fchdir(cwd), 0);
  ::close(cwd);
  ASSERT_OK(r);
  auto record = probe.waitForRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, std::vector<std::string>{"here"});
}

// Nobody waits for a started program, yet it must not stay behind as a zombie.
TEST(StartProcess, FinishedChildrenAreReaped) {
  // A name holding "/" skips the PATH search entirely.
  ASSERT_TRUE(startProcess("/bin/true", {}));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    siginfo_t info{};
    // WNOWAIT looks without reaping; ECHILD means no child is left at all.
    int rc = ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT);
    if (rc != 0 && errno == ECHILD) break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "child never reaped";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TEST(ExitProcessDeathTest, EndsAtOnceWithTheStatus) {
  // The fast style forks straight at the statement instead of running the test binary again.
  GTEST_FLAG_SET(death_test_style, "fast");
  TempFolder tmp;
  // Static, so the captureless atexit lambda can name it.
  static std::string marker;
  marker = tmp / "atexit-ran";
  EXPECT_EXIT(
      {
        std::atexit([] { zv::testing::writeFile(marker, "ran"); });
        exitProcess(3);
      },
      ::testing::ExitedWithCode(3), "");
  // The child registered a handler and then exited with 3; exitProcess skips exit handlers, so the
  // marker must not exist.
  EXPECT_NE(::access(marker.c_str(), F_OK), 0) << "exit handlers ran";
}

TEST(CurrentFolder, IsTheWorkingFolderOrTheSystemError) {
  TempFolder tmp;
  ASSERT_EQ(::mkdir((tmp / "gone").c_str(), 0755), 0);
  int cwd = ::open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::chdir((tmp / "gone").c_str()), 0);
  auto here = currentFolder();
  ASSERT_EQ(::rmdir((tmp / "gone").c_str()), 0);
  // Taken after the current folder was removed, where getcwd fails and the test expects ENOENT.
  auto gone = currentFolder();
  ASSERT_EQ(::fchdir(cwd), 0);
  ::close(cwd);

  ASSERT_OK(here);
  char real[PATH_MAX];
  ASSERT_NE(::realpath(tmp.path().c_str(), real), nullptr);
  // getcwd names the resolved path, so the expectation resolves tmp as well.
  EXPECT_EQ(*here, std::string(real) + "/gone");
  ASSERT_THAT(gone, HasErrorCode(ENOENT));
}

}  // namespace
}  // namespace zv
