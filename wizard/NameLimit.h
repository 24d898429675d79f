#pragma once

#include <cstddef>
#include <string>

// File names derived from a source file's name (an output folder with its
// time stamp, the rebuilt package, the package's folder in the work folder)
// must fit the file system's limit on the length of one name, or a file that
// could be previewed could not be saved.
namespace name_limit {

// The longest name, in bytes, that may be created in folder: what its file
// system tells, at most 255 (a file system that counts UTF-16 units, as the
// ones of memory sticks do, takes 255 bytes in any script); 255 where it
// cannot be asked.
std::size_t NameLimitOf(const std::string& folder);

// name cut to at most maxBytes bytes. The end of its stem goes first and its
// extension (the last "." and up to 16 bytes after it) stays, so a rebuilt
// package keeps its type. A name in UTF-8 is cut between user-perceived
// characters (a letter keeps its accents and vowel signs), and where not
// even its first character fits (a letter with more marks than maxBytes
// holds), between code points; any other name is cut between bytes, which
// are all it is known as. Where not even the extension and a code point of
// the stem fit, the whole name is cut from its end, between bytes as the
// last resort. Empty only when name is empty or maxBytes is 0: an empty
// name would name the folder it is meant to be made in.
std::string ShortenName(const std::string& name, std::size_t maxBytes);

// name with mark put before its extension (at its end when it has none),
// the name shortened as ShortenName does so that the whole fits maxBytes:
// "Report.docm" marked " (incomplete)" is "Report (incomplete).docm".
std::string MarkedName(const std::string& name, const std::string& mark, std::size_t maxBytes);

} // namespace name_limit
