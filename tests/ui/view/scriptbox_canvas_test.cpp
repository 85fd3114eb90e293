// A scripted drawing hosted by a box of a patcher, painted by the canvas: the box lends
// the drawing the canvas's context, its view and its size around each paint, and the
// script's messages (absolute, then relative with automatic filling) land in the box's
// rectangle and nowhere else.
#include "tests/ui/view/view_fixture.h"

#include "graphics/kel_mgraphics.h"

using namespace viewtest;

namespace {

#define M(fn) ((method)(void (*)(void))(fn))

struct ScriptBox {
    t_jbox box;
    t_mgraphics* drawing;
    long paints;
};
t_class* s_scriptbox = nullptr;

void drawing_call(t_mgraphics* d, const char* selector, std::initializer_list<double> args) {
    t_atom av[8];
    long ac = 0;
    for (double v : args) atom_setfloat(av + ac++, v);
    object_method_typed(d, gensym(selector), ac, av, nullptr);
}

void* scriptbox_new(t_symbol*, long ac, t_atom* av) {
    auto* x = (ScriptBox*)object_alloc(s_scriptbox);
    if (!x) return nullptr;
    if (jbox_new(&x->box, 0, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    t_atom owner;
    atom_setobj(&owner, x);
    x->drawing = (t_mgraphics*)object_new_typed(gensym("nobox"), gensym("mgraphics"), 1, &owner);
    jbox_ready(&x->box);
    return x;
}
void scriptbox_free(ScriptBox* x) {
    if (x->drawing) object_free(x->drawing);
    jbox_free(&x->box);
}
// What a scripted box does in its paint: context, view and size first, then the script.
void* scriptbox_paint(ScriptBox* x, t_object* view) {
    t_jgraphics* g = patcherview_get_jgraphics(view);
    t_rect r;
    if (!g || !x->drawing || jbox_get_rect_for_view(&x->box, view, &r) != 0) return nullptr;
    ++x->paints;
    object_attr_setobj(x->drawing, gensym("jgraphics"), g);
    object_attr_setobj(x->drawing, gensym("view"), view);
    t_atom_long size[2] = {(t_atom_long)r.width, (t_atom_long)r.height};
    object_attr_setlong_array(x->drawing, gensym("size"), 2, size);
    drawing_call(x->drawing, "set_source_rgb", {0, 0, 1});
    drawing_call(x->drawing, "paint", {});
    object_attr_setlong(x->drawing, gensym("relative_coords"), 1);
    object_attr_setlong(x->drawing, gensym("autofill"), 1);
    drawing_call(x->drawing, "set_source_rgb", {1, 1, 0});
    drawing_call(x->drawing, "rectangle", {0, 1, 2, 1});   // the top right quarter
    object_attr_setlong(x->drawing, gensym("relative_coords"), 0);
    object_attr_setlong(x->drawing, gensym("autofill"), 0);
    object_attr_setobj(x->drawing, gensym("jgraphics"), nullptr);
    return nullptr;
}

class ScriptedBoxOnCanvas : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        mgraphics_initclass();
        if (s_scriptbox) return;
        s_scriptbox = class_new("kvtest_scriptbox", M(scriptbox_new), M(scriptbox_free), sizeof(ScriptBox), nullptr, A_GIMME, 0);
        jbox_initclass(s_scriptbox, 0);
        class_addmethod(s_scriptbox, M(scriptbox_paint), "paint", A_CANT, 0);
        class_register(gensym("box"), s_scriptbox);
    }
};

} // namespace

TEST_F(ScriptedBoxOnCanvas, TheScriptDrawsInsideItsBox) {
    show("{\"patcher\":{\"rect\":[0,0,400,300],\"boxes\":["
         "{\"box\":{\"kelclass\":\"kvtest_scriptbox\",\"id\":\"obj-1\",\"patching_rect\":[60,50,120,60]}}]}}");
    paint();
    save("scriptbox_canvas");
    auto* x = (ScriptBox*)jbox_get_object(box("obj-1"));
    ASSERT_NE(x, nullptr);
    EXPECT_GT(x->paints, 0);
    t_rect r = rect("obj-1");
    const juce::Colour blue = juce::Colours::blue, yellow = juce::Colour(255, 255, 0);
    struct Probe {
        const char* what;
        double fx, fy;   // as parts of the box's width and height
        juce::Colour colour;
    } probes[] = {
        {"top right quarter", 0.75, 0.25, yellow}, {"top left quarter", 0.25, 0.25, blue},
        {"bottom right quarter", 0.75, 0.75, blue}, {"bottom left quarter", 0.25, 0.75, blue},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.what);
        juce::Colour c = at(r.x + r.width * p.fx, r.y + r.height * p.fy);
        EXPECT_TRUE(near(c, p.colour)) << c.toDisplayString(false);
    }
    // The script's paint is clipped to the box: the canvas around it keeps its colour.
    for (auto [px, py] : {std::pair{r.x - 4, r.y + 10}, std::pair{r.x + r.width + 4, r.y + 10},
                          std::pair{r.x + 10, r.y - 4}, std::pair{r.x + 10, r.y + r.height + 4}}) {
        SCOPED_TRACE(std::to_string(px) + "," + std::to_string(py));
        juce::Colour c = at(px, py);
        EXPECT_FALSE(near(c, blue) || near(c, yellow)) << c.toDisplayString(false);
    }
    // The host keeps no context beyond its paint.
    EXPECT_EQ(mgraphics_get_context(x->drawing), nullptr);
}
