/*
 * Writes level-filtered lines, prefixed with "shell" and a tag, to a replaceable sink or to
 * standard output.
 */
#include "shell/log.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace zv::shell {

namespace {

std::atomic<LogLevel> gLevel{LogLevel::Error};
std::mutex gMutex;
std::function<void(std::string_view)> gSink;

void write(LogLevel level, const char* tag, std::string_view message) {
  if (!logEnabled(level)) return;
  std::string line = std::string("shell ") + tag + ": " + std::string(message);
  // The mutex keeps each line whole and stops setLogSink from swapping the sink mid-call.
  std::lock_guard lock(gMutex);
  if (gSink) {
    gSink(line);
    return;
  }
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

void setLogLevel(LogLevel level) {
  gLevel = level;
}

bool logEnabled(LogLevel level) {
  // Levels go in the order Error, Warning, Info, Debug. At the default Error only logError writes,
  // and at Info both logError and logInfo do.
  return level <= gLevel.load();
}

void logError(std::string_view message) {
  write(LogLevel::Error, "error", message);
}

void logInfo(std::string_view message) {
  write(LogLevel::Info, "info", message);
}

void setLogSink(std::function<void(std::string_view line)> sink) {
  std::lock_guard lock(gMutex);
  gSink = std::move(sink);
}

}  // namespace zv::shell
