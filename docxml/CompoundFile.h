#pragma once

#include <filesystem>

namespace docxml {

// Whether the file at path is a whole compound file, the container a macro
// project is stored in: its header is one (signature, byte order, a sector
// size of 512 or 4096 bytes), and the sectors of its allocation table, every
// sector that table puts to use, and its directory's first sector all lie
// whole within the file. A macro project cut short by the damage fails, and
// so does one whose header or allocation table was overwritten; damage
// inside a stream's data cannot be seen from the structure and passes.
// Never read through a link.
bool IsWholeCompoundFile(const std::filesystem::path& path);

} // namespace docxml
