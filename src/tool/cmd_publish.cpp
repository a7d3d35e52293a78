// publish: enters a game or launcher release in the status document's
// "MacOSX" section after checking what launchers in the field will meet: a
// valid version, an archive URL they accept, an archive with the one bundle
// they look for and, for the launcher, a bundle of the announced version.
#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <ostream>
#include <set>

#include "archive/archive_name.h"
#include "platform/file_system.h"
#include "platform/replace_file.h"
#include "status/version.h"
#include "tool/archive_contents.h"
#include "tool/bundle_version.h"
#include "tool/commands.h"
#include "tool/status_edit.h"
#include "update/archive_signature.h"

namespace zv::tool {
namespace {

// Printed on standard error, with exit status 2, whenever the arguments fail to parse.
constexpr char kUsage[] =
    "usage: zentivarollo-tool publish STATUS [--game VERSION URL ARCHIVE]\n"
    "                         [--launcher VERSION URL ARCHIVE] [--key KEYFILE]\n"
    "Sets the \"MacOSX\" section of the status document file STATUS: for --game\n"
    "\"CurrentVersion\", \"CurrentMD5\" (of ARCHIVE) and \"LoaderDownloadFileApp\"; for "
    "--launcher\n"
    "\"LoaderCurrentVersion\" and \"LoaderDownloadFileLoader\"; with --key each archive's\n"
    "signature (\"CurrentSignature\", \"LoaderSignature\"). ARCHIVE is the file uploaded to URL;\n"
    "it must hold one bundle at its top, for the launcher \"Zentivarollo.app\" whose\n"
    "Info.plist has VERSION. Every other member keeps its value and place. STATUS is\n"
    "replaced in one step, and only when every check passed; a STATUS that is a symbolic\n"
    "link is written where it leads. Then prints the file written and what launchers\n"
    "with the earlier and the new recorded version will do.\n";

// Status documents are a few hundred bytes; this bounds a wrong file.
constexpr std::size_t kMaxStatusBytes = 16u << 20;
// Bounds how much of a key file is read.
constexpr std::size_t kMaxKeyFileBytes = 16 * 1024;
// Bounds the read of the launcher bundle's Info.plist from inside the archive.
constexpr std::size_t kMaxInfoPlistBytes = 1u << 20;
// The only top-level name accepted in a launcher archive; a game archive takes any single name
// ending in ".app".
constexpr char kLauncherBundle[] = "Zentivarollo.app";

// The three words that follow --game or --launcher, in that order.
struct Release {
  std::string version, url, archive;
};

struct PublishOptions {
  std::string status;
  std::optional<Release> game, launcher;
  std::optional<std::string> keyFile;
};

// For example, "publish s.json --game 1.0.0 URL a.zip": at i = 1 the condition i + 3 < size
// requires three more words, which fill the release, and i then skips past them. A second --game,
// a second --key, a second plain word, an unknown option, or having no release at all each fails
// the parse.
std::optional<PublishOptions> parseOptions(const Args& args) {
  PublishOptions o;
  bool haveStatus = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if ((a == "--game" || a == "--launcher") && i + 3 < args.size()) {
      auto& release = a == "--game" ? o.game : o.launcher;
      if (release) return std::nullopt;
      release = Release{args[i + 1], args[i + 2], args[i + 3]};
      i += 3;
    } else if (a == "--key" && i + 1 < args.size() && !o.keyFile) {
      o.keyFile = args[++i];
    } else if (!haveStatus && !a.starts_with("--")) {
      o.status = a;
      haveStatus = true;
    } else {
      return std::nullopt;
    }
  }
  if (!haveStatus || (!o.game && !o.launcher)) return std::nullopt;
  return o;
}

Result<std::string> md5Hex(const std::string& path) {
  // The context is held in a unique_ptr with EVP_MD_CTX_free as its deleter, so it is freed on
  // every return path.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1)
    return fail("MD5 is not available");
  bool updated = true;
  if (auto r = readFileInPieces(path,
                                [&](std::string_view piece) {
                                  // A failed update is kept in updated and returned to the reader.
                                  // updated is checked again before the digest is finished, so a
                                  // failed update cannot produce a hex string.
                                  updated =
                                      EVP_DigestUpdate(ctx.get(), piece.data(), piece.size()) == 1;
                                  return updated;
                                });
      !r) {
    return std::unexpected(r.error());
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!updated || EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return fail("MD5 failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // Each byte becomes two lowercase hex digits, high half first; 0x3f becomes "3f", so MD5's 16
    // bytes give 32 characters.
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xF];
  }
  return hex;
}

// What the launcher finds of a release before it updates: the version it
// records, the URL it downloads, and the bundle at the top of the archive.
Result<> checkRelease(const char* role, const Release& r, bool launcher) {
  // The checks run in this order: the version parses, the URL yields an archive name, ARCHIVE is a
  // regular file, its top holds exactly one bundle, and for the launcher the bundle's Info.plist
  // names the version. The first failure is returned, prefixed by the role, for example "game
  // version ...".
  std::string what = std::string(role) + " ";
  if (auto v = parseVersion(r.version); !v) {
    return fail(what + "version " + zv::quoted(r.version) + ": " + v.error().message);
  }
  if (auto name = archiveNameFor(r.url); !name) return fail(what + "URL: " + name.error().message);
  auto st = fileStatus(r.archive);
  if (!st) return std::unexpected(st.error());
  if (st->kind != FileKind::kRegular) return fail(r.archive + " is not a file");
  auto top = topLevelNames(r.archive);
  if (!top) return fail(r.archive + ": " + top.error().message);
  // For example, a game archive whose top holds "Game.app" and "readme" fails with the message
  // "holds "Game.app", "readme"", and an empty archive fails with "holds nothing".
  bool oneBundle =
      top->size() == 1 && (launcher ? (*top)[0] == kLauncherBundle : (*top)[0].ends_with(".app"));
  if (!oneBundle) {
    std::string held;
    for (const auto& t : *top) held += (held.empty() ? "" : ", ") + zv::quoted(t);
    return fail(r.archive + " must hold one bundle at its top, " +
                (launcher ? zv::quoted(kLauncherBundle) : std::string("a folder named *.app")) +
                ", but holds " + (held.empty() ? "nothing" : held));
  }
  if (launcher) {
    // The Info.plist is read from inside the archive under the launcher bundle's path, with its
    // size bounded.
    auto plist = readArchiveEntry(r.archive, std::string(kLauncherBundle) + "/" + kInfoPlist,
                                  kMaxInfoPlistBytes);
    if (!plist) return fail(r.archive + ": " + plist.error().message);
    if (auto v = checkBundleVersion(*plist, r.version); !v) {
      return fail(r.archive + ": " + v.error().message);
    }
  }
  return {};
}

}  // namespace

int runPublish(const Args& args, Streams io) {
  // At most STATUS, two releases of four words and a key of two.
  if (auto done = checkUsage(args, io, kUsage, 1, 11)) return *done;
  auto options = parseOptions(args);
  if (!options) {
    io.err << kUsage;
    return 2;
  }
  // A STATUS that is a link is written where it leads: that is the file the
  // server hands out, and replacing the link would leave it as it was.
  std::string written = options->status;
  // Only a STATUS that is itself a link is resolved. The resolved path is used both for reading
  // and for the replacement.
  if (auto st = entryStatus(options->status); st && st->kind == FileKind::kSymbolicLink) {
    auto target = realPath(options->status);
    if (!target) return reportError(target.error(), io);
    written = *target;
  }
  auto old = readRegularFile(written, kMaxStatusBytes);
  if (!old) return reportError(old.error(), io);
  // The old file's permissions are kept so that the replacement file gets them back.
  auto oldStatus = fileStatus(written);
  if (!oldStatus) return reportError(oldStatus.error(), io);
  auto before = readStatusDocument(*old);
  if (!before) return reportError({options->status + ": " + before.error().message, 0}, io);
  // The document is read a second time with signatures, but a failure here does not stop the run;
  // this copy only shows whether the old document signs an archive.
  auto signedBefore = readStatusDocument(*old, {.signatures = true});

  std::optional<std::string> pem;
  if (options->keyFile) {
    auto key = readRegularFile(*options->keyFile, kMaxKeyFileBytes);
    if (!key) return reportError(key.error(), io);
    pem = std::move(*key);
  }

  std::vector<MemberText> members;
  // Checks a release and queues its members. For the game it also computes the archive's MD5; with
  // a key it signs the archive. Nothing is written until every queued release has passed.
  auto add = [&](const char* role, const Release& r, bool launcher) -> Result<> {
    if (auto c = checkRelease(role, r, launcher); !c) return c;
    const char* signatureKey = launcher ? "LoaderSignature" : "CurrentSignature";
    if (launcher) {
      members.push_back({"LoaderCurrentVersion", r.version});
      members.push_back({"LoaderDownloadFileLoader", r.url});
    } else {
      auto md5 = md5Hex(r.archive);
      if (!md5) return std::unexpected(md5.error());
      members.push_back({"CurrentVersion", r.version});
      members.push_back({"CurrentMD5", *md5});
      members.push_back({"LoaderDownloadFileApp", r.url});
    }
    if (pem) {
      auto signature = signArchive(r.archive, *pem);
      if (!signature) return std::unexpected(signature.error());
      members.push_back({signatureKey, *signature});
    } else if (signedBefore && !(launcher ? signedBefore->MacOSX.LoaderSignature
                                          : signedBefore->MacOSX.CurrentSignature)
                                    .empty()) {
      // The old signature would make every signed launcher refuse the new archive.
      return fail(std::string("the document signs the ") + role + " archive (\"" + signatureKey +
                  "\"): sign the new one with --key KEYFILE");
    }
    return {};
  };
  // The game is handled before the launcher, and the first error returns before STATUS is touched,
  // so a failed check leaves the file unchanged.
  if (options->game) {
    if (auto r = add("game", *options->game, false); !r) return reportError(r.error(), io);
  }
  if (options->launcher) {
    if (auto r = add("launcher", *options->launcher, true); !r) return reportError(r.error(), io);
  }

  // The new values are set into the old text; other members keep their value and place.
  auto changed = setMacSectionMembers(*old, members);
  if (!changed) return reportError({options->status + ": " + changed.error().message, 0}, io);
  if (auto r = replaceFileContent(written, *changed, oldStatus->permissions); !r) {
    return reportError(r.error(), io);
  }
  io.out << "wrote " << written;
  if (written != options->status) io.out << " (the target of the link " << options->status << ")";
  io.out << "\n";

  // The written text is read back, showing signatures only when a key was given, to print the
  // section and what a fresh install would do (game missing, no version file).
  const bool signatures = pem.has_value();
  auto after = readStatusDocument(*changed, {.signatures = signatures});
  if (!after) return reportError(after.error(), io);
  const Platform& macos = after->MacOSX;
  io.out << "MacOSX " << sectionText(macos, signatures) << "\n";
  io.out << "fresh install: " << decisionText(launcherDecision(macos, true, "")) << "\n";
  // For each of the earlier and the new recorded game version, prints what a launcher with the
  // game present does, skipping an empty version. The set prints a version only once: 1.0.0
  // becoming 1.1.0 gives two lines, while an unchanged 1.1.0 gives one.
  std::set<std::string> recorded;
  for (const auto& v : {before->MacOSX.CurrentVersion, macos.CurrentVersion}) {
    if (v.empty() || !recorded.insert(v).second) continue;
    io.out << "recorded version " << zv::quoted(v)
           << ", game present: " << decisionText(launcherDecision(macos, false, v)) << "\n";
  }
  return 0;
}

}  // namespace zv::tool
