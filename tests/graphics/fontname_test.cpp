// The platform font name as an external asks for it: with a buffer, before anything has
// stored the name (a fresh process), it is the toolkit's default sans-serif name, cut to
// the buffer.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/jgraphics_juce.h"

TEST(JFontPlatformName, AskedFirstWithABufferGivesTheDefaultName) {
    char expected[128] = "", got[128] = "x", cut[5] = "x";
    jfont_copy_juce_default_fontname(expected, sizeof expected);
    ASSERT_GT(std::strlen(expected), 4u);
    jfont_copy_juce_platform_fontname(got, sizeof got);
    EXPECT_STREQ(got, expected);
    jfont_copy_juce_platform_fontname(cut, sizeof cut);
    EXPECT_EQ(std::strlen(cut), 4u);
    EXPECT_EQ(std::strncmp(cut, expected, 4), 0);
}
