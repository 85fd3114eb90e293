// The "jweb" box in a patcher shown by a view without a window, its web view a fake
// engine: the saved address that loads after the view shows, the placeholder, the history
// and its file, a failed load, autosize, and the page links that become messages.
#include "tests/help/docs_support.h"
#include "tests/help/web_fake.h"
#include "tests/support/manual_clock.h"

#include "help/kel_webcomponent.h"
#include "kernel/kel_attr.h"
#include "patcher/kel_patcherdrops.h"
#include "sched/kel_qelem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

using webtest::FakeEngine;

namespace {

// Borrowed pointers to the fake engines in the order they were made; fake_factory hands the
// engines themselves to its caller. SetUp empties the list, so its size tells how many engines the
// running test has caused.
std::vector<FakeEngine*> s_fakes;
// Everything the recorders have heard, oldest first. The recorder at the box's outlet and the one
// bindKel puts behind "kel" both write here, and a line does not tell which of them wrote it.
std::vector<std::string> s_heard;

// The raw pointer has to be taken before the return moves the engine out. It stays valid for as
// long as the receiver of the unique_ptr keeps the engine.
std::unique_ptr<kelweb::WebEngine> fake_factory(MyWebComponent&) {
    auto e = std::make_unique<FakeEngine>();
    s_fakes.push_back(e.get());
    return e;
}

// Each message as "selector" and its atoms as "i:1", "f:2.5" or "s:text".
struct Rec {
    t_object ob;
};
t_class* s_rec = nullptr;
// Integers and floats are formatted in the small buffer. Any other atom is read as a symbol and
// appended directly, and its "continue" goes on to the next atom, so a long address is not cut to
// 64 bytes and the stale buffer is not added.
void rec_anything(Rec*, t_symbol* s, long ac, t_atom* av) {
    std::string line = s->s_name;
    for (long i = 0; i < ac; i++) {
        char b[64];
        switch (atom_gettype(av + i)) {
        case A_LONG: std::snprintf(b, sizeof b, " i:%lld", (long long)atom_getlong(av + i)); break;
        case A_FLOAT: std::snprintf(b, sizeof b, " f:%g", atom_getfloat(av + i)); break;
        default: line += std::string(" s:") + atom_getsym(av + i)->s_name; continue;
        }
        line += b;
    }
    s_heard.push_back(line);
}
void* rec_new(t_symbol*, long, t_atom*) { return object_alloc(s_rec); }
// The class is registered once for the whole run, while SetUp calls this before each test; the
// early return keeps a second registration from happening.
void rec_class() {
    if (s_rec) return;
    s_rec = class_new("webtest_rec", (method)rec_new, nullptr, sizeof(Rec), nullptr, A_GIMME, 0);
    class_addmethod(s_rec, (method)rec_anything, "anything", A_GIMME, 0);
    class_register(gensym("box"), s_rec);
}

// Builds a patcher with the web box as obj-1 and a recorder as obj-2, corded from the web box's
// first outlet. The url and rect are pasted into the JSON unescaped, so a url must hold no quote
// or backslash, and rect must be four numbers separated by commas.
std::string patcher_text(bool locked, const char* url, const char* rect = "20,30,320,240") {
    std::ostringstream s;
    s << R"({"patcher":{"rect":[0,0,400,300],"locked":)" << (locked ? 1 : 0) << R"(,"boxes":[
{"box":{"kelclass":"jweb","id":"obj-1","url":")" << url << R"(","patching_rect":[)" << rect << R"(]}},
{"box":{"kelclass":"newobj","text":"webtest_rec","id":"obj-2","patching_rect":[10,280,90,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})";
    return s.str();
}

// Copies the text, with its closing zero, into memory from sysmem_newptr. The tests give the copy
// away, to jweb_kelurlcallback or to the box's findtext, and do not free it themselves.
char* owned(const char* t) {
    auto* p = (char*)sysmem_newptr((long)std::strlen(t) + 1);
    std::strcpy(p, t);
    return p;
}

// The tests work the box from both ends: send() gives it messages as a patcher would, and calls on
// the bridge play the engine's reports. Results are read from the fake's lists, from s_heard and
// from the box's own fields.
class JwebBox : public viewtest::CanvasTest {
protected:
    // The fake factory must be in place before a view is made, because making the view makes the
    // web component and its engine.
    void SetUp() override {
        CanvasTest::SetUp();
        docs_initclasses();
        rec_class();
        before = jweb_getenginefactory();
        jweb_setenginefactory(fake_factory);
        s_fakes.clear();
        s_heard.clear();
    }
    // The "kel" symbol gets its former object back before the recorder is freed, so it does not
    // point at freed memory in the next test.
    void TearDown() override {
        CanvasTest::TearDown();
        jweb_setenginefactory(before);
        if (kel) gensym("kel")->s_thing = kelBefore;
        if (target) object_free(target);
    }
    // Loads the patcher, puts the box on the test's clock, then shows it in a view.
    void open(const std::string& text, int w = 400, int h = 300) {
        // The assertions in this helper end only the helper when they fail, not the test that
        // called it; the members after the failing line then keep their null values.
        patcher = kptest::load_string(text, "web");
        ASSERT_NE(patcher, nullptr);
        web = (t_jweb*)jbox_get_object(box("obj-1"));
        ASSERT_NE(web, nullptr);
        // The manual clock's scheduler is stored in the box before the view exists, so the delay
        // that begins with the view is counted by clock.advance() and not by real time.
        object_obex_store(web, gensym("#S"), (t_object*)clock.s);
        view = kelview::makeView(patcher);
        ASSERT_NE(view, nullptr);
        kelview::componentOf(view)->setBounds(0, 0, w, h);
        ASSERT_EQ(s_fakes.size(), 1u) << "the view made one web component";
        fake = s_fakes[0];
        bridge = jweb_component_bridge(jweb_components(web)[0]);
        ASSERT_NE(bridge, nullptr);
    }
    // The argument text is parsed into atoms, and the array allocated for them is freed after the
    // call. With empty text nothing is parsed and the message goes out with no atoms.
    void send(const char* sel, const char* args = "") {
        long ac = 0;
        t_atom* av = nullptr;
        if (*args) atom_setparse(&ac, &av, args);
        object_method_typed(web, gensym(sel), ac, av, nullptr);
        if (av) sysmem_freeptr(av);
    }
    // The engine shows a page: its title, then its address.
    void visit(const char* address, const char* title) {
        // Keeps the order of a real load: the message that asks for the page, the start, the
        // title, the finish. As a successful load it leaves a "title" and a "url" line in s_heard,
        // so tests that look only at later output clear that list first.
        send("read", address);
        bridge->provisionalLoadStarted();
        bridge->titleReceived(title, address);
        bridge->loadFinished(address);
    }
    // "(none)" tells a box with no address symbol from one whose address is the empty string.
    std::string url() const { return web->url ? web->url->s_name : "(none)"; }
    // Lists the addresses from newest to oldest; a box that has no stack yet gives an empty list.
    std::vector<std::string> stack() const {
        std::vector<std::string> out;
        if (web->history.stack)
            for (t_symbol* s : *web->history.stack) out.push_back(s->s_name);
        return out;
    }
    // Call it at most once in a test: a second call would save the first recorder as the object to
    // put back, and TearDown would free only the second.
    void bindKel() {
        target = (t_object*)object_new(gensym("box"), gensym("webtest_rec"));
        kelBefore = gensym("kel")->s_thing;
        gensym("kel")->s_thing = target;
        kel = true;
    }
    kelsupport::ManualClock clock;
    t_jweb_enginefactory before = nullptr;
    t_jweb* web = nullptr;
    FakeEngine* fake = nullptr;
    KelWeb* bridge = nullptr;
    t_object* target = nullptr;
    decltype(gensym("kel")->s_thing) kelBefore = nullptr;
    // Needed beside kelBefore because null is a valid former value: "kel" may have had no object,
    // and that null must be put back too.
    bool kel = false;
};

TEST_F(JwebBox, ASavedAddressLoadsHalfASecondAfterTheViewShowsAndThePlaceholderShowsIt) {
    open(patcher_text(false, "file:///tmp/web/page.html"));
    EXPECT_TRUE(fake->loads.empty()) << "nothing loads before the view has been shown a while";
    // 490 ms and then 20 ms more stop on either side of the 500 ms delay, so a load that comes too
    // early fails as surely as one that comes too late.
    clock.advance(490);
    EXPECT_TRUE(fake->loads.empty());
    clock.advance(20);
    EXPECT_EQ(fake->loads, std::vector<std::string>{"file:///tmp/web/page.html"});
    EXPECT_FALSE(jweb_components(web)[0]->isVisible()) << "an unlocked view shows no page";
    paint();
    save("jweb_placeholder");
    t_rect r = rect("obj-1");
    // The grey is taken near the bottom of the box, away from the strip near the top where the
    // address is looked for, and then serves as the background that strip is compared with.
    juce::Colour grey = at(r.x + 8, r.y + r.height - 20);
    EXPECT_NEAR(grey.getRed(), 221, 3) << "the grey placeholder";
    EXPECT_EQ(grey.getRed(), grey.getBlue());
    EXPECT_GT(differing(r.x + 2, r.y + 8, r.width - 4, 14, grey), 20) << "the address is written in the placeholder";
}

TEST_F(JwebBox, ReadWithoutAViewWaitsForTheViewAndALockedViewShowsThePage) {
    // open() is not used here because it makes the view at once, and this test has to send "read"
    // while the box has none. The clock is therefore stored by hand.
    patcher = kptest::load_string(patcher_text(true, ""), "web");
    ASSERT_NE(patcher, nullptr);
    web = (t_jweb*)jbox_get_object(box("obj-1"));
    object_obex_store(web, gensym("#S"), (t_object*)clock.s);
    send("read", "file:///tmp/web/late.html");
    EXPECT_EQ(url(), "file:///tmp/web/late.html");
    view = kelview::makeView(patcher);
    kelview::componentOf(view)->setBounds(0, 0, 400, 300);
    ASSERT_EQ(s_fakes.size(), 1u);
    EXPECT_TRUE(s_fakes[0]->loads.empty());
    clock.advance(510);
    EXPECT_EQ(s_fakes[0]->loads, std::vector<std::string>{"file:///tmp/web/late.html"});
    paint();
    EXPECT_TRUE(jweb_components(web)[0]->isVisible()) << "the locked view shows the page";
}

TEST_F(JwebBox, TitleAndAddressGoOutAndAFailedLoadRestoresThePreviousOnes) {
    open(patcher_text(true, ""));
    visit("file:///tmp/web/a.html", "Page A");
    EXPECT_EQ(s_heard, (std::vector<std::string>{"title s:Page A", "url s:file:///tmp/web/a.html"}));
    s_heard.clear();
    send("read", "http://example.org/missing");
    EXPECT_EQ(url(), "http://example.org/missing");
    EXPECT_STREQ(web->title->s_name, "") << "a load starts with no title";
    bridge->provisionalLoadStarted();
    bridge->loadFailed("Network", 6, "could not connect", "http://example.org/missing");
    // The address was already the new one when the load failed, so the box must have kept the old
    // pair. They return silently: only the error goes out, with no second "title" or "url".
    EXPECT_EQ(url(), "file:///tmp/web/a.html");
    EXPECT_STREQ(web->title->s_name, "Page A");
    EXPECT_EQ(s_heard, std::vector<std::string>{"error s:could not connect"});
    s_heard.clear();
    bridge->loadFailed("WebKit", -999, "cancelled", "");
    EXPECT_TRUE(s_heard.empty()) << "a cancelled load says nothing";
}

TEST_F(JwebBox, ResourcesAreReportedOnlyWhenAsked) {
    open(patcher_text(true, ""));
    bridge->identifierForInitialRequest();
    bridge->willSendRequest();
    EXPECT_TRUE(s_heard.empty());
    // The two calls above came while reporting was off and must have said nothing; with it on, a
    // single resourceFinished gives exactly one message.
    object_attr_setlong(web, gensym("res_report"), 1);
    bridge->resourceFinished();
    EXPECT_EQ(s_heard, std::vector<std::string>{"resource i:1 i:1 i:0"});
}

TEST_F(JwebBox, BackTwiceThenANewPageDropsWhatWasAhead) {
    open(patcher_text(true, ""));
    const char *a = "file:///tmp/web/a.html", *b = "file:///tmp/web/b.html", *c = "file:///tmp/web/c.html";
    visit(a, "A");
    visit(b, "B");
    visit(c, "C");
    EXPECT_EQ(stack(), (std::vector<std::string>{c, b, a}));
    // 9 is neither of the two answers, so a method that failed to write its result would be
    // noticed.
    char can = 9;
    object_method(web, gensym("canforward"), &can);
    EXPECT_EQ(can, 0);
    // The stack is c, b, a with position 0 at c. The first "back" loads b (position 1), the second
    // a (position 2). When d is then visited from a, the entries ahead, c and b, are dropped,
    // which leaves d, a and position 0.
    for (const char* expected : {b, a}) {
        fake->loads.clear();
        send("back");
        ASSERT_EQ(fake->loads, std::vector<std::string>{expected});
        bridge->provisionalLoadStarted();
        // Comparing pointers is enough here, since the loop runs over the very pointers a and b.
        // No loadFinished follows: the start and the title already settle the new position.
        bridge->titleReceived(expected == a ? "A" : "B", expected);
    }
    EXPECT_EQ(web->history.position, 2);
    EXPECT_EQ(stack(), (std::vector<std::string>{c, b, a})) << "walking does not change the stack";
    object_method(web, gensym("canback"), &can);
    EXPECT_EQ(can, 0);
    object_method(web, gensym("canforward"), &can);
    EXPECT_EQ(can, 1);
    fake->loads.clear();
    send("back");
    EXPECT_TRUE(fake->loads.empty()) << "nothing behind: nothing loads";
    visit("file:///tmp/web/d.html", "D");
    EXPECT_EQ(stack(), (std::vector<std::string>{"file:///tmp/web/d.html", a}));
    EXPECT_EQ(web->history.position, 0);
}

// "back" from another thread (the scheduler's, in overdrive) loads later on the main
// thread, after its pass has ended: the load is still a walk, so forward comes back.
TEST_F(JwebBox, BackFromAnotherThreadLeavesTheWayForward) {
    open(patcher_text(true, ""));
    const char *a = "file:///tmp/web/a.html", *b = "file:///tmp/web/b.html";
    visit(a, "A");
    visit(b, "B");
    fake->loads.clear();
    // The join makes sure the message has been fully handled before the checks, so an empty list
    // means the load was put off and not that the thread was slow.
    std::thread([&] { send("back"); }).join();
    EXPECT_TRUE(fake->loads.empty()) << "the load waits for the main thread";
    sched_dequeue();
    ASSERT_EQ(fake->loads, std::vector<std::string>{a});
    bridge->provisionalLoadStarted();
    // This title must be taken as the end of a walk. Taken as a new visit to a, it would drop b
    // from the stack, and the "forward" below would have nothing to load.
    bridge->titleReceived("A", a);
    EXPECT_EQ(stack(), (std::vector<std::string>{b, a}));
    fake->loads.clear();
    send("forward");
    EXPECT_EQ(fake->loads, std::vector<std::string>{b}) << "the page ahead is kept";
}

TEST_F(JwebBox, TheHistoryCountsVisitsOncePerAddressAndReportsNewestFirst) {
    open(patcher_text(true, ""));
    visit("http://a.org", "A");
    EXPECT_EQ(url(), "http://a.org/") << "a scheme and host alone gain a slash";
    visit("file:///tmp/web/b.html", "B");
    // The front page is now at two visits and b at one. Coming back moves the front page to the
    // head of the report and replaces its title with "A again"; the repeat on the next line leaves
    // the count at 2.
    visit("http://a.org/", "A again");
    visit("http://a.org/", "A again");   // a reload of the front page counts no visit
    s_heard.clear();
    send("gethistory");
    ASSERT_EQ(s_heard.size(), 3u);
    // rfind with position 0 tests only whether the line starts with this text. The last number is
    // left open because its value is not fixed by the test.
    EXPECT_EQ(s_heard[0].rfind("history s:http://a.org/ s:A again i:2 i:", 0), 0u) << s_heard[0];
    EXPECT_EQ(s_heard[1].rfind("history s:file:///tmp/web/b.html s:B i:1 i:", 0), 0u) << s_heard[1];
    EXPECT_EQ(s_heard[2], "history s:done");
}

TEST_F(JwebBox, AnEmptyHistoryReportsNothing) {
    open(patcher_text(true, ""));
    send("gethistory");
    // Not even the closing "history s:done" is sent when there are no entries.
    EXPECT_TRUE(s_heard.empty());
}

TEST_F(JwebBox, WriteHistoryWritesIntoTheUsersKelFolderOnly) {
    kptest::DataHome home("webhistory");
    open(patcher_text(true, ""));
    visit("file:///tmp/web/a.html", "A & \"B\"");
    std::string folder = home.root + "/data/kel/";
    struct Case {
        const char* arg;
        const char* file;   // null: refused
    } cases[] = {
        {"_documentation", "jweb_documentation_history.xml"},
        {"_default", "jweb_history.xml"},
        {"mine.xml", "mine.xml"},
        {"../../escaped.xml", "escaped.xml"},
        {"/tmp/abs.xml", "abs.xml"},
        {"..", nullptr},
        {"sub/.", nullptr},
    };
    // Only the last part of a path is used as the file name, so "/tmp/abs.xml" becomes abs.xml in
    // the folder. When that last part is "." or "..", as in "sub/.", there is no name to use and
    // the message is refused.
    for (const Case& c : cases) {
        // A new capture for each case, so a complaint about an earlier argument cannot satisfy a
        // later check.
        kptest::Capture console;
        send("writehistory", c.arg);
        if (!c.file) {
            EXPECT_TRUE(console.has("bad file name")) << c.arg << console.all();
            continue;
        }
        std::string text = kptest::read_file(folder + c.file);
        EXPECT_NE(text.find("<jweb_history>"), std::string::npos) << c.arg << ": " << text;
        EXPECT_NE(text.find("history_entry"), std::string::npos) << text;
        EXPECT_NE(text.find("url=\"file:///tmp/web/a.html\""), std::string::npos) << text;
        EXPECT_NE(text.find("views=\"1\""), std::string::npos) << text;
        EXPECT_NE(text.find("&amp;"), std::string::npos) << "the title is escaped: " << text;
    }
    // Followed literally from data/kel under the root, "../../escaped.xml" would land exactly
    // here.
    EXPECT_TRUE(kptest::read_file(home.root + "/escaped.xml").empty()) << "nothing outside the folder";
}

TEST_F(JwebBox, AutosizeFillsTheCanvasUpToItsMarginsAndNoSmallerThan80By60) {
    open(patcher_text(true, "", "20,30,100,100"), 800, 600);
    // Resizes the view and checks that the whole of it is visible canvas. The widths expected
    // below hold only then, as a scroll bar would take some of the space.
    auto canvasSize = [&](int w, int h) {
        kelview::componentOf(view)->setBounds(0, 0, w, h);
        t_rect seen{};
        object_method(view, gensym("getvisiblecanvasrect"), &seen);
        EXPECT_EQ(seen.width, w) << "no scroll bars";
        EXPECT_EQ(seen.height, h);
    };
    canvasSize(800, 600);
    object_attr_setlong(web, gensym("autosize"), 1);
    // The margins are fixed when autosize goes on: the box's right edge is 20 + 100 = 120 and its
    // bottom edge 30 + 100 = 130, which leaves 680 and 470.
    EXPECT_DOUBLE_EQ(web->margin_right, 800 - 120);
    EXPECT_DOUBLE_EQ(web->margin_bottom, 600 - 130);
    const int mr = 680, mb = 470;
    struct Case {
        int w, h;
        double bw, bh;
    } cases[] = {{20 + 370 + mr, 30 + 260 + mb, 370, 260}, {mr + 50, mb + 60, 80, 60}, {800, 600, 100, 100}};
    // The box gets the canvas less its corner and margins. At 1070 by 760 that is 1070 - 20 - 680
    // = 370 and 760 - 30 - 470 = 260. At 730 by 530 only 30 by 30 is left, so the minimum of 80 by
    // 60 applies. Back at 800 by 600 it is 100 by 100 again, which shows that the minimum did not
    // alter the margins.
    for (const Case& c : cases) {
        canvasSize(c.w, c.h);
        jweb_components(web)[0]->boxScreenRectChanged();
        t_rect r = rect("obj-1");
        EXPECT_EQ(r.x, 20);
        EXPECT_EQ(r.y, 30);
        EXPECT_EQ(r.width, c.bw) << c.w << " x " << c.h;
        EXPECT_EQ(r.height, c.bh) << c.w << " x " << c.h;
    }
    object_attr_setlong(web, gensym("autosize"), 0);
    canvasSize(1200, 900);
    jweb_components(web)[0]->boxScreenRectChanged();
    EXPECT_EQ(rect("obj-1").width, 100) << "autosize off: the box keeps its size";
}

TEST_F(JwebBox, PageLinksBecomeMessages) {
    open(patcher_text(true, ""));
    bindKel();
    struct Case {
        int kind;
        const char* text;
        std::vector<std::string> outlet, app;
    } cases[] = {
        {1, "set/1/2.5/hello", {"kelmessage s:set i:1 f:2.5 s:hello"}, {}},
        {0, "openfile/a%20b", {}, {"openfile s:a b"}},
        {1, "a%2Fb/c", {"kelmessage s:a/b s:c"}, {}},
        {1, "a\\/b/c", {"kelmessage s:a\\/b s:c"}, {}},
        {1, "-3/-0.5/1.2.3/12a/-", {"kelmessage i:-3 f:-0.5 s:1.2.3 s:12a s:-"}, {}},
        {1, "x/y/", {"kelmessage s:x s:y"}, {}},
        {1, "x//y", {"kelmessage s:x s: s:y"}, {}},
        {0, "", {}, {}},
        {0, "7/1", {}, {"7 i:1"}},
    };
    // Kind 1 goes to the outlet as "kelmessage" with every part as an atom; kind 0 goes to "kel"
    // with the first part as the selector, even if it is a number. The text is split before it is
    // decoded, so "%2F" stays inside its part. A part is a number only if all of it reads as one:
    // "12a" and "-" stay symbols. An empty part in the middle is kept, one at the end is not.
    for (const Case& c : cases) {
        s_heard.clear();
        jweb_kelurlcallback(web, c.kind, owned(c.text));
        // Each case expects output from one side at most, so joining the two lists does not hide a
        // question of order.
        std::vector<std::string> all = c.outlet;
        all.insert(all.end(), c.app.begin(), c.app.end());
        EXPECT_EQ(s_heard, all) << c.text;
    }
}

TEST_F(JwebBox, AClickedLinkOfALocalPageReachesKelAndOneFromTheWebIsRefused) {
    open(patcher_text(true, ""));
    bindKel();
    kelweb::Navigation n;
    n.url = "kel:hello/1";
    n.source = "http://example.org/";
    n.userGesture = true;
    kptest::Capture console;
    // A refused link still counts as handled, and the refusal is told on the console instead of
    // being passed to "kel".
    EXPECT_EQ(bridge->decidePolicy(n), kelweb::Policy::Handled);
    EXPECT_TRUE(s_heard.empty());
    EXPECT_TRUE(console.has("refused page link kel:hello/1")) << console.all();
    // From here one condition changes at a time: first a local page without a click, then the same
    // page with one. Only both together deliver the message.
    n.source = "file:///tmp/web/a.html";
    n.userGesture = false;
    bridge->decidePolicy(n);
    EXPECT_TRUE(s_heard.empty()) << "not clicked";
    n.userGesture = true;
    bridge->decidePolicy(n);
    EXPECT_EQ(s_heard, std::vector<std::string>{"hello i:1"});
}

TEST_F(JwebBox, TheSearchLinkReloadsALocalPageWithItsSearchParameters) {
    std::string dir = kptest::temp_dir() + "/webdocs";
    juce::File(dir).createDirectory();
    kptest::write_file(dir + "/ref.html", "<html></html>");
    std::string page = "file://" + dir + "/ref.html";
    open(patcher_text(true, ""));
    visit((page + "?search_results=old.json&query=x").c_str(), "Ref");
    fake->loads.clear();
    jweb_kelurlcallback(web, 0, owned("db.refwindowsearch/osc"));
    ASSERT_EQ(fake->loads.size(), 1u);
    const std::string& next = fake->loads[0];
    // The new address is taken apart from both ends: the page and "?search_results=" in front,
    // "&query=osc" behind, and the results file between them. The size check comes before the
    // subtractions, which would wrap around on a shorter string.
    std::string head = page + "?search_results=";
    ASSERT_EQ(next.rfind(head, 0), 0u) << next;
    std::string tail = "&query=osc";
    ASSERT_GT(next.size(), head.size() + tail.size());
    EXPECT_EQ(next.substr(next.size() - tail.size()), tail) << next;
    std::string results = next.substr(head.size(), next.size() - head.size() - tail.size());
    EXPECT_EQ(results.substr(results.size() - 5), ".json") << results;
    // Only the file's own name is checked for digits, since the folders before it may contain
    // some.
    std::string name = results.substr(results.find_last_of('/') + 1);
    EXPECT_EQ(name.find_first_of("0123456789"), std::string::npos) << "digits become letters: " << name;
    EXPECT_EQ(next.find("old.json"), std::string::npos) << "the old search is cut off";

    fake->loads.clear();
    visit("http://example.org/ref.html", "Web");
    // Emptied again after the visit, so that only a load caused by the search link could be found
    // below.
    fake->loads.clear();
    jweb_kelurlcallback(web, 0, owned("db.refwindowsearch/osc"));
    EXPECT_TRUE(fake->loads.empty()) << "a page that is not a local file is not rewritten";
}

TEST_F(JwebBox, ClipboardAndFindGoToTheFirstView) {
    open(patcher_text(true, ""));
    char can = 9;
    object_method(web, gensym("cancopy"), &can);
    EXPECT_EQ(can, 0);
    fake->can["Copy"] = true;
    object_method(web, gensym("cancopy"), &can);
    EXPECT_EQ(can, 1);
    // Select-all is offered without the fake having been told to allow it, unlike copy.
    object_method(web, gensym("canselectall"), &can);
    EXPECT_EQ(can, 1);
    send("bcopy");
    send("selectall");
    EXPECT_EQ(fake->edits, (std::vector<std::string>{"Copy", "SelectAll"}));
    // Starts as a non-null value, so the null below must have been written by the method.
    void* answer = (void*)1;
    object_method(web, gensym("showfind"), &answer);
    EXPECT_EQ(answer, nullptr) << "find is off unless enabled";
    web->findtext = owned("word");
    object_method(web, gensym("findnextclicked"));
    object_method(web, gensym("findnextclicked"));
    // The first click meets a text not searched before and makes one search; the second meets the
    // same text and makes two, which gives three.
    ASSERT_EQ(fake->finds.size(), 3u) << "a new text searches once, the next step twice";
    EXPECT_EQ(std::string(jweb_components(web)[0]->lastSearch), "word");
}

t_symbol* s_wanted = nullptr;
// Stands in for a person picking from the drop menu: it returns the index of the first entry whose
// message is s_wanted, or -1 if there is none. s_wanted must be set before the drop.
long choose_wanted(t_jdrag*, long n, const char**, t_object**, t_symbol** msgs, void**, long, long) {
    for (long i = 0; i < n; i++)
        if (msgs[i] == s_wanted) return i;
    return -1;
}

TEST_F(JwebBox, ADroppedWebAddressMakesAWebViewThatLoadsIt) {
    open(patcher_text(false, ""));
    jdrag_initclass();
    t_jdrag* drag = jdrag_new();
    std::string page = kptest::temp_dir() + "/dropped page.html";
    kptest::write_file(page, "<html></html>");
    t_object* item = (t_object*)object_new(gensym("nobox"), gensym("filedrag"), gensym("h"), gensym(page.c_str()),
                                           gensym("webpage"));
    ASSERT_NE(item, nullptr);
    jdrag_additem(drag, item, nullptr, 0);
    jdrag_setchooser(choose_wanted);
    s_wanted = gensym("drag_webpage_jweb");
    object_attr_setlong(drag, gensym("forcemenu"), 1);
    // This count hides the fixture's member of the same name, which holds the saved engine
    // factory.
    long before = jpatcher_get_count(patcher);
    ASSERT_EQ(jpatcher_acceptsdrag(patcher, drag, view), 1);
    jpatcher_dragdrop(patcher, drag, view, 100, 60);
    // The chooser is taken out before the next assertion, since a failing one leaves the test at
    // once and would leave the chooser in place for later tests.
    jdrag_setchooser(nullptr);
    ASSERT_EQ(jpatcher_get_count(patcher), before + 1);
    t_jbox* made = nullptr;
    // The patcher already holds a jweb box, so the class alone does not identify the dropped one;
    // obj-1 has to be left out.
    for (t_jbox* b = jpatcher_get_firstobject(patcher); b; b = jbox_get_nextobject(b))
        if (b != box("obj-1") && jbox_get_kelclass(b) == gensym("jweb")) made = b;
    ASSERT_NE(made, nullptr) << "a web view box";
    auto* dropped = (t_jweb*)jbox_get_object(made);
    std::string expected = "file://" + kptest::temp_dir() + "/dropped%20page.html";
    EXPECT_EQ(std::string(dropped->url->s_name), expected) << "the page file as its address";
    ASSERT_EQ(s_fakes.size(), 2u) << "the view made the new box's web component";
    jdrag_reinitialize(drag);
    object_free(drag);
}

TEST_F(JwebBox, OpenWebOpensALockedWindowWithAWebView) {
    t_atom a;
    atom_setsym(&a, gensym("file:///tmp/web/opened.html"));
    // This patcher is not the fixture's: it is kept in a local variable, and the test frees it
    // itself at the end.
    auto* p = (t_jpatcher*)kel_openweb(nullptr, gensym("openweb"), 1, &a);
    ASSERT_NE(p, nullptr);
    t_jbox* b = jpatcher_get_firstobject(p);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(jbox_get_kelclass(b), gensym("jweb"));
    auto* w = (t_jweb*)jbox_get_object(b);
    EXPECT_STREQ(w->url->s_name, "file:///tmp/web/opened.html");
    EXPECT_EQ(w->patcher_title, 1) << "the window takes the page's title";
    EXPECT_EQ(object_attr_getlong(p, gensym("locked")), 1) << "locked, so the page shows";
    object_free(p);
}

} // namespace
