#include "shell/quit.h"

#include <cstdio>
#include <cstdlib>

namespace zv::shell {

void quitAtOnce() {
  std::fflush(nullptr);
  // Neither exit handlers nor destructors of statics run: the call
  // processor's tasks may still be using them.
  std::_Exit(0);
}

}  // namespace zv::shell
