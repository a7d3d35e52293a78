// Runs zentivarollo-tool in-process as a publisher would call it: the words
// after the program name and what standard input holds; standard output and
// error are caught.
#pragma once

#include <sstream>
#include <string>

#include "tool/commands.h"

namespace zv::testing {

struct ToolRun {
  int status = -1;
  std::string out, err;
};

inline ToolRun invokeTool(const tool::Args& args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  int status = tool::runTool(args, {in, out, err});
  return {status, out.str(), err.str()};
}

}  // namespace zv::testing
