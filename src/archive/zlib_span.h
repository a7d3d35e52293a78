// Bytes handed to zlib, which takes its pointers unqualified and counts in
// unsigned int.
#pragma once

#include <zlib.h>

#include <climits>
#include <cstddef>

namespace zv {

// Larger spans go to zlib in slices of this size.
inline constexpr std::size_t kZlibSlice = UINT_MAX;

inline Bytef* zlibBytes(const char* p) {
  return reinterpret_cast<Bytef*>(const_cast<char*>(p));
}

}  // namespace zv
