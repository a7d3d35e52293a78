// The name a downloaded archive is stored under in the installation folder:
// the last element of its URL, refused when storing it there would replace
// something the launcher keeps.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace zv {

// The last element of `url`, taken as a slash-separated path: trailing "/" are
// dropped and any query or fragment stays part of the name. Refused when the
// name is no file name ("", ".", "..", or one holding a NUL byte), is
// "version.txt", or ends in ".app". Both comparisons ignore letter case, as a
// Mac's installation folder does.
Result<std::string> archiveNameFor(std::string_view url);

}  // namespace zv
