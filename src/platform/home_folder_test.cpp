#include "platform/home_folder.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/result_matchers.h"

namespace zv {
namespace {

// HOME may say anything; the launcher's installation is where the user
// database puts the user's home.
TEST(HomeFolder, ComesFromTheUserDatabaseNotTheEnvironment) {
  const passwd* record = ::getpwuid(::getuid());
  ASSERT_NE(record, nullptr);
  const std::string expected = record->pw_dir;

  const char* saved = std::getenv("HOME");
  std::optional<std::string> old;
  if (saved != nullptr) old = saved;
  ASSERT_EQ(::setenv("HOME", "/elsewhere/entirely", 1), 0);
  auto home = homeFolder();
  if (old) {
    ::setenv("HOME", old->c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
  ASSERT_OK(home);
  EXPECT_EQ(*home, expected);
}

}  // namespace
}  // namespace zv
