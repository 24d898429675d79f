#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zip {

// Turns the stored name of a package entry into the path of its output file
// below `base` (the output folder, ending with '/' unless empty), creating the
// entry's folders one level at a time as it goes. `parts` receives the name's
// components. Names are bytes and stay bytes: nothing is decoded.
//
// Returns an empty string when nothing may be written for the entry: an empty
// name, an absolute name, a ".." component, or a folder on the way that is a
// symbolic link (which could lead outside the output folder).
std::string MakeEntryOutputPath(std::string_view storedName, const std::string& base,
                                std::vector<std::string>& parts);

} // namespace zip
