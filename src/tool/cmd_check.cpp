// check: what launchers in the field will make of a live release. The status
// document is fetched and read as they do it, their decisions are shown, and
// every archive they would download is asked for; with --download it is
// fetched, its signature checked and unpacked as they would.
#include <charconv>
#include <optional>
#include <ostream>
#include <vector>

#include "app/app_settings.h"
#include "archive/archive_name.h"
#include "archive/extract.h"
#include "platform/file_system.h"
#include "platform/http_client.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "tool/bundle_version.h"
#include "tool/commands.h"
#include "update/archive_signature.h"
#include "update/download.h"
#include "update/download_answer.h"
#include "update/partial_download.h"
#include "update/status_fetch.h"
#include "update/update_decision.h"

namespace zv::tool {
namespace {

constexpr char kUsage[] =
    "usage: zentivarollo-tool check URL [--public-key KEY] [--download] [--version-file TEXT]\n"
    "Fetches the status document at URL as the launcher does, prints its \"MacOSX\" section\n"
    "and what a launcher does on a fresh install (and with TEXT as its recorded version),\n"
    "and sends HEAD to each archive a launcher would download. With --download each\n"
    "archive is downloaded, its signature checked, and unpacked into a temporary folder.\n"
    "KEY is the base64 update public key; the default is the one this tool was built\n"
    "with, and an empty KEY checks an unsigned release. Exit status 0 only when a\n"
    "launcher in the field would succeed.\n";

struct CheckOptions {
  std::string url;
  std::string publicKey = productSettings({}).updatePublicKey;
  bool download = false;
  std::optional<std::string> localVersion;
};

std::optional<CheckOptions> parseOptions(const Args& args) {
  CheckOptions o;
  bool haveUrl = false, haveKey = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--public-key" && i + 1 < args.size() && !haveKey) {
      o.publicKey = args[++i];
      haveKey = true;
    } else if (a == "--download" && !o.download) {
      o.download = true;
    } else if (a == "--version-file" && i + 1 < args.size() && !o.localVersion) {
      o.localVersion = args[++i];
    } else if (!haveUrl && !a.starts_with("--")) {
      o.url = a;
      haveUrl = true;
    } else {
      return std::nullopt;
    }
  }
  if (!haveUrl) return std::nullopt;
  return o;
}

// One archive of the release as launchers use it.
struct Archive {
  const char* role;       // "game" or "launcher"
  const char* urlMember;  // the member that names it
  std::string url;
  std::string signature;
  // The top-level entry a launcher looks for once it is unpacked.
  std::string expectedPattern;
  std::string expectedName;
  // For the launcher: the version its bundle's Info.plist must give.
  std::string announcedVersion;
};

// The launcher's reading of "Content-Length": a decimal 64-bit signed integer.
bool isLength(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return false;
  }
  long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

constexpr std::size_t kMaxInfoPlistBytes = 1u << 20;

struct TreeSize {
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
};

// What an extraction left in `root`, without following links.
TreeSize measureTree(const std::string& root) {
  TreeSize size;
  std::vector<std::string> folders{root};
  while (!folders.empty()) {
    std::string folder = std::move(folders.back());
    folders.pop_back();
    auto entries = listFolder(folder);
    if (!entries) continue;
    for (const auto& e : *entries) {
      std::string path = joinPath(folder, e.name);
      ++size.entries;
      if (e.kind == FileKind::kFolder) {
        folders.push_back(path);
      } else if (auto st = fileStatus(path); st && st->kind == FileKind::kRegular) {
        size.bytes += st->size;
      }
    }
  }
  return size;
}

class Checker {
 public:
  Checker(const CheckOptions& options, http::Client& client, std::ostream& out)
      : options_(options), client_(client), out_(out) {}
  ~Checker() {
    if (!scratch_.empty()) (void)removeAll(scratch_);
  }

  void problem(const std::string& text) {
    out_ << "  error: " << text << "\n";
    ++problems_;
  }
  int problems() const { return problems_; }

  void decisions(const Platform& macos) {
    report("fresh install", launcherDecision(macos, true, ""));
    if (options_.localVersion) {
      report("recorded version " + zv::quoted(*options_.localVersion) + ", game present",
             launcherDecision(macos, false, *options_.localVersion));
    }
  }

  void archive(const Archive& a) {
    out_ << a.role << " archive " << a.url << "\n";
    if (a.url.empty()) {
      problem(std::string(a.urlMember) + " is empty");
      return;
    }
    auto head = client_.head(a.url);
    if (!head) {
      problem(head.error().message);
      return;
    }
    std::string length = head->header("Content-Length");
    out_ << "  HEAD " << head->status << ", final URL " << head->finalUrl << ", size "
         << (length.empty() ? "unknown" : length) << "\n";
    if (head->status < 200 || head->status > 299) {
      problem("HEAD answered " + std::to_string(head->status));
    }
    // The download needs the length before it asks for the body.
    if (!isLength(length)) problem("Content-Length " + zv::quoted(length) + " is not a number");
    resumability(*head);
    if (!options_.publicKey.empty() && a.signature.empty()) problem("archive has no signature");
    if (options_.download) fetchAndUnpack(a);
  }

 private:
  // A launcher whose download breaks resumes it only where the server
  // answers ranges for a version it names.
  void resumability(const http::Response& head) {
    std::string ranges = head.header("Accept-Ranges");
    std::string validator = rangeValidator(head);
    out_ << "  Accept-Ranges " << (ranges.empty() ? "absent" : zv::quoted(ranges)) << ", "
         << (head.header("ETag").empty() ? "no ETag" : "ETag " + zv::quoted(head.header("ETag")))
         << ", "
         << (head.header("Last-Modified").empty()
                 ? "no Last-Modified"
                 : "Last-Modified " + zv::quoted(head.header("Last-Modified")))
         << "\n";
    if (ranges != "bytes" || validator.empty()) {
      out_ << "  warning: a broken download starts over: players cannot resume it (the server "
              "needs \"Accept-Ranges: bytes\" and a strong ETag or a Last-Modified date)\n";
    } else {
      out_ << "  a broken download resumes\n";
    }
  }

  void report(const std::string& situation, const UpdateDecision& d) {
    out_ << situation << ": " << decisionText(d) << "\n";
    if (!d.plan) ++problems_;
  }

  void fetchAndUnpack(const Archive& a) {
    if (scratch_.empty()) {
      auto dir = makeTempFolder("zentivarollo-check-");
      if (!dir) return problem(dir.error().message);
      scratch_ = *dir;
    }
    // A folder of its own, where the archive's name is free as in an
    // installation folder after the clean-up.
    std::string folder = joinPath(scratch_, a.role);
    if (auto r = makeFolder(folder, 0700); !r) return problem(r.error().message);
    auto name = archiveNameFor(a.url);
    if (!name) return problem(name.error().message);
    const std::string stored = joinPath(folder, *name);
    auto download = ArchiveDownload::prepare(client_, a.url, stored, partialDownloadFiles(folder));
    if (!download) return problem(download.error().message);
    if (auto r = download->run(); !r) return problem(r.error().message);
    if (auto st = fileStatus(stored); st) out_ << "  downloaded " << st->size << " bytes\n";

    if (!options_.publicKey.empty()) {
      // A launcher unpacks nothing that does not verify.
      if (auto r = verifyArchiveSignature(stored, a.signature, options_.publicKey); !r) {
        return problem(r.error().message);
      }
      out_ << "  signature verifies\n";
    }
    std::string target = joinPath(scratch_, std::string(a.role) + "-unpacked");
    auto unpacked = extractArchive(stored, target);
    TreeSize size = measureTree(target);
    out_ << "  unpacked " << size.entries << " entries, " << size.bytes << " bytes\n";
    if (!unpacked) return problem(unpacked.error().message);
    auto found = listMatching(joinPath(target, a.expectedPattern));
    if (!found || found->empty()) {
      return problem("no " + zv::quoted(a.expectedName) + " at the top of the archive");
    }
    if (!a.announcedVersion.empty())
      bundleVersion(joinPath(target, a.expectedName), a.announcedVersion);
  }

  // A launcher whose bundle holds another version than the one announced
  // finds itself out of date again after its update.
  void bundleVersion(const std::string& bundle, const std::string& announced) {
    auto plist = readRegularFile(joinPath(bundle, kInfoPlist), kMaxInfoPlistBytes);
    if (!plist) return problem("launcher bundle without its Info.plist: " + plist.error().message);
    auto version = bundleShortVersion(*plist);
    if (!version) return problem(version.error().message);
    out_ << "  Info.plist version " << *version << "\n";
    if (auto r = checkBundleVersion(*plist, announced); !r) {
      problem(r.error().message + " (\"LoaderCurrentVersion\")");
    }
  }

  const CheckOptions& options_;
  http::Client& client_;
  std::ostream& out_;
  std::string scratch_;
  int problems_ = 0;
};

}  // namespace

int runCheck(const Args& args, Streams io) {
  // At most URL --public-key KEY --download --version-file TEXT.
  if (auto done = checkUsage(args, io, kUsage, 1, 6)) return *done;
  auto options = parseOptions(args);
  if (!options) {
    io.err << kUsage;
    return 2;
  }
  if (!options->publicKey.empty()) {
    if (auto r = checkPublicKey(options->publicKey); !r) return reportError(r.error(), io);
  }

  io.out << "status " << options->url << "\n";
  const bool signatures = !options->publicKey.empty();
  http::Client client({.extraCAFile = productSettings({}).extraCAFile});
  auto document = fetchStatusDocument(client, options->url, {.signatures = signatures});
  if (!document) return reportError(document.error(), io);
  const Platform& macos = document->MacOSX;
  io.out << "MacOSX " << sectionText(macos, signatures) << "\n";

  Checker checker(*options, client, io.out);
  checker.decisions(macos);
  // The game archive is what every fresh install fetches; the launcher
  // archive is what every launcher of another version fetches.
  if (!macos.LoaderDownloadFileApp.empty()) {
    checker.archive({"game", "LoaderDownloadFileApp", macos.LoaderDownloadFileApp,
                     macos.CurrentSignature, "*.app", "*.app", ""});
  }
  if (!macos.LoaderCurrentVersion.empty()) {
    checker.archive({"launcher", "LoaderDownloadFileLoader", macos.LoaderDownloadFileLoader,
                     macos.LoaderSignature, "Zentivarollo.app", "Zentivarollo.app",
                     macos.LoaderCurrentVersion});
  }
  if (checker.problems() == 0) {
    io.out << "ok: a launcher in the field would succeed\n";
    return 0;
  }
  io.out << checker.problems() << (checker.problems() == 1 ? " problem" : " problems")
         << ": a launcher in the field would fail\n";
  return 1;
}

}  // namespace zv::tool
