/*
 * Tests two text helpers. FindKeyValue finds a key in XML text and reads the text between the
 * following quotes. ReadDecimal reads a leading decimal number. The cases pin down the odd
 * results, such as a missing or single quote after the key and numbers too large for an int.
 */
#include "docxml/KeyValue.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct ValueCase {
    const char* text;
    const char* key;
    std::optional<std::string> value; // nullopt: key absent
};

TEST(FindKeyValueTest, ReadsTheTextBetweenTheQuotesAfterTheKey)
{
    const ValueCase cases[] = {
        {R"(<w:rFonts w:ascii="Arial" w:hAnsi="Arial"/>)", "w:rFonts w:ascii=", "Arial"},
        {R"(<w:sz w:val="24"/><w:color w:val="FF0000"/>)", "<w:color w:val=", "FF0000"},
        {R"(<w:color w:val=""/>)", "<w:color w:val=", ""},
        {R"(<w:b/>)", "<w:color w:val=", std::nullopt},
        // No quote after the key: the value is the text before the text's first quote.
        {R"(a"b<w:u w:val=single)", "<w:u w:val=", "a"},
        {R"(<w:u w:val=single)", "<w:u w:val=", ""},
        // Only one quote after the key: empty.
        {R"(<w:u w:val="single)", "<w:u w:val=", ""},
        // Case-sensitive; the first occurrence wins.
        {R"(<W:COLOR W:VAL="1"/>)", "<w:color w:val=", std::nullopt},
        {R"(<w:color w:val="1"/><w:color w:val="2"/>)", "<w:color w:val=", "1"},
    };
    for (const ValueCase& c : cases) {
        // The sentinel shows that value is written only when the key is found; an absent key
        // leaves it as it was.
        std::string value = "untouched";
        const bool found = docxml::FindKeyValue(c.text, c.key, value);
        EXPECT_EQ(found, c.value.has_value()) << c.text;
        EXPECT_EQ(value, c.value.value_or("untouched")) << c.text;
    }
}

TEST(ReadDecimalTest, ReadsLikeTheCLibrary)
{
    // Leading blanks and a sign are accepted, reading stops at the first non-digit, and text
    // without leading digits gives 0. A value beyond the int range saturates at INT32_MAX or
    // INT32_MIN.
    const std::pair<const char*, int> cases[] = {
        {"24", 24}, {"  21", 21}, {"-7", -7}, {"+8", 8}, {"12pt", 12}, {"", 0}, {"x1", 0},
        {"99999999999999999999", INT32_MAX}, {"-99999999999999999999", INT32_MIN},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(docxml::ReadDecimal(text), expected) << text;
}

} // namespace
