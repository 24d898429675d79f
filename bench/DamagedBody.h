#pragma once

// A generated main document damaged the ways salvaged bodies are: stretches
// of '?' placeholders where the salvage lost the history (a few literal
// bytes surviving among them), which cut paragraphs and tables short and
// leave their cells open, and from three fifths on every "w:" prefix garbled
// into two other letters, as one flipped bit copied onward by back-references
// leaves them (text start tags, copied from elsewhere, survive).

#include <cstddef>
#include <random>
#include <string>
#include <string_view>

namespace bench_support {

inline std::string DamagedBody(std::string document)
{
    std::mt19937 random(17);
    const std::size_t body = document.find("<w:body>");
    const std::size_t end = document.size();
    // A 3 KB stretch of placeholders every 120 KB.
    for (std::size_t at = body + 60'000; at + 3'000 < end; at += 120'000) {
        for (std::size_t k = at; k < at + 3'000;) {
            if (random() % 25 == 0) {
                k += 1 + random() % 6;
                continue;
            }
            document[k++] = '?';
        }
    }
    const std::size_t point = body + (end - body) * 3 / 5;
    for (std::size_t at = document.find("w:", point); at != std::string::npos; at = document.find("w:", at + 2)) {
        const char before = document[at - 1];
        const bool textStart = before == '<' && document.compare(at + 2, 1, "t") == 0 &&
                               (document[at + 3] == '>' || document[at + 3] == ' ');
        if ((before == '<' || before == '/' || before == ' ') && !textStart)
            document.replace(at, 2, "Ip");
    }
    return document;
}

} // namespace bench_support
