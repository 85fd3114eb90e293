// What objects watching a view hear: its size and visible rectangle, boxes and cords
// the view passes on; the scroll flags under both their names; the patcher notices the
// view acts on itself.
#include "tests/ui/view/view_fixture.h"

#include "kernel/kel_attr.h"
#include "ui/windows/kel_windows.h"
#include "ui/windows/kel_windows_juce.h"

#include <string>
#include <utility>
#include <vector>

using namespace viewtest;

namespace {

#define M(fn) ((method)(void (*)(void))(fn))

struct Heard {
    std::string msg;   // the notice, or "attr_modified name" for attribute notices
    void* sender;
    void* data;
};

// A kernel object that keeps what it hears and, for the visible rectangle, the value it
// reads back at that moment.
struct Watcher {
    t_object ob;
    std::vector<Heard>* heard;
    std::vector<t_rect>* rects;
    long* lookandfeel;
};
t_class* s_watcher = nullptr;

void* watcher_notify(Watcher* x, t_symbol*, t_symbol* msg, void* sender, void* data) {
    std::string m = msg->s_name;
    if (msg == gensym("attr_modified") && data) {
        t_symbol* name = (t_symbol*)object_method(data, gensym("getname"));
        m += std::string(" ") + (name ? name->s_name : "?");
        if (name == gensym("visiblecanvasrect")) {
            t_rect r{0, 0, 0, 0};
            patcherview_get_visiblecanvasrect((t_object*)sender, &r);
            x->rects->push_back(r);
        }
    }
    x->heard->push_back({m, sender, data});
    return nullptr;
}
void* watcher_updatelookandfeel(Watcher* x) {
    ++*x->lookandfeel;
    return nullptr;
}

// The window side gives the view its "rect" and "title"; until a view class has them,
// the tests give it those two, read through the window side's functions.
t_kel_err rect_get(t_object* v, t_attr*, long* ac, t_atom** av) {
    t_rect r;
    patcherview_getrect(v, &r);
    return atom_alloc_array(4, ac, av, nullptr) == 0
               ? (atom_setfloat(*av, r.x), atom_setfloat(*av + 1, r.y), atom_setfloat(*av + 2, r.width),
                  atom_setfloat(*av + 3, r.height), 0)
               : -1;
}
t_kel_err title_get(t_object* v, t_attr*, long* ac, t_atom** av) {
    if (atom_alloc(ac, av, nullptr) != 0) return -1;
    atom_setsym(*av, patcherview_gettitle(v));
    return 0;
}
void window_side_attrs(t_object* view) {
    t_class* c = object_class(view);
    if (!class_attr_get(c, gensym("rect")))
        class_addattr(c, attribute_new("rect", gensym("float64"), ATTR_FLAG_READONLY, M(rect_get), nullptr));
    if (!class_attr_get(c, gensym("title")))
        class_addattr(c, attribute_new("title", gensym("symbol"), ATTR_FLAG_READONLY, M(title_get), nullptr));
}

class ViewNotices : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        if (!s_watcher) {
            s_watcher = class_new("kvtest_watcher", nullptr, nullptr, sizeof(Watcher), nullptr, 0, 0);
            class_addmethod(s_watcher, M(watcher_notify), "notify", A_CANT, 0);
            class_addmethod(s_watcher, M(watcher_updatelookandfeel), "updatelookandfeel", A_CANT, 0);
            class_register(gensym("nobox"), s_watcher);
        }
        watcher = (Watcher*)object_alloc(s_watcher);
        watcher->heard = &heard;
        watcher->rects = &rects;
        watcher->lookandfeel = &lookandfeel;
    }
    void TearDown() override {
        for (void* o : watched) object_detach_byptr(watcher, o);
        if (attachedWindowSide) kel::windows::viewwindow_detach(view);
        CanvasTest::TearDown();
        object_free(watcher);
    }
    // Shows the fixture patcher and watches its view.
    void watchView(int w = 400, int h = 300) {
        show(fixture_text(), w, h);
        window_side_attrs(view);
        watch(view);
        heard.clear();
    }
    void watch(void* o) {
        object_attach_byptr_register(watcher, o, gensym("nobox"));
        watched.push_back(o);
    }
    // How often the watcher heard msg from sender with data (any data when null).
    long count(const std::string& msg, void* sender, void* data = nullptr) const {
        long n = 0;
        for (const Heard& h : heard) n += h.msg == msg && h.sender == sender && (!data || h.data == data);
        return n;
    }
    juce::Viewport* viewport() const { return canvas()->getViewport(); }

    Watcher* watcher = nullptr;
    std::vector<Heard> heard;
    std::vector<t_rect> rects;
    long lookandfeel = 0;
    std::vector<void*> watched;
    bool attachedWindowSide = false;
};

} // namespace

TEST_F(ViewNotices, ResizingTheCanvasTellsTheViewsRectangle) {
    watchView();
    kelview::componentOf(view)->setSize(500, 350);
    EXPECT_EQ(count("attr_modified rect", view), 1);
    // A move that keeps the size is no resize.
    heard.clear();
    kelview::componentOf(view)->setTopLeftPosition(20, 20);
    EXPECT_EQ(count("attr_modified rect", view), 0);
    // A view being freed tells nothing of its rectangles while its canvas goes.
    heard.clear();
    watched.clear();
    object_free(view);
    view = nullptr;
    for (const Heard& h : heard) EXPECT_EQ(h.msg.rfind("attr_modified", 0), std::string::npos) << h.msg;
}

TEST_F(ViewNotices, ScrollingTellsTheVisibleCanvasRectangle) {
    watchView(200, 150);
    // The fixture's boxes reach x 340 and y 212: the 200×150 canvas scrolls over them.
    t_pt to{60, 40};
    object_method(view, gensym("scrollto"), &to, (void*)0);
    ASSERT_GE(count("attr_modified visiblecanvasrect", view), 1);
    // What a watcher reads when it hears is already the new place.
    EXPECT_DOUBLE_EQ(rects.back().x, 60);
    EXPECT_DOUBLE_EQ(rects.back().y, 40);
    // Scrolling back is heard too; a scroll to where the view already is, is not.
    heard.clear();
    viewport()->setViewPosition(0, 0);
    EXPECT_GE(count("attr_modified visiblecanvasrect", view), 1);
    EXPECT_DOUBLE_EQ(rects.back().x, 0);
    heard.clear();
    viewport()->setViewPosition(0, 0);
    EXPECT_EQ(count("attr_modified visiblecanvasrect", view), 0);
    // Zooming changes the visible rectangle and is heard with the zoomed extent.
    patcherview_set_zoomfactor(view, 2);
    EXPECT_GE(count("attr_modified visiblecanvasrect", view), 1);
    EXPECT_NEAR(rects.back().width, viewport()->getMaximumVisibleWidth() / 2.0, 0.5);
}

TEST_F(ViewNotices, BoxesComingGoingAndRestackedArePassedOn) {
    watchView();
    t_object* made = newobject_sprintf(patcher, "@kelclass newobj @text print @patching_rect 250 200 60 22");
    ASSERT_NE(made, nullptr);
    t_jbox* b = (t_jbox*)made;
    EXPECT_EQ(count("boxnotify_newobject", view, b), 1);
    jpatcher_boxnotify(patcher, b, gensym("zorder"));
    EXPECT_EQ(count("boxnotify_zorder", view, b), 1);
    // Notices the view only hands to its canvas are not passed on.
    heard.clear();
    for (const char* n : {"hidden", "color", "textchanged", "background"}) jpatcher_boxnotify(patcher, b, gensym(n));
    EXPECT_TRUE(heard.empty()) << heard.front().msg;
    object_free(made);
    EXPECT_EQ(count("boxnotify_freeobject", view, b), 1);
    EXPECT_EQ(canvas()->boxComponentFromBox(b), nullptr);
}

TEST_F(ViewNotices, ABoxMovedOrResizedTellsItsOwnWatchersWithTheView) {
    watchView();
    t_jbox* b = box("obj-3");
    watch(b);
    for (const char* rect : {"patching_rect", "presentation_rect"}) {
        SCOPED_TRACE(rect);
        heard.clear();
        t_rect r{40, 200, 80, 22};
        t_atom a[4];
        atom_setfloat(a, r.x), atom_setfloat(a + 1, r.y), atom_setfloat(a + 2, r.width), atom_setfloat(a + 3, r.height);
        object_attr_setvalueof(b, gensym(rect), 4, a);
        EXPECT_EQ(count("moved_or_resized", b, view), 1);
        EXPECT_EQ(count("boxnotify_zorder", view), 0);
    }
}

TEST_F(ViewNotices, CordsConnectedAndDisconnectedArePassedOn) {
    watchView();
    ASSERT_EQ(jpatcher_connectobj(patcher, box("obj-1"), 0, box("obj-3"), 0, 0, 0, 0), 0);
    t_jpatchline* made = nullptr;
    for (t_jpatchline* l = jpatcher_get_firstline(patcher); l; l = jpatchline_get_nextline(l))
        if (jpatchline_get_box1(l) == box("obj-1") && jpatchline_get_box2(l) == box("obj-3")) made = l;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(count("lineconnected", view, made), 1);
    EXPECT_NE(canvas()->patchlineComponentFromLine(made), nullptr);
    object_free(made);
    EXPECT_EQ(count("linedisconnected", view, made), 1);
    EXPECT_EQ(canvas()->patchlineComponentFromLine(made), nullptr);
}

TEST_F(ViewNotices, BothNamesOfEachScrollFlagShowAndHideItsBar) {
    watchView(200, 150);
    struct Case {
        const char* set;
        const char* alias;
        bool horizontal;
    };
    const Case cases[] = {{"enablehscroll", "hashorizscroll", true},
                          {"hashorizscroll", "enablehscroll", true},
                          {"enablevscroll", "hasvertscroll", false},
                          {"hasvertscroll", "enablevscroll", false}};
    auto shown = [&](bool h) { return h ? viewport()->isHorizontalScrollBarShown() : viewport()->isVerticalScrollBarShown(); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        for (long on : {0L, 1L}) {
            EXPECT_EQ(object_attr_setlong(view, gensym(c.set), on), 0);
            EXPECT_EQ(object_attr_getlong(view, gensym(c.alias)), on);
            EXPECT_EQ(shown(c.horizontal), on != 0);
        }
        // The other bar stays as it was.
        EXPECT_TRUE(shown(!c.horizontal));
        // Only an integer is taken.
        EXPECT_NE(object_attr_setfloat(view, gensym(c.set), 0.0), 0);
        t_atom s;
        atom_setsym(&s, gensym("off"));
        EXPECT_NE(object_attr_setvalueof(view, gensym(c.set), 1, &s), 0);
        EXPECT_EQ(object_attr_getlong(view, gensym(c.alias)), 1);
        EXPECT_TRUE(shown(c.horizontal));
    }
    // Any nonzero integer reads back as 1.
    object_attr_setlong(view, gensym("enablehscroll"), 5);
    EXPECT_EQ(object_attr_getlong(view, gensym("hashorizscroll")), 1);
}

TEST_F(ViewNotices, TheLookAndFeelMessageGoesToTheOwner) {
    watchView();
    object_method(view, gensym("updatelookandfeel"));   // no owner: nothing to tell
    EXPECT_EQ(lookandfeel, 0);
    object_attr_setobj(view, gensym("owner"), (t_object*)watcher);
    object_method(view, gensym("updatelookandfeel"));
    EXPECT_EQ(lookandfeel, 1);
    object_attr_setobj(view, gensym("owner"), nullptr);
}

TEST_F(ViewNotices, PatcherSettingsTheViewMirrorsAreCopiedThroughItsSetters) {
    watchView(200, 150);
    // The scroll settings' setters tell the views themselves; "toolbarvisible" tells no
    // one, and the view follows only the notice.
    struct Case {
        const char* name;
        t_atom_long value;
        bool told;
    };
    for (const Case& c : {Case{"enablehscroll", 0, true}, Case{"enablevscroll", 0, true}, Case{"toolbarvisible", 0, false}}) {
        SCOPED_TRACE(c.name);
        object_attr_setlong(patcher, gensym(c.name), c.value);
        EXPECT_EQ(object_attr_getlong(view, gensym(c.name)), c.told ? c.value : 1) << "as the setter left it";
        jpatcher_patchernotify(patcher, gensym(c.name));
        EXPECT_EQ(object_attr_getlong(view, gensym(c.name)), c.value);
    }
    EXPECT_FALSE(viewport()->isHorizontalScrollBarShown());
    EXPECT_FALSE(viewport()->isVerticalScrollBarShown());
    object_attr_setsym(patcher, gensym("toolbarid"), gensym("compact"));
    jpatcher_patchernotify(patcher, gensym("toolbarid"));
    EXPECT_EQ(object_attr_getsym(view, gensym("toolbarid")), gensym("compact"));
    // The frame's notices change nothing of the view's own.
    for (const char* n : {"obtrusiveerror", "tabschanged"}) jpatcher_patchernotify(patcher, gensym(n));
    EXPECT_EQ(object_attr_getlong(view, gensym("enablehscroll")), 0);
    EXPECT_EQ(object_attr_getsym(view, gensym("toolbarid")), gensym("compact"));
}

TEST_F(ViewNotices, TitleShowAndHideNoticesReachTheWindowSide) {
    watchView();
    if (!kel::windows::viewwindow_of(view)) {
        kel::windows::viewwindow_attach(view, patcher, kelview::componentOf(view), false);
        attachedWindowSide = true;
    }
    kel::windows::ViewWindow* w = kel::windows::viewwindow_of(view);
    ASSERT_NE(w, nullptr);
    // The title, the file's path and the lock state each retitle the view.
    for (const char* n : {"title", "filepath", "locked"}) {
        SCOPED_TRACE(n);
        heard.clear();
        jpatcher_patchernotify(patcher, gensym(n));
        EXPECT_EQ(count("attr_modified title", view), 1);
    }
    heard.clear();
    jpatcher_patchernotify(patcher, gensym("vis"));
    EXPECT_TRUE(w->visible);
    EXPECT_EQ(count("attr_modified visible", view), 1);
    jpatcher_patchernotify(patcher, gensym("invis"));
    EXPECT_FALSE(w->visible);
    EXPECT_EQ(count("attr_modified visible", view), 2);
    // A patcher put into a box retitles its view.
    heard.clear();
    jpatcher_patchernotify(patcher, gensym("imbed"));
    EXPECT_EQ(count("attr_modified title", view), 1);
}

// A patcher freed directly takes its views with it, after each canvas has dropped the
// edit it had open: no view is left pointing at a patcher that is gone.
TEST_F(ViewNotices, FreeingThePatcherFreesEveryViewOfIt) {
    watchView();
    t_object* second = kelview::makeView(patcher);
    ASSERT_NE(second, nullptr);
    watch(second);
    ASSERT_EQ(jpatcher_getnthview(patcher, 1), second);
    kelview::PatcherComponent* c = canvas();
    c->beginEditBox(box("obj-2"), false);
    ASSERT_NE(c->editor, nullptr);
    c->editor->setText("print never", false);
    heard.clear();
    object_free(patcher);
    patcher = nullptr;
    EXPECT_EQ(count("free", view), 1) << "the first view went";
    EXPECT_EQ(count("free", second), 1) << "the second view went";
    watched.clear();   // nothing left to detach from
    view = nullptr;
}

// Deleting a subpatcher's box closes the subpatcher's own view with it.
TEST_F(ViewNotices, DeletingASubpatchersBoxFreesTheSubpatchersView) {
    show("{\"patcher\":{\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"p inner\",\"id\":\"obj-1\","
         "\"patching_rect\":[30,30,60,22],\"patcher\":{\"boxes\":[],\"lines\":[]}}}],\"lines\":[]}}");
    t_jbox* b = box("obj-1");
    ASSERT_NE(b, nullptr);
    auto* sub = (t_jpatcher*)jbox_get_object(b);
    ASSERT_TRUE(sub && jpatcher_is_patcher((t_object*)sub));
    t_object* inner = kelview::makeView(sub);
    ASSERT_NE(inner, nullptr);
    watch(inner);
    heard.clear();
    ASSERT_EQ(jpatcher_deleteobj(patcher, b), 0);
    EXPECT_EQ(count("free", inner), 1);
    watched.clear();
    EXPECT_NE(canvas(), nullptr) << "the parent's view stays";
}
