/*
 * Pure string handling of slash-separated paths, with no file-system calls. cleanPath is the
 * normaliser the rest leans on: joinPath hands it the plain concatenation, so a joined path gets
 * the same treatment of "..", "." and repeated slashes. Name folding walks the bytes once, left to
 * right, and at each position tries three things in turn: skip an ignorable code point, replace a
 * table match, or lowercase a single ASCII byte.
 */
#include "platform/paths.h"

#include <vector>

namespace zv {
namespace {

// UTF-8 sequences whose folded form is plain ASCII; an empty form drops them.
struct Folding {
  std::string_view utf8;
  std::string_view folded;
};
// At a given position the first entry whose bytes start the rest wins, and its folded text,
// possibly empty, replaces those bytes.
constexpr Folding kFoldings[] = {
    {"\xc3\x9f", "ss"},       // U+00DF sharp s
    {"\xc5\xbf", "s"},        // U+017F long s
    {"\xe1\xba\x9e", "ss"},   // U+1E9E capital sharp s
    {"\xe2\x84\xaa", "k"},    // U+212A Kelvin sign
    {"\xef\xac\x80", "ff"},   // U+FB00..U+FB06 Latin ligatures
    {"\xef\xac\x81", "fi"},   //
    {"\xef\xac\x82", "fl"},   //
    {"\xef\xac\x83", "ffi"},  //
    {"\xef\xac\x84", "ffl"},  //
    {"\xef\xac\x85", "st"},   //
    {"\xef\xac\x86", "st"},   //
    {"\xef\xbb\xbf", ""},     // U+FEFF zero-width no-break space
};

// HFS+ ignores U+200C..U+200F, U+202A..U+202E and U+206A..U+206F in names.
bool ignorable(std::string_view s) {
  if (s.size() < 3 || s[0] != '\xe2') return false;
  auto b1 = static_cast<unsigned char>(s[1]), b2 = static_cast<unsigned char>(s[2]);
  // The second byte picks which of the ranges named above the third byte must fall in.
  if (b1 == 0x80) return (b2 >= 0x8c && b2 <= 0x8f) || (b2 >= 0xaa && b2 <= 0xae);
  return b1 == 0x81 && b2 >= 0xaa && b2 <= 0xaf;
}

}  // namespace

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> out;
  // Counts the ".." elements kept at the front of out, so a later ".." never pops one of them: for
  // "../../a" both stay and out ends as {"..", "..", "a"}.
  size_t leadingDotDots = 0;  // ".." kept at the front of a relative path
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view elem = path.substr(i, j - i);
    i = j + 1;
    // Empty elements come from repeated, leading or trailing slashes; skipping them along with "."
    // is what turns "a//b/./" into "a/b".
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      // A ".." cancels the last real element. With nothing to cancel, it is dropped when rooted
      // ("/../a" gives "/a") and kept otherwise ("a/../.." gives "..").
      if (out.size() > leadingDotDots) {
        out.pop_back();
      } else if (!rooted) {
        out.push_back(elem);
        ++leadingDotDots;
      }
      continue;
    }
    out.push_back(elem);
  }
  // The root's slash is written once, ahead of the elements, so "/" alone yields "/" and never
  // "//".
  std::string result = rooted ? "/" : "";
  for (size_t k = 0; k < out.size(); ++k) {
    if (k > 0) result += '/';
    result += out[k];
  }
  // Only a relative path whose elements all vanish or cancel, such as "a/.." or "./", arrives here
  // empty.
  if (result.empty()) return ".";
  return result;
}

std::string joinPath(std::initializer_list<std::string_view> elements) {
  std::string joined;
  bool any = false;
  for (std::string_view e : elements) {
    // Skipping an empty first element keeps it from adding a slash that would make the result
    // rooted.
    if (e.empty()) continue;
    if (any) joined += '/';
    joined += e;
    any = true;
  }
  // Checked before cleaning, because cleanPath would turn the empty text into ".".
  if (!any) return "";
  // An absolute later element is appended, not substituted: "/base" and "/abs" give "/base/abs".
  return cleanPath(joined);
}

std::string baseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // After the trim, a path made only of slashes is down to "/" itself.
  if (path == "/") return "/";
  size_t slash = path.rfind('/');
  // Everything after the last slash is kept as it is, so a URL's query and fragment stay in the
  // name.
  if (slash != std::string_view::npos) path = path.substr(slash + 1);
  return std::string(path);
}

std::string foldedName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  size_t i = 0;
  while (i < name.size()) {
    std::string_view rest = name.substr(i);
    // Ignorable code points are checked before the table and add nothing to the output.
    if (ignorable(rest)) {
      i += 3;
      continue;
    }
    bool folded = false;
    for (const auto& f : kFoldings) {
      if (rest.starts_with(f.utf8)) {
        out += f.folded;
        i += f.utf8.size();
        folded = true;
        break;
      }
    }
    if (folded) continue;
    char c = name[i++];
    // Only ASCII A-Z change. Every other byte is copied unchanged, a cut multi-byte sequence
    // included.
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

bool isWithin(std::string_view path, std::string_view root) {
  if (path == root) return true;
  // The root "/" contains every absolute path.
  if (root == "/") return !path.empty() && path.front() == '/';
  // The root "." contains the empty path and every relative path that does not climb out through a
  // leading "..".
  if (root == ".")
    return path.empty() || (path.front() != '/' && path != ".." && path.rfind("../", 0) != 0);
  // Requiring a "/" right after the prefix keeps a sibling such as "/tx" from counting as inside
  // "/t".
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
         path[root.size()] == '/';
}

}  // namespace zv
