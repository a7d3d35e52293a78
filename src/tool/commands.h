// The subcommands of zentivarollo-tool. Each takes the words after its name
// and returns the process's exit status: 0 done, 1 failed, 2 bad usage.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace zv::tool {

struct Streams {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
};

using Args = std::vector<std::string>;

int runStatus(const Args& args, Streams io);   // status FILE
int runVersion(const Args& args, Streams io);  // version A [B]
int runCopyDir(const Args& args, Streams io);  // copy-dir SRC DST
int runUnzip(const Args& args, Streams io);    // unzip ARCHIVE TARGET
int runPlan(const Args& args, Streams io);     // plan FILE [options]

// Runs the whole tool on argv without the program name.
int runTool(const Args& args, Streams io);

}  // namespace zv::tool
