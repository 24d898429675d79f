/*
 * Checks that resource lookup returns an embedded blob byte for byte, including a NUL and a high
 * byte, and nothing for an unknown id.
 */
#include "platform/Resource.h"

#include <gtest/gtest.h>

#include <string>

TEST(Resource, EmbeddedBytesAreFoundByIdExactly)
{
    auto bytes = platform::FindResource(901);
    ASSERT_EQ(bytes.size(), 15u);
    std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    EXPECT_EQ(text, std::string("embedded\0bytes\xff", 15));
    EXPECT_TRUE(platform::FindResource(902).empty());
}
