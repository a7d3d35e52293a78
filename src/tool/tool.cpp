/*
 * Dispatches the command-line tool: the first word picks an entry from a table of commands, and
 * the words after it go to that entry's run function together with the streams. The same table
 * supplies the general usage listing. Commands share helpers for --help and word-count checks, for
 * reporting an error with exit status 1, and for feeding a status document to a reader from a file
 * or from standard input.
 */
#include <istream>
#include <ostream>
#include <string_view>

#include "platform/file_system.h"
#include "tool/commands.h"

namespace zv::tool {
namespace {

struct Command {
  std::string_view name;
  std::string_view usage;
  int (*run)(const Args&, Streams);
};

// printUsage lists the commands in this order, and runTool takes the first entry whose name
// matches; usage text after a line end is indented to start under the description column.
constexpr Command kCommands[] = {
    {"status", "status FILE            print the MacOSX section as the launcher reads it",
     runStatus},
    {"version", "version A [B]          check a version, or compare A with B", runVersion},
    {"copy-dir", "copy-dir SRC DST       copy a folder tree as the self-installation does",
     runCopyDir},
    {"unzip", "unzip ARCHIVE TARGET   unpack an archive as the launcher does", runUnzip},
    {"plan",
     "plan FILE [--version-file TEXT | --no-version-file] [--game present|missing]\n"
     "                         what launcher "
     "in the field does with a status document",
     runPlan},
    {"keygen", "keygen FILE            make a signing key pair; prints the public key", runKeygen},
    {"sign", "sign ARCHIVE KEYFILE   print the signature of an archive", runSign},
    {"verify",
     "verify ARCHIVE SIGNATURE PUBLICKEY\n"
     "                         check an archive's signature as the launcher does",
     runVerify},
    {"check",
     "check URL [--public-key KEY] [--download] [--version-file TEXT]\n"
     "                         what launchers in the field make of a live release",
     runCheck},
    {"pack",
     "pack BUNDLE ARCHIVE [--dereference]\n"
     "                         pack a bundle into an archive the launcher unpacks exactly",
     runPack},
    {"publish",
     "publish STATUS [--game VERSION URL ARCHIVE] [--launcher VERSION URL ARCHIVE] "
     "[--key KEYFILE]\n"
     "                         enter a release in the status document's MacOSX section",
     runPublish},
};

void printUsage(std::ostream& os) {
  os << "usage: zentivarollo-tool COMMAND [ARGS]\n\ncommands:\n";
  for (const auto& c : kCommands) os << "  " << c.usage << "\n";
}

}  // namespace

// The help check runs before the count check, so a lone --help or -h prints usage with status 0
// even for a command that would take it as its one argument. For example, with minArgs 1 and
// maxArgs 2, three words print usage to the error stream and give 2; nullopt lets the command go
// on.
std::optional<int> checkUsage(const Args& args, Streams io, std::string_view usage, size_t minArgs,
                              size_t maxArgs) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    io.out << usage;
    return 0;
  }
  if (args.size() < minArgs || args.size() > maxArgs) {
    io.err << usage;
    return 2;
  }
  return std::nullopt;
}

int reportError(const Error& error, Streams io) {
  io.err << "error: " << error.message << "\n";
  return 1;
}

// The name "-" means standard input; any other name is read from the file, one piece at a time.
Result<> feedInput(const std::string& file, std::istream& in, StatusReader& reader) {
  if (file != "-") {
    return readFileInPieces(file, [&](std::string_view piece) { return !reader.feed(piece); });
  }
  char buf[65536];
  // A short last read still reports its byte count through gcount, so the final partial block is
  // fed, and the next read gives 0 and ends the loop; it also stops once the reader reports it is
  // done. Read errors on standard input are not reported as failures.
  while (!reader.done() && in.read(buf, sizeof buf).gcount() > 0) {
    reader.feed(std::string_view(buf, static_cast<size_t>(in.gcount())));
  }
  return {};
}

// Exit status is 2 for no words or an unknown command, and 0 for help; "help" is accepted only
// here, not by checkUsage.
int runTool(const Args& args, Streams io) {
  if (args.empty()) {
    printUsage(io.err);
    return 2;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    printUsage(io.out);
    return 0;
  }
  for (const auto& c : kCommands) {
    // The command's function sees only the words after its name.
    if (args[0] == c.name) return c.run(Args(args.begin() + 1, args.end()), io);
  }
  io.err << "zentivarollo-tool: unknown command \"" << args[0] << "\"\n";
  printUsage(io.err);
  return 2;
}

}  // namespace zv::tool
