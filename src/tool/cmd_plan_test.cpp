/*
 * Runs the plan command in-process, with the status document fed on standard input through
 * runTool. Across a table of documents and local states (version file, game present or missing),
 * it checks that the one output line names the decision case and the action. It also checks that
 * an unreadable document gives a single bare error line with exit status 1, and that malformed
 * option sets end with the usage text and exit status 2.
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

// "plan -" is put in front of the options so that FILE is standard input, which is read from
// `document`. args is taken by value, so the caller's vector is left as it was.
Outcome plan(Args args, const std::string& document) {
  args.insert(args.begin(), {"plan", "-"});
  std::istringstream in(document);
  std::ostringstream out, err;
  int status = runTool(args, {in, out, err});
  return {status, out.str(), err.str()};
}

// Wraps members in the MacOSX section; for example, mac(R"("a": "b")") gives {"MacOSX": {"a":
// "b"}}.
std::string mac(const std::string& members) {
  return R"({"MacOSX": {)" + members + "}}";
}

TEST(PlanCommand, FirstLineNamesTheCaseAndTheAction) {
  const std::string app = R"("LoaderDownloadFileApp": "https://h/Game.zip")";
  struct Case {
    const char* name;
    std::string document;
    Args options;
    std::string want;
  } cases[] = {
      {"bad launcher version",
       mac(R"("LoaderCurrentVersion": "v1.0.8")"),
       {},
       "1 error invalid major number \"v1\"\n"},
      {"launcher update",
       mac(R"("LoaderCurrentVersion": "1.0.6", "LoaderDownloadFileLoader": "https://h/L.zip")"),
       {},
       "2 update-launcher https://h/L.zip\n"},
      {"launcher update to an empty URL",
       mac(R"("LoaderCurrentVersion": "2.0.0")"),
       {},
       "2 error archive URL \"\" names no file\n"},
      {"launcher archive named like the version record",
       mac(R"("LoaderCurrentVersion": "2.0.0", "LoaderDownloadFileLoader": "https://h/VERSION.txt")"),
       {},
       "2 error archive name \"VERSION.txt\" would replace the version record\n"},
      {"game archive named like a bundle",
       mac(R"("LoaderDownloadFileApp": "https://h/Game.app/")"),
       {},
       "5 error archive name \"Game.app\" would be taken for an application bundle\n"},
      {"no game archive", mac(R"("LoaderCurrentVersion": "1.0.7+mac")"), {}, "3 nothing\n"},
      {"first start", mac(app), {}, "5 update-game https://h/Game.zip\n"},
      {"empty version file",
       mac(app),
       {"--version-file", ""},
       "5 update-game https://h/Game.zip\n"},
      {"version file with a line end",
       mac(R"("CurrentVersion": "1.2.3", )" + app),
       {"--version-file", "1.2.3\n", "--game", "present"},
       "6 error invalid patch number \"3\\x0a\"\n"},
      {"other version",
       mac(R"("CurrentVersion": "1.9.0", )" + app),
       {"--version-file", "2.0.0", "--game", "present"},
       "7 update-game https://h/Game.zip\n"},
      {"game missing",
       mac(R"("CurrentVersion": "2.0.0", )" + app),
       {"--version-file", "2.0.0"},
       "8 update-game https://h/Game.zip\n"},
      {"up to date",
       mac(R"("CurrentVersion": "2.0.0", )" + app),
       {"--game", "present", "--version-file", "2.0.0"},
       "9 nothing\n"},
  };
  // Every case must exit with status 0, including those whose line reads error, and must print
  // exactly the expected line. In "version file with a line end", the trailing newline makes the
  // patch number invalid and is printed escaped as \x0a.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = plan(c.options, c.document);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, c.want);
  }
}

TEST(PlanCommand, UnreadableDocumentIsAnErrorWithoutACase) {
  Outcome o = plan({}, "<html>502</html>");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out.rfind("error ", 0), 0u) << o.out;
  // The only newline must be the last character, so the output is one line with no case number in
  // front of it.
  EXPECT_EQ(o.out.find('\n'), o.out.size() - 1);
}

TEST(PlanCommand, BadUsage) {
  const Args cases[] = {
      {"plan"},
      {"plan", "-", "--game", "maybe"},
      {"plan", "-", "--version-file"},
      {"plan", "-", "--version-file", "1.0.0", "--no-version-file"},
      {"plan", "a.json", "b.json"},
      {"plan", "-", "--frobnicate"},
  };
  for (const auto& args : cases) {
    // A readable "{}" is supplied, so each exit status of 2 comes from option parsing rather than
    // from reading the input.
    std::istringstream in("{}");
    std::ostringstream out, err;
    EXPECT_EQ(runTool(args, {in, out, err}), 2) << args.back();
    EXPECT_NE(err.str().find("usage:"), std::string::npos);
  }
}

}  // namespace
}  // namespace zv::tool
