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
// Before the old entry is set aside, a journal in its staging folder records
// its name, through to the device: should the process die before the new
// entry is in, putBackSetAside finds the old one and its place.
Result<> replaceByRename(const std::string& folder, const std::string& incoming,
                         const std::string& place);

// The first step of replaceByRename, on its own so that a test can stop
// where a crash would: moves `place` into a new staging folder in `folder`
// once the journal there that names it is on the device, together with the
// folders that hold it. Returns the staging folder; a failure leaves `place`
// where it was.
Result<std::string> setAsideForReplacement(const std::string& folder, const std::string& place);

// Puts back every entry that replaceByRename set aside in `folder` and whose
// place there is empty: the one an interrupted replacement left out of place.
// A place that holds something again is left as it is. Runs before staging
// folders are deleted; each failure is skipped, so that what cannot go back
// now is tried again next time.
void putBackSetAside(const std::string& folder);

}  // namespace zv
