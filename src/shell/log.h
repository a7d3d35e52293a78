// The shell's own log: one line per message on standard output, filtered by
// level. The launcher runs it at the error level.
#pragma once

#include <functional>
#include <string_view>

namespace zv::shell {

enum class LogLevel { Error, Warning, Info, Debug };

void setLogLevel(LogLevel level);
bool logEnabled(LogLevel level);

void logError(std::string_view message);
void logInfo(std::string_view message);

// Replaces where lines go (standard output by default); an empty function
// restores it. Tests read the log this way.
void setLogSink(std::function<void(std::string_view line)> sink);

}  // namespace zv::shell
