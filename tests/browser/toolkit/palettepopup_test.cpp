// The palette's grid and window size from its icon and category counts, and the palette
// dictionary Kel makes without a catalogue.
#include "browser/kel_objdata.h"
#include "browser/kel_palettepopup.h"

#include <gtest/gtest.h>

namespace {

struct GridCase {
    long n, categories, largest;
    long columns, rows, width, height;
};

TEST(PalettePopupGrid, ColumnsRowsAndWindowSizeFollowTheCounts) {
    const GridCase cases[] = {
        {20, 1, 20, 17, 2, 560, 113},   // 20 mod 17 = 3: two rows of 17
        {29, 1, 29, 15, 2, 496, 113},   // 29 mod 17 = 12: 17 - 5 div 2 columns
        {5, 1, 5, 5, 1, 240, 81},       // one short row: the narrowest window
        {4, 2, 9, 9, 1, 304, 114},      // tabs: one row as wide as the largest category
        {17, 1, 17, 17, 1, 560, 81},    // exactly one full row
        {34, 1, 34, 17, 2, 560, 113},
        {8, 1, 8, 8, 1, 272, 81},       // more than 7 columns: 32 each and 16
        {7, 1, 7, 7, 1, 240, 81},
        {12, 1, 12, 12, 1, 400, 81},    // under 17: mod 12 without a full row keeps one row
        {46, 1, 46, 16, 3, 528, 145},   // 46 mod 17 = 12, q 2: 17 - 5 div 3 = 16 columns
    };
    for (const GridCase& c : cases) {
        kelpalette::Grid g = kelpalette::grid(c.n, c.categories, c.largest);
        EXPECT_EQ(g.columns, c.columns) << c.n;
        EXPECT_EQ(g.rows, c.rows) << c.n;
        EXPECT_EQ(g.width, c.width) << c.n;
        EXPECT_EQ(g.height, c.height) << c.n;
    }
}

TEST(PalettePopupGrid, TabsPutTheIconsBelowTheTitles) {
    // With two categories the icon row starts 33 lower and the height gains the tab row.
    kelpalette::Grid one = kelpalette::grid(9, 1, 9), two = kelpalette::grid(9, 2, 9);
    EXPECT_EQ(one.width, two.width);
    EXPECT_EQ(two.height - one.height, 33);
}

TEST(PalettePopupDictionary, WithoutACatalogueOnlyClassesWithIconsAreListed) {
    obex_init();
    ASSERT_EQ(objdata_getcatalogue(), nullptr);
    t_dictionary* d = palettepopup_makedictionary();
    ASSERT_NE(d, nullptr);
    long ac = -1;
    t_atom* av = nullptr;
    EXPECT_EQ(dictionary_getatoms(d, gensym("categories"), &ac, &av), KEL_ERR_NONE);
    // No icons are on this program's search path: no categories, and the palette is empty.
    EXPECT_EQ(ac, 0);
    object_free(d);
}

} // namespace
