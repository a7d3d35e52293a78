#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/temp_dir.h"
#include "tool/commands.h"

namespace zv::tool {
namespace {

struct Outcome {
  int status;
  std::string out, err;
};

Outcome run(const Args& args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  int status = runTool(args, {in, out, err});
  return {status, out.str(), err.str()};
}

const char* const kDocument = R"({
  "Windows": {"CurrentVersion": "9.9.9"},
  "macosx": {"LoaderDownloadFileLoader": "https://h/l.zip", "CurrentVersion": "2.0.1",
             "CurrentMD5": null, "Note": [1, 2], "LoaderCurrentVersion": "1.0.7"},
  "Linux": null
} trailing text)";

TEST(StatusCommand, PrintsTheMacSectionInKeyOrder) {
  const std::string expected =
      R"({"CurrentVersion":"2.0.1","CurrentMD5":"","LoaderCurrentVersion":"1.0.7",)"
      R"("LoaderDownloadFileApp":"","LoaderDownloadFileLoader":"https://h/l.zip"})"
      "\n";
  zv::testing::TempDir dir;
  zv::testing::writeFile(dir / "status.json", kDocument);

  auto fromFile = run({"status", dir / "status.json"});
  EXPECT_EQ(fromFile.status, 0);
  EXPECT_EQ(fromFile.out, expected);
  EXPECT_EQ(fromFile.err, "");

  auto fromInput = run({"status", "-"}, kDocument);
  EXPECT_EQ(fromInput.status, 0);
  EXPECT_EQ(fromInput.out, expected);
}

TEST(StatusCommand, PrintsTextsAsJsonStrings) {
  auto r = run({"status", "-"},
               R"({"MacOSX":{"CurrentVersion":"a\"b\\c\u00e9\n","CurrentMD5":"\ud800"}})");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "{\"CurrentVersion\":\"a\\\"b\\\\c\xC3\xA9\\n\",\"CurrentMD5\":\"\xEF\xBF\xBD\","
            "\"LoaderCurrentVersion\":\"\",\"LoaderDownloadFileApp\":\"\","
            "\"LoaderDownloadFileLoader\":\"\"}\n");
}

TEST(StatusCommand, NullDocumentGivesEmptyTexts) {
  auto r = run({"status", "-"}, "null");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, R"({"CurrentVersion":"","CurrentMD5":"","LoaderCurrentVersion":"",)"
                   R"("LoaderDownloadFileApp":"","LoaderDownloadFileLoader":""})"
                   "\n");
}

TEST(StatusCommand, ReportsReadingErrorsOnOneLine) {
  struct Case {
    std::string input, err;
  };
  const Case cases[] = {
      {R"({"MacOSX":{"CurrentVersion":"1.0.7"},"Linux":{"CurrentMD5":5}})",
       "error: \"Linux.CurrentMD5\": expected a string, found a number\n"},
      {"[]", "error: status document: expected an object, found an array\n"},
      {"\xEF\xBB\xBF{}",
       "error: parse error at line 1, column 1: syntax error: byte-order mark before the value\n"},
      {"",
       "error: parse error at line 1, column 1: syntax error: unexpected end of input, expected a "
       "value\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto r = run({"status", "-"}, c.input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  // A cut-off body with a newline inside a string still gives one line.
  auto r = run({"status", "-"}, "{\"MacOSX\":{\"CurrentVersion\":\"1.0\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("error: ")) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

TEST(StatusCommand, ReportsAnUnreadableFile) {
  zv::testing::TempDir dir;
  auto r = run({"status", dir / "missing.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "error: open " + (dir / "missing.json") + ": No such file or directory\n");

  auto folder = run({"status", dir.path()});
  EXPECT_EQ(folder.status, 1);
  EXPECT_TRUE(folder.err.starts_with("error: ")) << folder.err;
}

TEST(StatusCommand, Usage) {
  auto help = run({"status", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("usage: zentivarollo-tool status FILE\n")) << help.out;
  EXPECT_EQ(help.err, "");

  for (const Args& args : {Args{"status"}, Args{"status", "a.json", "b.json"}}) {
    SCOPED_TRACE(args.size());
    auto r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("usage: zentivarollo-tool status FILE\n")) << r.err;
  }
}

}  // namespace
}  // namespace zv::tool
