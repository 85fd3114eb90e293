// The colour panel's owner and its proxies, with a recording panel and a clock the test
// moves: callback phases through a drag, a second client, dialogs suppressed, freeing.
#include "app/kel_app.h"
#include "ui/platform/kel_panels.h"
#include "ui/widgets/colour/kel_colorpanel.h"
#include "kernel/kel_attr.h"
#include "ui/widgets/dialogs/kel_jdialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_glue;   // what reached the panel on screen
struct Call {
    std::string who;
    long phase;
    double red;   // -1: no colour given
    double at;    // the clock when it came
    // The clock time is left out of the comparison, so expected calls simply write 0 for it.
    bool operator==(const Call& o) const { return who == o.who && phase == o.phase && red == o.red; }
};
std::vector<Call> g_calls;

// The clock: the mouse-track timer ticks every period while it runs.
double g_now = 0;
double g_next = -1;   // the next tick, or -1: stopped
long g_period = 0;
bool g_button = false;

// Moves the clock and runs each tick that falls due on the way, including one exactly at the end.
// With a period of 100 and the next tick at 100, advancing from 0 by 250 ticks at 100 and 200 and
// leaves the clock at 250 and the next tick at 300.
void advance(double ms) {
    double until = g_now + ms;
    while (g_next >= 0 && g_next <= until) {
        g_now = g_next;
        // Scheduled before the tick runs, so a tick that stops the timer leaves g_next at -1; the
        // other way round, this line would start it again.
        g_next += (double)g_period;
        colorpanel_testing_tick();
    }
    g_now = until;
}

const t_colorpanel_testing kClock = {
    [](long ms) {
        // The first tick comes a full period after the start, and starting again puts off a tick
        // that was already waiting.
        g_period = ms;
        g_next = g_now + (double)ms;
    },
    [] { g_next = -1; }, [] { return g_button; }};

// The proxy's argument is really a name string in the guise of a t_object*. That works as long as
// it is handed back untouched and never used as an object.
void record(t_object* arg, long phase, t_jrgba* c) {
    g_calls.push_back({(const char*)arg, phase, c ? c->red : -1, g_now});
}

// All three components are equal, so comparing red alone identifies the colour.
t_jrgba grey(double v) { return {v, v, v, 1}; }

class ColourPanelBridge : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        mess_init();
        m_obj_init();
        colorpanel_initclass();
        // Static, so the table whose address is handed over outlives this function. The last two
        // hooks write down what would be shown or set in the panel.
        static const t_panel_hooks hooks = {
            nullptr, nullptr,
            [](const t_jrgba* c, long alpha) { g_glue.push_back("show " + std::to_string(c->red) + " " + std::to_string(alpha)); },
            [](const t_jrgba* c) { g_glue.push_back("set " + std::to_string(c->red)); }};
        cocoa_utils_setpanelhooks(&hooks);
        cocoa_utils_colorpanel_init(nullptr);   // the panel's glue is ready, as after start-up
        colorpanel_testing_set(&kClock);
    }
    static void TearDownTestSuite() {
        colorpanel_testing_set(nullptr);
        cocoa_utils_setpanelhooks(nullptr);
        cocoa_utils_colorpanel_init(nullptr);
    }
    // The clock itself is not reset and runs on from test to test, so times are compared as
    // differences.
    void SetUp() override {
        g_glue.clear();
        g_calls.clear();
        g_button = false;
    }
    void TearDown() override {
        // Frees what proxy() made. A test that frees a proxy itself must create it directly, or it
        // would be freed twice.
        for (t_colorproxy* p : made) object_free(p);
        // Cleared here rather than in the test, so a failed assertion cannot leave dialogs
        // suppressed for the next one.
        g_kel_testing_dialogsuppress = 0;
    }
    t_colorproxy* proxy(const char* name) {
        made.push_back(colorproxy_new(record, (t_object*)name));
        return made.back();
    }
    // The user moving the colour in the shown panel.
    static void user_picks(double v) {
        t_jrgba c = grey(v);
        cocoa_utils_colorpanel_colorchanged(&c);
    }
    std::vector<t_colorproxy*> made;
};

TEST_F(ColourPanelBridge, ADragGivesOneTwoTwoThenThreeSoonAfterTheRelease) {
    t_colorproxy* a = proxy("a");
    t_jrgba start = grey(0.5);
    colorproxy_enable(a, &start, 1);
    EXPECT_EQ(g_glue, (std::vector<std::string>{"show 0.500000 1"}));
    g_button = true;
    for (double v : {0.1, 0.2, 0.3}) {
        user_picks(v);
        advance(30);
    }
    // Ticks fall due in this time, but while the button is down they do not end the change.
    advance(500);   // the button still held: the change goes on
    EXPECT_EQ(g_calls, (std::vector<Call>{{"a", 1, 0.1, 0}, {"a", 2, 0.2, 0}, {"a", 2, 0.3, 0}}));
    EXPECT_EQ(g_period, 100);
    g_button = false;
    double released = g_now;
    advance(100);
    // Fatal on a mismatch, because the next lines index the fourth call.
    ASSERT_EQ(g_calls.size(), 4u);
    EXPECT_EQ(g_calls[3], (Call{"a", 3, -1, 0}));
    // The end is noticed at a tick, so it can come up to one 100 ms period after the release.
    EXPECT_LE(g_calls[3].at - released, 100);
    advance(1000);   // no second end
    EXPECT_EQ(g_calls.size(), 4u);
    g_button = true;
    user_picks(0.9);   // the next drag starts again at phase 1
    EXPECT_EQ(g_calls.back(), (Call{"a", 1, 0.9, 0}));
}

TEST_F(ColourPanelBridge, ASecondClientEndsTheFirstsChangeAndDetachesIt) {
    t_colorproxy* a = proxy("a");
    t_colorproxy* b = proxy("b");
    t_jrgba c = grey(0.25);
    colorproxy_enable(a, &c, 1);
    g_button = true;
    user_picks(0.3);
    // The first client gets its end (3) and its detachment (4) before the second hears anything.
    // The button is still down, yet b's first colour counts as phase 1, since the phase belongs to
    // the client's change and not to the mouse.
    colorproxy_enable(b, &c, 1);
    user_picks(0.7);
    EXPECT_EQ(g_calls, (std::vector<Call>{{"a", 1, 0.3, 0}, {"a", 3, -1, 0}, {"a", 4, -1, 0}, {"b", 1, 0.7, 0}}));
    g_calls.clear();
    t_jrgba d = grey(0.6);
    colorproxy_setcolor(a, &d);   // no longer the client: nothing reaches the panel
    // The panel's record is checked from here on: a's call adds nothing and b's adds one "set".
    // g_calls was cleared earlier and so covers all three calls.
    g_glue.clear();
    colorproxy_setcolor(a, &d);
    colorproxy_setcolor(b, &d);
    EXPECT_EQ(g_glue, (std::vector<std::string>{"set 0.600000"}));
    EXPECT_TRUE(g_calls.empty()) << "setting the colour is not reported back";
}

TEST_F(ColourPanelBridge, WithDialogsSuppressedTheProxyNeitherShowsNorAttaches) {
    t_colorproxy* a = proxy("a");
    g_kel_testing_dialogsuppress = 1;
    t_jrgba c = grey(0.4);
    colorproxy_enable(a, &c, 1);
    EXPECT_TRUE(g_glue.empty());
    colorproxy_setcolor(a, &c);
    EXPECT_TRUE(g_glue.empty()) << "not the client";
    // A colour sent straight to the panel's owner finds no client, which confirms that the proxy
    // was never attached.
    object_method(colorpanel_get(), gensym("colorchanged"), &c);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(ColourPanelBridge, DetachingFreeingAndClosing) {
    struct Case {
        const char* name;
        void (*end)(t_colorproxy*);
        std::vector<Call> want;
    };
    const Case cases[] = {
        {"detached mid-change", [](t_colorproxy* p) { colorproxy_enable(p, nullptr, 0); }, {{"p", 3, -1, 0}, {"p", 4, -1, 0}}},
        {"panel closed", [](t_colorproxy*) { cocoa_utils_colorpanel_closing(); }, {{"p", 3, -1, 0}, {"p", 4, -1, 0}}},
        {"freed", [](t_colorproxy* p) { object_free(p); }, {{"p", 3, -1, 0}, {"p", 4, -1, 0}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        g_calls.clear();
        // Created directly and not through proxy(), because one of the cases frees it.
        t_colorproxy* p = colorproxy_new(record, (t_object*)"p");
        t_jrgba c = grey(0.5);
        colorproxy_enable(p, &c, 1);
        // The button stays down, so no tick can end the change: the 3 must come from the case's
        // own ending.
        g_button = true;
        user_picks(0.2);
        // Drops the phase 1 call of the pick, leaving just what the ending itself causes.
        g_calls.clear();
        k.end(p);
        EXPECT_EQ(g_calls, k.want);
        EXPECT_EQ(g_next, -1) << "the mouse-track timer stopped";
        g_calls.clear();
        user_picks(0.8);   // nobody's colour any more
        EXPECT_TRUE(g_calls.empty());
        // In the "freed" case the proxy is already gone.
        if (std::string(k.name) != "freed") object_free(p);
    }
}

TEST_F(ColourPanelBridge, AFreedPlainClientIsForgottenEvenWithThePanelHidden) {
    t_class* c = class_new("colorpanel_test_client", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    class_register(gensym("nobox"), c);
    auto* client = (t_object*)object_alloc(c);
    t_jrgba red = {1, 0, 0, 1};
    colorpanel_enable(client, &red, 0);   // attached without showing
    // Without showing, the colour still reaches the panel, as a "set" and not a "show".
    EXPECT_EQ(g_glue, (std::vector<std::string>{"set 1.000000"}));
    // The client is an ordinary object that never detached itself, so freeing it has to be enough
    // for the panel to drop it.
    object_free(client);
    // A colour now finds no client (and no patcher to recolour): nothing happens, no crash.
    object_method(colorpanel_get(), gensym("colorchanged"), &red);
    t_colorproxy* a = proxy("a");
    colorproxy_enable(a, &red, 1);
    user_picks(0.5);
    EXPECT_EQ(g_calls, (std::vector<Call>{{"a", 1, 0.5, 0}}));
}

}   // namespace
