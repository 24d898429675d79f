#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// Writes a macro-enabled package that looks like a real saved document
// (headers, footers, notes, comments, pictures, a macro project, Word's
// paragraph ids) with tests/fixtures/make_docm.py; options are that script's
// (for example {"--pictures", "png:2,emf:1", "--damage", "cut-and-truncate"}).
// When textOut is given, the body's text is written there, one line per
// paragraph or cell in document order. Throws when the script fails.
void MakeDocm(const std::filesystem::path& out, const std::vector<std::string>& options = {},
              const std::filesystem::path& textOut = {});

// The lines MakeDocm wrote to textOut.
std::vector<std::string> ReadTextLines(const std::filesystem::path& textOut);

} // namespace testing_support
