// libzip's errors as the extraction reports them: in libzip's words, with
// the system's error number only where libzip's error is the system's.
#pragma once

#include <zip.h>

#include "base/error.h"

namespace zv {

std::unexpected<Error> zipFailure(zip_error_t* error);

// A refusal of the extraction's own, in libzip's words for it.
std::unexpected<Error> zipRefusal(int code);

}  // namespace zv
