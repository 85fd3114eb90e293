// Drops onto the canvas, handed to its drop callbacks as the toolkit would: patcher files
// become boxes at the drop point (25 units apart), an in-app drag lands on the grid or
// aligns with a box and shows guides that go when the drag leaves, and outside input is
// bounded.
#include "tests/ui/view/view_fixture.h"

#include "data/kel_crypto.h"
#include "files/kel_fileformat.h"
#include "kernel/kel_attr.h"
#include "patcher/kel_controller.h"
#include "patcher/kel_patcherdrops.h"
#include "patcher/kel_jdrag.h"
#include "ui/view/overlays.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace viewtest;
using namespace kelview;

namespace {

const char* kOne = "{\"patcher\":{\"locked\":0,\"rect\":[0,0,500,400],\"gridsize\":[15,15],\"boxes\":["
                   "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"loadbang\",\"id\":\"a\",\"patching_rect\":[100,100,80,22]}}],"
                   "\"lines\":[]}}";

class Drops : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        // The file kinds the application registers at start-up: a .kelpat is a patcher.
        fileformat_init();
        filekind_initclass();
        dir = juce::File::getSpecialLocation(juce::File::tempDirectory).getFullPathName().toStdString() + "/kvdrops-" +
              std::to_string(getpid());
        juce::File(dir).createDirectory();
    }
    void TearDown() override {
        juce::File(dir).deleteRecursively();
        CanvasTest::TearDown();
    }
    std::string file(const std::string& name, const std::string& text) {
        std::string path = dir + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    juce::Point<int> at(double x, double y) {
        int px, py;
        canvas()->canvasToComponentPosition(canvas(), x, y, px, py);
        return {px, py};
    }
    // Boxes other than the fixture's, left to right.
    std::vector<t_rect> made() {
        std::vector<t_rect> out;
        for (t_jbox* b = jpatcher_get_firstobject(patcher); b; b = jbox_get_nextobject(b))
            if (b != box("a")) {
                t_rect r{};
                jbox_get_rect_for_sym(b, gensym("patching_rect"), &r);
                out.push_back(r);
            }
        std::sort(out.begin(), out.end(), [](const t_rect& a, const t_rect& b) { return a.x < b.x; });
        return out;
    }
    juce::DragAndDropTarget::SourceDetails details(t_jdrag* d, juce::Point<int> p) {
        return juce::DragAndDropTarget::SourceDetails(juce::var(juce::String(jdrag_tostring(d))), nullptr, p);
    }
    // An in-app drag of a patcher file (as from the file browser).
    t_jdrag* patcherDrag(const std::string& path) {
        t_jdrag* d = jdrag_new();
        t_object* item = (t_object*)object_new(gensym("nobox"), gensym("filedrag"), gensym("h"), gensym(path.c_str()),
                                               gensym("patcher"));
        jdrag_additem(d, item, nullptr, 0);
        return d;
    }
    std::string dir;
};

const char* kSub = "{\"patcher\":{\"boxes\":[],\"lines\":[]}}";

TEST_F(Drops, PatcherFilesDroppedFromOutsideBecomeBoxesAtTheDropPoint) {
    for (double zoom : {1.0, 2.0}) {
        show(kOne);
        canvas()->ZoomTo(zoom);
        juce::StringArray files{juce::String(file("one.kelpat", kSub)), juce::String(file("two.kelpat", kSub))};
        ASSERT_TRUE(canvas()->isInterestedInFileDrag(files)) << zoom;
        juce::Point<int> p = at(60, 200);
        canvas()->fileDragEnter(files, p.x, p.y);
        canvas()->filesDropped(files, p.x, p.y);
        std::vector<t_rect> boxes = made();
        ASSERT_EQ(boxes.size(), 2u) << zoom;
        EXPECT_DOUBLE_EQ(boxes[0].x, 60) << zoom;
        EXPECT_DOUBLE_EQ(boxes[0].y, 200) << zoom;
        EXPECT_DOUBLE_EQ(boxes[1].x, 85) << "25 units on for the second";
        EXPECT_DOUBLE_EQ(boxes[1].y, 225);
        EXPECT_FALSE(canvas()->dragAndDropActive) << "the drop ends the drag's highlight";
        // The files' drag (one per set of names) is told the screen point of the drop.
        std::string joined = files.joinIntoString("").toStdString();
        char* digest = nullptr;
        ASSERT_EQ(md5_hash(joined.c_str(), (long)joined.size(), &digest), 0);
        long isnew = 0;
        t_jdrag* d = jdrag_newhash(gensym(digest), &isnew);
        sysmem_freeptr(digest);
        ASSERT_EQ(isnew, 0) << "the drop's own drag";
        long gx = 0, gy = 0;
        jdrag_getglobalcoords(d, &gx, &gy);
        EXPECT_EQ(gx, canvas()->localPointToGlobal(p).x) << zoom;
        EXPECT_EQ(gy, canvas()->localPointToGlobal(p).y) << zoom;
        // Each comes as an instance of its patcher, from outside the search path by its whole path.
        std::vector<std::string> texts;
        for (t_jbox* b = jpatcher_get_firstobject(patcher); b; b = jbox_get_nextobject(b))
            if (b != box("a")) {
                EXPECT_TRUE(jpatcher_is_patcher(jbox_get_object(b))) << "not a placeholder: " << zoom;
                texts.push_back(jbox_get_text(b) ? jbox_get_text(b)->s_name : "");
            }
        std::sort(texts.begin(), texts.end());
        EXPECT_EQ(texts, (std::vector<std::string>{dir + "/one.kelpat", dir + "/two.kelpat"})) << zoom;
        TearDown();
        SetUp();
    }
}

TEST_F(Drops, AnInAppDragLandsOnTheGridOrOnABoxsEdgeWithGuidesThatGoWhenItLeaves) {
    show(kOne);
    std::string sub = file("sub.kelpat", kSub);
    object_attr_setlong(view, gensym("gridsnap"), 1);
    object_attr_setlong(view, gensym("snaptoobjects"), 0);
    t_jdrag* d = patcherDrag(sub);
    ASSERT_TRUE(canvas()->isInterestedInDragSource(details(d, at(52, 38))));
    canvas()->itemDragEnter(details(d, at(52, 38)));
    EXPECT_TRUE(canvas()->dragAndDropActive);
    canvas()->itemDropped(details(d, at(52, 38)));
    ASSERT_EQ(made().size(), 1u);
    EXPECT_DOUBLE_EQ(made()[0].x, 45) << "on the 15-unit grid";
    EXPECT_DOUBLE_EQ(made()[0].y, 45);
    // A patcher comes as an instance of itself: an object box named by the file.
    for (t_jbox* b = jpatcher_get_firstobject(patcher); b; b = jbox_get_nextobject(b))
        if (b != box("a")) {
            EXPECT_NE(std::string(jbox_get_text(b) ? jbox_get_text(b)->s_name : "").find("sub.kelpat"), std::string::npos);
        }
    jdrag_reinitialize(d);

    // Object snapping: moving near the box's left edge shows a guide; leaving takes it away.
    object_attr_setlong(view, gensym("gridsnap"), 0);
    object_attr_setlong(view, gensym("snaptoobjects"), 1);
    d = patcherDrag(sub);
    ASSERT_TRUE(canvas()->isInterestedInDragSource(details(d, at(102, 250))));
    canvas()->itemDragEnter(details(d, at(102, 250)));
    canvas()->itemDragMove(details(d, at(102, 250)));
    SizingPatcherComponentListener& l = canvas()->getSizingListener();
    ASSERT_NE(l.verticalGuide, nullptr);
    double x, y, w, h;
    l.verticalGuide->getBoundsCanvasRelative(x, y, w, h);
    EXPECT_DOUBLE_EQ(x, 100);
    EXPECT_DOUBLE_EQ(y, 100);
    EXPECT_DOUBLE_EQ(h, 150) << "from the box's top to the drag point";
    canvas()->itemDragExit(details(d, at(102, 250)));
    EXPECT_EQ(l.verticalGuide, nullptr);
    // Dropped there, it lands on the edge.
    canvas()->itemDropped(details(d, at(102, 250)));
    ASSERT_EQ(made().size(), 2u);
    EXPECT_DOUBLE_EQ(made()[1].x, 100);
    EXPECT_EQ(l.verticalGuide, nullptr) << "no guide stays after the drop";
    jdrag_reinitialize(d);
}

// The drag object learns where on the screen it landed: the snapped point, not the canvas
// units the patcher is handed.
TEST_F(Drops, TheDragIsToldTheScreenPointItLandedOn) {
    show(kOne);
    std::string sub = file("sub.kelpat", kSub);
    struct Case {
        long gridsnap;
        double zoom, x, y, landsX, landsY;
    } cases[] = {{1, 1, 52, 38, 45, 45}, {0, 1, 300, 260, 300, 260}, {1, 2, 52, 38, 45, 45}, {0, 1.5, 130, 70, 130, 70}};
    object_attr_setlong(view, gensym("snaptoobjects"), 0);
    for (const Case& c : cases) {
        object_attr_setlong(view, gensym("gridsnap"), c.gridsnap);
        object_attr_setfloat(view, gensym("zoomfactor"), c.zoom);
        t_jdrag* d = patcherDrag(sub);
        ASSERT_TRUE(canvas()->isInterestedInDragSource(details(d, at(c.x, c.y))));
        canvas()->itemDragEnter(details(d, at(c.x, c.y)));
        canvas()->itemDropped(details(d, at(c.x, c.y)));
        long gx = 0, gy = 0;
        jdrag_getglobalcoords(d, &gx, &gy);
        juce::Point<int> screen = canvas()->localPointToGlobal(at(c.landsX, c.landsY));
        EXPECT_EQ(gx, screen.x) << c.x << " at zoom " << c.zoom;
        EXPECT_EQ(gy, screen.y) << c.y << " at zoom " << c.zoom;
        jdrag_reinitialize(d);
    }
}

// While a drag is over the canvas, the visible area is framed in a wide faint blue; the frame
// goes when the drag leaves. Zoomed and scrolled, it still runs along the visible edge.
TEST_F(Drops, ADragOverTheCanvasFramesTheVisibleAreaUntilItLeaves) {
    struct Case {
        double zoom;
        int scrollX, scrollY;   // the viewport's view position, in pixels
    };
    for (const Case& c : {Case{1, 0, 0}, Case{2, 120, 90}}) {
        SCOPED_TRACE(c.zoom);
        // A box far off gives the canvas room to scroll.
        show("{\"patcher\":{\"locked\":0,\"rect\":[0,0,500,400],\"gridsize\":[15,15],\"boxes\":["
             "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"loadbang\",\"id\":\"a\",\"patching_rect\":[100,100,80,22]}},"
             "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"far\",\"patching_rect\":[900,700,50,22]}}],"
             "\"lines\":[]}}");
        std::string sub = file("sub.kelpat", kSub);
        object_attr_setfloat(view, gensym("zoomfactor"), c.zoom);
        if (c.scrollX || c.scrollY) canvas()->getViewport()->setViewPosition(c.scrollX, c.scrollY);
        sched_dequeue();
        const t_rect v = canvas()->getVisibleCanvasRect();
        if (c.scrollX) {
            ASSERT_GT(v.x, 0) << "not scrolled";
        }
        ASSERT_GT(v.width, 40);
        ASSERT_GT(v.height, 40);
        // Inside the frame (3 pixels from each visible edge, off the grid's dots), and well inside the area.
        const double in = 3 / c.zoom, my = v.y + v.height / 2 + 1.3, mx = v.x + v.width / 2 + 1.3;
        const std::vector<juce::Point<double>> edges = {
            {v.x + in, my}, {v.x + v.width - in, my}, {mx, v.y + in}, {mx, v.y + v.height - in}};
        auto bluish = [&](juce::Point<double> p) {
            juce::Colour k = CanvasTest::at(p.x, p.y);
            return k.getBlue() > k.getRed() + 30 && k.getBlue() > k.getGreen() + 30;
        };
        paint();
        for (auto p : edges) EXPECT_FALSE(bluish(p)) << "framed before any drag: " << p.x << "," << p.y;
        t_jdrag* d = patcherDrag(sub);
        const juce::Point<int> over = at(mx, my);
        ASSERT_TRUE(canvas()->isInterestedInDragSource(details(d, over)));
        canvas()->itemDragEnter(details(d, over));
        canvas()->itemDragMove(details(d, over));
        ASSERT_TRUE(canvas()->dragAndDropActive);
        paint();
        save("drops_dragframe");
        for (auto p : edges) EXPECT_TRUE(bluish(p)) << "no frame at " << p.x << "," << p.y;
        EXPECT_FALSE(bluish({mx + 30 / c.zoom, my + 20 / c.zoom})) << "the frame reaches into the area";
        canvas()->itemDragExit(details(d, over));
        paint();
        for (auto p : edges) EXPECT_FALSE(bluish(p)) << "the frame stays after the drag left: " << p.x << "," << p.y;
        jdrag_reinitialize(d);
        CanvasTest::TearDown();
    }
}

TEST_F(Drops, ALockedCanvasIsNotSnappedAndOutsideInputIsBounded) {
    show(kOne);
    object_attr_setlong(view, gensym("gridsnap"), 1);
    kelview::setLocked(view, true);
    juce::Point<int> p = at(52, 38);
    juce::Point<int> q = p;
    t_jdrag* d = patcherDrag(file("sub.kelpat", kSub));
    canvas()->itemSnapDragPosition(details(d, p), q);
    EXPECT_EQ(q, p) << "locked: not snapped";
    jdrag_reinitialize(d);
    kelview::setLocked(view, false);
    // More files than a drop takes: only the first ones become boxes.
    juce::StringArray many;
    for (int i = 0; i < 70; i++) many.add(juce::String(file("f" + std::to_string(i) + ".kelpat", kSub)));
    ASSERT_TRUE(canvas()->isInterestedInFileDrag(many));
    canvas()->filesDropped(many, p.x, p.y);
    EXPECT_EQ(made().size(), 64u);
    // A file that is no patcher at all, and text beyond the bound: no crash, nothing made
    // from the text.
    size_t before = made().size();
    juce::StringArray bad{juce::String(file("bad.kelpat", "{\"patcher\": [[[ not"))};
    canvas()->isInterestedInFileDrag(bad);
    canvas()->filesDropped(bad, p.x, p.y);
    EXPECT_LE(made().size(), before + 1);
    size_t after = made().size();
    canvas()->textDropped(juce::String::repeatedString("x", (1 << 20) + 1), p.x, p.y);
    EXPECT_EQ(made().size(), after);
}

} // namespace

TEST_F(Drops, AnObjectNameFillsANewBoxAsIfTypedAndTheDroppedBoxIsSelected) {
    show(kOne);
    t_jdrag* d = jdrag_new();
    t_object* item = (t_object*)object_new(gensym("nobox"), gensym("urldrag"), "object:nosuchclass");
    ASSERT_NE(item, nullptr);
    jdrag_additem(d, item, nullptr, 0);
    ASSERT_TRUE(jpatcher_acceptsdrag(patcher, d, view));
    jpatcher_dragdrop(patcher, d, view, 200, 150);
    std::vector<t_rect> boxes = made();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_DOUBLE_EQ(boxes[0].x, 200);
    ASSERT_NE(canvas()->editor, nullptr) << "the name is typed into the new box";
    EXPECT_EQ(canvas()->editor->getText(), juce::String("nosuchclass"));
    t_jbox* dropped = canvas()->editBox;
    ASSERT_NE(dropped, nullptr);
    EXPECT_FALSE(canvas()->isBoxSelected(canvas()->boxComponentFromBox(dropped))) << "a box being typed into is not selected meanwhile";
    // Ending the typing makes the box from the name, one step with the drop undone after it.
    canvas()->endEditBox();
    t_jbox* typed = nullptr;
    for (t_jbox* b = jpatcher_get_firstobject(patcher); b; b = jbox_get_nextobject(b))
        if (b != box("a")) typed = b;
    ASSERT_NE(typed, nullptr);
    EXPECT_STREQ(jbox_get_text(typed)->s_name, "nosuchclass");
    EXPECT_TRUE(canvas()->isBoxSelected(canvas()->boxComponentFromBox(typed))) << "what the typing made is selected";
    jdrag_reinitialize(d);
}

// A snippet file dropped from outside (a file manager) pastes its boxes and cord once,
// 10 units left and up of the drop point, whatever its path.
TEST_F(Drops, ASnippetFileDroppedFromOutsidePastesItsBoxesAndCordAtTheDropPoint) {
    const char* kSnippet =
        "{\"patcher\":{\"boxes\":["
        "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"+ 1\",\"id\":\"obj-1\",\"patching_rect\":[30,40,40,22]}},"
        "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"obj-2\",\"patching_rect\":[30,90,40,22]}}],"
        "\"lines\":[{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"obj-2\",0]}}],"
        "\"snippetinfo\":{\"name\":\"adder\"}}}";
    for (const char* name : {"adder.kelsnip", "it's \"odd\" (1).kelsnip"}) {
        show(kOne);
        juce::StringArray files{juce::String::fromUTF8(file(name, kSnippet).c_str())};
        ASSERT_TRUE(canvas()->isInterestedInFileDrag(files)) << name;
        juce::Point<int> p = at(200, 150);
        canvas()->fileDragEnter(files, p.x, p.y);
        canvas()->filesDropped(files, p.x, p.y);
        std::vector<t_rect> boxes = made();
        ASSERT_EQ(boxes.size(), 2u) << name;
        std::vector<std::string> texts;
        for (t_jbox* b = jpatcher_get_firstobject(patcher); b; b = jbox_get_nextobject(b))
            if (b != box("a")) texts.push_back(jbox_get_text(b) ? jbox_get_text(b)->s_name : "");
        std::sort(texts.begin(), texts.end());
        EXPECT_EQ(texts, (std::vector<std::string>{"+ 1", "print"})) << name;
        long lines = 0;
        for (t_jpatchline* l = jpatcher_get_firstline(patcher); l; l = jpatchline_get_nextline(l)) ++lines;
        EXPECT_EQ(lines, 1) << name;
        double top = std::min(boxes[0].y, boxes[1].y);
        EXPECT_DOUBLE_EQ(boxes[0].x, 190) << name;
        EXPECT_DOUBLE_EQ(top, 140) << name;
        TearDown();
        SetUp();
    }
}
