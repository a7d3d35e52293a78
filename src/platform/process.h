// Starting other programs and ending this process.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace zv {

// Starts `program`, looked up along PATH when it holds no "/", with `args`
// after the program name. The child inherits the environment and the working
// folder; its standard streams are the null device and it gets no other open
// files. Returns once the program runs; a failure up to then (not found, not
// executable, no process) is the error. The child is never waited for.
Result<> startProcess(const std::string& program, const std::vector<std::string>& args);

// Ends the process at once with `status`, its buffered output flushed;
// nothing else of this process is cleaned up.
[[noreturn]] void exitProcess(int status);

// This process's ID, as listProcesses reports it.
int currentProcessId();

// The current working folder.
Result<std::string> currentFolder();

// `path` cleaned, and joined to the current working folder first when it is
// relative. The one place a path is made absolute, so that two spellings of
// one path compare equal wherever they are compared. Fails only when a
// relative path meets a working folder that cannot be named.
Result<std::string> absolutePath(const std::string& path);

}  // namespace zv
