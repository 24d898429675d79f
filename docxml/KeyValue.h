#pragma once

#include <string>
#include <string_view>

namespace docxml {

// Reads the value of key in text the way the run parser always has, without
// an XML parser: the text between the first double quote after the key's
// first character and the next one. With no quote after the key, the value
// runs from the start of the text to its first quote; with only one quote it
// is empty. Returns false (value untouched) when the key is absent.
bool FindKeyValue(std::string_view text, std::string_view key, std::string& value);

// A decimal integer as the C library reads one: leading white space, an
// optional sign, digits up to the first non-digit; no digits give 0. Values
// beyond int's range saturate.
int ReadDecimal(std::string_view text);

// The text up to its first zero byte: a stray NUL in a damaged file ends a
// text just as it ends a C string.
std::string_view UpToFirstNul(std::string_view bytes);

} // namespace docxml
