/*
 * Tests the tokenizer by recording what a handler hears as one trace string and comparing it,
 * together with the result of finish, against expected text. tokenize feeds a text in pieces cut
 * at given offsets. tokenizeCutAnywhere takes the byte-by-byte feed as the reference and requires
 * every other split from cutsOf to give the same trace and result, which shows that no state is
 * lost between pieces. The cases cover valid texts, stopping after the first value, syntax errors
 * with their line and column, declined values, a handler that stops the reading, and the nesting
 * limit.
 */
#include "status/json_tokenizer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace zv {
namespace {

using Kind = JsonTokenizer::Kind;

// Writes what it hears as one line: "{" "[" for containers and ")" for their
// end, n"..." for a name, s"..." for a string with its characters as they
// came, # for a number, null and bool; a value it turns down is marked "-".
class Recorder final : public JsonTokenizer::Handler {
 public:
  // Each callback appends to it, so equal traces mean the same calls in the same order, however
  // the characters were split.
  std::string trace;
  // Kinds for which value answers false.
  std::vector<Kind> declined;
  // After this many bytes of characters, it stops the reading.
  std::size_t stopAfter = std::string::npos;

  bool value(Kind kind) override {
    // Indexed by the Kind value, so the order must match the enum: null, boolean, number, string,
    // array, object.
    static const char* const kMarks[] = {"null", "bool", "#", "s\"", "[", "{"};
    trace += kMarks[static_cast<int>(kind)];
    for (Kind k : declined) {
      if (k == kind) {
        trace += "- ";
        return false;
      }
    }
    // A string's mark is left open; its characters and the closing quote from endString follow
    // directly, e.g. s"ab".
    if (kind != Kind::kString) trace += ' ';
    return true;
  }
  bool name() override {
    trace += "n\"";
    return true;
  }
  bool characters(std::string_view bytes) override {
    // The budget counts bytes across calls. A call larger than what is left writes only what fits
    // and refuses; a call of exactly the rest leaves 0, so the next non-empty call stops. E.g.
    // stopAfter 5 with abc then defg records abc, de, STOP.
    if (bytes.size() > stopAfter) {
      trace += bytes.substr(0, stopAfter);
      trace += "STOP ";
      return false;
    }
    if (stopAfter != std::string::npos) stopAfter -= bytes.size();
    trace += bytes;
    return true;
  }
  void endString() override { trace += "\" "; }
  void endContainer() override { trace += ") "; }
};

struct Outcome {
  std::string trace;
  std::string result;  // "ok" or the error
  // doneAt names a piece boundary, so with one-byte pieces it is the count of bytes read when the
  // reading ended.
  std::size_t doneAt;  // bytes fed when feed first returned true, or npos
};

// Feeds `text` in pieces that end at `cuts`, then ends it.
Outcome tokenize(std::string_view text, std::vector<std::size_t> cuts, Recorder recorder = {}) {
  // recorder is a by-value copy, so each call starts from the caller's settings and an empty
  // trace.
  JsonTokenizer tokenizer(recorder);
  Outcome out{"", "", std::string::npos};
  std::size_t from = 0;
  // The last piece runs to the end of the text; with no cuts the whole text is one piece.
  cuts.push_back(text.size());
  for (std::size_t cut : cuts) {
    // Only the first true is kept, because feeds after the end also return true.
    if (tokenizer.feed(text.substr(from, cut - from)) && out.doneAt == std::string::npos) {
      out.doneAt = cut;
    }
    from = cut;
  }
  auto r = tokenizer.finish();
  out.trace = recorder.trace;
  // A stopped reading counts as ok, which HandlerCanStopTheReading relies on.
  out.result = r ? "ok" : r.error().message;
  return out;
}

std::string show(const Outcome& o) {
  return o.trace + "=> " + o.result;
}

// The ways the tests cut a text besides after every byte: not at all, at
// each single place, and at random places.
std::vector<std::vector<std::size_t>> cutsOf(std::size_t size) {
  // Being static, the generator goes on with one sequence across calls, so each call draws
  // different cuts while runs repeat exactly.
  static std::mt19937 rng(26);
  // The empty list feeds the text as one piece.
  std::vector<std::vector<std::size_t>> all = {{}};
  for (std::size_t i = 1; i < size; ++i) all.push_back({i});
  // A one-byte text has no place to cut.
  for (int n = 0; n < 20 && size > 1; ++n) {
    std::vector<std::size_t> cuts;
    for (std::size_t at = 0;;) {
      // Steps range from 1 to 1 + size/4 bytes; for a 20-byte text that is 1 to 6.
      at += 1 + rng() % (1 + size / 4);
      if (at >= size) break;
      cuts.push_back(at);
    }
    all.push_back(cuts);
  }
  return all;
}

// The same outcome however the text is cut; returns the one of the text fed
// byte by byte, whose doneAt says at which byte the reading was over.
Outcome tokenizeCutAnywhere(const std::string& text, const Recorder& recorder = {}) {
  std::vector<std::size_t> everyByte;
  // Cuts at 1 through size-1 make every piece one byte, so doneAt tells the exact byte at which
  // the reading ended.
  for (std::size_t i = 1; i < text.size(); ++i) everyByte.push_back(i);
  const Outcome byteWise = tokenize(text, everyByte, recorder);
  for (const auto& cuts : cutsOf(text.size())) {
    std::string where;
    for (std::size_t c : cuts) where += std::to_string(c) + " ";
    // The whole shown outcome is compared, so any split that changes the trace or the error fails,
    // with the cut places listed.
    EXPECT_EQ(show(tokenize(text, cuts, recorder)), show(byteWise)) << "cut at " << where;
  }
  return byteWise;
}

TEST(JsonTokenizer, ReportsTheSameTokensHoweverTheTextIsCut) {
  struct Case {
    std::string text;
    std::string trace;
  };
  const Case cases[] = {
      {R"({"a":[1,-0.5e+3,true,false,null],"b":{},"":""})",
       "{ n\"a\" [ # # bool bool null ) n\"b\" { ) n\"\" s\"\" ) "},
      {" \t\r\n[ [] , {} ]\n", "[ [ ) { ) ) "},
      {R"("\"\\\/\b\f\n\r\t")", "s\"\"\\/\b\f\n\r\t\" "},
      {R"("\u00e9\u20AC\ud83d\ude00\u0041")",
       "s\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"
       "A\" "},
      {"\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\xED\x9F\xBF\"",
       "s\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\xED\x9F\xBF\" "},
      {R"("\u0000")", std::string("s\"\0\" ", 5)},
      // A high surrogate escape without its low half, and a lone low half,
      // each stand for U+FFFD.
      {R"("\ud800x")", "s\"\xEF\xBF\xBDx\" "},
      {R"("\uD800")", "s\"\xEF\xBF\xBD\" "},
      {R"("\ud800\n")", "s\"\xEF\xBF\xBD\n\" "},
      {R"("\ud800\ud83d\ude00")", "s\"\xEF\xBF\xBD\xF0\x9F\x98\x80\" "},
      {R"("\udc00\ud800\u0041")",
       "s\"\xEF\xBF\xBD\xEF\xBF\xBD"
       "A\" "},
      {R"(["12", 0, -0, 10.25, 3E7, 4e-01, -5.0E+2])", "[ s\"12\" # # # # # # ) "},
      {"-12.5E-3", "# "},
      {"0", "# "},
      {"  nullx", "null "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Outcome o = tokenizeCutAnywhere(c.text);
    EXPECT_EQ(show(o), c.trace + "=> ok");
    // Done at the value's last byte; a top-level number only at the end.
    const bool number = c.text[0] == '-' || (c.text[0] >= '0' && c.text[0] <= '9');
    // Skips trailing whitespace and the 'x' after the literal; for "  nullx" this gives 6, the
    // piece holding the final 'l'.
    const std::size_t last = c.text.find_last_not_of(" \t\r\nx") + 1;
    EXPECT_EQ(o.doneAt, number ? std::string::npos : last);
  }
}

TEST(JsonTokenizer, StopsAtTheEndOfTheFirstValue) {
  // Nothing after the value is looked at: not even bytes that are no JSON.
  const Outcome o = tokenizeCutAnywhere("{\"a\":[]}\xff{\"b\":");
  // The 0xff and the rest after the closing brace are never read, so no error appears.
  EXPECT_EQ(show(o), "{ n\"a\" [ ) ) => ok");
  // The first object is 8 bytes, and its closing brace ends the reading.
  EXPECT_EQ(o.doneAt, 8u);
  // A number ends at the first byte that cannot go on with it.
  const Outcome number = tokenizeCutAnywhere("12]");
  EXPECT_EQ(show(number), "# => ok");
  // The ']' ends the number and makes it done, so doneAt is 3, not npos, while the ']' itself is
  // never taken as a value.
  EXPECT_EQ(number.doneAt, 3u);
}

TEST(JsonTokenizer, FindsSyntaxErrorsWhereverTheTextIsCut) {
  struct Case {
    std::string text;
    std::string error;  // after "parse error at "
  };
  const Case cases[] = {
      {"", "line 1, column 1: syntax error: unexpected end of input, expected a value"},
      {" \n ", "line 2, column 2: syntax error: unexpected end of input, expected a value"},
      {"[", "line 1, column 2: syntax error: unexpected end of input, expected a value"},
      {"{", "line 1, column 2: syntax error: unexpected end of input, expected a member name"},
      {"{\"a\"", "line 1, column 5: syntax error: unexpected end of input, expected ':'"},
      {"[1 ", "line 1, column 4: syntax error: unexpected end of input, expected ',' or ']'"},
      {"{\"a\":1",
       "line 1, column 7: syntax error: unexpected end of input, expected ',' or a closing "
       "bracket"},
      {"\"ab\\u00", "line 1, column 8: syntax error: unexpected end of input inside a string"},
      {"\"\\", "line 1, column 3: syntax error: unexpected end of input inside a string"},
      {"tru", "line 1, column 4: syntax error: unexpected end of input inside a literal"},
      {"-", "line 1, column 2: syntax error: unexpected end of input inside a number"},
      {"[1.", "line 1, column 4: syntax error: unexpected end of input inside a number"},
      {"1e+", "line 1, column 4: syntax error: unexpected end of input inside a number"},
      {"01", "line 1, column 2: syntax error: a number cannot have a leading zero"},
      {"[-01]", "line 1, column 4: syntax error: a number cannot have a leading zero"},
      {"[-x]", "line 1, column 3: syntax error: unexpected 'x', expected a digit after '-'"},
      {"[1.e5]", "line 1, column 4: syntax error: unexpected 'e', expected a digit after '.'"},
      {"[1e]", "line 1, column 4: syntax error: unexpected ']', expected a digit in the exponent"},
      {"[1e-+2]",
       "line 1, column 5: syntax error: unexpected '+', expected a digit in the exponent"},
      {"[.5]", "line 1, column 2: syntax error: unexpected '.', expected a value"},
      {"[+1]", "line 1, column 2: syntax error: unexpected '+', expected a value"},
      {"nul1", "line 1, column 4: syntax error: unexpected '1' in a literal, expected 'null'"},
      {"[True]", "line 1, column 2: syntax error: unexpected 'T', expected a value"},
      {"\"\\x\"", "line 1, column 3: syntax error: invalid escape: '\\' followed by 'x'"},
      {"\"\\U0041\"", "line 1, column 3: syntax error: invalid escape: '\\' followed by 'U'"},
      {"\"\\u12g4\"",
       "line 1, column 6: syntax error: unexpected 'g', expected a hex digit in a \\u escape"},
      {"\"a\x01\"",
       "line 1, column 3: syntax error: control character U+0001 in a string must be escaped"},
      {"\"a\nb\"",
       "line 1, column 3: syntax error: control character U+000A in a string must be escaped"},
      {"\"\x7f\xC0\x80\"", "line 1, column 3: syntax error: invalid UTF-8 byte \\xc0 in a string"},
      {"\"\xE0\x9F\x80\"", "line 1, column 3: syntax error: invalid UTF-8 byte \\x9f in a string"},
      {"\"\xED\xA0\x80\"", "line 1, column 3: syntax error: invalid UTF-8 byte \\xa0 in a string"},
      {"\"\xF0\x8F\xBF\xBF\"",
       "line 1, column 3: syntax error: invalid UTF-8 byte \\x8f in a string"},
      {"\"\xF4\x90\x80\x80\"",
       "line 1, column 3: syntax error: invalid UTF-8 byte \\x90 in a string"},
      {"\"\xF5\x80\"", "line 1, column 2: syntax error: invalid UTF-8 byte \\xf5 in a string"},
      {"\"\x80\"", "line 1, column 2: syntax error: invalid UTF-8 byte \\x80 in a string"},
      {"\"\xC3\"", "line 1, column 3: syntax error: invalid UTF-8 '\"' in a string"},
      {"\"\xE2\x82\"", "line 1, column 4: syntax error: invalid UTF-8 '\"' in a string"},
      {"\xEF\xBB\xBF{}", "line 1, column 1: syntax error: byte-order mark before the value"},
      {"\xEF\xBB", "line 1, column 1: syntax error: unexpected byte \\xef, expected a value"},
      {"\xEF{}", "line 1, column 1: syntax error: unexpected byte \\xef, expected a value"},
      {" \xEF\xBB\xBF{}",
       "line 1, column 2: syntax error: unexpected byte \\xef, expected a value"},
      {"{\n  \"a\" 1}",
       "line 2, column 7: syntax error: unexpected '1', expected ':' after a member name"},
      {"{\r\n\"a\":1,\n\n }",
       "line 4, column 2: syntax error: unexpected '}', expected a member name"},
      {"{,}", "line 1, column 2: syntax error: unexpected ',', expected a member name or '}'"},
      {"{1:2}", "line 1, column 2: syntax error: unexpected '1', expected a member name or '}'"},
      {"[,]", "line 1, column 2: syntax error: unexpected ',', expected a value"},
      {"[1,]", "line 1, column 4: syntax error: unexpected ']', expected a value"},
      {"[1}", "line 1, column 3: syntax error: unexpected '}', expected ',' or ']'"},
      {"{\"a\":1]", "line 1, column 7: syntax error: unexpected ']', expected ',' or '}'"},
      {"[1 2]", "line 1, column 4: syntax error: unexpected '2', expected ',' or ']'"},
      {"[\"a\"\"b\"]", "line 1, column 5: syntax error: unexpected '\"', expected ',' or ']'"},
      {"[\x0b]", "line 1, column 2: syntax error: unexpected byte \\x0b, expected a value"},
      {"[ \xff]", "line 1, column 3: syntax error: unexpected byte \\xff, expected a value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each message must match for every split, so line and column counting must carry correctly
    // across pieces.
    EXPECT_EQ(tokenizeCutAnywhere(c.text).result, "parse error at " + c.error);
  }
}

// A value the handler turns down is still checked, and nothing in it is
// reported; the rest of the text is reported as before.
TEST(JsonTokenizer, ReportsNothingOfAValueTurnedDown) {
  struct Case {
    std::vector<Kind> declined;
    std::string text;
    std::string outcome;
  };
  const Case cases[] = {
      {{Kind::kArray}, R"({"a":[1,{"b":"x"},[]],"c":"y"})", "{ n\"a\" [- n\"c\" s\"y\" ) => ok"},
      {{Kind::kString}, R"({"a":"x\u0041","b":["y"]})", "{ n\"a\" s\"- n\"b\" [ s\"- ) ) => ok"},
      {{Kind::kObject}, R"([{"a":{"b":1}},{}])", "[ {- {- ) => ok"},
      {{Kind::kObject},
       R"({"a":[}})",
       "{- => parse error at line 1, column 7: syntax error: "
       "unexpected '}', expected a value"},
      {{Kind::kString},
       "[\"a\xC3\"]",
       "[ s\"- => parse error at line 1, column 5: syntax error: "
       "invalid UTF-8 '\"' in a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Recorder recorder;
    // A fresh Recorder per case keeps one case's trace out of the next.
    recorder.declined = c.declined;
    // A declined value shows as its mark plus '-' and then nothing of its contents or end; in the
    // first case the array's items and its ')' are missing.
    EXPECT_EQ(show(tokenizeCutAnywhere(c.text, recorder)), c.outcome);
  }
}

// A handler that refuses characters ends the reading at once: the tokenizer
// reports nothing more, looks at nothing more and finds no error.
TEST(JsonTokenizer, HandlerCanStopTheReading) {
  struct Case {
    std::string text;
    std::size_t stopAfter;
    std::string trace;
  };
  const Case cases[] = {
      {R"(["abc","defg","h"])", 5, "[ s\"abc\" s\"de"},
      {R"(["ab\u00e9", 1])", 2, "[ s\"ab"},
      {R"({"ab":"\ud83d\ude00" ])", 5, "{ n\"ab\" s\"\xF0\x9F\x98"},
      {"[\"a\xE2\x82\xAC\" \xff", 2, "[ s\"a\xE2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Recorder recorder;
    recorder.stopAfter = c.stopAfter;
    const Outcome o = tokenizeCutAnywhere(c.text, recorder);
    // Nothing after STOP is recorded, and finish returns ok although the text goes on, in the last
    // case with an invalid byte.
    EXPECT_EQ(show(o), c.trace + "STOP => ok");
    // feed returned true at some point, which tells the caller the reading was stopped.
    EXPECT_NE(o.doneAt, std::string::npos);
  }
}

TEST(JsonTokenizer, LimitsTheNesting) {
  const std::size_t limit = JsonTokenizer::kMaxDepth;
  // Pieces of 65536 brackets need only 256 feeds for 2^24 levels.
  const std::string piece(1 << 16, '[');
  auto nest = [&](std::size_t levels, bool close) {
    Recorder recorder;
    // Declining arrays keeps only the outermost array heard, so the trace stays short.
    recorder.declined = {Kind::kArray};
    JsonTokenizer tokenizer(recorder);
    // The last piece is cut to the levels left, so limit + 1 ends with a one-byte piece.
    for (std::size_t n = 0; n < levels; n += piece.size()) {
      tokenizer.feed(std::string_view(piece).substr(0, std::min(piece.size(), levels - n)));
    }
    const std::string closing(piece.size(), ']');
    for (std::size_t n = 0; close && n < levels; n += closing.size()) {
      tokenizer.feed(std::string_view(closing).substr(0, std::min(closing.size(), levels - n)));
    }
    auto r = tokenizer.finish();
    return r ? std::string("ok") : r.error().message;
  };
  EXPECT_EQ(nest(limit, true), "ok");
  EXPECT_EQ(nest(limit + 1, false),
            "parse error at line 1, column 16777217: nested deeper than 16777216 levels");
  // Objects and arrays are told apart at every depth, across the bit words.
  auto repeat = [](std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // Seventy arrays put the object past the first 64-bit word, so the bits of both words must be
  // read back correctly as each bracket closes.
  EXPECT_EQ(show(tokenizeCutAnywhere(repeat("[", 70) + "{\"a\":1}" + repeat("]", 70))),
            repeat("[ ", 70) + "{ n\"a\" # ) " + repeat(") ", 70) + "=> ok");
  // The object opened at depth 64 is bit 0 of the second word; the ']' at offset 70, column 71,
  // must be refused as not matching it.
  EXPECT_EQ(tokenize(std::string(64, '[') + "{\"a\":1]", {}).result,
            "parse error at line 1, column 71: syntax error: unexpected ']', expected ',' or '}'");
}

}  // namespace
}  // namespace zv
