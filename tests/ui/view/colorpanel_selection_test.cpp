// A colour from Kel's colour panel with no client recolours the front patcher's selection:
// two boxes and a cord in one undoable "colorchange", a box whose "colorattrname" names an
// attribute it lacks through the attribute its style maps "color" to, and nothing without
// a patcher window in front.
#include "view_fixture.h"

#include "ui/widgets/colour/kel_colorpanel.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "patcher/kel_controller.h"
#include "prefs/kel_style.h"
#include "ui/view/view_impl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using viewtest::CanvasTest;

// A window object in front whose owner is the view.
struct Window {
    // The object header comes first, so the allocated memory can be used both as a Window and as a
    // t_object.
    t_object ob;
    // Borrowed, not owned: the fixture sets it to the view, and one test points it at the patcher
    // instead.
    t_object* owner;
};
void* window_getowner(Window* w) { return w->owner; }

// A box that keeps its colour under another name and points "colorattrname" elsewhere.
struct Swatchbox {
    t_jbox box;
    t_symbol* colorattrname;
    double fill[4];
};
t_class* s_swatchbox = nullptr;
// The order matters: the box is set up first, then the default attribute name, then the saved
// attributes, which can override that default. jbox_ready comes last, when the object is complete.
void* swatchbox_new(t_symbol*, long ac, t_atom* av) {
    auto* x = (Swatchbox*)object_alloc(s_swatchbox);
    if (!x || jbox_new(&x->box, 0, ac, av) != 0) return nullptr;
    x->box.object = (t_object*)x;
    x->colorattrname = gensym("nosuchattr");
    attr_dictionary_process(x, object_dictionaryarg(ac, av));
    jbox_ready(&x->box);
    return x;
}
void swatchbox_free(Swatchbox* x) { jbox_free(&x->box); }

// The cord joins "a" to "b", while "s" stands apart so it can be selected for the style map case.
std::string patcher_text() {
    return R"({"patcher":{"rect":[0,0,400,300],"locked":0,"boxes":[
{"box":{"kelclass":"newobj","text":"t b","id":"a","patching_rect":[20,20,60,22]}},
{"box":{"kelclass":"newobj","text":"+ 1","id":"b","patching_rect":[20,80,60,22]}},
{"box":{"kelclass":"cpsel_swatchbox","id":"s","patching_rect":[200,80,40,40]}}],
"lines":[{"patchline":{"source":["a",0],"destination":["b",0]}}]}})";
}

std::vector<double> colour(t_object* o, const char* attr) {
    // No real colour component is -1, so a read that fills nothing in cannot pass for black.
    double c[4] = {-1, -1, -1, -1};
    object_attr_getdouble_array(o, gensym(attr), 4, c);
    return {c[0], c[1], c[2], c[3]};
}

class ColourPanelSelection : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        colorpanel_initclass();
        // Classes are registered once for the whole process. This one guard covers the window
        // class too, as both are made in the same block.
        if (!s_swatchbox) {
            s_swatchbox = class_new("cpsel_swatchbox", (method)swatchbox_new, (method)swatchbox_free, sizeof(Swatchbox),
                                    nullptr, A_GIMME, 0);
            // With this flag the box's new method is handed its dictionary among the atoms, where
            // object_dictionaryarg finds it.
            class_setflags(s_swatchbox, class_getflags(s_swatchbox) | CLASS_FLAG_NEWDICTIONARY);
            jbox_initclass(s_swatchbox, 0);
            class_addattr(s_swatchbox, attr_offset_new("colorattrname", gensym("symbol"), 0, nullptr, nullptr,
                                                       offsetof(Swatchbox, colorattrname)));
            class_addattr(s_swatchbox, attr_offset_array_new("fillcolour", gensym("float64"), 4, 0, nullptr, nullptr, 0,
                                                             offsetof(Swatchbox, fill)));
            // This mapping is the way from "color" to the attribute that really holds the box's
            // colour.
            class_attr_stylemap(s_swatchbox, "fillcolour", "color");
            class_register(gensym("box"), s_swatchbox);
            windowclass = class_new("jwind", nullptr, nullptr, sizeof(Window), nullptr, 0);
            class_addmethod(windowclass, (method)window_getowner, "getowner", A_CANT, 0);
            class_register(gensym("nobox"), windowclass);
        }
        window = (Window*)object_alloc(windowclass);
        t_atom a;
        atom_setobj(&a, window);
        t_object* app = viewtest::app_standin();
        // The application object outlives a test, so the attribute is added once; later tests only
        // give it their own new window.
        if (!object_attr_get(app, gensym("activenonfloatingwindow")))
            object_addattr_atoms(app, gensym("activenonfloatingwindow"), gensym("object"), 0, 1, &a);
        else
            object_attr_setvalueof(app, gensym("activenonfloatingwindow"), 1, &a);
        show(patcher_text());
        // The view exists only after show, so the owner cannot be set earlier.
        window->owner = view;
    }
    void TearDown() override {
        // The owner is cleared before the base class frees the view, so the window in front never
        // names a freed view.
        window->owner = nullptr;
        CanvasTest::TearDown();
        object_free(window);
    }
    // Hands the panel a colour as a choice made in it would. The panel gets a pointer to a local
    // copy, so the caller's constant stays untouched.
    void pick(const t_jrgba& c) {
        t_jrgba copy = c;
        object_method(colorpanel_get(), gensym("colorchanged"), &copy);
    }
    t_object* ctl() const { return jpatcher_get_controller(patcher); }
    static inline t_class* windowclass = nullptr;
    Window* window = nullptr;
};

TEST_F(ColourPanelSelection, TwoBoxesAndACordInOneUndoStep) {
    kelview::PatcherComponent* c = canvas();
    c->deselectAllBoxes();
    c->selectBox(c->boxComponentFromBox(box("a")), true);
    c->selectBox(c->boxComponentFromBox(box("b")), true);
    t_jpatchline* cord = jpatcher_get_firstline(patcher);
    ASSERT_NE(cord, nullptr);
    c->selectLine(c->patchlineComponentFromLine(cord), true);
    // The old colours are read before the pick, since the undo check needs them afterwards.
    std::vector<double> before_a = colour((t_object*)box("a"), "color");
    std::vector<double> before_b = colour((t_object*)box("b"), "color");
    std::vector<double> before_l = colour((t_object*)cord, "patchlinecolor");
    long undos = jpatchercontroller_topserialnumber(ctl());
    // These components are exact in binary, so the comparisons below can use plain equality even
    // if a value passes through a float.
    pick({0.25, 0.5, 0.75, 1});
    const std::vector<double> want{0.25, 0.5, 0.75, 1};
    EXPECT_EQ(colour((t_object*)box("a"), "color"), want);
    EXPECT_EQ(colour((t_object*)box("b"), "color"), want);
    EXPECT_EQ(colour((t_object*)cord, "patchlinecolor"), want);
    // A new serial number shows that a step was added; the single undo below, which restores all
    // three objects, shows it was just one.
    EXPECT_NE(jpatchercontroller_topserialnumber(ctl()), undos) << "one new undo step";
    EXPECT_EQ(object_attr_getchar(box("a"), gensym("editactive")), 0) << "set back after the change";
    ASSERT_EQ(jpatchercontroller_undo(ctl()), KEL_ERR_NONE);
    EXPECT_EQ(colour((t_object*)box("a"), "color"), before_a) << "one undo puts all three back";
    EXPECT_EQ(colour((t_object*)box("b"), "color"), before_b);
    EXPECT_EQ(colour((t_object*)cord, "patchlinecolor"), before_l);
}

TEST_F(ColourPanelSelection, AMissingColourAttributeFallsBackToTheStyleMapOfColor) {
    kelview::PatcherComponent* c = canvas();
    c->deselectAllBoxes();
    c->selectBox(c->boxComponentFromBox(box("s")), true);
    pick({1, 0, 0, 1});
    // The box's "colorattrname" is "nosuchattr", which it lacks, so the colour goes to "color" and
    // through the style map to "fillcolour".
    EXPECT_EQ(colour((t_object*)box("s"), "fillcolour"), (std::vector<double>{1, 0, 0, 1}));
}

TEST_F(ColourPanelSelection, NothingHappensWithoutASelectionOrAPatcherInFront) {
    kelview::PatcherComponent* c = canvas();
    c->deselectAllBoxes();
    long undos = jpatchercontroller_topserialnumber(ctl());
    pick({1, 0, 0, 1});
    EXPECT_EQ(jpatchercontroller_topserialnumber(ctl()), undos) << "nothing selected, no undo step";
    c->selectBox(c->boxComponentFromBox(box("a")), true);
    std::vector<double> before = colour((t_object*)box("a"), "color");
    // Box "a" stays selected, so the owner alone decides that nothing is recoloured.
    window->owner = (t_object*)patcher;   // a window that shows no patcher view
    pick({1, 0, 0, 1});
    EXPECT_EQ(colour((t_object*)box("a"), "color"), before);
}

}   // namespace
