// Drag-over badges while boxes move or are sized: a box dragged over one that would take it
// shows a badge at its top-right corner, a box that would take what it is dragged over badges
// that box, leaving takes the badge away and none is left when the gesture ends.
#include "tests/ui/view/view_fixture.h"

#include "ui/view/overlays.h"

#include <string>
#include <vector>

using namespace viewtest;
using namespace kelview;

namespace {

// "kvtest_dropzone" takes any box but a "print"; "kvtest_dropper" goes into any "print".
// The first argument, when there is one, names the badge's picture.
struct Zone {
    t_object ob;
    t_symbol* picture;
};
t_class *s_zone = nullptr, *s_dropper = nullptr;
std::vector<std::string> s_asked;

bool isPrint(t_jbox* b) {
    t_object* o = jbox_get_object(b);
    return o && object_classname(o) == gensym("print");
}
void* zone_new(t_symbol* s, long ac, t_atom* av) {
    Zone* x = (Zone*)object_alloc(s == gensym("kvtest_dropper") ? s_dropper : s_zone);
    if (x) x->picture = ac > 0 && av[0].a_type == A_SYM ? av[0].a_w.w_sym : nullptr;
    return x;
}
void* zone_test(Zone*, t_jbox* other) {
    s_asked.push_back("zone");
    return (void*)(intptr_t)!isPrint(other);
}
void* dropper_test(Zone*, t_jbox* other) {
    s_asked.push_back("dropper");
    return (void*)(intptr_t)isPrint(other);
}
void* zone_picture(Zone* x) { return x->picture; }

void classes() {
    if (s_zone) return;
    s_zone = class_new("kvtest_dropzone", (method)zone_new, nullptr, sizeof(Zone), nullptr, A_GIMME, 0);
    class_addmethod(s_zone, (method)zone_test, "testdragoverfeedback", A_CANT, 0);
    class_addmethod(s_zone, (method)zone_picture, "drawdragoverfeedback", A_CANT, 0);
    class_register(gensym("box"), s_zone);
    s_dropper = class_new("kvtest_dropper", (method)zone_new, nullptr, sizeof(Zone), nullptr, A_GIMME, 0);
    class_addmethod(s_dropper, (method)dropper_test, "testdragoverfeedback", A_CANT, 0);
    class_register(gensym("box"), s_dropper);
}

std::string text() {
    auto box = [](const char* id, const char* t, int x, int y) {
        return std::string("{\"box\":{\"kelclass\":\"newobj\",\"text\":\"") + t + "\",\"id\":\"" + id +
               "\",\"patching_rect\":[" + std::to_string(x) + "," + std::to_string(y) + ",80,22]}}";
    };
    return "{\"patcher\":{\"rect\":[0,0,400,300],\"locked\":0,\"boxes\":[" + box("obj-1", "kvtest_dropzone", 200, 40) + "," +
           box("obj-2", "loadbang", 20, 40) + "," + box("obj-3", "print", 20, 200) + "," +
           box("obj-4", "kvtest_dropper", 200, 200) + "],\"lines\":[]}}";
}

class Dragover : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        classes();
        s_asked.clear();
    }
    void begin(const char* id) {
        t_atom a;
        atom_setobj(&a, box(id));
        canvas()->beginMoveBoxes(1, &a, "move", true);
    }
    int badges() {
        int n = 0;
        for (juce::Component* c : canvas()->patchingToolsLayer.getChildren()) n += dynamic_cast<DragoverFeedbackBadgeComponent*>(c) != nullptr;
        return n;
    }
    DragoverFeedbackBadgeComponent* badgeOn(const char* id) {
        return dynamic_cast<DragoverFeedbackBadgeComponent*>(canvas()->dragoverFeedbackBadge(box(id)));
    }
};

TEST_F(Dragover, ABoxOverOneThatWouldTakeItShowsABadgeUntilItLeaves) {
    show(text());
    begin("obj-2");
    canvas()->moveBoxes(60, 0);   // not yet over the zone
    EXPECT_EQ(badges(), 0);
    canvas()->moveBoxes(170, 5);   // over it
    ASSERT_EQ(badges(), 1);
    DragoverFeedbackBadgeComponent* b = badgeOn("obj-2");
    ASSERT_NE(b, nullptr) << "the badge is on the moving box";
    EXPECT_EQ(b->getComponentID(), dragoverBadgeID(box("obj-2")));
    EXPECT_EQ(b->target, jbox_get_object(box("obj-1")));
    EXPECT_EQ(b->getParentComponent(), &canvas()->patchingToolsLayer);
    // At the box's top-right corner, 16 units square, and it follows the box.
    double x, y, w, h;
    b->getBoundsCanvasRelative(x, y, w, h);
    t_rect r = rect("obj-2");
    EXPECT_DOUBLE_EQ(x, r.x + r.width - 16);
    EXPECT_DOUBLE_EQ(y, r.y);
    EXPECT_DOUBLE_EQ(w, 16);
    canvas()->moveBoxes(175, 8);
    EXPECT_EQ(badgeOn("obj-2"), b) << "placed again, not made again";
    canvas()->moveBoxes(0, 100);   // away
    EXPECT_EQ(badges(), 0);
    canvas()->moveBoxes(170, 5);
    EXPECT_EQ(badges(), 1);
    canvas()->endMoveBoxes();
    EXPECT_EQ(badges(), 0) << "none is left when the move ends";
}

TEST_F(Dragover, ABoxThatWouldTakeWhatItCoversBadgesThatBox) {
    show(text());
    // The dropper dragged over print: print would be taken, print shows the badge.
    begin("obj-4");
    canvas()->moveBoxes(-170, 0);
    ASSERT_NE(badgeOn("obj-3"), nullptr);
    EXPECT_EQ(badgeOn("obj-3")->target, jbox_get_object(box("obj-4")));
    EXPECT_EQ(badgeOn("obj-4"), nullptr) << "print takes nothing";
    canvas()->moveBoxes(-170, -160);   // over loadbang, which it would not take
    EXPECT_EQ(badges(), 0);
    canvas()->moveBoxes(-170, 0);
    EXPECT_EQ(badges(), 1);
    canvas()->moveBoxes(0, 0);   // back where it was
    canvas()->endMoveBoxes();
    EXPECT_EQ(badges(), 0);
    // A box that does not take print is never asked about its own kind: the zone dragged
    // over print shows nothing.
    s_asked.clear();
    begin("obj-1");
    canvas()->moveBoxes(-180, 160);
    EXPECT_EQ(badges(), 0);
    EXPECT_EQ(s_asked, std::vector<std::string>{"zone"});
    canvas()->endMoveBoxes();
}

TEST_F(Dragover, SizingAlsoShowsBadgesAndAFreedBoxTakesItsBadge) {
    show(text());
    t_atom a;
    atom_setobj(&a, box("obj-2"));
    canvas()->beginSizeBoxes(1, &a, true, 4);   // bottom-right handle
    canvas()->sizeBoxes(150, 0, false);   // wide enough to reach the zone
    ASSERT_NE(badgeOn("obj-2"), nullptr);
    canvas()->endSizeBoxes();
    EXPECT_EQ(badges(), 0);
    // Freed while badged: the badge goes with it.
    begin("obj-4");
    canvas()->moveBoxes(-170, 0);
    ASSERT_NE(badgeOn("obj-3"), nullptr);
    canvas()->moveBoxes(0, 0);
    canvas()->endMoveBoxes();
    begin("obj-4");
    canvas()->moveBoxes(-170, 0);
    ASSERT_EQ(badges(), 1);
    object_free(box("obj-3"));
    EXPECT_EQ(badges(), 0);
    canvas()->endMoveBoxes();
}

TEST_F(Dragover, ABadgeWithoutAPictureIsThereButDrawsNothing) {
    show(text());
    begin("obj-2");
    canvas()->moveBoxes(170, 5);
    DragoverFeedbackBadgeComponent* b = badgeOn("obj-2");
    ASSERT_NE(b, nullptr);
    juce::Image before(juce::Image::ARGB, 20, 20, true);
    juce::Graphics g(before);
    b->paint(g, juce::AffineTransform());
    EXPECT_TRUE(b->asked) << "the zone was asked for its picture";
    EXPECT_FALSE(b->hasPicture());
    for (int yy = 0; yy < 20; yy++)
        for (int xx = 0; xx < 20; xx++) ASSERT_EQ(before.getPixelAt(xx, yy).getAlpha(), 0) << xx << " " << yy;
    canvas()->endMoveBoxes();
}

} // namespace
