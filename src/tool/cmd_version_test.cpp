/*
 * Runs the version subcommand through runTool on in-memory streams and checks the exit status and
 * both outputs for each list of words. One table covers single versions that are valid or not, and
 * pairs compared as equal, before or after. A second test covers the help text and the wrong
 * numbers of words, which end with status 2.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tool/commands.h"

namespace zv::tool {
namespace {

struct Outcome {
  int status;
  std::string out, err;
};

// Standard input stays empty, so nothing the command could read comes from outside the test.
Outcome run(const Args& args) {
  std::istringstream in;
  std::ostringstream out, err;
  int status = runTool(args, {in, out, err});
  return {status, out.str(), err.str()};
}

TEST(VersionCommand, ChecksAndComparesVersions) {
  struct Case {
    Args args;
    int status;
    std::string out, err;
  };
  // Build metadata after "+" plays no part in equality, and a prerelease sorts before its release.
  // "alpha" is expected after "Alpha". The first word is checked before the second, so "v1.0.7" is
  // reported even though "1.0" is also wrong.
  const Case cases[] = {
      {{"version", "1.0.7"}, 0, "valid\n", ""},
      {{"version", "1.0.0-beta+exp.sha.5"}, 0, "valid\n", ""},
      {{"version", "1.0.7", "1.0.7"}, 0, "equal\n", ""},
      {{"version", "1.0.7", "1.0.7+mac"}, 0, "equal\n", ""},
      {{"version", "1.0.6", "1.0.7"}, 0, "before\n", ""},
      {{"version", "1.0.7", "1.0.6"}, 0, "after\n", ""},
      {{"version", "1.0.7-0", "1.0.7"}, 0, "before\n", ""},
      {{"version", "1.0.0-alpha", "1.0.0-Alpha"}, 0, "after\n", ""},
      {{"version", "01.0.7"}, 1, "", "error: invalid major number \"01\"\n"},
      {{"version", "1.0.7\n"}, 1, "", "error: invalid patch number \"7\\x0a\"\n"},
      {{"version", "1.0.7", "1.0"}, 1, "", "error: missing patch number in \"1.0\"\n"},
      {{"version", "v1.0.7", "1.0"}, 1, "", "error: invalid major number \"v1\"\n"},
      {{"version", ""}, 1, "", "error: empty version\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(VersionCommand, Usage) {
  auto help = run({"version", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("usage: zentivarollo-tool version A [B]\n")) << help.out;
  EXPECT_EQ(help.err, "");

  // No version and three versions both fall outside the one-or-two range, so both must print usage
  // on standard error with nothing on standard output.
  for (const Args& args : {Args{"version"}, Args{"version", "1.0.0", "1.0.0", "1.0.0"}}) {
    SCOPED_TRACE(args.size());
    auto r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("usage: zentivarollo-tool version")) << r.err;
  }
}

}  // namespace
}  // namespace zv::tool
