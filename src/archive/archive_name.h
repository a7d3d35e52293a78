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

// Whether an entry of the installation folder of this name is an archive a
// failed update may have left: the name ends in ".zip", or does once cut at
// its first "?" or "#", as the name of a URL with a query or fragment does.
bool isLeftoverArchiveName(std::string_view name);

}  // namespace zv
