#pragma once

#include <filesystem>

namespace docxml {

// Deletes path and, when it is a folder, everything below it, permanently.
// Symbolic links are removed themselves and never followed, so nothing
// outside the folder is touched even when the folder holds a link to another
// one. The walk holds one folder open at a time, by descriptor, and checks on
// the way back up that each parent is still the folder it came from; it gives
// up rather than delete in a tree that was moved while it worked.
// True when nothing is left at path; false when path names nothing, is empty
// or is the root folder, or when something could not be removed.
bool RemoveTree(const std::filesystem::path& path);

} // namespace docxml
