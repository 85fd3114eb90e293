// Compressed patcher text without its marker lines, UTF-8 to UTF-16 under its second
// name, and dates read back from strftime forms.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "data/kel_charset.h"
#include "data/kel_compress.h"
#include "data/kel_dates.h"
#include "kernel/kel.h"

namespace {

TEST(TextExtras, HeadlessCompressionHasNoMarkersAndRoundTrips) {
    std::string json = "{\"patcher\" : {\"boxes\" : []}}";
    // The handles start at size 0, and the calls grow them to fit their result.
    t_handle packed = sysmem_newhandle(0);
    ASSERT_EQ(compression_compressjson_headless(json.data(), long(json.size()), packed), KEL_ERR_NONE);
    // Reading the handle as a C string relies on the call having ended the text with a zero byte;
    // the same goes for back and framed below.
    std::string text = *packed;
    EXPECT_EQ(text.find("begin_kel5"), std::string::npos);
    // Without markers the text is not recognised as compressed, so a caller has to know what it
    // holds and pick the headless decoder itself.
    EXPECT_EQ(compression_istextcompressedjson(text.data(), long(text.size())), 0);
    t_handle back = sysmem_newhandle(0);
    ASSERT_EQ(compression_decompressjson_headless(text.data(), long(text.size()), back), KEL_ERR_NONE);
    EXPECT_EQ(std::string(*back), json);
    // The framed form holds the same lines between its markers.
    t_handle framed = sysmem_newhandle(0);
    compression_compressjson(json.data(), long(json.size()), framed);
    EXPECT_NE(std::string(*framed).find(text), std::string::npos);
    EXPECT_NE(compression_decompressjson_headless("!!!!", 4, back), KEL_ERR_NONE);
    EXPECT_NE(compression_compressjson_headless(nullptr, 3, back), KEL_ERR_NONE);
    for (t_handle h : {packed, back, framed}) sysmem_freehandle(h);
}

TEST(TextExtras, Utf8ToUtf16UnderItsOtherName) {
    long n = 0;
    t_kel_utf16* u = charset_utf8tounicode("a\xc3\xa9\xf0\x9f\x8e\xb5", &n);
    ASSERT_TRUE(u);
    // n counts UTF-16 units, neither bytes nor characters: 7 bytes go in, 3 characters, and 4
    // units come out.
    EXPECT_EQ(n, 4);   // a, é, and a surrogate pair
    EXPECT_EQ(u[1], 0xe9);
    EXPECT_EQ(u[2], 0xd83c);
    sysmem_freeptr(u);
    // Malformed input gives null rather than a partly converted text, so there is nothing to free.
    EXPECT_EQ(charset_utf8tounicode("\xff", &n), nullptr);
}

TEST(TextExtras, DatesAreReadBackFromTheirForm) {
    struct Case {
        const char* text;
        const char* form;
        t_kel_err err;
        t_datetime want;
    };
    // Fields that the form does not name come out as 0. The whole text has to fit the form, so
    // trailing words fail, as does month 13; February 29 passes because 2024 is a leap year.
    const Case cases[] = {
        {"2024-02-29 13:45:07", "%Y-%m-%d %H:%M:%S", KEL_ERR_NONE, {2024, 2, 29, 13, 45, 7, 0}},
        {"03/07/1999", "%m/%d/%Y", KEL_ERR_NONE, {1999, 3, 7, 0, 0, 0, 0}},
        {"Mar 1 2001", "%b %d %Y", KEL_ERR_NONE, {2001, 3, 1, 0, 0, 0, 0}},
        {"2024-13-01", "%Y-%m-%d", KEL_ERR_GENERIC, {}},
        {"2024-01-01 extra", "%Y-%m-%d", KEL_ERR_GENERIC, {}},
        {"nonsense", "%Y", KEL_ERR_GENERIC, {}},
    };
    for (const Case& c : cases) {
        t_datetime d{};
        EXPECT_EQ(sysdateformat_strftimetodatetime(c.text, c.form, &d), c.err) << c.text;
        // The fields are compared only after a success.
        if (c.err) continue;
        EXPECT_EQ(d.year, c.want.year) << c.text;
        EXPECT_EQ(d.month, c.want.month) << c.text;
        EXPECT_EQ(d.day, c.want.day) << c.text;
        EXPECT_EQ(d.hour, c.want.hour) << c.text;
        EXPECT_EQ(d.minute, c.want.minute) << c.text;
        EXPECT_EQ(d.second, c.want.second) << c.text;
    }
    // Null pointers get an error code of their own, apart from the one for text that does not fit.
    EXPECT_EQ(sysdateformat_strftimetodatetime(nullptr, "%Y", nullptr), KEL_ERR_NULLPTR);
}

} // namespace
