// Merging an unpacked tree into an installed one, entry by entry, by rename:
// a file of the tree goes over a file of the same path, a folder of the tree
// is merged into a folder of the same path, and a folder that is not there
// yet goes in whole, in one step. Nothing the tree does not name is removed,
// so whatever the player keeps beside or inside the installed folders stays.
#pragma once

#include <string>

#include "base/error.h"

namespace zv {

// Fails when the entry `name` (a path relative to both folders) of `from`,
// or anything below it, meets an entry of another kind at the same path in
// `into`: a file where a folder is, or a folder where anything but a folder
// is (a link is never followed, so a link to a folder counts as a link).
// Nothing is moved; the error names the entry.
Result<> checkMergeable(const std::string& from, const std::string& into, const std::string& name);

// Merges the entry `name` of `from` into `into` as the file's first lines
// say. Meant to run after checkMergeable: a clash that came about since then
// fails the rename that meets it and removes nothing.
Result<> mergeByRename(const std::string& from, const std::string& into, const std::string& name);

}  // namespace zv
