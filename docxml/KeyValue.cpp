/*
 * Three small readers for damaged document text that avoid a full XML parser: a quoted value after
 * a key, a decimal integer clamped to int, and a view cut at the first NUL byte. Each works on a
 * string_view and does not allocate, except where FindKeyValue assigns into the caller's string.
 */
#include "docxml/KeyValue.h"

#include <climits>
#include <cstdint>

namespace docxml {

bool FindKeyValue(std::string_view text, std::string_view key, std::string& value)
{
    const std::size_t at = text.find(key);
    if (at == std::string_view::npos)
        return false;
    const std::size_t firstQuote = text.find('"', at + 1);
    const std::size_t from = firstQuote == std::string_view::npos ? 0 : firstQuote + 1;
    const std::size_t secondQuote = text.find('"', from);
    if (secondQuote == std::string_view::npos)
        value.clear();
    else
        value.assign(text.substr(from, secondQuote - from));
    return true;
}

int ReadDecimal(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Digits stop adding once magnitude exceeds INT_MAX, so the int64 never overflows and the
        // clamp below still sees an out-of-range value. For example, "-2147483648" gives magnitude
        // 2147483648 and returns exactly INT_MIN, while "99999999999" stops growing past INT_MAX
        // and returns INT_MAX.
        if (magnitude <= INT_MAX)
            magnitude = magnitude * 10 + (text[i] - '0');
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

std::string_view UpToFirstNul(std::string_view bytes)
{
    const std::size_t nul = bytes.find('\0');
    return nul == std::string_view::npos ? bytes : bytes.substr(0, nul);
}

} // namespace docxml
