// The subcommands of zentivarollo-tool. Each takes the words after its name
// and returns the process's exit status: 0 done, 1 failed, 2 bad usage.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "status/status_document.h"
#include "status/status_reader.h"
#include "update/update_decision.h"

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
int runKeygen(const Args& args, Streams io);   // keygen FILE
int runSign(const Args& args, Streams io);     // sign ARCHIVE KEYFILE
int runVerify(const Args& args, Streams io);   // verify ARCHIVE SIGNATURE PUBLICKEY
int runCheck(const Args& args, Streams io);    // check URL [options]
int runPack(const Args& args, Streams io);     // pack BUNDLE ARCHIVE [--dereference]
int runPublish(const Args& args, Streams io);  // publish STATUS [options]

// What every command does with "--help" and a wrong number of words: the
// exit status to end with, or nothing when the command goes on.
std::optional<int> checkUsage(const Args& args, Streams io, std::string_view usage, size_t minArgs,
                              size_t maxArgs);
// "error: " and the text on standard error; the exit status 1.
int reportError(const Error& error, Streams io);
// Feeds FILE, or standard input for "-", to `reader` in pieces, and stops
// reading where the reader is done. The error is the file's.
Result<> feedInput(const std::string& file, std::istream& in, StatusReader& reader);

// The "MacOSX" section as one JSON object on one line, with the signature
// members when they were read.
std::string sectionText(const Platform& macos, bool signatures = false);
// What a launcher of this build does with the "MacOSX" section, given
// whether its game is missing and its recorded version (the empty text for
// none). An update whose archive URL the update procedures refuse before
// they touch anything fails with their error.
UpdateDecision launcherDecision(const Platform& macos, bool gameMissing,
                                const std::string& localVersion);
// A decision as plan prints it: the case number, then nothing,
// update-launcher URL, update-game URL or error TEXT.
std::string decisionText(const UpdateDecision& decision);

// Runs the whole tool on argv without the program name.
int runTool(const Args& args, Streams io);

}  // namespace zv::tool
