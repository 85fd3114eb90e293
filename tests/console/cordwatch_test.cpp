// Watchpoints from the patch cord's side: "wiretap_info" makes, changes and removes the
// cord's watchpoint; files keep it under "watchpoint_id" and "watchpoint_flags", a stored
// number held elsewhere or out of range taking the lowest free one; freeing the patcher
// or removing them all leaves none.
#include "tests/patcher/patcher_env.h"
#include "tests/patcher/cordwatch_helpers.h"

#include "console/kel_wiretap.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_hooks.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace kptest;

namespace {

std::string box(const char* id, const char* text, int x) {
    return std::string("{\"box\":{\"kelclass\":\"newobj\",\"id\":\"") + id + "\",\"text\":\"" + text +
           "\",\"patching_rect\":[" + std::to_string(x) + ",20,60,22]}}";
}

// A source wired to two sinks; the first cord stores the watchpoint given (none for an empty text).
std::string watched(const std::string& tap) {
    std::string first = "{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"obj-2\",0]" + tap + "}}";
    std::string second = R"({"patchline":{"source":["obj-1",0],"destination":["obj-3",0]}})";
    return "{\"patcher\":{\"boxes\":[" + box("obj-1", "kptest_src 7", 20) + "," + box("obj-2", "kptest_sink a", 120) +
           "," + box("obj-3", "kptest_sink b", 220) + "],\"lines\":[" + first + "," + second + "]}}";
}
std::string stored(long id, long flags) {
    return ",\"watchpoint_id\":" + std::to_string(id) + ",\"watchpoint_flags\":" + std::to_string(flags);
}

t_kel_err set_info(t_jpatchline* l, long id, long flags) {
    t_atom a[2];
    atom_setlong(a, id);
    atom_setlong(a + 1, flags);
    return object_attr_setvalueof(l, gensym("wiretap_info"), 2, a);
}

class CordWatch : public ::testing::Test {
protected:
    void SetUp() override {
        init();
        ASSERT_EQ(wiretap_count(), 0) << "a test left watchpoints behind";
    }
    void TearDown() override {
        for (t_jpatcher* p : open) object_free((t_object*)p);
        EXPECT_EQ(wiretap_count(), 0) << "freeing the patchers frees their watchpoints";
    }
    t_jpatcher* load(const std::string& text) {
        t_jpatcher* p = load_string(text);
        if (p) open.push_back(p);
        return p;
    }
    std::vector<t_jpatcher*> open;
};

TEST_F(CordWatch, TheCordsInfoMakesChangesAndRemovesItsWatchpoint) {
    t_jpatcher* p = load(watched(""));
    ASSERT_NE(p, nullptr);
    t_jpatchline* l = cord_to(p, "obj-2");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(info(l), std::make_pair(0L, 0L));
    EXPECT_EQ(jpatchline_get_wiretap(l), nullptr);
    ASSERT_EQ(set_info(l, 3, 1), KEL_ERR_NONE);
    t_object* w = jpatchline_get_wiretap(l);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(info(l), std::make_pair(3L, 1L));
    EXPECT_EQ(wiretap_count(), 1);
    // A new kind changes the same watchpoint; its number stays.
    ASSERT_EQ(set_info(l, 3, 5), KEL_ERR_NONE);
    EXPECT_EQ(jpatchline_get_wiretap(l), w);
    EXPECT_EQ(info(l), std::make_pair(3L, 5L));
    // Messages through the cord now reach it (while tracing), not those through the other cord.
    kel_set_trace(1);
    jpatcher_loadbang(p);
    EXPECT_EQ(wiretap_get_count((t_wiretap*)w), 1);
    kel_set_trace(0);
    ASSERT_EQ(set_info(l, 0, 0), KEL_ERR_NONE);
    EXPECT_EQ(jpatchline_get_wiretap(l), nullptr);
    EXPECT_EQ(info(l), std::make_pair(0L, 0L));
    EXPECT_EQ(wiretap_count(), 0);
    EXPECT_NE(object_attr_setvalueof(l, gensym("wiretap_info"), 0, nullptr), KEL_ERR_NONE) << "a pair is needed";
}

TEST_F(CordWatch, FilesKeepTheWatchpointAndItsNumberWhenFree) {
    t_jpatcher* p = load(watched(stored(4, 1)));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(info(cord_to(p, "obj-2")), std::make_pair(4L, 1L));
    EXPECT_EQ(info(cord_to(p, "obj-3")), std::make_pair(0L, 0L));
    std::string text = save_text(p);
    EXPECT_NE(text.find("\"watchpoint_id\" : 4"), std::string::npos) << text;
    EXPECT_NE(text.find("\"watchpoint_flags\" : 1"), std::string::npos) << text;
    EXPECT_EQ(text.find("watchpoint_id", text.find("watchpoint_id") + 1), std::string::npos) << "only the watched cord";
    // A second copy: number 4 is held, so the lowest free one comes.
    t_jpatcher* again = load(watched(stored(4, 1)));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(info(cord_to(again, "obj-2")), std::make_pair(1L, 1L));
}

TEST_F(CordWatch, StoredNumbersOutOfRangeTakeTheLowestFree) {
    struct Case {
        long id, flags, want;
    };
    // Number 1 is held by the first patcher: the lowest free one is 2.
    t_jpatcher* first = load(watched(stored(1, 1)));
    ASSERT_NE(first, nullptr);
    for (const Case& c : {Case{-5, 1, 2}, Case{0, 5, 2}, Case{1001, 3, 2}, Case{7, 2, 7}}) {
        SCOPED_TRACE(c.id);
        t_jpatcher* p = load_string(watched(stored(c.id, c.flags)));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(info(cord_to(p, "obj-2")), std::make_pair(c.want, c.flags));
        object_free((t_object*)p);
    }
    // Nothing stored, or a stored 0 0, makes none.
    t_jpatcher* none = load(watched(stored(0, 0)));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(jpatchline_get_wiretap(cord_to(none, "obj-2")), nullptr);
    EXPECT_EQ(wiretap_count(), 1);
}

TEST_F(CordWatch, RemovingThemAllLeavesEveryCordUnwatched) {
    t_jpatcher* p = load(watched(stored(2, 1)));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(set_info(cord_to(p, "obj-3"), 9, 5), KEL_ERR_NONE);
    ASSERT_EQ(wiretap_count(), 2);
    wiretap_removeall();
    EXPECT_EQ(wiretap_count(), 0);
    EXPECT_EQ(info(cord_to(p, "obj-2")), std::make_pair(0L, 0L));
    EXPECT_EQ(info(cord_to(p, "obj-3")), std::make_pair(0L, 0L));
    EXPECT_EQ(save_text(p).find("watchpoint_id"), std::string::npos);
}

} // namespace
