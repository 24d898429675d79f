#include "zip/SignatureSearch.h"

#include <cstring>

namespace zip {

// The scan walks whole packages of any size, so the search must run at memory
// speed: memchr finds each 'P' with vector instructions, and only those few
// candidates (one in 256 bytes of random data) are compared in full.
std::size_t FindHeaderSignature(const unsigned char* data, std::size_t from, std::size_t to)
{
    const unsigned char* p = data + from;
    const unsigned char* const end = data + to;
    while (p < end) {
        p = static_cast<const unsigned char*>(std::memchr(p, 0x50, static_cast<std::size_t>(end - p)));
        if (!p)
            return to;
        if (p[1] == 0x4B && ((p[2] == 0x03 && p[3] == 0x04) || (p[2] == 0x01 && p[3] == 0x02)))
            return static_cast<std::size_t>(p - data);
        ++p;
    }
    return to;
}

} // namespace zip
