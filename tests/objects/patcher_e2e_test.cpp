// Patcher files loaded from disk: load bangs fire and the printed lines come out in
// the order the boxes and cords give.
#include <algorithm>
#include "tests/support/patcher_core.h"
#include <cstdlib>
#include <string>

#include "patcher/jpatcher.h"
#include "tests/objects/harness.h"
#include "tests/support/post_capture.h"

using namespace objtest;

namespace {

class PatcherFiles : public ObjectsTest {
protected:
    static void SetUpTestSuite() {
        ObjectsTest::SetUpTestSuite();
        keltest::patcher_core_init();
    }
};

std::string fixture(const char* name) {
    const char* root = std::getenv("KEL_TEST_SOURCE_DIR");
    return std::string(root ? root : ".") + "/tests/objects/fixtures/" + name;
}

struct Loaded {
    t_jpatcher* p;
    explicit Loaded(const char* name) : p(jpatcher_load(fixture(name).c_str(), 0)) {}
    ~Loaded() {
        if (p) object_free(p);
    }
};

TEST_F(PatcherFiles, OnePatcherEach) {
    struct C {
        const char* file;
        std::vector<std::string> lines;
    } cases[] = {
        // trigger serves its outlets right to left
        {"trigger_order.kelpat", {"order: 2.500000", "order: foo", "order: bang", "order: 1"}},
        // the right operand arrives first and only stores; the left one computes
        {"hot_cold.kelpat", {"sum: 14"}},
        // route strips the matched word; what matches nothing leaves whole
        {"route_strip.kelpat", {"routed: 1 2", "other: baz 3"}},
        // unpack serves its outlets right to left
        {"unpack_order.kelpat", {"u: foo", "u: 2.500000", "u: 1"}},
        // select is made through the factory's table of legacy constructors
        {"select_legacy.kelpat", {"miss: 4", "hit: bang"}},
        // a grab with a name catches what the receives of that name make of its message
        {"grab_receive.kelpat", {"N: 9", "R: 9"}},
    };
    for (const C& c : cases) {
        keltest::PostCapture posts;
        Loaded l(c.file);
        ASSERT_NE(l.p, nullptr) << c.file;
        EXPECT_EQ(shown(posts), std::vector<std::string>{}) << c.file << ": nothing before the load bang";
        jpatcher_loadbang(l.p);
        EXPECT_EQ(shown(posts), c.lines) << c.file;
    }
}

TEST_F(PatcherFiles, SendReachesReceiversInTwoPatchers) {
    keltest::PostCapture posts;
    Loaded b("send_b.kelpat");
    Loaded a("send_a.kelpat");
    ASSERT_TRUE(a.p && b.p);
    jpatcher_loadbang(b.p);   // no load bang in b: nothing
    jpatcher_loadbang(a.p);
    std::vector<std::string> lines = shown(posts);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"a: 5", "b: 5"}));
}

TEST_F(PatcherFiles, SendToAFreedPatcherReachesOnlyTheLiveOne) {
    keltest::PostCapture posts;
    Loaded a("send_a.kelpat");
    {
        Loaded b("send_b.kelpat");
        ASSERT_NE(b.p, nullptr);
    }
    jpatcher_loadbang(a.p);
    EXPECT_EQ(shown(posts), (std::vector<std::string>{"a: 5"}));
}

TEST_F(PatcherFiles, ValueSharedByNameAcrossPatchers) {
    keltest::PostCapture posts;
    Loaded a("value_a.kelpat");
    Loaded b("value_b.kelpat");
    ASSERT_TRUE(a.p && b.p);
    jpatcher_loadbang(a.p);   // the value a was made with
    jpatcher_loadbang(b.p);   // b stores 42 in one value object and reads it from another
    jpatcher_loadbang(a.p);   // a sees what b stored
    EXPECT_EQ(shown(posts), (std::vector<std::string>{"a: 9", "b: 42", "a: 42"}));
}

TEST_F(PatcherFiles, LoadBangsAndCloseBangsOfAPatcher) {
    keltest::PostCapture posts;
    Loaded l("load_close.kelpat");
    ASSERT_NE(l.p, nullptr);
    loadbang_patcher((t_object*)l.p);
    EXPECT_EQ(shown(posts), (std::vector<std::string>{"loaded: bang"}));
    posts.clear();
    jpatcher_closebang(l.p);
    EXPECT_EQ(shown(posts), (std::vector<std::string>{"closed: bang"}));
}

} // namespace
