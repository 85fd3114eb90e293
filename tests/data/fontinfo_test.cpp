// The legacy font table: numbers and names both ways, the default face, legacy sizes,
// and old text turned into UTF-8 and back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "data/kel_fontinfo.h"
#include "kernel/kel.h"

namespace {

class FontInfo : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        obex_init();
        fontinfo_init();
    }
};

TEST_F(FontInfo, NumbersAndNamesBothWaysWithoutCase) {
    fontinfo_add(7021, gensym("Geneva Sans"));
    EXPECT_EQ(fontinfo_getname(7021), gensym("Geneva Sans"));   // as registered
    EXPECT_EQ(fontinfo_lookup(7021), gensym("Geneva Sans"));
    EXPECT_EQ(fontinfo_getnumber(gensym("geneva SANS")), 7021);
    // A number registered again takes the new name; the old name keeps its number.
    fontinfo_add(7021, gensym("Other Face"));
    EXPECT_EQ(fontinfo_getname(7021), gensym("Other Face"));
    EXPECT_EQ(fontinfo_getnumber(gensym("other face")), 7021);
    // Unknown numbers give the default face (lookup: none), unknown names -1.
    EXPECT_EQ(fontinfo_getname(7999), gensym("Arial"));
    EXPECT_EQ(fontinfo_lookup(7999), nullptr);
    EXPECT_EQ(fontinfo_getnumber(gensym("no such face")), -1);
    EXPECT_EQ(fontinfo_getnumber(nullptr), -1);
    fontinfo_add(7022, gensym(""));   // an empty name registers nothing
    EXPECT_EQ(fontinfo_lookup(7022), nullptr);
}

TEST_F(FontInfo, SizesAndEncoding) {
    EXPECT_DOUBLE_EQ(fontinfo_getsize(9), 9.0);
    EXPECT_DOUBLE_EQ(fontinfo_getsize(0), 0.0);
    EXPECT_EQ(fontinfo_getencoding(0), gensym("macroman"));
    EXPECT_EQ(fontinfo_prefcheckencoding(), 1);
}

TEST_F(FontInfo, OldTextBecomesUtf8AndBack) {
    struct Case {
        const char* in;
        const char* utf8;
    };
    // 0x8A is a-umlaut and 0xA5 a bullet in the old encoding; UTF-8 text stays as it is.
    const Case cases[] = {{"plain", "plain"}, {"M\x8Arz \xA5", "M\xC3\xA4rz \xE2\x80\xA2"},
                          {"M\xC3\xA4rz", "M\xC3\xA4rz"}, {"", ""}};
    for (const Case& c : cases) {
        long n = -1;
        char* out = fontinfo_convert(c.in, -1, &n);
        ASSERT_NE(out, nullptr) << c.in;
        EXPECT_EQ(std::string(out, size_t(n)), c.utf8);
        sysmem_freeptr(out);
    }
    long n = -1;
    char* back = fontinfo_reconvert("M\xC3\xA4rz \xE2\x80\xA2", -1, &n);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string(back, size_t(n)), "M\x8Arz \xA5");
    sysmem_freeptr(back);
    EXPECT_EQ(fontinfo_convert(nullptr, 0, &n), nullptr);

    t_handle h = sysmem_newhandle(0);
    const char text[] = "caf\xC3\xA9";
    ASSERT_EQ(sysmem_resizehandle(h, sizeof text), KEL_ERR_NONE);
    std::memcpy(*h, text, sizeof text);
    ASSERT_EQ(fontinfo_reconverthandle(h), KEL_ERR_NONE);
    EXPECT_STREQ(*h, "caf\x8E");
    EXPECT_EQ(sysmem_handlesize(h), 5);
    sysmem_freehandle(h);
    EXPECT_EQ(fontinfo_reconverthandle(nullptr), KEL_ERR_NULLPTR);
}

} // namespace
