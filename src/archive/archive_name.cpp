#include "archive/archive_name.h"

#include "platform/paths.h"

namespace zv {
namespace {

// The name as a case-insensitive Mac folder compares it, for comparison with
// ASCII names: ASCII letters in lower case, and the two code points beyond
// ASCII whose case fold is an ASCII letter, U+017F (long s) and U+212A
// (Kelvin sign), as that letter. Every other byte stays, so no other name can
// come out equal to an ASCII one.
std::string foldedForComparison(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    if (name.substr(i, 2) == "\xC5\xBF") {
      out += 's';
      i += 2;
    } else if (name.substr(i, 3) == "\xE2\x84\xAA") {
      out += 'k';
      i += 3;
    } else {
      char c = name[i++];
      out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  return out;
}

}  // namespace

Result<std::string> archiveNameFor(std::string_view url) {
  std::string name = baseName(url);
  if (name == "." || name == ".." || name == "/") {
    return fail("archive URL " + quoted(url) + " names no file");
  }
  // The system would end the name at the NUL, somewhere no check has looked.
  if (name.find('\0') != std::string::npos) {
    return fail("archive name " + zv::quoted(name) + " holds a NUL byte");
  }
  std::string folded = foldedForComparison(name);
  if (folded == "version.txt") {
    return fail("archive name " + zv::quoted(name) + " would replace the version record");
  }
  if (folded.ends_with(".app")) {
    return fail("archive name " + zv::quoted(name) + " would be taken for an application bundle");
  }
  return name;
}

bool isLeftoverArchiveName(std::string_view name) {
  constexpr std::string_view kEnding = ".zip";
  return name.ends_with(kEnding) || name.substr(0, name.find_first_of("?#")).ends_with(kEnding);
}

}  // namespace zv
