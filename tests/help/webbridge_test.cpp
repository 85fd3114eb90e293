// The bridge between a web engine and the web view box, against a fake engine: typed
// addresses, the links of Kel's own schemes and who may use them, load reports, resources,
// the trimmed context menu, find and the clipboard answers.
#include "tests/help/web_fake.h"
#include "tests/patcher/patcher_env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using webtest::FakeEngine;

namespace {

// What the callbacks heard, as "kind text".
std::vector<std::string> s_events;

// These callbacks append to one shared list, so a test can compare the order of reports of
// different kinds. The text is copied at once and the pointer is not kept.
void on_title(void*, const char* t) { s_events.push_back(std::string("title ") + t); }
void on_history(void*, const char* a) { s_events.push_back(std::string("history ") + a); }
void on_error(void*, const char* d) { s_events.push_back(std::string("error ") + d); }
void on_finish(void*) { s_events.push_back("finish"); }
// Kind 0 is a kel: link and kind 1 a kelmessage: link; the text is what follows the scheme. The
// callback owns the text, so it is freed here, after the copy into the list.
void on_link(void*, int kind, char* text) {
    s_events.push_back("link " + std::to_string(kind) + " " + text);
    sysmem_freeptr(text);
}
// The three numbers are the page's counts of requests sent, finished and failed, in that order.
void on_resource(void*, int a, int b, int c) {
    s_events.push_back("resource " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
}

// Each test gets a fixture object of its own, so the fake engine starts fresh. The list of events
// is global and has to be cleared by hand.
class Bridge : public ::testing::Test {
protected:
    void SetUp() override {
        kptest::init();
        s_events.clear();
        // The bridge works on the fixture's own engine. TearDown runs before the members are
        // destroyed, so the bridge is freed while its engine still exists.
        web = NewKelWebInstance(&engine, nullptr);
        ASSERT_NE(web, nullptr);
        SetTitleCallback(web, on_title);
        SetHistoryCallback(web, on_history);
        SetErrorCallback(web, on_error);
        SetKelUrlCallback(web, on_link);
        SetResourceCallback(web, on_resource);
        web->setFinishLoadCallback(on_finish);
    }
    void TearDown() override { FreeKelWebInstance(web); }
    FakeEngine engine;
    KelWeb* web = nullptr;
};

// The fake engine starts with host window 7, so a false answer right after SetUp shows that the
// bridge set it to 0 itself.
TEST_F(Bridge, ANewInstanceHasTheScriptObjectAndNoHostWindow) {
    ASSERT_NE(web->getScriptObject(), nullptr);
    EXPECT_EQ(web->getScriptName(), "KelScript");
    EXPECT_STREQ(web->getScriptObject()->exec("anything"), "A String\n");
    EXPECT_STREQ(web->getScriptObject()->exec(nullptr), "A String\n");
    EXPECT_FALSE(IsInHostWindow(web)) << "the host window is cleared when the bridge is made";
    PutInHostWindow(web, 42);
    EXPECT_TRUE(IsInHostWindow(web));
    EXPECT_EQ(NewKelWebInstance(nullptr, nullptr), nullptr) << "no engine, no bridge";
}

TEST_F(Bridge, TypedAddressesAreCompletedBeforeLoading) {
    struct Case {
        const char* typed;
        const char* loaded;
    } cases[] = {
        {"foo", "http://foo.com"},
        {"", "about:blank"},
        {"example.org", "http://example.org"},
        {"http://localhost", "http://localhost"},
        {"file:///tmp/a.html", "file:///tmp/a.html"},
    };
    for (const Case& c : cases) {
        engine.loads.clear();
        web->connectURL(c.typed);
        ASSERT_EQ(engine.loads.size(), 1u) << c.typed;
        EXPECT_EQ(engine.loads[0], c.loaded) << c.typed;
    }
    // The fake engine never reports back, so starting a load must not produce an event by itself.
    EXPECT_TRUE(s_events.empty());
}

// A typed link has no source page, frame or click to judge, so it goes straight to the callback,
// unlike the page links that decidePolicy weighs.
TEST_F(Bridge, TypedLinksOfKelsSchemesGoToTheCallbackInsteadOfLoading) {
    web->connectURL("kel:open/foo");
    web->connectURL("kelmessage:set/1");
    EXPECT_TRUE(engine.loads.empty());
    EXPECT_EQ(s_events, (std::vector<std::string>{"link 0 open/foo", "link 1 set/1"}));
}

// A kel: link needs a file: page, the main frame and a click, all three. A kelmessage: link from a
// file: page needs neither frame nor click, but from the http: page it is refused without the
// click.
TEST_F(Bridge, PageLinksAreCaughtOnlyWhereAPersonChoseThem) {
    struct Case {
        const char* url;
        const char* source;
        bool main, gesture;
        // Handled covers both a delivered and a refused link, since the engine must load neither.
        // The heard column tells the two apart.
        kelweb::Policy policy;
        const char* heard;   // null: refused (one warning) or a plain load
    } cases[] = {
        {"kel:open/foo", "file:///docs/a.html", true, true, kelweb::Policy::Handled, "link 0 open/foo"},
        {"kel:open/a%2Fb/c%20d", "file:///docs/a.html", true, true, kelweb::Policy::Handled, "link 0 open/a%2Fb/c d"},
        {"kel:open/foo", "http://example.org/", true, true, kelweb::Policy::Handled, nullptr},
        {"kel:open/foo", "file:///docs/a.html", true, false, kelweb::Policy::Handled, nullptr},
        {"kel:open/foo", "file:///docs/a.html", false, true, kelweb::Policy::Handled, nullptr},
        {"kelmessage:set/1", "file:///docs/a.html", false, false, kelweb::Policy::Handled, "link 1 set/1"},
        {"kelmessage:set/1", "http://example.org/", true, true, kelweb::Policy::Handled, "link 1 set/1"},
        {"kelmessage:set/1", "http://example.org/", true, false, kelweb::Policy::Handled, nullptr},
        {"http://example.org/next", "http://example.org/", true, false, kelweb::Policy::Use, nullptr},
        {"file:///docs/b.html", "file:///docs/a.html", true, true, kelweb::Policy::Use, nullptr},
    };
    for (const Case& c : cases) {
        s_events.clear();
        // A new capture for each case keeps the count of warnings below from including those of
        // earlier cases.
        kptest::Capture console;
        kelweb::Navigation n;
        n.url = c.url;
        n.source = c.source;
        n.mainFrame = c.main;
        n.userGesture = c.gesture;
        std::string what = std::string(c.url) + " from " + c.source + (c.main ? " main" : " frame") + (c.gesture ? " clicked" : "");
        EXPECT_EQ(web->decidePolicy(n), c.policy) << what;
        // The bridge starts no load in any case: for Use, the returned policy alone lets the
        // engine go on.
        EXPECT_TRUE(engine.loads.empty()) << what;
        if (c.heard) {
            EXPECT_EQ(s_events, std::vector<std::string>{c.heard}) << what;
            EXPECT_FALSE(console.has("refused")) << what;
        } else if (c.policy == kelweb::Policy::Handled) {
            EXPECT_TRUE(s_events.empty()) << what;
            // This has to stop the test on failure, because the next line reads the first captured
            // line.
            ASSERT_EQ(console.lines.size(), 1u) << what << console.all();
            EXPECT_NE(console.lines[0].find(c.url), std::string::npos) << "the warning names the link: " << console.all();
        } else {
            EXPECT_TRUE(s_events.empty()) << what;
            EXPECT_TRUE(console.lines.empty()) << what << console.all();
        }
    }
}

TEST_F(Bridge, ANewWindowLoadsInThisView) {
    web->createWebViewWithRequest("http://example.org/popup");
    EXPECT_EQ(engine.loads, std::vector<std::string>{"http://example.org/popup"});
}

// The order is fixed: title, then history, then finish. titleReceived reports the title at once,
// so loadFinished adds just the other two; provisionalLoadStarted makes the bridge forget that a
// title was told.
TEST_F(Bridge, APageWithoutATitleIsNamedByItsAddressOrUntitled) {
    web->provisionalLoadStarted();
    web->loadFinished("file:///tmp/a.html");
    EXPECT_EQ(s_events, (std::vector<std::string>{"title file:///tmp/a.html", "history file:///tmp/a.html", "finish"}));
    s_events.clear();
    web->provisionalLoadStarted();
    web->loadFinished("");
    EXPECT_EQ(s_events, (std::vector<std::string>{"title Untitled", "finish"}));
    s_events.clear();
    web->provisionalLoadStarted();
    web->titleReceived("Fixture", "file:///tmp/b.html");
    web->loadFinished("file:///tmp/b.html");
    EXPECT_EQ(s_events, (std::vector<std::string>{"title Fixture", "history file:///tmp/b.html", "finish"}))
        << "a page that told its title is not named again";
    s_events.clear();
    // A move within the page brings all three reports without a new provisional load. The earlier
    // title "Fixture" is not repeated; the new address, with its #part, serves as the name.
    web->locationChangedWithinPage("", "file:///tmp/b.html#part");
    EXPECT_EQ(s_events, (std::vector<std::string>{"title file:///tmp/b.html#part", "history file:///tmp/b.html#part", "finish"}));
}

// Domain and code are judged together: -999 is silent for WebKit but an error for Network.
// WebKit's 204 ends like a finished load, with title, history and finish.
TEST_F(Bridge, LoadErrorsAreReportedExceptACancelAndAnEngineHandledLoad) {
    struct Case {
        const char* domain;
        int code;
        std::vector<std::string> heard;
    } cases[] = {
        {"WebKit", -999, {}},
        {"WebKit", 204, {"title file:///x", "history file:///x", "finish"}},
        {"WebKit", 500, {"error it broke"}},
        {"Network", -999, {"error it broke"}},
        {"Network", 2, {"error it broke"}},
    };
    for (const Case& c : cases) {
        s_events.clear();
        // Starting a load each time clears what the previous case left, so the 204 case is named
        // by its address whatever ran before it.
        web->provisionalLoadStarted();
        web->loadFailed(c.domain, c.code, "it broke", "file:///x");
        EXPECT_EQ(s_events, c.heard) << c.domain << " " << c.code;
    }
}

// Asking for the identifier gives the number of requests so far and neither raises it nor reports
// anything: 0 at first, 1 after one request. The four events come from the two sends, the finish
// and the failure.
TEST_F(Bridge, ResourceCountsGrowPerPageAndStartAgainWithTheNextPage) {
    EXPECT_EQ(web->identifierForInitialRequest(), 0);
    web->willSendRequest();
    EXPECT_EQ(web->identifierForInitialRequest(), 1);
    web->willSendRequest();
    web->resourceFinished();
    web->resourceFailed();
    EXPECT_EQ(s_events, (std::vector<std::string>{"resource 1 0 0", "resource 2 0 0", "resource 2 1 0", "resource 2 1 1"}));
    web->provisionalLoadStarted();
    EXPECT_EQ(web->getResourceCount(), 0);
    EXPECT_EQ(web->getResourceCompletedCount(), 0);
    EXPECT_EQ(web->getResourceFailedCount(), 0);
    EXPECT_EQ(web->identifierForInitialRequest(), 0);
}

// Of the tags 0 to 21, the bridge drops 1, 2, 4, 5, 7, 9, 10 and 19. The others keep their order.
TEST_F(Bridge, TheContextMenuLosesNewWindowsDownloadsBackForwardAndOther) {
    std::vector<int> all;
    for (int t = 0; t <= 21; t++) all.push_back(t);
    EXPECT_EQ(web->contextMenuItems(all),
              (std::vector<int>{0, 3, 6, 8, 11, 12, 13, 14, 15, 16, 17, 18, 20, 21}));
    EXPECT_TRUE(web->contextMenuItems({1, 2, 9}).empty()) << "a link's menu of only those items is empty";
}

// The counter belongs to no single bridge, so it could hold a value from elsewhere; passing true
// for a new text starts it at 1. A forward search then runs as many finds as the counter says and
// raises it by one: one find and 2, then two finds and 3.
TEST_F(Bridge, FindSharesOneCounterForwardAndBackward) {
    SearchForward(web, "word", true);
    EXPECT_EQ(engine.finds.size(), 1u);
    EXPECT_EQ(kelweb::findCounter(), 2);
    engine.finds.clear();
    SearchForward(web, "word", false);
    EXPECT_EQ(engine.finds.size(), 2u) << "the second search runs as often as the counter says";
    EXPECT_EQ(kelweb::findCounter(), 3);
    for (auto& f : engine.finds) EXPECT_TRUE(f.second) << "forward searches wrap";
    engine.finds.clear();
    // Going back lowers the counter first and then runs one find fewer than its new value, which
    // is why 3 gives one find and 2 gives none.
    SearchBackward(web, "word", false);   // 3 becomes 2: one wrapped search
    EXPECT_EQ(engine.finds.size(), 1u);
    EXPECT_EQ(kelweb::findCounter(), 2);
    engine.finds.clear();
    SearchBackward(web, "word", false);   // 2 becomes 1: nothing searched
    EXPECT_TRUE(engine.finds.empty());
    EXPECT_EQ(kelweb::findCounter(), 1);
    // This is the number of matches the fake still has for finds that do not wrap. The wrapped
    // finds above did not use it up.
    engine.left = 2;
    SearchBackward(web, "word", false);   // below 2: count the matches after the selection
    EXPECT_EQ(kelweb::findCounter(), 2);
    ASSERT_EQ(engine.finds.size(), 3u) << "two found, then one that fails";
    for (auto& f : engine.finds) EXPECT_FALSE(f.second) << "counting does not wrap";
    engine.finds.clear();
    // Four finds succeed and the fifth fails, which ends the count: five calls, and a counter of
    // 4.
    engine.left = 4;
    SearchBackward(web, "other", true);   // a new text starts at 1, so it counts
    EXPECT_EQ(kelweb::findCounter(), 4);
    EXPECT_EQ(engine.finds.size(), 5u);
    EXPECT_EQ(engine.finds[0].first, "other");
}

// The fake answers false for a command not in its map, hence CanCut. CanSelectAll is true although
// no entry was set, so that answer does not depend on the engine. A null bridge gives false.
TEST_F(Bridge, ClipboardCommandsAndAnswersComeFromTheEngine) {
    CopySelected(web);
    CutSelected(web);
    PasteSelected(web);
    SelectAll(web);
    EXPECT_EQ(engine.edits, (std::vector<std::string>{"Copy", "Cut", "Paste", "SelectAll"}));
    EXPECT_FALSE(CanCopy(web));
    engine.can["Copy"] = true;
    engine.can["Paste"] = true;
    EXPECT_TRUE(CanCopy(web));
    EXPECT_FALSE(CanCut(web));
    EXPECT_TRUE(CanPaste(web));
    EXPECT_TRUE(CanSelectAll(web));
    EXPECT_FALSE(CanCopy(nullptr));
}

// Until data is loaded by hand, the source is asked of the engine. Afterwards the bridge gives
// back the text it was handed, although the fake would still answer with its own page; a refused
// type leaves that text in place.
TEST_F(Bridge, TheHtmlRepresentationIsTheOnlyOne) {
    EXPECT_EQ(web->dataRepresentationOfType("HTML Document"), "<html>page</html>");
    EXPECT_EQ(web->source(), "<html>page</html>");
    EXPECT_EQ(web->dataRepresentationOfType("Text"), "");
    EXPECT_TRUE(web->loadDataRepresentation("<p>x</p>", "HTML Document"));
    EXPECT_EQ(engine.loads, std::vector<std::string>{"html:<p>x</p>"});
    EXPECT_FALSE(web->loadDataRepresentation("<p>y</p>", "Text"));
    EXPECT_EQ(web->source(), "<p>x</p>");
    web->setScroll(3, 4);
    EXPECT_EQ(engine.scrolled, (std::pair<double, double>{3, 4}));
}

// free() silences the bridge but does not destroy it: the object still takes calls, and TearDown
// releases it later. The kelmessage: link comes from a file: page and would otherwise be
// delivered, so Ignore and the empty list show that the bridge is off.
TEST_F(Bridge, AFreedBridgeReportsNothing) {
    web->free();
    web->titleReceived("T", "file:///a");
    web->loadFinished("file:///a");
    web->loadFailed("X", 1, "bad", "");
    web->willSendRequest();
    kelweb::Navigation n;
    n.url = "kelmessage:a";
    n.source = "file:///a";
    EXPECT_EQ(web->decidePolicy(n), kelweb::Policy::Ignore);
    web->connectURL("foo");
    EXPECT_TRUE(s_events.empty());
    EXPECT_TRUE(engine.loads.empty());
}

// An escape needs two hex digits, so "100%", "%zz" and "%4" stay as typed. A kept slash also keeps
// the case it was written in, and %C3%A9 becomes two bytes, one UTF-8 letter.
TEST(WebText, EscapesAreDecodedAndOnlyTheSlashCanStay) {
    struct Case {
        const char* in;
        const char* kept;
        const char* all;
    } cases[] = {
        {"a%20b", "a b", "a b"},
        {"a%2Fb", "a%2Fb", "a/b"},
        {"a%2fb", "a%2fb", "a/b"},
        {"100%", "100%", "100%"},
        {"%zz%4", "%zz%4", "%zz%4"},
        {"%C3%A9", "\xC3\xA9", "\xC3\xA9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kelweb::unescapeKeepingSlash(c.in), c.kept) << c.in;
        EXPECT_EQ(kelweb::unescape(c.in), c.all) << c.in;
    }
}

} // namespace
