#pragma once

#include <cstddef>

namespace zip {

// The two signatures the damaged-package scan looks for.
inline bool IsLocalHeaderSignature(const unsigned char* p)
{
    return p[0] == 0x50 && p[1] == 0x4B && p[2] == 0x03 && p[3] == 0x04;
}

inline bool IsCentralHeaderSignature(const unsigned char* p)
{
    return p[0] == 0x50 && p[1] == 0x4B && p[2] == 0x01 && p[3] == 0x02;
}

// Returns the first index x in [from, to) where a local-header or a
// central-directory signature starts, or `to` when there is none. The caller
// guarantees that data[x + 3] is readable for every x below `to`.
std::size_t FindHeaderSignature(const unsigned char* data, std::size_t from, std::size_t to);

} // namespace zip
