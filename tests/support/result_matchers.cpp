#include "support/result_matchers.h"

namespace zv {

void PrintTo(const Error& error, std::ostream* os) {
  // The whole text, unlike quoted(): a test's reader wants all of it.
  *os << "error \"" << error.message << "\"";
  if (error.code != 0) *os << " (code " << error.code << ")";
}

}  // namespace zv
