#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/replace_file.h"
#include "support/temp_folder.h"
#include "support/tool_run.h"
#include "tool/commands.h"

namespace zv::tool {
namespace {

using zv::testing::modeOf;
using zv::testing::present;
using zv::testing::readFile;
using zv::testing::TempFolder;
using zv::testing::writeFile;

using Outcome = zv::testing::ToolRun;

Outcome tool(const Args& args) {
  return zv::testing::invokeTool(args);
}

// The one line of output without its line end.
std::string line(const Outcome& o) {
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_FALSE(o.out.empty());
  EXPECT_EQ(o.out.find('\n'), o.out.size() - 1) << o.out;
  return o.out.substr(0, o.out.size() - 1);
}

TEST(SigningCommands, KeygenSignVerifyRoundTrip) {
  TempFolder dir;
  ScopedCreationMask mask(0);  // the key file is private whatever the mask allows
  const std::string publicKey = line(tool({"keygen", dir / "release.key"}));
  EXPECT_EQ(publicKey.size(), 44u);
  EXPECT_EQ(modeOf(dir / "release.key"), 0600u);
  EXPECT_EQ(readFile(dir / "release.key").rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);

  writeFile(dir / "Game.zip", "PK\x05\x06 an archive");
  const std::string signature = line(tool({"sign", dir / "Game.zip", dir / "release.key"}));
  EXPECT_EQ(signature.size(), 88u);
  Outcome ok = tool({"verify", dir / "Game.zip", signature, publicKey});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.out, "signature verifies\n");

  writeFile(dir / "Game.zip", "PK\x05\x06 an archive, changed");
  Outcome bad = tool({"verify", dir / "Game.zip", signature, publicKey});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "error: archive signature does not verify\n");

  // Each key pair is new.
  EXPECT_NE(line(tool({"keygen", dir / "second.key"})), publicKey);
}

TEST(SigningCommands, KeygenNeverReplacesOrFollowsWhatIsThere) {
  TempFolder dir;
  writeFile(dir / "existing.key", "the publisher's only key", 0600);
  ASSERT_EQ(::symlink((dir / "target.key").c_str(), (dir / "dangling.key").c_str()), 0);
  writeFile(dir / "other", "someone else's file", 0644);
  ASSERT_EQ(::symlink((dir / "other").c_str(), (dir / "link.key").c_str()), 0);
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
  struct Case {
    const char* name;
    std::string path;
    std::string error;
  } cases[] = {
      {"existing file", dir / "existing.key", "File exists"},
      {"dangling link", dir / "dangling.key", "File exists"},
      {"link to a file", dir / "link.key", "File exists"},
      {"folder", dir / "folder", "File exists"},
      {"missing folder", dir / "none/new.key", "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = tool({"keygen", c.path});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");  // no public key for a private key that was not kept
    EXPECT_EQ(o.err, "error: open " + c.path + ": " + c.error + "\n");
  }
  EXPECT_EQ(readFile(dir / "existing.key"), "the publisher's only key");
  EXPECT_FALSE(present(dir / "target.key"));
  EXPECT_EQ(readFile(dir / "other"), "someone else's file");
  EXPECT_EQ(modeOf(dir / "other"), 0644u);
}

TEST(SigningCommands, SignReportsWhatIsWrongWithItsInputs) {
  TempFolder dir;
  ASSERT_EQ(tool({"keygen", dir / "k"}).status, 0);
  writeFile(dir / "a.zip", "archive");
  writeFile(dir / "huge.key", std::string(64 * 1024, 'A'));
  writeFile(dir / "plain.key", "not a key");
  struct Case {
    const char* name;
    Args args;
    std::string errorStart;
  } cases[] = {
      {"missing archive",
       {"sign", dir / "none.zip", dir / "k"},
       "error: open " + (dir / "none.zip") + ": No such file or directory"},
      {"missing key file",
       {"sign", dir / "a.zip", dir / "none.key"},
       "error: stat " + (dir / "none.key") + ": No such file or directory"},
      {"key file far too large",
       {"sign", dir / "a.zip", dir / "huge.key"},
       "error: read " + (dir / "huge.key") + ": longer than 16384 bytes"},
      {"key file of another kind",
       {"sign", dir / "a.zip", dir / "plain.key"},
       "error: reading the private key"},
      {"folder as the key file",
       {"sign", dir / "a.zip", dir.path()},
       "error: read " + dir.path() + ": Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = tool(c.args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.rfind(c.errorStart, 0), 0u) << o.err;
  }
}

}  // namespace
}  // namespace zv::tool
