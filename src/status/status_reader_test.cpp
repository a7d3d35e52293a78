/*
 * Tests the streaming status reader against its own promises and against nlohmann's parser. The
 * first tests feed bodies one byte at a time or in large pieces to check where the reading ends,
 * what an unfinished body gives, how far memory grows and where the text limit falls. The
 * cross-check builds random documents with DocumentMaker and reads each one twice: with
 * readStatusDocument, and with readTree, which applies the same reading rules to nlohmann's tree.
 * The two outcome strings must match. A last test damages documents and compares only whether each
 * side finds a syntax error.
 */
#include "status/status_reader.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result_matchers.h"

namespace zv {
namespace {

using Texts = std::vector<std::string>;

// Lists a section's five texts in a fixed order, so that outcome prints them the same way for both
// readers.
Texts texts(const Platform& p) {
  return {p.CurrentVersion, p.CurrentMD5, p.LoaderCurrentVersion, p.LoaderDownloadFileApp,
          p.LoaderDownloadFileLoader};
}

// Renders a result as one comparable string: the error message, or three lines (Windows, then
// MacOSX, then Linux), each holding five bracketed texts; an empty document prints as three lines
// of five empty brackets.
std::string outcome(const Result<JSONStatus>& r) {
  if (!r) return "error: " + r.error().message;
  std::string out;
  for (const Platform* p : {&r->Windows, &r->MacOSX, &r->Linux}) {
    for (const auto& t : texts(*p)) out += "[" + t + "]";
    out += "\n";
  }
  return out;
}

// The reading is over exactly at the last byte of the first value (for a
// top-level number, at the byte after it): the bytes after it are never
// needed, and no byte before it ends the reading.
TEST(StatusReader, IsDoneAtTheEndOfTheFirstValue) {
  struct Case {
    std::string value;
    std::size_t extra;  // bytes after the value that the reader must see
  };
  const Case cases[] = {
      {R"({"MacOSX":{"CurrentVersion":"1"},"Note":[1,{"a":"}"}]})", 0},
      {"  \n{}", 0},
      {"null", 0},
      {R"("text")", 0},
      {"[[],{}]", 0},
      {"true", 0},
      {"12.5e3", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // Text that is not JSON and a byte that is not UTF-8 follow the value, so the test shows
    // whether the reader stops before reaching them.
    const std::string body = c.value + " <html>\xff";
    StatusReader reader;
    // Stays at the body's size if no single-byte feed ends the reading, which the expectation
    // below then rejects.
    std::size_t doneAt = body.size();
    for (std::size_t i = 0; i < body.size(); ++i) {
      if (reader.feed(body.substr(i, 1))) {
        // Counts the bytes fed, so for "null" the reading ends at 4, and for "12.5e3" at 7, the
        // space that ends the number.
        doneAt = i + 1;
        break;
      }
    }
    EXPECT_EQ(doneAt, c.value.size() + c.extra);
    EXPECT_TRUE(reader.done());
    // Once the reading is over, further feeds, even of unbalanced brackets or a control byte, are
    // not looked at and keep returning true.
    EXPECT_TRUE(reader.feed("]]]\x01"));
    auto whole = readStatusDocument(body);
    // Reading in pieces must give the same outcome as readStatusDocument on the whole body.
    EXPECT_EQ(outcome(std::move(reader).finish()), outcome(whole));
  }
}

TEST(StatusReader, AnUnfinishedValueIsAnErrorAtTheEnd) {
  StatusReader nothing;
  // With no bytes at all, the end of input is reported at the first column.
  EXPECT_EQ(outcome(std::move(nothing).finish()),
            "error: parse error at line 1, column 1: syntax error: unexpected end of input, "
            "expected a value");

  StatusReader reader;
  EXPECT_FALSE(reader.feed("{\"MacOSX\":{\"CurrentVersion\":\"1.0."));
  EXPECT_FALSE(reader.done());
  // The fed text is 33 bytes long, so the end of input is found at column 34, inside the open
  // string.
  EXPECT_EQ(outcome(std::move(reader).finish()),
            "error: parse error at line 1, column 34: syntax error: unexpected end of input "
            "inside a string");
}

// The peak resident size of this process, reset first so that earlier tests
// do not count.
class PeakMemory {
 public:
  // Writing 5 to clear_refs resets the peak resident size that VmHWM reports; VmRSS then gives the
  // starting point that growth is measured from.
  PeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
    start_ = field("VmRSS:");
  }
  long growthKiB() const { return field("VmHWM:") - start_; }

 private:
  // Scans the status file word by word for the label and reads the kibibyte count after it; a
  // missing label gives 0.
  static long field(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
      if (word == name) {
        long kib = 0;
        status >> kib;
        return kib;
      }
    }
    return 0;
  }
  long start_;
};

// Whatever the body holds, the reader keeps no more than its texts and the
// token in hand: long values it does not keep cost nothing, and a long text
// it would keep ends the reading at the limit.
TEST(StatusReader, MemoryStaysFlatForLongTokens) {
  struct Case {
    const char* name;
    std::string head;
    char fill;
    std::string tail;
    std::string want;  // the outcome's beginning
  };
  // The outcome when nothing is kept: three sections of five empty texts.
  const std::string flat = "[][][][][]\n[][][][][]\n[][][][][]\n";
  const Case cases[] = {
      {"string in an unknown member", R"({"Note":")", 'a', R"("})", flat},
      {"string in an unknown member of a section", R"({"MacOSX":{"Notes":")", 'a', R"("}})", flat},
      {"number in an unknown member", R"({"Size":1)", '0', "}", flat},
      {"fraction of a number", R"({"MacOSX":{"X":[0.)", '5', "]}}", flat},
      {"white space", "", ' ', "null", flat},
      {"member name", R"({")", 'N', R"(":1})", flat},
      {"text of a key", R"({"MacOSX":{"CurrentVersion":")", 'a', R"("}})",
       "error: \"MacOSX.CurrentVersion\": text longer than 1048576 bytes"},
      {"nesting", "", '[', "",
       "error: parse error at line 1, column 16777217: nested deeper than 16777216 levels"},
  };
  const std::string chunk(1 << 16, '\0');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each of up to 1024 feeds carries 64 KiB, 64 MiB in all, far above the 8 MiB of growth
    // allowed below.
    const std::string fill(1 << 16, c.fill);
    PeakMemory peak;
    StatusReader reader;
    reader.feed(c.head);
    // The loop stops early once the reading is over: the text case stops at the 1 MiB limit, and
    // the nesting case stops once the depth limit is passed.
    for (int i = 0; i < 1024 && !reader.done(); ++i) reader.feed(fill);  // 64 MiB
    reader.feed(c.tail);
    const std::string got = outcome(std::move(reader).finish());
    EXPECT_EQ(got.substr(0, c.want.size()), c.want);
    // Nesting costs one bit per level, so the 16777216 levels allowed take 2 MiB, under the 8 MiB
    // bound; keeping a 64 MiB name or value would not fit.
    EXPECT_LT(peak.growthKiB(), 8 * 1024);
  }
}

TEST(StatusReader, KeepsTextsUpToTheLimit) {
  const std::size_t limit = StatusReader::kMaxTextBytes;
  // Escapes count as the bytes they stand for.
  std::string atLimit(limit - 3, 'a');
  auto r = readStatusDocument(R"({"Linux":{"CurrentMD5":")" + atLimit + R"(\u00e9b"}})");
  ASSERT_OK(r);
  EXPECT_EQ(r->Linux.CurrentMD5, atLimit +
                                     "\xC3\xA9"
                                     "b");

  // One byte more than the limit fails. The keys are spelt in lower case, so they match only by
  // folding, and the error names them as the key spells them.
  auto over = readStatusDocument(R"({"linux":{"currentmd5":")" + atLimit + R"(\u00e9bc"}})");
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message, "\"Linux.CurrentMD5\": text longer than 1048576 bytes");

  // A long text in a member that selects no key is no error.
  EXPECT_TRUE(readStatusDocument(R"({"MacOSX":{"Notes":")" + std::string(2 * limit, 'a') + "\"}}"));
}

// --- the cross-check ------------------------------------------------------------

using Ordered = nlohmann::ordered_json;

// Names kinds in the same wording as the reader's type errors, so the two error messages can be
// compared as strings.
const char* kindOf(const Ordered& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return "a boolean";
  if (v.is_number()) return "a number";
  if (v.is_string()) return "a string";
  if (v.is_array()) return "an array";
  return "an object";
}

// Folds as the reader does: the two multibyte sequences become s and k, then ASCII letters are
// lowered; the replacement covers the whole text, so a name folds to a key only if every byte
// lines up.
std::string folded(std::string s) {
  using Fold = std::pair<std::string_view, std::string_view>;
  for (auto [from, to] : {Fold{"\xC5\xBF", "s"}, Fold{"\xE2\x84\xAA", "k"}}) {
    for (auto at = s.find(from); at != s.npos; at = s.find(from)) s.replace(at, from.size(), to);
  }
  for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// Picks a key as the reader's selectKey does: an exact match wins over a folded one, and among
// folded matches the first key in the list wins.
template <std::size_t N>
const char* pick(const std::string& name, const char* const (&keys)[N]) {
  for (const char* k : keys) {
    if (name == k) return k;
  }
  for (const char* k : keys) {
    if (folded(name) == folded(k)) return k;
  }
  return nullptr;
}

const char* const kSectionKeys[] = {"Windows", "MacOSX", "Linux"};
const char* const kTextKeys[] = {"CurrentVersion", "CurrentMD5", "LoaderCurrentVersion",
                                 "LoaderDownloadFileApp", "LoaderDownloadFileLoader"};

// The reading rules applied to nlohmann's tree of the same document.
Result<JSONStatus> readTree(const Ordered& doc) {
  JSONStatus status;
  std::string error;
  // Each type error is noted, but the walk goes on; only the first one noted is reported, after
  // the whole tree is read.
  auto note = [&](std::string e) {
    if (error.empty()) error = std::move(e);
  };
  // A null document is no error and gives empty texts, matching the reader's top level, which
  // turns down null without a type error.
  if (doc.is_null()) return status;
  if (!doc.is_object())
    return fail(std::string("status document: expected an object, found ") + kindOf(doc));
  for (const auto& [name, value] : doc.items()) {
    const char* key = pick(name, kSectionKeys);
    // Members that select no key, and null values, are skipped without error by both readers.
    if (key == nullptr || value.is_null()) continue;
    if (!value.is_object()) {
      note("\"" + std::string(key) + "\": expected an object, found " + kindOf(value));
      continue;
    }
    // Chooses the section by the first letter of the canonical key, which differs for each of the
    // three keys.
    Platform& p = key[0] == 'W' ? status.Windows : key[0] == 'M' ? status.MacOSX : status.Linux;
    std::string* fields[] = {&p.CurrentVersion, &p.CurrentMD5, &p.LoaderCurrentVersion,
                             &p.LoaderDownloadFileApp, &p.LoaderDownloadFileLoader};
    for (const auto& [textName, text] : value.items()) {
      const char* textKey = pick(textName, kTextKeys);
      if (textKey == nullptr || text.is_null()) continue;
      if (!text.is_string()) {
        note("\"" + std::string(key) + "." + textKey + "\": expected a string, found " +
             kindOf(text));
        continue;
      }
      // Maps the picked key back to its field by position, since kTextKeys and fields list the
      // texts in the same order; a later member that folds to the same key overwrites the earlier
      // text.
      for (std::size_t i = 0; i < 5; ++i) {
        if (std::string_view(textKey) == kTextKeys[i]) *fields[i] = text.get<std::string>();
      }
    }
  }
  if (!error.empty()) return fail(error);
  return status;
}

class DocumentMaker {
 public:
  explicit DocumentMaker(unsigned seed) : rng_(seed) {}

  // one(n) is true once in n draws, so about one document in twenty is null, and one section value
  // in eight is some other random value.
  Ordered document() {
    if (one(20)) return nullptr;
    return object(kSectionNames, [this] { return one(8) ? any(2) : section(); });
  }

  Ordered section() {
    if (one(6)) return nullptr;
    // A section member is null one time in four; otherwise it is a random value of depth at most 1
    // one time in twenty-five, and a text the rest of the time.
    return object(kTextNames, [this]() -> Ordered {
      if (one(4)) return nullptr;
      if (one(25)) return any(1);
      return text();
    });
  }

  // Joins zero to five pieces chosen to stress escaping: quote, backslash, slash, control bytes,
  // multibyte sequences of two to four bytes, and a folding sequence.
  std::string text() {
    static const char* const pieces[] = {"1.0.7",
                                         "a",
                                         "\"",
                                         "\\",
                                         "/",
                                         "\n",
                                         "\x01",
                                         "\x7f",
                                         " ",
                                         "\xC3\xA9",
                                         "\xE2\x82\xAC",
                                         "\xF0\x9F\x98\x80",
                                         "https://h/x.zip",
                                         "\xEF\xBF\xBF",
                                         "\xC5\xBF"};
    std::string s;
    for (int n = static_cast<int>(rng_() % 6); n > 0; --n) s += pieces[rng_() % std::size(pieces)];
    return s;
  }

  Ordered any(int depth) {
    // At depth 0 only the six scalar cases are drawn; arrays and objects go one level deeper, so
    // they need a depth above 0.
    switch (rng_() % (depth > 0 ? 8 : 6)) {
      case 0:
        return nullptr;
      case 1:
        return one(2);
      case 2:
        // mt19937 gives 32-bit draws, so this spans about minus to plus 2^31; the next case scales
        // a draw by 2^-1000 to 2^999, and the one after that places a draw in the high 32 bits.
        return static_cast<std::int64_t>(rng_()) - (std::int64_t{1} << 31);
      case 3:
        return std::ldexp(static_cast<double>(rng_()), static_cast<int>(rng_() % 2000) - 1000);
      case 4:
        return static_cast<std::uint64_t>(rng_()) << 32;
      case 5:
        return text();
      case 6: {
        Ordered a = Ordered::array();
        for (int n = static_cast<int>(rng_() % 4); n > 0; --n) a.push_back(any(depth - 1));
        return a;
      }
      default:
        return object(kTextNames, [&] { return any(depth - 1); });
    }
  }

  std::string dump(const Ordered& doc) {
    return doc.dump(one(2) ? -1 : 1 + static_cast<int>(rng_() % 3), one(3) ? '\t' : ' ', one(2));
  }

 private:
  template <class Value>
  Ordered object(const std::vector<std::string>& names, Value value) {
    Ordered o = Ordered::object();
    // Tries zero to five members; a name already present is skipped, so the object may end up with
    // fewer.
    for (int n = static_cast<int>(rng_() % 6); n > 0; --n) {
      // Names repeat only under folding: the tree keeps one member per exact name.
      std::string name = names[rng_() % names.size()];
      if (!o.contains(name)) o[name] = value();
    }
    return o;
  }

  bool one(unsigned in) { return rng_() % in == 0; }

  // Besides the keys, the list holds spellings that fold to a key, and near misses that must not
  // match: a trailing space, an unknown name, and a multibyte sequence that folding leaves alone.
  const std::vector<std::string> kSectionNames = {"Windows", "MacOSX",        "Linux", "macosx",
                                                  "MACOSX",  "MacO\xC5\xBFX", "linux", "Note",
                                                  "MacOSX ", "Mac\xC3\x96SX"};
  // The name ending in the folding sequence folds to LoaderDownloadFileApps, which is no key,
  // while CurrentVer with that sequence folds to currentversion.
  const std::vector<std::string> kTextNames = {"CurrentVersion",
                                               "CurrentMD5",
                                               "LoaderCurrentVersion",
                                               "LoaderDownloadFileApp",
                                               "LoaderDownloadFileLoader",
                                               "currentversion",
                                               "CURRENTMD5",
                                               "LoaderDownloadFileApp\xC5\xBF",
                                               "CurrentVer\xC5\xBFion",
                                               "Size",
                                               "Notes"};
  std::mt19937 rng_;
};

// nlohmann's tree of the same document, read by the same rules, gives the
// same texts or the same type error.
TEST(StatusReader, ReadsWhatNlohmannReads) {
  // The fixed seed makes every run check the same 2000 documents.
  DocumentMaker maker(20261217);
  for (int i = 0; i < 2000; ++i) {
    const Ordered doc = maker.document();
    const std::string body = maker.dump(doc);
    SCOPED_TRACE(body);
    // Both readers must print the same texts or the same first error message.
    ASSERT_EQ(outcome(readStatusDocument(body)), outcome(readTree(Ordered::parse(body))));
  }
}

// Records only whether the syntax was good and why it was not.
struct SyntaxVerdict : nlohmann::json_sax<nlohmann::json> {
  // Every event is accepted, so the parse stops only at a syntax error.
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  // Keeps the message and returns false, which ends the parse at the first error.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    message = e.what();
    return false;
  }
  std::string message;
};

// Damaged documents that start with an object: where nlohmann finds a syntax
// error, so does the reader, and where it finds none, neither does the
// reader. nlohmann refuses two things the reading rules allow, numbers
// beyond a double and lone surrogate escapes; those bodies are left out.
TEST(StatusReader, FindsTheSyntaxErrorsNlohmannFinds) {
  DocumentMaker maker(4242);
  std::mt19937 rng(99);
  // Characters likely to keep damaged text close to JSON: structure, escapes, hex digits, number
  // parts and the letters of literals, plus a few non-ASCII and control bytes.
  const std::string alphabet =
      "{}[]:,\"\\u0123456789abcdefABCDEF.eE+- \t\ntrufalsn\xc5\xbf\xff\x01";
  int compared = 0;
  for (int i = 0; i < 4000; ++i) {
    std::string body = maker.dump(maker.document());
    // Makes one or two edits, never at the first byte, so most bodies still start with the object
    // that the next check requires.
    for (int edits = 1 + static_cast<int>(rng() % 2); edits > 0 && body.size() > 1; --edits) {
      std::size_t at = 1 + rng() % (body.size() - 1);
      switch (rng() % 3) {
        case 0:
          body[at] = alphabet[rng() % alphabet.size()];
          break;
        case 1:
          body.erase(at, 1);
          break;
        default:
          body.insert(at, 1, alphabet[rng() % alphabet.size()]);
          break;
      }
    }
    if (!body.starts_with("{")) continue;
    SyntaxVerdict verdict;
    // With strict set to false, nlohmann stops at the end of the first value, as the reader does,
    // so bytes after the object are no error on either side.
    nlohmann::json::sax_parse(body, &verdict, nlohmann::json::input_format_t::json,
                              /*strict=*/false);
    if (verdict.message.find("out_of_range") != std::string::npos ||
        verdict.message.find("surrogate") != std::string::npos) {
      continue;
    }
    SCOPED_TRACE(body);
    auto mine = readStatusDocument(body);
    // Only errors whose message says syntax error count; type errors from the reading rules are
    // not syntax errors.
    const bool mineSyntax = !mine && mine.error().message.find("syntax error") != std::string::npos;
    EXPECT_EQ(mineSyntax, !verdict.message.empty()) << verdict.message << "\n" << outcome(mine);
    ++compared;
  }
  // Checks that the filters still leave enough bodies for the comparison to mean something.
  EXPECT_GT(compared, 1000);
}

}  // namespace
}  // namespace zv
