// Base64 with the standard alphabet and "=" padding (RFC 4648, section 4),
// read strictly: a text has exactly one spelling of its bytes.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace zv {

std::string encodeBase64(std::string_view bytes);

// The bytes of `text`. Refused: a length that is not a multiple of 4, any
// character outside the alphabet (white space and line ends included),
// padding anywhere but at the end or more than two "=", and unused bits that
// are not zero.
Result<std::string> decodeBase64(std::string_view text);

}  // namespace zv
