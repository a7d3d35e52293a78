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
inline std::string joinPath(std::string_view a, std::string_view b) { return joinPath({a, b}); }

// The last element of a slash-separated path after trailing "/" are dropped;
// "." for an empty path, "/" for a path of only slashes.
std::string baseName(std::string_view path);

// True when `path` is `root` or lies below it; both must already be clean.
bool isWithin(std::string_view path, std::string_view root);

}  // namespace zv
