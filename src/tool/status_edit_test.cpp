/*
 * Runs setMacSectionMembers over tables of documents: one table pairs each document and members
 * with the exact text expected back, and the other pairs documents that must be refused with a
 * fragment of the error message. The expected results show that only the values set change, that
 * every case spelling of the section and key is rewritten, that a missing key goes into the last
 * section, and that a missing or null section is added at the end.
 */
#include "tool/status_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/result_matchers.h"

namespace zv::tool {
namespace {

using testing::IsOk;
using ::testing::Not;

// Members the launcher never reads, with values a parse and print would
// change: numbers beyond 64 bits and beyond double, trailing zeros, a
// negative zero, escapes that could be written shorter, nesting.
constexpr char kDocument[] = R"({
  "Windows": {"CurrentVersion": "9.9.9", "Size": 123456789012345678901234567890},
  "MacOSX": {
    "CurrentVersion": "1.0.0",
    "Note": {"pi": 3.14159265358979323846264, "list": [1e400, -0.0, 1.10, "\u00e9\/\ud83d\ude00"]},
    "CurrentMD5": null
  },
  "Linux": {"Extra": 1.10E+2, "LoaderCurrentVersion": "\u0031.0.0"},
  "Zebra": true
}
)";

TEST(StatusEdit, ChangesOnlyTheValuesSetAndAddsMissingMembersAlike) {
  // Each result holds the whole expected document, so a single changed byte anywhere in it fails
  // the comparison.
  struct Case {
    const char* name;
    std::string document;
    std::vector<MemberText> members;
    std::string result;
  } cases[] = {
      {"every other byte kept",
       kDocument,
       {{"CurrentVersion", "2.0.0"},
        {"CurrentMD5", "0123abcd"},
        {"LoaderDownloadFileApp", "https://cdn.example/Game 2.zip"}},
       R"({
  "Windows": {"CurrentVersion": "9.9.9", "Size": 123456789012345678901234567890},
  "MacOSX": {
    "CurrentVersion": "2.0.0",
    "Note": {"pi": 3.14159265358979323846264, "list": [1e400, -0.0, 1.10, "\u00e9\/\ud83d\ude00"]},
    "CurrentMD5": "0123abcd",
    "LoaderDownloadFileApp": "https://cdn.example/Game 2.zip"
  },
  "Linux": {"Extra": 1.10E+2, "LoaderCurrentVersion": "\u0031.0.0"},
  "Zebra": true
}
)"},
      {"every spelling the launcher takes for a key, in every section it takes",
       R"({"macosx": {"currentversion": "1", "CurrentVersion": "2"}, "MACOSX": {"CURRENTVERSION": null}})",
       {{"CurrentVersion", "3.0.0"}},
       R"({"macosx": {"currentversion": "3.0.0", "CurrentVersion": "3.0.0"}, "MACOSX": {"CURRENTVERSION": "3.0.0"}})"},
      {"added to the last section",
       R"({"MacOSX": {"CurrentVersion": "1.0.0"}, "MacOSX": {"CurrentMD5": ""}})",
       {{"LoaderSignature", "c2ln"}},
       R"({"MacOSX": {"CurrentVersion": "1.0.0"}, "MacOSX": {"CurrentMD5": "", "LoaderSignature": "c2ln"}})"},
      {"a section made where there is none",
       "{\n  \"Windows\": {}\n}",
       {{"CurrentVersion", "1.0.0"}, {"CurrentMD5", "ab"}},
       "{\n  \"Windows\": {},\n  \"MacOSX\": {\"CurrentVersion\": \"1.0.0\", \"CurrentMD5\": "
       "\"ab\"}\n}"},
      {"a null section is none",
       R"({"MacOSX": null})",
       {{"CurrentVersion", "1.0.0"}},
       R"({"MacOSX": null, "MacOSX": {"CurrentVersion": "1.0.0"}})"},
      {"an empty document and section",
       "{}",
       {{"CurrentVersion", "1.0.0"}},
       R"({ "MacOSX": {"CurrentVersion": "1.0.0"} })"},
      {"text after the document kept",
       R"({"MacOSX": {}} trailing)",
       {{"CurrentVersion", "1.0.0"}},
       R"({"MacOSX": { "CurrentVersion": "1.0.0" }} trailing)"},
  };
  // The trace names the case, so a failure reports which row of the table broke.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = setMacSectionMembers(c.document, c.members);
    // An ASSERT returns from the whole test body, so the first failing case also stops the cases
    // after it; this keeps *r from being read from an error.
    ASSERT_OK(r);
    EXPECT_EQ(*r, c.result);
  }
}

TEST(StatusEdit, RefusesADocumentLaunchersCannotRead) {
  struct Case {
    const char* document;
    const char* error;
  } cases[] = {
      {"null", "the status document is not a JSON object"},
      {R"({"MacOSX": {"CurrentMD5": 5}})", "CurrentMD5"},
      {R"({"MacOSX": {)", ""},
  };
  // Every document here is refused while setting the same single member.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    auto r = setMacSectionMembers(c.document, {{"CurrentVersion", "1.0.0"}});
    ASSERT_THAT(r, Not(IsOk()));
    // The third case's fragment is empty, and find of an empty string always returns 0, so that
    // row only requires that the call fails, with any message.
    EXPECT_NE(r.error().message.find(c.error), std::string::npos) << r.error().message;
  }
}

}  // namespace
}  // namespace zv::tool
