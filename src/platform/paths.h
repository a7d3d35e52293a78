// Lexical path handling: no file-system access, byte strings in, byte strings out.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace zv {

// Repeated "/" collapse, "." elements go, ".." removes the element before it
// (at the root it is dropped; in a relative path a leading ".." stays), a
// trailing "/" goes, and an empty path becomes ".".
std::string cleanPath(std::string_view path);

// Joins the non-empty elements with one "/" and cleans the result. All elements
// empty gives the empty text.
std::string joinPath(std::initializer_list<std::string_view> elements);
inline std::string joinPath(std::string_view a, std::string_view b) {
  return joinPath({a, b});
}

// The last element of a slash-separated path after trailing "/" are dropped;
// "." for an empty path, "/" for a path of only slashes.
std::string baseName(std::string_view path);

// True when `path` is `root` or lies below it; both must already be clean.
bool isWithin(std::string_view path, std::string_view root);

// `name` as a case-insensitive Mac folder compares it, for telling whether
// two names would meet in one entry there: ASCII letters in lower case, the
// few other characters whose case folding is plain ASCII (the long s, the
// sharp s, the Kelvin sign, the Latin ligatures) spelt out, and the
// invisible code points HFS+ ignores in names left out. Every other byte
// stays as it is, so a difference only in normalisation is not seen.
std::string foldedName(std::string_view name);

}  // namespace zv
