#include "app/app.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "archive/archive_name.h"
#include "platform/file_system.h"
#include "platform/http_client.h"
#include "platform/paths.h"
#include "shell/runtime.h"

namespace zv {
namespace {

const char* kindOf(FileKind kind) {
  if (kind == FileKind::kFolder) return "a folder";
  if (kind == FileKind::kSymbolicLink) return "a symbolic link";
  return "a special file";
}

}  // namespace

App::App(AppSettings settings)
    : settings_(std::move(settings)),
      http_(std::make_unique<http::Client>(http::Options{.extraCAFile = settings_.extraCAFile})) {}

App::~App() = default;

Result<> App::InitRuntime(shell::Runtime runtime) {
  events_ = runtime.events;
  return {};
}

void App::emit(const std::string& name) {
  emit(name, nlohmann::json::array());
}

void App::emit(const std::string& name, nlohmann::json args) {
  if (events_ != nullptr) events_->emit(name, std::move(args));
}

Result<std::string> App::unzip(const std::string& archive, const std::string& target,
                               const std::vector<KeptPath>& kept) {
  return extractToStaging(archive, target, kept);
}

std::string App::launcherBundlePath() const {
  return joinPath(settings_.applicationsFolder, "Zentivarollo.app");
}

Result<std::string> App::archivePathFor(const std::string& url) const {
  auto name = archiveNameFor(url);
  if (!name) return std::unexpected(name.error());
  std::string path = joinPath(settings_.basePath, *name);
  auto st = entryStatus(path);
  if (!st && st.error().isNotFound()) return path;
  if (!st) return std::unexpected(st.error());
  // Only a plain file is replaced: the download would fail on a folder only
  // once the game is gone, write through a link to wherever it points, or
  // wait on a pipe.
  if (st->kind != FileKind::kRegular) {
    return fail("archive name " + zv::quoted(*name) + " is taken by " + kindOf(st->kind));
  }
  return path;
}

}  // namespace zv
