// zentivarollo-tool as a publisher calls it: one table of invocations (the
// words and standard input) and what comes back (exit status, standard output
// and error). Commands that need files, keys or a server of their own are
// tested beside their sources.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/tool_run.h"
#include "tool/commands.h"

namespace zv::tool {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Matcher;
using ::testing::StartsWith;
using ::testing::Truly;
using zv::testing::invokeTool;

using Text = Matcher<const std::string&>;

// The out and err fields are matchers, so a plain string given for them must match the whole
// output exactly.
struct Invocation {
  Args args;
  std::string input;  // standard input
  int status;
  Text out, err;
};

// One line of text, ending with a line end.
Text oneLine() {
  // find returns the first line end, so the check holds only when that first one is also the last
  // byte: "error: x\n" passes, while "a\nb\n" fails because find gives 1, not 3.
  return Truly([](const std::string& s) { return !s.empty() && s.find('\n') == s.size() - 1; });
}

// For example, mac("\"A\": \"1\"") gives {"MacOSX": {"A": "1"}}, a document whose only section is
// MacOSX.
std::string mac(const std::string& members) {
  return R"({"MacOSX": {)" + members + "}}";
}

// --help prints the command's usage, whose first line is `usage`, and
// succeeds; each wrong number or kind of words prints it as an error and ends
// with 2.
void addUsage(std::vector<Invocation>& rows, const std::string& command, const std::string& usage,
              const std::vector<Args>& wrong) {
  // Every usage text begins with this line, so the rows match only its start and ignore the lines
  // that follow.
  const std::string line = "usage: zentivarollo-tool " + usage + "\n";
  // Help goes to standard output with status 0 and nothing on the error stream.
  rows.push_back({{command, "--help"}, "", 0, StartsWith(line), IsEmpty()});
  // Each list of words is copied so the command can be put in front of it without changing the
  // caller's lists.
  for (Args args : wrong) {
    args.insert(args.begin(), command);
    // Wrong words leave standard output empty, give status 2, and put the usage at the start of
    // the error stream.
    rows.push_back({args, "", 2, IsEmpty(), StartsWith(line)});
  }
}

std::vector<Invocation> invocations() {
  // printUsage writes this same first line, before the list of commands.
  const std::string toolUsage = "usage: zentivarollo-tool COMMAND [ARGS]\n";
  // This member gives the plan rows a game archive URL, which the update-game actions print back.
  const std::string app = R"("LoaderDownloadFileApp": "https://h/Game.zip")";
  // In the version rows, "2.4.1+" is 6 bytes, so 1018 more make 1024 and pass while 1019 make 1025
  // and fail. In the status rows, the output always has all five keys, with an empty string for
  // each one that is missing. Each plan row's output starts with a decision-table case number,
  // followed by the action or by error and its message.
  std::vector<Invocation> rows = {
      // The tool itself.
      {{}, "", 2, IsEmpty(), StartsWith(toolUsage)},
      {{"--help"}, "", 0, AllOf(StartsWith(toolUsage), HasSubstr("\n  check URL")), IsEmpty()},
      {{"-h"}, "", 0, StartsWith(toolUsage), IsEmpty()},
      {{"help"}, "", 0, StartsWith(toolUsage), IsEmpty()},
      {{"frobnicate", "a"},
       "",
       2,
       IsEmpty(),
       StartsWith("zentivarollo-tool: unknown command \"frobnicate\"\n" + toolUsage)},

      // version A [B]
      {{"version", "1.0.7"}, "", 0, "valid\n", IsEmpty()},
      {{"version", "1.0.0-beta+exp.sha.5"}, "", 0, "valid\n", IsEmpty()},
      {{"version", "1.0.7", "1.0.7"}, "", 0, "equal\n", IsEmpty()},
      {{"version", "1.0.7", "1.0.7+mac"}, "", 0, "equal\n", IsEmpty()},
      {{"version", "1.0.6", "1.0.7"}, "", 0, "before\n", IsEmpty()},
      {{"version", "1.0.7", "1.0.6"}, "", 0, "after\n", IsEmpty()},
      {{"version", "1.0.7-0", "1.0.7"}, "", 0, "before\n", IsEmpty()},
      {{"version", "1.0.0-alpha", "1.0.0-Alpha"}, "", 0, "after\n", IsEmpty()},
      {{"version", "01.0.7"}, "", 1, IsEmpty(), "error: invalid major number \"01\"\n"},
      {{"version", "1.0.7\n"}, "", 1, IsEmpty(), "error: invalid patch number \"7\\x0a\"\n"},
      {{"version", "1.0.7", "1.0"}, "", 1, IsEmpty(), "error: missing patch number in \"1.0\"\n"},
      {{"version", "v1.0.7", "1.0"}, "", 1, IsEmpty(), "error: invalid major number \"v1\"\n"},
      {{"version", ""}, "", 1, IsEmpty(), "error: empty version\n"},
      // One bound for every version, the one a launcher reads its record with.
      {{"version", "2.4.1+" + std::string(1019, 'a')},
       "",
       1,
       IsEmpty(),
       StartsWith("error: version longer than 1024 bytes: \"2.4.1+aaa")},
      {{"version", "2.4.1+" + std::string(1018, 'a')}, "", 0, "valid\n", IsEmpty()},

      // status -: the "MacOSX" section of standard input.
      {{"status", "-"},
       R"({"MacOSX":{"CurrentVersion":"a\"b\\c\u00e9\n","CurrentMD5":"\ud800"}})",
       0,
       "{\"CurrentVersion\":\"a\\\"b\\\\c\xC3\xA9\\n\",\"CurrentMD5\":\"\xEF\xBF\xBD\","
       "\"LoaderCurrentVersion\":\"\",\"LoaderDownloadFileApp\":\"\","
       "\"LoaderDownloadFileLoader\":\"\"}\n",
       IsEmpty()},
      {{"status", "-"},
       "null",
       0,
       R"({"CurrentVersion":"","CurrentMD5":"","LoaderCurrentVersion":"",)"
       R"("LoaderDownloadFileApp":"","LoaderDownloadFileLoader":""})"
       "\n",
       IsEmpty()},
      {{"status", "-"},
       R"({"MacOSX":{"CurrentVersion":"1.0.7"},"Linux":{"CurrentMD5":5}})",
       1,
       IsEmpty(),
       "error: \"Linux.CurrentMD5\": expected a string, found a number\n"},
      {{"status", "-"},
       "[]",
       1,
       IsEmpty(),
       "error: status document: expected an object, found an array\n"},
      {{"status", "-"},
       "\xEF\xBB\xBF{}",
       1,
       IsEmpty(),
       "error: parse error at line 1, column 1: syntax error: byte-order mark before the value\n"},
      {{"status", "-"},
       "",
       1,
       IsEmpty(),
       "error: parse error at line 1, column 1: syntax error: unexpected end of input, expected a "
       "value\n"},
      // A cut-off body with a line end inside a string still gives one line.
      {{"status", "-"},
       "{\"MacOSX\":{\"CurrentVersion\":\"1.0\n",
       1,
       IsEmpty(),
       AllOf(StartsWith("error: "), oneLine())},

      // plan -: the decision-table case and the action for the document on
      // standard input.
      {{"plan", "-"},
       mac(R"("LoaderCurrentVersion": "v1.0.8")"),
       1,
       "1 error invalid major number \"v1\"\n",
       IsEmpty()},
      {{"plan", "-"},
       mac(R"("LoaderCurrentVersion": "1.0.6", "LoaderDownloadFileLoader": "https://h/L.zip")"),
       0,
       "2 update-launcher https://h/L.zip\n",
       IsEmpty()},
      {{"plan", "-"},
       mac(R"("LoaderCurrentVersion": "2.0.0")"),
       1,
       "2 error archive URL \"\" names no file\n",
       IsEmpty()},
      {{"plan", "-"},
       mac(R"("LoaderCurrentVersion": "2.0.0", "LoaderDownloadFileLoader": "https://h/VERSION.txt")"),
       1,
       "2 error archive name \"VERSION.txt\" would replace the version record\n",
       IsEmpty()},
      {{"plan", "-"},
       mac(R"("LoaderDownloadFileApp": "https://h/Game.app/")"),
       1,
       "5 error archive name \"Game.app\" would be taken for an application bundle\n",
       IsEmpty()},
      {{"plan", "-"},
       mac(R"("CurrentVersion": "v2.0.0", )" + app),
       1,
       "5 error CurrentVersion \"v2.0.0\" is not a valid version: invalid major number \"v2\"\n",
       IsEmpty()},
      {{"plan", "-"},
       mac(R"("CurrentVersion": "2.4.1+)" + std::string(70000, 'a') + "\", " + app),
       1,
       StartsWith("5 error CurrentVersion \"2.4.1+aaa"),
       IsEmpty()},
      {{"plan", "-"}, mac(R"("LoaderCurrentVersion": "1.0.7+mac")"), 0, "3 nothing\n", IsEmpty()},
      {{"plan", "-"}, mac(app), 0, "5 update-game https://h/Game.zip\n", IsEmpty()},
      {{"plan", "-", "--version-file", ""},
       mac(app),
       0,
       "5 update-game https://h/Game.zip\n",
       IsEmpty()},
      {{"plan", "-", "--version-file", "1.2.3\n", "--game", "present"},
       mac(R"("CurrentVersion": "1.2.3", )" + app),
       1,
       "6 error invalid patch number \"3\\x0a\"\n",
       IsEmpty()},
      {{"plan", "-", "--version-file", "2.0.0", "--game", "present"},
       mac(R"("CurrentVersion": "1.9.0", )" + app),
       0,
       "7 update-game https://h/Game.zip\n",
       IsEmpty()},
      {{"plan", "-", "--version-file", "2.0.0"},
       mac(R"("CurrentVersion": "2.0.0", )" + app),
       0,
       "8 update-game https://h/Game.zip\n",
       IsEmpty()},
      {{"plan", "-", "--game", "present", "--version-file", "2.0.0"},
       mac(R"("CurrentVersion": "2.0.0", )" + app),
       0,
       "9 nothing\n",
       IsEmpty()},
      // A document the launcher cannot read gives no case at all.
      {{"plan", "-"}, "<html>502</html>", 1, AllOf(StartsWith("error "), oneLine()), IsEmpty()},
  };
  // For most commands, the wrong lists give one count below the minimum and one above the maximum.
  addUsage(rows, "status", "status FILE", {{}, {"a.json", "b.json"}});
  addUsage(rows, "version", "version A [B]", {{}, {"1.0.0", "1.0.0", "1.0.0"}});
  addUsage(rows, "copy-dir", "copy-dir SRC DST", {{}, {"one"}, {"a", "b", "c"}});
  addUsage(rows, "unzip", "unzip ARCHIVE TARGET", {{}, {"a.zip"}, {"a", "b", "c"}});
  // Besides the wrong counts, plan refuses an unknown --game value, --version-file without its
  // text, both version-file options together, and an unknown option.
  addUsage(rows, "plan",
           "plan FILE [--version-file TEXT | --no-version-file] [--game present|missing]",
           {{},
            {"-", "--game", "maybe"},
            {"-", "--version-file"},
            {"-", "--version-file", "1.0.0", "--no-version-file"},
            {"a.json", "b.json"},
            {"-", "--frobnicate"}});
  addUsage(rows, "keygen", "keygen FILE", {{}, {"a", "b"}});
  addUsage(rows, "sign", "sign ARCHIVE KEYFILE", {{}, {"a"}, {"a", "b", "c"}});
  addUsage(rows, "verify", "verify ARCHIVE SIGNATURE PUBLICKEY",
           {{}, {"a", "b"}, {"a", "b", "c", "d"}});
  // check refuses a repeated --download and --public-key without its value, as well as an unknown
  // option.
  addUsage(rows, "check", "check URL [--public-key KEY] [--download] [--version-file TEXT]",
           {{},
            {"a", "b"},
            {"a", "--download", "--download"},
            {"a", "--public-key"},
            {"a", "--frobnicate"}});
  return rows;
}

// Each row runs through invokeTool with its words and input, and all three outputs are compared.
TEST(Tool, AnswersEachInvocation) {
  for (const auto& row : invocations()) {
    // The trace shows the row's words and input, so a failure can be matched to its row.
    SCOPED_TRACE(::testing::PrintToString(row.args) + " with input " +
                 ::testing::PrintToString(row.input));
    auto r = invokeTool(row.args, row.input);
    // On a wrong exit status the error stream is printed, which usually tells why.
    EXPECT_EQ(r.status, row.status) << r.err;
    EXPECT_THAT(r.out, row.out);
    EXPECT_THAT(r.err, row.err);
  }
}

}  // namespace
}  // namespace zv::tool
