// The mouse over a patcher shown inside a box: coming onto its canvas, the patcher holding
// the box tells its box listeners "boxmouseenter" with the box and its own view (and shows
// the box's annotation when locked); leaving, "boxmouseleave"; once each way.
#include "tests/ui/view/view_fixture.h"

#include "help/kel_clue.h"
#include "ui/view/canvaslisteners.h"

#include <string>
#include <vector>

using namespace viewtest;
using namespace kelview;

namespace {

struct Watch {
    t_object ob;
};
t_class* s_watch = nullptr;
// One call as a listener received it. The pointers are kept only to compare which box and which
// view were named.
struct Heard {
    std::string what;
    t_jbox* box;
    t_object* view;
};
// Filled by the two methods below and emptied in SetUp, so counts start at zero in each test.
std::vector<Heard> s_heard;
void* watch_enter(Watch*, t_jbox* b, t_object* v) {
    s_heard.push_back({"boxmouseenter", b, v});
    return nullptr;
}
void* watch_leave(Watch*, t_jbox* b, t_object* v) {
    s_heard.push_back({"boxmouseleave", b, v});
    return nullptr;
}

// Builds a patcher whose one box, obj-1, holds an embedded patcher with a print box. Only the
// outer lock varies; the inner patcher is unlocked in both cases, so a difference in the
// annotation comes from the holding patcher's lock.
std::string parent(bool locked) {
    return std::string("{\"patcher\":{\"locked\":") + (locked ? "1" : "0") +
           ",\"boxes\":[{\"box\":{\"kelclass\":\"bpatcher\",\"id\":\"obj-1\",\"embed\":1,\"annotation\":\"An inner patcher\","
           "\"patching_rect\":[100,60,200,150],\"patcher\":{\"locked\":0,\"boxes\":[{\"box\":{\"kelclass\":\"newobj\","
           "\"text\":\"print\",\"id\":\"obj-7\",\"patching_rect\":[20,30,60,22]}}],\"lines\":[]}}}],\"lines\":[]}}";
}

class ContainedMouse : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        // Registered once for the process, while the watcher objects are made anew by each test.
        if (!s_watch) {
            s_watch = class_new("kvtest_boxwatch", nullptr, nullptr, sizeof(Watch), nullptr, 0);
            class_addmethod(s_watch, (method)watch_enter, "boxmouseenter", A_CANT, 0);
            class_addmethod(s_watch, (method)watch_leave, "boxmouseleave", A_CANT, 0);
            class_register(gensym("nobox"), s_watch);
        }
        s_heard.clear();
    }
    void TearDown() override {
        // The watcher leaves the patcher before it is freed, so the patcher never lists a dead
        // object. The base class goes last because the patcher is still needed here. Both pointers
        // may be null if a test stopped early.
        if (watcher && patcher) jpatcher_removeboxlistener(patcher, watcher);
        if (watcher) object_free(watcher);
        CanvasTest::TearDown();
    }
    // Null when the box has no component or holds something other than a patcher canvas, so
    // callers check it before use.
    PatcherComponent* inner() {
        BoxComponent* bc = canvas()->boxComponentFromBox(box("obj-1"));
        return bc ? dynamic_cast<PatcherComponent*>(bc->getContainedComponent()) : nullptr;
    }
    // A plain hover: no button, no clicks, with the given component as both the receiver and the
    // origin of the event.
    juce::MouseEvent hover(juce::Component* c) {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), juce::Point<float>(5, 5), {}, 0, 0, 0, 0, 0, c, c,
                                juce::Time::getCurrentTime(), juce::Point<float>(5, 5), juce::Time::getCurrentTime(), 0, false);
    }
    // Call after show(), which provides the patcher to listen to.
    void watch() {
        watcher = (t_object*)object_alloc(s_watch);
        jpatcher_addboxlistener(patcher, watcher);
    }
    t_object* watcher = nullptr;
};

TEST_F(ContainedMouse, TheHoldingPatchersListenersHearTheMouseComeAndGoOnceEachWay) {
    show(parent(true));
    watch();
    PatcherComponent* in = inner();
    ASSERT_NE(in, nullptr);
    // The enter and leave events go to the content component, not to the PatcherComponent around
    // it.
    juce::Component* content = in->getContentComponent();
    content->mouseEnter(hover(content));
    ASSERT_EQ(s_heard.size(), 1u);
    EXPECT_EQ(s_heard[0].what, "boxmouseenter");
    EXPECT_EQ(s_heard[0].box, box("obj-1"));
    EXPECT_EQ(s_heard[0].view, view) << "the holding patcher's view";
    EXPECT_EQ(std::string(jclue_lasttext()), "An inner patcher") << "locked, the box's annotation shows";
    // A second enter without a leave between them must not be reported again.
    content->mouseEnter(hover(content));
    EXPECT_EQ(s_heard.size(), 1u) << "once";
    content->mouseExit(hover(content));
    ASSERT_EQ(s_heard.size(), 2u);
    EXPECT_EQ(s_heard[1].what, "boxmouseleave");
    EXPECT_EQ(s_heard[1].box, box("obj-1"));
    // At least one, because the counter is not reset in this test and may include earlier clears.
    EXPECT_GE(clueTraffic().clears, 1) << "and it goes";
    content->mouseExit(hover(content));
    EXPECT_EQ(s_heard.size(), 2u);
    // The parent's own canvas lies in no box: it tells nobody.
    canvas()->getContentComponent()->mouseEnter(hover(canvas()->getContentComponent()));
    EXPECT_EQ(s_heard.size(), 2u);
}

TEST_F(ContainedMouse, UnlockedTheAnnotationStaysAway) {
    show(parent(false));
    watch();
    PatcherComponent* in = inner();
    ASSERT_NE(in, nullptr);
    // Removes any clue text left by an earlier test, which would otherwise look like an annotation
    // shown here.
    clueTraffic() = ClueTraffic{}, jclue_clear();
    in->getContentComponent()->mouseEnter(hover(in->getContentComponent()));
    // The lock affects only the annotation: the listener is told of the mouse either way.
    EXPECT_EQ(s_heard.size(), 1u);
    EXPECT_TRUE(std::string(jclue_lasttext()).empty());
}

} // namespace
