// The font map of older documents, and the obsolete image calls that only say so.
#include <gtest/gtest.h>

#include "files/kel_filewatcher.h"
#include "tests/support/post_capture.h"

using keltest::PostCapture;

namespace {

// Checks font name replacement, and a set of calls that do no work beyond posting one console
// line. The first test fills the map with fontmap_add and fontmap_addgeneric and reads it back
// through fontmap_getmapping, which returns a name and says through its second argument whether a
// replacement was found. No map handle is passed between these calls, so each lookup sees what the
// lines before it added. The second test runs a table of calls and compares the result and the
// posted text of each.
TEST(FontMap, TheLatestReplacementOfANameWins) {
    fontmap_init();
    // Starting at -1, a value neither outcome gives, lets the 0 below prove that the lookup wrote
    // its flag.
    long mapped = -1;
    EXPECT_EQ(fontmap_getmapping(gensym("fmtest Unmapped"), &mapped), gensym("fmtest Unmapped"));
    EXPECT_EQ(mapped, 0);
    fontmap_add(nullptr, gensym("fmtest Old"), gensym("fmtest First"));
    fontmap_add(nullptr, gensym("fmtest Old"), gensym("fmtest Second"));
    EXPECT_EQ(fontmap_getmapping(gensym("fmtest Old"), &mapped), gensym("fmtest Second"));
    EXPECT_EQ(mapped, 1);
    fontmap_addgeneric(nullptr, gensym("fmtest Generic"), gensym("fmtest Sans"));
    EXPECT_EQ(fontmap_getmapping(gensym("fmtest Generic"), &mapped), gensym("fmtest Sans"));
    // The save map only collects: lookups do not see it.
    fontmap_addsave(nullptr, gensym("fmtest Saved"), gensym("fmtest Other"));
    fontmap_addsavegeneric(nullptr, gensym("fmtest Saved2"), gensym("fmtest Other"));
    EXPECT_EQ(fontmap_getmapping(gensym("fmtest Saved"), &mapped), gensym("fmtest Saved"));
    EXPECT_EQ(mapped, 0);
}

TEST(ObsoleteImageCalls, EachReportsItselfAndAnswersAsBefore) {
    struct Case {
        const char* name;
        // Lambdas without captures convert to plain function pointers, so calls of different
        // signatures share one column. The pointer from qti_extra_new becomes 1 or 0, and the void
        // qti_extra_free gets a constant 0.
        long (*call)();
        long result;
    } cases[] = {
        {"qtimage_open", [] { return qtimage_open(nullptr, nullptr, nullptr, nullptr); }, -1},
        {"qtimage_getrect", [] { return qtimage_getrect(nullptr, nullptr); }, -1},
        {"qti_extra_new", [] { return qti_extra_new() ? 1L : 0L; }, 0},
        {"qti_extra_free", [] { qti_extra_free(nullptr); return 0L; }, 0},
        {"qti_extra_matrix_get", [] { return qti_extra_matrix_get(nullptr, nullptr); }, -1},
        {"qti_extra_matrix_set", [] { return qti_extra_matrix_set(nullptr, nullptr); }, -1},
        {"qti_extra_pixelformat_get", [] { return qti_extra_pixelformat_get(nullptr, nullptr); }, -1},
        {"qti_extra_pixelformat_set", [] { return qti_extra_pixelformat_set(nullptr, 0); }, -1},
        {"qti_extra_rect_get", [] { return qti_extra_rect_get(nullptr, nullptr); }, -1},
        {"qti_extra_rect_set", [] { return qti_extra_rect_set(nullptr, nullptr); }, -1},
        {"qti_extra_scalemode_get", [] { return qti_extra_scalemode_get(nullptr, nullptr); }, -1},
        {"qti_extra_scalemode_set", [] { return qti_extra_scalemode_set(nullptr, 0); }, -1},
        {"qti_extra_time_get", [] { return qti_extra_time_get(nullptr, nullptr); }, -1},
        {"qti_extra_time_set", [] { return qti_extra_time_set(nullptr, 0); }, -1},
        {"qti_extra_flags_get", [] { return qti_extra_flags_get(nullptr, nullptr); }, 0},
        {"qti_extra_flags_set", [] { return qti_extra_flags_set(nullptr, 0); }, 0},
        {"handle2tempfile", [] { return handle2tempfile(nullptr, nullptr, nullptr); }, -1},
    };
    for (const Case& c : cases) {
        // A fresh capture in each pass, made before the call, keeps the count of one tied to this
        // case alone.
        PostCapture posts;
        EXPECT_EQ(c.call(), c.result) << c.name;
        std::vector<std::string> texts = posts.texts();
        // An assertion, since texts[0] is read next and an empty vector has no such element.
        ASSERT_EQ(texts.size(), 1u) << c.name;
        EXPECT_NE(texts[0].find(std::string(c.name) + ": unsupported in this version"), std::string::npos) << texts[0];
    }
}

} // namespace
