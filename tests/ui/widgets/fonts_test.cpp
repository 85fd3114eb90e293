// A private font in the support folder's "fonts" is found by its family and used
// by the drawing interface.
#if defined(JUCE_STANDALONE_APPLICATION)
#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>
#include <string>

#include "files/kel_path.h"
#include "graphics/jgraphics.h"
#include "tests/ui/widgets/ui_fixture.h"
#include "ui/widgets/menus/kel_privatefonts.h"

namespace {

double width_of(const char* family, const char* text) {
    t_jfont* f = jfont_create(family, 0, 0, 20);
    double w = 0, h = 0;
    jfont_text_measure(f, text, &w, &h);
    jfont_destroy(f);
    return w;
}

TEST(PrivateFonts, FoundByFamilyAndUsedForText) {
    const std::string fixtures = std::string(std::getenv("KEL_TEST_SOURCE_DIR")) + "/tests/ui/widgets/fixtures";
    EXPECT_FALSE(juce::Font::findAllTypefaceNames().contains("Kel Test Sans"));
    path_setapppath_posix(fixtures.c_str());   // its "fonts" folder is then the application's
    kelprivatefonts_init();
    path_setapppath_posix(nullptr);
    EXPECT_TRUE(juce::Font::findAllTypefaceNames().contains("Kel Test Sans"));

    t_jfont* f = jfont_create("Kel Test Sans", 0, 0, 20);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(jfont_get_family(f)->s_name, "Kel Test Sans");
    jfont_destroy(f);
    // Its capitals are two ems wide: far wider than the same text in the usual face.
    double mine = width_of("Kel Test Sans", "AAAA"), usual = width_of("DejaVu Sans", "AAAA");
    EXPECT_GT(mine, 2.0 * usual);
}

} // namespace
#endif
