// The status document reader, fed the body in pieces of random sizes: it must
// not crash, must give the same result as a whole-body read, and on bodies
// that nlohmann's parser accepts and that break no reading rule it must read
// the same texts.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "status/status_document.h"
#include "status/status_reader.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool samePlatform(const zv::Platform& a, const zv::Platform& b) {
  return a.CurrentVersion == b.CurrentVersion && a.CurrentMD5 == b.CurrentMD5 &&
         a.LoaderCurrentVersion == b.LoaderCurrentVersion &&
         a.LoaderDownloadFileApp == b.LoaderDownloadFileApp &&
         a.LoaderDownloadFileLoader == b.LoaderDownloadFileLoader;
}

bool sameDocument(const zv::JSONStatus& a, const zv::JSONStatus& b) {
  return samePlatform(a.Windows, b.Windows) && samePlatform(a.MacOSX, b.MacOSX) &&
         samePlatform(a.Linux, b.Linux);
}

std::string asciiLower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The key a member name selects among `keys`, or null. Names holding U+017F,
// which also folds to "s", are left to the reader's own tests.
const char* selected(const std::string& name, std::initializer_list<const char*> keys,
                     bool& unsure) {
  if (name.find("\xc5\xbf") != std::string::npos) unsure = true;
  for (const char* k : keys) {
    if (asciiLower(name) == asciiLower(k)) return k;
  }
  return nullptr;
}

// The document the reading rules make of a parsed value, or false when a rule
// is broken (a type error) or a name holds U+017F, which this check does not
// fold.
bool expected(const nlohmann::ordered_json& top, zv::JSONStatus& out) {
  if (top.is_null()) return true;
  if (!top.is_object()) return false;
  bool unsure = false;
  for (const auto& [name, value] : top.items()) {
    const char* section = selected(name, {"Windows", "MacOSX", "Linux"}, unsure);
    if (section == nullptr) continue;
    if (value.is_null()) continue;
    if (!value.is_object()) return false;
    zv::Platform& p = std::string_view(section) == "Windows"  ? out.Windows
                      : std::string_view(section) == "MacOSX" ? out.MacOSX
                                                              : out.Linux;
    for (const auto& [member, text] : value.items()) {
      const char* key = selected(member,
                                 {"CurrentVersion", "CurrentMD5", "LoaderCurrentVersion",
                                  "LoaderDownloadFileApp", "LoaderDownloadFileLoader"},
                                 unsure);
      if (key == nullptr) continue;
      if (text.is_null()) continue;
      if (!text.is_string()) return false;
      std::string_view k = key;
      std::string& field = k == "CurrentVersion"          ? p.CurrentVersion
                           : k == "CurrentMD5"            ? p.CurrentMD5
                           : k == "LoaderCurrentVersion"  ? p.LoaderCurrentVersion
                           : k == "LoaderDownloadFileApp" ? p.LoaderDownloadFileApp
                                                          : p.LoaderDownloadFileLoader;
      field = text.get<std::string>();
    }
  }
  return !unsure;
}

using Tree = nlohmann::ordered_json;

// Builds the tree and notes whether any object has two member names that
// select one key; the tree keeps only one of them.
class TreeBuilder : public nlohmann::json_sax<Tree> {
 public:
  explicit TreeBuilder(Tree& tree) : dom_(tree, false) {}
  bool twice = false;
  bool errored() const { return dom_.is_errored(); }

  bool null() override { return dom_.null(); }
  bool boolean(bool v) override { return dom_.boolean(v); }
  bool number_integer(number_integer_t v) override { return dom_.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) override { return dom_.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& s) override {
    return dom_.number_float(v, s);
  }
  bool string(string_t& v) override { return dom_.string(v); }
  bool binary(binary_t& v) override { return dom_.binary(v); }
  bool start_object(std::size_t n) override {
    names_.emplace_back();
    return dom_.start_object(n);
  }
  bool key(string_t& v) override {
    std::string folded = asciiLower(v);
    for (const auto& seen : names_.back()) twice = twice || seen == folded;
    names_.back().push_back(folded);
    return dom_.key(v);
  }
  bool end_object() override {
    names_.pop_back();
    return dom_.end_object();
  }
  bool start_array(std::size_t n) override { return dom_.start_array(n); }
  bool end_array() override { return dom_.end_array(); }
  bool parse_error(std::size_t p, const std::string& t,
                   const nlohmann::detail::exception& e) override {
    return dom_.parse_error(p, t, e);
  }

 private:
  nlohmann::detail::json_sax_dom_parser<Tree> dom_;
  std::vector<std::vector<std::string>> names_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  // The first four bytes choose the piece sizes, the rest is the body.
  if (size < 4) return 0;
  std::uint32_t seed = 0;
  std::memcpy(&seed, data, 4);
  std::string body(reinterpret_cast<const char*>(data) + 4, size - 4);

  auto whole = zv::readStatusDocument(body);

  zv::StatusReader reader;
  std::minstd_rand pieces(seed);
  bool over = false;
  for (size_t at = 0; at < body.size() && !over;) {
    size_t n = std::min<size_t>(body.size() - at, 1 + pieces() % 64);
    over = reader.feed(std::string_view(body).substr(at, n));
    at += n;
  }
  auto chunked = std::move(reader).finish();
  check(whole.has_value() == chunked.has_value());
  if (whole) {
    check(sameDocument(*whole, *chunked));
  } else {
    check(whole.error().message == chunked.error().message);
  }

  // nlohmann skips a byte-order mark, which the rules make a syntax error.
  if (body.starts_with("\xef\xbb\xbf")) return 0;
  Tree tree;
  TreeBuilder builder(tree);
  // Not strict: like the reader, it stops after the first value.
  if (!Tree::sax_parse(body, &builder, Tree::input_format_t::json, false) || builder.errored() ||
      builder.twice) {
    return 0;
  }
  zv::JSONStatus want;
  if (!expected(tree, want)) return 0;
  check(whole.has_value());
  check(sameDocument(*whole, want));
  return 0;
}
