// Staging folders: an update's new content is made in one, and an installed
// entry is moved into one before it is deleted. Each lies directly in the
// folder its content belongs in, on the same volume, so that moving content
// into or out of place is one rename: a half-made or half-deleted bundle is
// never where a listing finds it. The names never end in ".app" or ".zip", so
// no listing takes a staging folder for a bundle or an archive, and the next
// clean-up removes any that an interrupted update left behind.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zv {

inline constexpr std::string_view kStagingPrefix = ".zentivarollo-staging-";

// Whether an entry of this name is a staging folder (or a file made in its
// place by an interrupted update).
bool isStagingName(std::string_view name);

// A new, empty staging folder directly in `folder`.
Result<std::string> makeStagingFolder(const std::string& folder);

// Moves each of `entries`, all directly in `folder`, into one new staging
// folder there, and returns that folder for the caller to delete. All or
// none: when a move is refused, the entries already moved go back and that
// error is returned.
Result<std::string> setAside(const std::string& folder, const std::vector<std::string>& entries);

// Puts `incoming` at `place`, directly in `folder`, by rename. Whatever is at
// `place` is set aside first and deleted after, or put back when the move in
// fails, so that `place` holds the old entry whole or the new one whole.
Result<> replaceByRename(const std::string& folder, const std::string& incoming,
                         const std::string& place);

}  // namespace zv
