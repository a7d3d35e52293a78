// Changing members of a status document's "MacOSX" section in the document's
// own text. Only the values being set are rewritten: every other byte (other
// platforms' sections, unknown members, numbers however large or precise,
// escapes, order and spacing) stays exactly as it was.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zv::tool {

struct MemberText {
  std::string key;  // one of the keys of a platform section, e.g. "CurrentVersion"
  std::string value;
};

// `document` with each key of the "MacOSX" section set to its text, as the
// launcher's reader will read it: every member that reader takes for the key
// (in every member it takes for the section, whatever their spelling) gets
// the new JSON string as its value; a key without such a member is added at
// the end of the last section, and a document without the section gets one at
// its end. The document must be a JSON object the launcher reads; the result
// is read back by the launcher's reader, and a difference fails.
Result<std::string> setMacSectionMembers(std::string_view document,
                                         const std::vector<MemberText>& members);

}  // namespace zv::tool
