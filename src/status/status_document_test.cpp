/*
 * Tests readStatusDocument and StatusReader against tables of bodies: the reading rules, type
 * errors, syntax errors with their line and column, a byte-order mark, bounded error text, deep
 * nesting, random damage and the optional signature members. Most tables go through readStatus,
 * which reads the body whole and also feeds it to a StatusReader cut several ways. It then
 * compares the two through outcome, a single string holding either the error message or every
 * section's texts. So each case checks both entry points and requires that where a body is cut
 * never changes the result. The signature test builds its own byte-by-byte reader because outcome
 * leaves the signature fields out.
 */
#include "status/status_document.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "status/status_reader.h"

#include "support/result_matchers.h"

namespace zv {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Lt;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::Truly;
using zv::testing::HasErrorMessage;
using Texts = std::vector<std::string>;

// The five texts come in kPlatformTexts order and stop at kUnsignedPlatformTexts, so the two
// signature fields never take part in these comparisons.
Texts texts(const Platform& p) {
  return {p.CurrentVersion, p.CurrentMD5, p.LoaderCurrentVersion, p.LoaderDownloadFileApp,
          p.LoaderDownloadFileLoader};
}

// This is what texts gives for a Platform that the reader never touched: five empty strings.
const Texts kEmpty(5);

// Only bytes 0x20 through 0x7e pass, so an error message that copied a raw 0xff, a tab or a
// newline out of the body fails; an empty string passes.
bool printableAscii(const std::string& s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c >= 0x7f) return false;
  }
  return true;
}

// The body fed to a StatusReader in pieces that end at `cuts`.
Result<JSONStatus> readInPieces(const std::string& body, std::vector<std::size_t> cuts) {
  // A default reader uses default ReadOptions, the same options readStatusDocument(body) uses in
  // readStatus, so signatures are skipped on both sides.
  StatusReader reader;
  std::size_t from = 0;
  // The final cut at body.size() makes the last piece run to the end. For a 7-byte body with cuts
  // {2,5} the pieces are [0,2), [2,5) and [5,7). Cuts must be ascending and no larger than
  // body.size().
  cuts.push_back(body.size());
  for (std::size_t cut : cuts) {
    // Feeding stops once feed returns true; the unfed rest is never given, and finish still yields
    // the result.
    if (reader.feed(std::string_view(body).substr(from, cut - from))) break;
    from = cut;
  }
  return std::move(reader).finish();
}

// Flattening to one string lets a single EXPECT_EQ compare two results, including their errors. A
// document with only Windows.CurrentVersion "1" gives "[1]" followed by fourteen "[]".
std::string outcome(const Result<JSONStatus>& r) {
  if (!r) return "error: " + r.error().message;
  std::string out;
  for (const Platform* p : {&r->Windows, &r->MacOSX, &r->Linux}) {
    for (const auto& t : texts(*p)) out += "[" + t + "]";
  }
  return out;
}

// Reads `body` whole, and checks that it reads the same however it is cut
// into pieces: byte by byte, and at random places.
Result<JSONStatus> readStatus(const std::string& body) {
  auto whole = readStatusDocument(body);
  // A fixed seed makes the random cuts repeat from run to run. Being static, the generator carries
  // its state across calls, so each body gets different cuts.
  static std::mt19937 rng(7);
  std::vector<std::size_t> everyByte;
  // Cuts at 1 through size-1 give each byte its own piece; a body of 0 or 1 bytes gets no cuts and
  // is fed as one piece.
  for (std::size_t i = 1; i < body.size(); ++i) everyByte.push_back(i);
  std::vector<std::vector<std::size_t>> splits = {everyByte};
  // Four random splits are added per body; an empty body gets none.
  for (int i = 0; i < 4 && !body.empty(); ++i) {
    std::vector<std::size_t> cuts;
    for (std::size_t at = 0;;) {
      // Each step is 1 to 1+size/3 bytes; for a 30-byte body that is 1 to 11. Cuts rise strictly
      // and stop before the end, so no piece is empty.
      at += 1 + rng() % (1 + body.size() / 3);
      if (at >= body.size()) break;
      cuts.push_back(at);
    }
    splits.push_back(cuts);
  }
  for (const auto& cuts : splits) {
    // Splits with more than 4096 cuts are skipped. This drops the byte-by-byte split for bodies
    // over 4097 bytes, while the random splits, with steps averaging about a sixth of the body,
    // stay far below the limit.
    if (cuts.size() > 4096) continue;
    // The cut count in the failure message tells which split disagreed with the whole read.
    EXPECT_EQ(outcome(readInPieces(body, cuts)), outcome(whole)) << cuts.size() << " cuts";
  }
  // The whole read is what callers assert on; the piecewise reads only add expectations.
  return whole;
}

// Each section fills only its own Platform, and the Linux section shows that absent members stay
// empty rather than failing.
TEST(ReadStatusDocument, ReadsEverySection) {
  auto status = readStatusDocument(R"({
    "Windows": {"CurrentVersion": "2.0.0", "CurrentMD5": "w", "LoaderCurrentVersion": "1.0.1",
                "LoaderDownloadFileApp": "https://h/w.zip", "LoaderDownloadFileLoader": "https://h/wl.zip"},
    "MacOSX": {"CurrentVersion": "2.0.1", "CurrentMD5": "m", "LoaderCurrentVersion": "1.0.7",
               "LoaderDownloadFileApp": "https://h/m.zip", "LoaderDownloadFileLoader": "https://h/ml.zip"},
    "Linux": {"CurrentVersion": "2.0.2", "LoaderDownloadFileLoader": "https://h/ll.zip"}
  })");
  ASSERT_OK(status);
  EXPECT_EQ(texts(status->Windows),
            (Texts{"2.0.0", "w", "1.0.1", "https://h/w.zip", "https://h/wl.zip"}));
  EXPECT_EQ(texts(status->MacOSX),
            (Texts{"2.0.1", "m", "1.0.7", "https://h/m.zip", "https://h/ml.zip"}));
  EXPECT_EQ(texts(status->Linux), (Texts{"2.0.2", "", "", "", "https://h/ll.zip"}));
}

// Bodies that read without error, and the "MacOSX" section they give.
TEST(ReadStatusDocument, AppliesTheReadingRules) {
  struct Case {
    const char* name;
    std::string body;
    Texts mac;
  };
  const Case cases[] = {
      {"top-level null", "null", kEmpty},
      {"null after white space", " \t\r\nnull", kEmpty},
      {"empty object", "{}", kEmpty},
      {"no MacOSX section", R"({"Windows":{"CurrentVersion":"1.0.0"}})", kEmpty},
      {"MacOSX null", R"({"MacOSX":null})", kEmpty},
      {"missing members are empty",
       R"({"MacOSX":{"CurrentVersion":"1.0.0"}})",
       {"1.0.0", "", "", "", ""}},
      {"folded names at both levels",
       R"({"macosx":{"currentversion":"1","CURRENTMD5":"2"}})",
       {"1", "2", "", "", ""}},
      {"escaped long s folds to s",
       R"({"MacO\u017FX":{"CurrentVer\u017Fion":"1"}})",
       {"1", "", "", "", ""}},
      {"raw long s folds to s",
       "{\"macO\xC5\xBFx\":{\"CurrentVersion\":\"1\"}}",
       {"1", "", "", "", ""}},
      {"escapes in names",
       R"({"\u004dac\u004fSX":{"Current\u0056ersion":"1"}})",
       {"1", "", "", "", ""}},
      {"dotless i is not i",
       R"({"MacOSX":{"LoaderCurrentVers\u0131on":"9","CurrentVersion":"1"}})",
       {"1", "", "", "", ""}},
      {"capital I with dot is not i", "{\"MacOSX\":{\"CurrentVers\xC4\xB0on\":\"9\"}}", kEmpty},
      {"Kelvin sign is no letter of these keys",
       R"({"MacOSX":{"CurrentVersion\u212A":"9","\u212ACurrentMD5":"9"}})", kEmpty},
      {"name with trailing text", R"({"MacOSX":{"CurrentVersion ":"9","CurrentVersio":"9"}})",
       kEmpty},
      {"escapes in values",
       R"({"MacOSX":{"CurrentVersion":"\u0031.0.7","LoaderDownloadFileApp":"https:\/\/h\/a\"b\\\u00e9\ud83d\ude00"}})",
       {"1.0.7", "", "", "https://h/a\"b\\\xC3\xA9\xF0\x9F\x98\x80", ""}},
      {"null keeps the earlier text",
       R"({"MacOSX":{"CurrentVersion":"1","CurrentVersion":null,"CurrentMD5":null}})",
       {"1", "", "", "", ""}},
      {"later text wins, whatever the spelling",
       R"({"MacOSX":{"CurrentVersion":"1","currentversion":"2"}})",
       {"2", "", "", "", ""}},
      {"repeated sections merge in order",
       R"({"MacOSX":{"CurrentVersion":"1","CurrentMD5":"a"},"MACOSX":null,)"
       R"("macosx":{"CurrentMD5":"b","LoaderCurrentVersion":"3"}})",
       {"1", "b", "3", "", ""}},
      {"unknown members skipped whatever they hold",
       R"({"Note":"x","Size":12,"Flags":[true,false,null,{"MacOSX":5}],"Android":{"CurrentVersion":"9"},)"
       R"("MacOSX":{"Extra":{"CurrentVersion":"9","Deep":[[[{"CurrentMD5":"9"}]]]},"CurrentVersion":"1",)"
       R"("X":[1,-2.5e10,"s",{}],"Y":{},"Z":[]},"Other":{"MacOSX":{"CurrentVersion":"9"}}})",
       {"1", "", "", "", ""}},
      {"a second object after the first is ignored",
       R"({"MacOSX":{"CurrentVersion":"1"}} {"MacOSX":{"CurrentVersion":"2"}})",
       {"1", "", "", "", ""}},
      {"an HTML page after the object is ignored",
       "{\"MacOSX\":{\"CurrentVersion\":\"1\"}}\n<html><body>\xff\xfe</body></html>",
       {"1", "", "", "", ""}},
      {"stray brackets and a number after the object are ignored",
       R"({"MacOSX":{"CurrentVersion":"1"}}]}]12)",
       {"1", "", "", "", ""}},
      {"text after top-level null is ignored", "null{[", kEmpty},
      {"huge and tiny numbers in unknown members",
       R"({"A":1e400,"B":-123456789e999999999999999999,"C":1.5e-999,"D":)" + std::string(400, '9') +
           R"(,"MacOSX":{"CurrentVersion":"1"}})",
       {"1", "", "", "", ""}},
      {"lone surrogate escapes read as U+FFFD",
       R"({"N\udc00":"\ud800","MacOSX":{"CurrentMD5":"a\ud800b\udfffc\ud800\u0041"}})",
       {"",
        "a\xEF\xBF\xBD"
        "b\xEF\xBF\xBD"
        "c\xEF\xBF\xBD"
        "A",
        "", "", ""}},
      {"number-like text inside strings is left alone",
       R"({"MacOSX":{"CurrentVersion":"1e999","CurrentMD5":"\\ud800"}})",
       {"1e999", "\\ud800", "", "", ""}},
  };
  // Each case goes through readStatus, so it must also read the same when cut into pieces;
  // SCOPED_TRACE labels a failure with the case name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto status = readStatus(c.body);
    ASSERT_OK(status);
    EXPECT_EQ(texts(status->MacOSX), c.mac);
  }
}

// A top-level null leaves Windows and Linux empty as well as MacOSX, which the table checks.
TEST(ReadStatusDocument, TopLevelNullLeavesEverySectionEmpty) {
  auto status = readStatusDocument("null");
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(texts(status->Windows), kEmpty);
  EXPECT_EQ(texts(status->Linux), kEmpty);
}

// Values of the wrong kind: reading goes on, and the first one in document
// order is the error, wherever it is.
TEST(ReadStatusDocument, ReportsTheFirstTypeError) {
  // Errors name the section and member in the key's own spelling even when the body used another
  // case ("windows" reports "Windows"). A wrong top-level kind is prefixed "status document".
  // 1e400 and -0 count as numbers, not as syntax errors.
  struct Case {
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {"1", "status document: expected an object, found a number"},
      {"\"text\"", "status document: expected an object, found a string"},
      {"true", "status document: expected an object, found a boolean"},
      {"[{\"MacOSX\":{}}]", "status document: expected an object, found an array"},
      {R"({"Linux":{"CurrentMD5":5},"MacOSX":{"CurrentVersion":"1"}})",
       "\"Linux.CurrentMD5\": expected a string, found a number"},
      {R"({"Windows":"1.0.0"})", "\"Windows\": expected an object, found a string"},
      {R"({"windows":false})", "\"Windows\": expected an object, found a boolean"},
      {R"({"MacOSX":[{"CurrentVersion":"1"}]})", "\"MacOSX\": expected an object, found an array"},
      {R"({"MacOSX":7.5})", "\"MacOSX\": expected an object, found a number"},
      {R"({"MacOSX":{"CurrentVersion":{"CurrentVersion":"1"}}})",
       "\"MacOSX.CurrentVersion\": expected a string, found an object"},
      {R"({"MacOSX":{"currentversion":["1"]}})",
       "\"MacOSX.CurrentVersion\": expected a string, found an array"},
      {R"({"MacOSX":{"LoaderDownloadFileApp":true}})",
       "\"MacOSX.LoaderDownloadFileApp\": expected a string, found a boolean"},
      {R"({"MacOSX":{"CurrentVersion":1e400}})",
       "\"MacOSX.CurrentVersion\": expected a string, found a number"},
      {R"({"MacOSX":{"CurrentVersion":"1","CurrentVersion":-0}})",
       "\"MacOSX.CurrentVersion\": expected a string, found a number"},
      // Later faults, and the members after them, are still read, but the
      // first one is reported.
      {R"({"MacOSX":{"CurrentMD5":{"a":[1,{"b":2}]},"CurrentVersion":2},"Linux":3})",
       "\"MacOSX.CurrentMD5\": expected a string, found an object"},
      {R"({"Extra":[1],"Windows":{"CurrentVersion":[]},"Windows":5})",
       "\"Windows.CurrentVersion\": expected a string, found an array"},
  };
  // readStatus makes sure the same first error comes out whatever the cuts, so the error cannot
  // depend on where a piece ended.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto status = readStatus(c.body);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message, c.error);
  }
}

// Syntax is checked to the end of the first value, so a syntax error after a
// type error wins.
TEST(ReadStatusDocument, RejectsBadSyntax) {
  const std::string cases[] = {
      "",
      " \n\t",
      "{",
      R"({"MacOSX":{"CurrentVersion":"1.0)",
      R"({"MacOSX":{"CurrentVersion":"1.0.7"})",
      R"({"MacOSX":5,)",
      R"({"MacOSX":5 "Linux":{}})",
      R"({"MacOSX":{"CurrentVersion":"1"},})",
      R"({'MacOSX':{}})",
      R"({MacOSX:{}})",
      R"({"MacOSX":{"CurrentVersion":"a	b"}})",  // raw tab inside a string
      "{\"MacOSX\":{\"CurrentVersion\":\"\xff\"}}",
      "{\"MacOSX\":{\"CurrentVersion\":\"\xc3\"}}",
      R"({"MacOSX":{"CurrentVersion":"\x41"}})",
      R"({"A":01})",
      R"({"A":1.})",
      R"({"A":1e})",
      R"({"A":-})",
      R"({"A":+1})",
      R"({"A":.5})",
      R"({"A":NaN})",
      R"({"A":nul})",
      R"({"A":1e999x})",
      "{\"A\":\"\\u12\"}",
      "// note\n{}",
      "/* note */{}",
      "\xef\xbb",
      "\xef",
  };
  for (const auto& body : cases) {
    SCOPED_TRACE(body);
    auto status = readStatus(body);
    ASSERT_FALSE(status.has_value());
    // Even for bodies holding 0xff or a lone 0xc3, the message must name a syntax error and stay
    // printable.
    EXPECT_THAT(status, HasErrorMessage(AllOf(HasSubstr("syntax error"), Truly(printableAscii))));
  }
}

// The JSON library skips a byte-order mark by default; it is a syntax error here.
TEST(ReadStatusDocument, RejectsAByteOrderMark) {
  for (const std::string body : {"\xEF\xBB\xBF{}", "\xEF\xBB\xBFnull", "\xEF\xBB\xBF"}) {
    SCOPED_TRACE(body);
    auto status = readStatusDocument(body);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message,
              "parse error at line 1, column 1: syntax error: byte-order mark before the value");
  }
  // Not at the very start it is an ordinary bad byte.
  EXPECT_FALSE(readStatusDocument(" \xEF\xBB\xBF{}").has_value());
  EXPECT_TRUE(readStatusDocument("{}\xEF\xBB\xBF").has_value());
}

// The type error on MacOSX comes first, but the body ends without its closing brace, so the syntax
// error is what comes back.
TEST(ReadStatusDocument, SyntaxErrorWinsOverAnEarlierTypeError) {
  auto status = readStatusDocument(R"({"MacOSX":5,"Linux":{"CurrentMD5":"x"})");
  ASSERT_FALSE(status.has_value());
  EXPECT_THAT(status, HasErrorMessage(HasSubstr("syntax error")));
}

// However long the token at fault, the error text is one short printable line.
TEST(ReadStatusDocument, BoundsTheErrorText) {
  // Five bodies each put a megabyte-long token at the fault: an unterminated string, a name broken
  // by a raw newline, a huge number followed by 'x', a long string ending in 0xff, and a megabyte
  // of spaces before a control byte. Every message must still be under 200 printable characters.
  const std::string mib(1 << 20, 'a');
  for (const std::string& body :
       {"{\"MacOSX\":\"" + mib, "{\"" + mib + "\n", "{\"A\":" + std::string(1 << 20, '9') + "x",
        "{\"A\":\"" + mib + "\xff\"}", std::string(1 << 20, ' ') + "\x01"}) {
    auto status = readStatusDocument(body);
    EXPECT_THAT(status, HasErrorMessage(AllOf(SizeIs(Lt(200u)), Truly(printableAscii))));
  }
}

// Lines and columns count from 1, and columns count bytes.
TEST(ReadStatusDocument, SyntaxErrorsGiveLineAndColumn) {
  struct Case {
    std::string body, error;
  };
  const Case cases[] = {
      {"{\n\t\"A\":\r\n  x}",
       "parse error at line 3, column 3: syntax error: unexpected 'x', expected a value"},
      {"{\n\t\"A\":\r\n  \"\n\"}",
       "parse error at line 3, column 4: syntax error: control character U+000A in a string must "
       "be escaped"},
      {"\n\n",
       "parse error at line 3, column 1: syntax error: unexpected end of input, expected a value"},
      {std::string(100000, '\n') + "x",
       "parse error at line 100001, column 1: syntax error: unexpected 'x', expected a value"},
      {"{\"A\":[1,2}",
       "parse error at line 1, column 10: syntax error: unexpected '}', expected ',' or ']'"},
      {"{\"A\" 1}",
       "parse error at line 1, column 6: syntax error: unexpected '1', expected ':' after a member "
       "name"},
      {"{\"A\":1,}",
       "parse error at line 1, column 8: syntax error: unexpected '}', expected a member name"},
      {"{\"A\":01}",
       "parse error at line 1, column 7: syntax error: a number cannot have a leading zero"},
      {"{\"A\":nul}",
       "parse error at line 1, column 9: syntax error: unexpected '}' in a literal, expected "
       "'null'"},
      {"{\"A\":\"\\x\"}",
       "parse error at line 1, column 8: syntax error: invalid escape: '\\' followed by 'x'"},
      {"{\"A\":\"\\u12G4\"}",
       "parse error at line 1, column 11: syntax error: unexpected 'G', expected a hex digit in a "
       "\\u escape"},
      {"{\"A\":\"\xc3\x28\"}",
       "parse error at line 1, column 8: syntax error: invalid UTF-8 '(' in a string"},
      {"{\"A\":\"\xed\xa0\x80\"}",
       "parse error at line 1, column 8: syntax error: invalid UTF-8 byte \\xa0 in a string"},
      {"{\"A\":\"\xc0\xaf\"}",
       "parse error at line 1, column 7: syntax error: invalid UTF-8 byte \\xc0 in a string"},
      {"{\"A\":-x}",
       "parse error at line 1, column 7: syntax error: unexpected 'x', expected a digit after '-'"},
      {"{\"A\":[{\"B\":1}}",
       "parse error at line 1, column 14: syntax error: unexpected '}', expected ',' or ']'"},
      {"\n  {\"A\":\"x",
       "parse error at line 2, column 10: syntax error: unexpected end of input inside a string"},
      {"{\"A\":1",
       "parse error at line 1, column 7: syntax error: unexpected end of input, expected ',' or a "
       "closing bracket"},
      {"{\"A\"",
       "parse error at line 1, column 5: syntax error: unexpected end of input, expected ':'"},
  };
  // Only the first 40 bytes go into the trace, so the 100000-newline body does not flood the
  // failure output.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 40));
    auto status = readStatus(c.body);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message, c.error);
  }
}

// A million unclosed arrays, or objects opened one inside the next, must end in a syntax error
// when the input runs out, not in a crash.
TEST(ReadStatusDocument, HandlesDeepNesting) {
  const std::size_t depth = 1000000;
  for (const std::string& open : {std::string("["), std::string("{\"a\":")}) {
    SCOPED_TRACE(open);
    std::string body;
    for (std::size_t i = 0; i < depth; ++i) body += open;
    auto status = readStatusDocument(body);
    ASSERT_FALSE(status.has_value());
    EXPECT_NE(status.error().message.find("syntax error"), std::string::npos);
  }
  // A deep but complete value in an unknown member is skipped, and the
  // reader finds its way back to the document level.
  std::string body = "{\"Extra\":" + std::string(depth, '[') + std::string(depth, ']') +
                     ",\"MacOSX\":{\"Deep\":" + std::string(depth, '[') + std::string(depth, ']') +
                     ",\"CurrentVersion\":\"1\"}}";
  // Both million-deep values are complete, and the reader must return to the document level after
  // each. It then still matches CurrentVersion inside MacOSX.
  auto status = readStatusDocument(body);
  ASSERT_OK(status);
  EXPECT_EQ(status->MacOSX.CurrentVersion, "1");
}

// Random bodies and random damage to a valid document each end in a value or
// a printable error.
TEST(ReadStatusDocument, SurvivesArbitraryBytes) {
  // The valid document mixes known texts, escapes, an unknown member holding every kind of value,
  // and a null section.
  const std::string valid = R"({"Windows":{"CurrentVersion":"1.0.0"},"MacOSX":{"CurrentVersion":)"
                            R"("2.0.0","CurrentMD5":"\u00e9\ud83d\ude00","LoaderCurrentVersion":)"
                            R"("1.0.7","X":[1,2.5e3,-0,true,false,null,{"a":{}}]},"Linux":null})";
  // The alphabet is weighted toward JSON punctuation, escape and literal letters, with the long s
  // bytes and 0xff added, so mutations often land near-valid.
  const std::string alphabet = "{}[]:,\"\\u0123456789abcdefABCDEF.eE+- \t\ntrufalsn\xc5\xbf\xff";
  // A fixed seed makes any failing body reproducible.
  std::mt19937 rng(20240611);
  auto check = [](const std::string& body) {
    auto status = readStatusDocument(body);
    if (!status) {
      EXPECT_THAT(status, HasErrorMessage(AllOf(Not(IsEmpty()), Truly(printableAscii))));
    }
  };
  for (int i = 0; i < 3000; ++i) {
    // Bodies are 0 to 63 bytes long. Every third iteration uses raw random bytes instead of the
    // alphabet.
    std::string body(rng() % 64, '\0');
    for (auto& c : body) {
      c = (i % 3 == 0) ? static_cast<char>(rng()) : alphabet[rng() % alphabet.size()];
    }
    check(body);

    std::string damaged = valid;
    // One to three edits, each a replacement, an erase of 1 to 4 bytes or an insertion, stop early
    // if the body empties.
    for (int edits = 1 + rng() % 3; edits > 0 && !damaged.empty(); --edits) {
      std::size_t at = rng() % damaged.size();
      switch (rng() % 3) {
        case 0:
          damaged[at] = alphabet[rng() % alphabet.size()];
          break;
        case 1:
          damaged.erase(at, 1 + rng() % 4);
          break;
        default:
          damaged.insert(at, 1, alphabet[rng() % alphabet.size()]);
          break;
      }
    }
    check(damaged);
    // A prefix of 0 to size-1 bytes of the valid document is always incomplete, so it must fail
    // with a printable message.
    check(valid.substr(0, rng() % valid.size()));
  }
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

// The two signature members exist only for a launcher built with an update
// public key; any other build reads them as it reads any unknown member.
TEST(ReadStatusDocument, SignatureMembersAreReadOnlyWhenAskedFor) {
  // withoutSignatures is "|" in every case, because the signature members are skipped as unknown.
  // Even a number or an object there is no error until signatures are asked for.
  struct Case {
    const char* name;
    std::string body;
    std::string withoutSignatures;  // "current|loader", or "error: ..."
    std::string withSignatures;
  } cases[] = {
      {"both members", R"({"MacOSX":{"CurrentSignature":"c2ln","LoaderSignature":"bG9h"}})", "|",
       "c2ln|bG9h"},
      {"names in another case, and a long s",
       "{\"macosx\":{\"currentsignature\":\"a\",\"LOADER\xc5\xbfIGNATURE\":\"b\"}}", "|", "a|b"},
      {"escapes resolved", R"({"MacOSX":{"CurrentSignature":"a\/b\u002b"}})", "|", "a/b+|"},
      {"null keeps the earlier text",
       R"({"MacOSX":{"CurrentSignature":"first","CurrentSignature":null}})", "|", "first|"},
      {"the later text wins",
       R"({"MacOSX":{"LoaderSignature":"1"},"MacOSX":{"LoaderSignature":"2"}})", "|", "|2"},
      {"a number", R"({"MacOSX":{"CurrentSignature":5}})", "|",
       "error: \"MacOSX.CurrentSignature\": expected a string, found a number"},
      {"an object in another section", R"({"Linux":{"LoaderSignature":{"a":1}}})", "|",
       "error: \"Linux.LoaderSignature\": expected a string, found an object"},
  };
  // Joins the two MacOSX signatures with "|", or returns the error, so one string covers both
  // outcomes.
  auto signatures = [](const Result<JSONStatus>& r) {
    if (!r) return "error: " + r.error().message;
    return r->MacOSX.CurrentSignature + "|" + r->MacOSX.LoaderSignature;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(signatures(readStatusDocument(c.body)), c.withoutSignatures);
    EXPECT_EQ(signatures(readStatusDocument(c.body, {.signatures = true})), c.withSignatures);
    // Byte by byte, as a response body may arrive.
    StatusReader reader({.signatures = true});
    // One-byte pieces, with feed's return ignored, show that the signature members follow the same
    // rules when read piecewise.
    for (char byte : c.body) reader.feed(std::string_view(&byte, 1));
    EXPECT_EQ(signatures(std::move(reader).finish()), c.withSignatures);
  }
}

}  // namespace
}  // namespace zv
