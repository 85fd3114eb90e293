// Mapping mode on the canvas, painted without a window: the veil, the tint of parameter boxes,
// the outline of boxes that could become parameters, the learning frame and the mapped mark
// probed at zoom 1; clicks that pick the learning box; the view's mapping commands and
// messages; the keys of mapping mode; the relay of box progress bars.
#include "tests/ui/view/view_fixture.h"

#include "data/linklist.h"
#include "graphics/jgraphics_juce.h"
#include "kernel/kel_attr.h"
#include "params/kel_param_api.h"
#include "params/kel_param_map.h"
#include "params/kel_params.h"
#include "patcher/kel_controller.h"
#include "ui/view/kel_viewcommands.h"
#include "ui/view/mappingoverlay.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "ui/widgets/interface/kel_interface.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <string>

using namespace viewtest;
using namespace kelview;

namespace {

// A bundle of the build, bound to this program's kernel.
bool load_bundle(const char* name) {
    // Without the variable the path is taken from the working directory, for example
    // ./externals/kelparamtest.klo/kelparamtest.so.
    const char* dir = std::getenv("KEL_TEST_BINARY_DIR");
    std::string so = std::string(dir ? dir : ".") + "/externals/" + name + ".klo/" + name + ".so";
    // The handle is kept open after a successful load, because the class the bundle registers runs
    // code that lives in it; closing it would leave dangling function pointers.
    void* h = dlopen(so.c_str(), RTLD_LAZY | RTLD_GLOBAL);
    if (!h) return false;
    auto entry = (void (*)(void*))dlsym(h, "ext_main");
    if (!entry) return false;
    entry(nullptr);
    return true;
}

// A box that takes part by value and offers a range, so it can become a parameter.
struct Candidate {
    // The box must come first: the code casts a Candidate pointer to t_object and passes the
    // address of this member for the same object.
    t_jbox box;
    t_atom_long value;
};
t_class* s_candidate = nullptr;
void* candidate_new(t_symbol*, long ac, t_atom* av) {
    // The dictionary is needed twice, by the box and by the parameter, so creation stops before
    // allocating anything if the arguments hold none.
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d) return nullptr;
    auto* x = (Candidate*)object_alloc(s_candidate);
    if (!x) return nullptr;
    // A box that failed to initialise is given back with object_free, and the null return tells
    // the caller there is no object.
    if (jbox_new(&x->box, 0, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    // Reads the parameter settings saved with the box, such as parameter_enable, before the box is
    // declared ready.
    object_parameter_dictionary_process((t_object*)x, (t_object*)d);
    jbox_ready(&x->box);
    return x;
}
// Undoes both halves of candidate_new: the box part, then the parameter state that
// object_parameter_dictionary_process set up.
void candidate_free(Candidate* x) {
    jbox_free(&x->box);
    object_parameter_free((t_object*)x);
}
t_kel_err candidate_getvalueof(Candidate* x, long* ac, t_atom** av) {
    char alloc = 0;
    // Nothing is written to the atoms unless there is room for them; a failed allocation is
    // reported as -1.
    if (atom_alloc(ac, av, &alloc)) return -1;
    atom_setlong(*av, x->value);
    *ac = 1;
    return 0;
}
t_kel_err candidate_setvalueof(Candidate* x, long ac, t_atom* av) {
    // An empty list leaves the value as it was and still counts as success.
    if (ac > 0) x->value = atom_getlong(av);
    return 0;
}
long candidate_hasminmax(t_object*) { return 1; }
void candidate_class() {
    s_candidate = class_new("kvmap_candidate", (method)candidate_new, (method)candidate_free, (long)sizeof(Candidate), nullptr,
                            A_GIMME, 0);
    jbox_initclass(s_candidate, 0);
    class_addmethod(s_candidate, (method)candidate_getvalueof, "getvalueof", A_CANT, 0);
    class_addmethod(s_candidate, (method)candidate_setvalueof, "setvalueof", A_CANT, 0);
    class_register(gensym("box"), s_candidate);
    // The fields are given by position, so candidate_hasminmax must stay in the sixth place. Its
    // answer of 1 is how the class says it has a range.
    t_parameter_mappable_info info = {1, 0, nullptr, nullptr, 0, (void*)candidate_hasminmax, nullptr, nullptr, nullptr};
    // This call sets the class apart from the print box of the test patcher, which can never
    // become a parameter.
    class_parameter_mappable(s_candidate, &info);
}

// Builds the JSON of one 40 by 60 parameter box. The name goes in unescaped, so it must hold no
// quotes or backslashes. The text must start with {"box":{ because the background test inserts an
// attribute right after that prefix.
std::string param_box(const char* id, const char* name, int x, int y, int enable) {
    return std::string("{\"box\":{\"kelclass\":\"kelparamtest\",\"id\":\"") + id + "\",\"patching_rect\":[" + std::to_string(x) +
           "," + std::to_string(y) + ",40,60],\"parameter_enable\":" + std::to_string(enable) +
           ",\"saved_attribute_attributes\":{\"valueof\":{\"parameter_longname\":\"" + name +
           "\",\"parameter_mmax\":1.0}}}}";
}

// a: a parameter; b: a box that could become one; c: a print box that never can; d: a second parameter
// below and left of a (reading order: a, d).
std::string patcher_text() {
    // Box a covers x 60 to 100 and y 40 to 100, and b covers x 200 to 240 in the same rows; the
    // fixed probe points in the tests rely on this. The patcher is locked, so tests that select
    // boxes unlock it first.
    return std::string("{\"patcher\":{\"locked\":1,\"rect\":[0,0,400,300],\"boxes\":[") + param_box("a", "alpha", 60, 40, 1) +
           ",{\"box\":{\"kelclass\":\"kvmap_candidate\",\"id\":\"b\",\"patching_rect\":[200,40,40,60],\"parameter_enable\":0}}" +
           ",{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"c\",\"patching_rect\":[60,200,60,22]}}," +
           param_box("d", "delta", 20, 140, 1) + "],\"lines\":[]}}";
}

// Each test gets a fresh patcher and view, while the classes, the bundle and the context menu are
// made once for the whole process. The helpers speak to the view by message name, as its menus and
// keys would, or to the parameter map directly.
class MappingOverlay : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        // Runs once, since registering the classes again for each test is not wanted; later tests
        // reuse the stored answer. If the bundle cannot be loaded, each test is skipped from here.
        static bool ready = [] {
            parameter_init();
            global_eventnotifier_init();
            parameter_map_init();
            candidate_class();
            return load_bundle("kelparamtest");
        }();
        if (!ready) GTEST_SKIP() << "the kelparamtest bundle is not built";
        // The context menu whose item text the rule sets.
        static t_jmenu* menu = [] {
            // The command may already be registered by other code in the program, so it is looked
            // up before a new one is made.
            t_jcommand* c = jcommand_lookup(gensym("enableformapping"));
            if (!c)
                c = jcommand_new(gensym("enableformapping"), gensym("Enable for Mapping"), nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
            t_jmenu* m = jmenu_new(gensym("kvmap_context"), gensym(""), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                   0, 0, nullptr);
            jmenu_add(m, c);
            return m;
        }();
        // The fixture only borrows the menu, which outlives each test. Its item text therefore
        // carries over from one test to the next.
        contextMenu = menu;
        PatcherComponent::s_boxfadetime = 0;
        show(patcher_text());
        canvas()->setVisible(true);
        jpatcher_loadbang(patcher);
    }
    void TearDown() override {
        // Mapping mode is switched off while the patcher still exists. The check is needed because
        // TearDown also runs after a skipped SetUp, which never got as far as showing a patcher.
        if (patcher) parameter_map_mappingenabled((t_object*)patcher, gensym(""), 0);
        CanvasTest::TearDown();
    }
    ParameterMappingOverlay* overlay() { return canvas()->getMappingOverlay(); }
    t_jmenu* contextMenu = nullptr;
    // The text of the menu's first item, or an empty string when the item or its text is missing.
    // It is only up to date after command_enabled has asked about the command, since that is when
    // the label is set.
    std::string itemText() const {
        auto* it = (t_jmenuitem*)linklist_getindex(contextMenu->items, 0);
        return it && it->text ? it->text->s_name : "";
    }
    void mapping(const char* kind, bool on) { parameter_map_mappingenabled((t_object*)patcher, gensym(kind), on ? 1 : 0); }
    // The state as a number: 0 is off, 1 is MIDI mapping and 2 is key mapping.
    long enabled() { return object_attr_getlong(view, gensym("ismappingenabled")); }
    t_object* focus() { return (t_object*)object_method(view, gensym("getlearningfocusbox")); }
    // Takes canvas units, turns them into the content component's pixels and then into the
    // overlay's own coordinates, and hands the press straight to the overlay. No window or hit
    // test is involved, so the overlay gets the press whatever lies above it.
    void click(double x, double y, juce::ModifierKeys mods = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier)) {
        juce::Component* content = canvas()->getContentComponent();
        int px, py;
        canvas()->canvasToComponentPosition(content, x, y, px, py);
        juce::Point<int> p = overlay()->getLocalPoint(content, juce::Point<int>(px, py));
        juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(), mods, 0, 0, 0, 0, 0, overlay(),
                           overlay(), juce::Time::getCurrentTime(), p.toFloat(), juce::Time::getCurrentTime(), 1, false);
        overlay()->mouseDown(e);
    }
    long command_enabled(const char* name) {
        t_atom_long word = 0;
        // The answer comes back in the pointer-sized return value of object_method, not as a
        // pointer to anything, hence the double cast.
        return (long)(t_atom_long)object_method(view, gensym("updatecommand"), gensym(name), &word);
    }
    void command(const char* name) { object_method_typed(view, gensym(name), 0, nullptr, nullptr); }
    // A mapping stored directly, as a saved patcher brings it.
    void map(const char* type, const char* src, const char* param) {
        std::string json = std::string("{\"srctype\":\"") + type + "\",\"srcname\":\"" + src + "\",\"dstname\":\"" + param +
                           "\",\"min\":0.0,\"max\":1.0}";
        t_dictionary* d = dictionary_fromjson(json.c_str());
        ASSERT_TRUE(d);
        // The map is told that what follows comes from a patcher before the mapping is stored.
        parameter_map_frompatcher((t_object*)patcher, 1);
        ASSERT_EQ(parameter_map_docreate_direct((t_object*)patcher, d), 0) << json;
        // The dictionary still belongs to this helper after the mapping has been made from it.
        object_free(d);
    }
    // The colour of the source mapping mode is on for.
    juce::Colour source_colour() {
        // Only meaningful while mapping mode is on; otherwise there is no source to give a colour.
        // Alpha is set to 1 so that the result can be mixed with painted pixels.
        t_symbol* type = nullptr;
        t_jrgb c{};
        parameter_map_ismapping((t_object*)patcher, &type, &c);
        return juce::Colour::fromFloatRGBA((float)c.red, (float)c.green, (float)c.blue, 1.0f);
    }
    long param_enable(const char* id) { return object_attr_getlong(jbox_get_object(box(id)), gensym("parameter_enable")); }
    // Counts the undo steps by undoing all of them and then redoing the same number, so the
    // patcher ends where it began. Changes really are taken back and made again on the way, which
    // is why tests look boxes up by id afterwards instead of keeping pointers.
    long undo_depth() {
        long n = 0;
        t_object* ctl = jpatcher_get_controller(patcher);
        for (; jpatchercontroller_canundo(ctl); n++) jpatchercontroller_undo(ctl);
        for (long i = 0; i < n; i++) jpatchercontroller_redo(ctl);
        return n;
    }
    // The key code doubles as the typed character, which is right for letters such as 'q'. True
    // means the canvas used the key.
    bool press(int code, juce::ModifierKeys mods = {}) {
        return canvas()->keyPressedFromContentComponent(juce::KeyPress(code, mods, (juce::juce_wchar)code));
    }
    // The centre of a box's rectangle, in canvas units.
    t_pt centre(const char* id) {
        t_rect r = rect(id);
        return {r.x + r.width / 2, r.y + r.height / 2};
    }
};

TEST_F(MappingOverlay, StaysHiddenUntilMappingModeAndFollowsItsKind) {
    EXPECT_FALSE(overlay()->isVisible());
    EXPECT_EQ(enabled(), 0);
    struct Case {
        const char* kind;
        bool on;
        long state;
        bool visible;
    } cases[] = {{"midi", true, 1, true}, {"key", true, 2, true}, {"midi", false, 0, false}};
    for (const Case& c : cases) {
        mapping(c.kind, c.on);
        EXPECT_EQ(enabled(), c.state) << c.kind << " " << c.on;
        EXPECT_EQ(overlay()->isVisible(), c.visible) << c.kind << " " << c.on;
        // The overlay covers the viewport, not the whole canvas, and keeps that size even while
        // hidden.
        EXPECT_EQ(overlay()->getBounds(), canvas()->getViewport()->getLocalBounds());
        EXPECT_EQ(overlay()->mappingSource->s_name, std::string(c.on ? c.kind : ""));
    }
}

TEST_F(MappingOverlay, VeilsAllButParameterBoxesTintsThemAndOutlinesCandidates) {
    // Painted once before the mode starts, because the colours expected later are mixed from what
    // each point showed without the overlay.
    paint();
    juce::Colour before_empty = at(300, 250), before_print = at(64, 204), before_a = at(80, 70), before_b = at(220, 70);
    mapping("midi", true);
    paint();
    save("mappingoverlay_midi");
    juce::Colour smoke = juce::Colours::whitesmoke;
    // The empty canvas and the print box are veiled: halfway towards white smoke.
    for (auto [now, was] : {std::pair{at(300, 250), before_empty}, std::pair{at(64, 204), before_print}}) {
        juce::Colour veiled = was.interpolatedWith(smoke, 0.5f);
        EXPECT_TRUE(near(now, veiled, 10)) << now.toDisplayString(true) << " wanted " << veiled.toDisplayString(true);
    }
    // Inside the parameter box: not veiled but tinted with the source's colour, saturated.
    juce::Colour S = source_colour();
    // The saturation is raised by half and capped at 1, so 0.4 becomes 0.6 and 0.8 becomes 1
    // instead of 1.2.
    juce::Colour tint = S.withSaturation(std::min(1.0f, S.getSaturation() * 1.5f));
    juce::Colour inside = at(80, 70), tinted = before_a.interpolatedWith(tint, 0.2f);
    EXPECT_TRUE(near(inside, tinted, 10)) << inside.toDisplayString(true) << " wanted " << tinted.toDisplayString(true);
    // A check from the other side: a veiled box could come close to the tinted colour if the
    // source's colour were pale.
    EXPECT_FALSE(near(inside, before_a.interpolatedWith(smoke, 0.5f), 6)) << "the parameter box is veiled";
    // The candidate's edge carries the outline: pixels along its left edge far from the veil.
    t_rect rb = rect("b");
    // Box b is 60 high and 4 are left off at each end, so 52 rows are probed and more than 17 must
    // differ from the box's middle. Asking for a third leaves room for an outline that is not
    // solid all the way.
    int outlined = 0, rows = 0;
    for (double y = rb.y + 4; y < rb.y + rb.height - 4; y += 1, rows++)
        outlined += !near(at(rb.x, y), at(rb.x + rb.width / 2, rb.y + rb.height / 2), 30);
    EXPECT_GT(outlined, rows / 3) << "no outline on the box that could become a parameter";
    // The candidate itself stays veiled.
    EXPECT_TRUE(near(at(rb.x + rb.width / 2, rb.y + rb.height / 2), before_b.interpolatedWith(smoke, 0.5f), 10));
    // The frame along the overlay's edge, in the source's colour at half its saturation.
    juce::Colour frame = S.withSaturation(S.getSaturation() * 0.5f);
    // The frame follows the overlay's edge and not a box, so it is read from the picture's own
    // pixels: x 2 lies within the 6 pixels and x 12 well past them.
    EXPECT_TRUE(near(picture.getPixelAt(2, 150), frame, 16)) << picture.getPixelAt(2, 150).toDisplayString(true);
    EXPECT_FALSE(near(picture.getPixelAt(12, 150), frame, 16)) << "the frame is 6 pixels wide";
}

// A parameter box sent to the background lies in the canvas's background layer: it is
// tinted and left clear of the veil as any other, and a click there learns it.
TEST_F(MappingOverlay, AParameterBoxInTheBackgroundIsTintedClearOfTheVeilAndLearnt) {
    // Only the base part is torn down, to drop the patcher SetUp showed and make room for another;
    // what is registered for the process stays in place. The fixture's own TearDown later deals
    // with the second patcher.
    CanvasTest::TearDown();
    std::string e = param_box("e", "echo", 280, 160, 1);
    // The attribute is placed just after the opening {"box":{ so that it becomes the first member
    // of the box's object.
    e.insert(std::string("{\"box\":{").size(), "\"background\":1,");
    show(std::string("{\"patcher\":{\"locked\":1,\"rect\":[0,0,400,300],\"boxes\":[") + param_box("a", "alpha", 60, 40, 1) +
         "," + e + "],\"lines\":[]}}");
    canvas()->setVisible(true);
    jpatcher_loadbang(patcher);
    // Without this the test could pass with the box in the ordinary layer and say nothing about
    // the background one.
    ASSERT_EQ(canvas()->boxComponentFromBox(box("e"))->getParentComponent(), &canvas()->backgroundBoxLayer);
    paint();
    const juce::Colour before_a = at(80, 70), before_e = at(300, 190);
    mapping("midi", true);
    paint();
    save("mappingoverlay_background");
    juce::Colour S = source_colour();
    juce::Colour tint = S.withSaturation(std::min(1.0f, S.getSaturation() * 1.5f));
    // Box e covers x 280 to 320 and y 160 to 220, so (300, 190) is its centre. Box a is checked
    // alongside it to show that both layers are treated alike.
    for (auto [name, now, was] : {std::tuple{"a", at(80, 70), before_a}, std::tuple{"e", at(300, 190), before_e}}) {
        SCOPED_TRACE(name);
        juce::Colour tinted = was.interpolatedWith(tint, 0.2f);
        EXPECT_TRUE(near(now, tinted, 10)) << now.toDisplayString(true) << " wanted " << tinted.toDisplayString(true);
    }
    t_pt c = centre("e");
    click(c.x, c.y);
    EXPECT_EQ(focus(), (t_object*)box("e")) << "the background box is not learnt";
}

TEST_F(MappingOverlay, AClickPicksTheLearningBoxWhichGetsItsFrameAndAClickBesideEndsIt) {
    mapping("midi", true);
    t_pt a = centre("a");
    click(a.x, a.y);
    EXPECT_EQ(focus(), (t_object*)box("a"));
    paint();
    save("mappingoverlay_learning");
    // At zoom 1 the frame is 3.5 pixels wide and lies 1 pixel outside the inner rectangle;
    // the tint reaches 3 pixels beyond it.
    t_rect r = rect("a");
    juce::Colour S = source_colour();
    // A saturation factor of 0.6, against 0.5 for the frame around the whole overlay, so the two
    // frames differ in colour.
    juce::Colour frame = S.withSaturation(S.getSaturation() * 0.6f);
    double midY = r.y + r.height / 2;
    // Offsets from the box's left edge at x 60: pixels 59 to 61 belong to the frame, while 58 is
    // outside it and 64 is already inside the box.
    struct Probe {
        double dx;
        bool onFrame;
    } probes[] = {{-1, true}, {0, true}, {1, true}, {4, false}, {-2, false}};
    for (const Probe& p : probes)
        EXPECT_EQ(near(at(r.x + p.dx, midY), frame, 12), p.onFrame) << p.dx << " " << at(r.x + p.dx, midY).toDisplayString(true);
    // Empty canvas, which shows what the veil alone looks like. The tint must still differ from it
    // at x 57 and be gone at x 56.
    juce::Colour veil = at(300, 250);
    EXPECT_FALSE(near(at(r.x - 3, midY), veil, 6)) << "the tint does not reach 3 pixels out";
    EXPECT_TRUE(near(at(r.x - 4, midY), veil, 6)) << "the tint reaches too far";
    // A context click beside the boxes (the right button, or Kel's Control, Super here) changes
    // nothing; a plain one ends learning.
    click(330, 260, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ(focus(), (t_object*)box("a"));
    click(330, 260, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | KEL_JUCE_SUPER_MODIFIER));
    EXPECT_EQ(focus(), (t_object*)box("a"));
    click(330, 260);
    EXPECT_EQ(focus(), nullptr);
}

TEST_F(MappingOverlay, CommandClickMakesACandidateAParameterInOneStepAndLearnsIt) {
    mapping("midi", true);
    // Taken after the mode is on, so that switching it on cannot be counted as the step the click
    // makes.
    long depth = undo_depth();
    t_pt b = centre("b");
    click(b.x, b.y, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::commandModifier));
    EXPECT_EQ(param_enable("b"), 1);
    // Box b brings no saved long name, so it takes the name of its class.
    EXPECT_STREQ(parameter_api_getparamname((t_object*)patcher, (t_object*)box("b"))->s_name, "kvmap_candidate")
        << "the new parameter is named at once";
    // Turning the box into a parameter and naming it must be undone together. Counting also undoes
    // and redoes that step, so the focus below is read after the round trip.
    EXPECT_EQ(undo_depth(), depth + 1);
    EXPECT_EQ(focus(), (t_object*)box("b"));
}

TEST_F(MappingOverlay, AMappedBoxCarriesAMarkForItsSourceOnly) {
    // The mapping exists before mapping mode starts, so the mark has to come from the stored map
    // and not from learning.
    map("midi", "7.ctrl.0.chan.midi", "alpha");
    t_rect ra = rect("a"), rd = rect("d");
    struct Case {
        const char* kind;
        bool marked;
    } cases[] = {{"midi", true}, {"key", false}};
    for (const Case& c : cases) {
        mapping(c.kind, true);
        // The component's answer and the painted mark are checked separately, so a failure shows
        // whether the lookup or the drawing is wrong.
        EXPECT_EQ(canvas()->isBoxMapped(canvas()->boxComponentFromBox(box("a")), gensym(c.kind)), c.marked) << c.kind;
        paint();
        // The mark: a square near the inner rectangle's top right, the source's colour darkened
        // over the tint; the same place on the unmapped box d shows the tint alone.
        juce::Colour plain = at(rd.x + rd.width - 4, rd.y + 3), mark = at(ra.x + ra.width - 4, ra.y + 3);
        // The mark is laid over the tint at 80 per cent, so the expected colour starts from the
        // tint seen on d and not from the bare box.
        juce::Colour wanted = plain.interpolatedWith(source_colour().darker(0.4f), 0.8f);
        EXPECT_EQ(near(mark, wanted, 10), c.marked) << c.kind << " " << mark.toDisplayString(true);
        EXPECT_EQ(near(mark, plain, 4), !c.marked) << c.kind;
    }
}

TEST_F(MappingOverlay, ToolbarTogglesSwitchEachKindAndCheckTheirItems) {
    EXPECT_EQ(command_enabled("midimap"), 1);
    command("midimap");
    EXPECT_EQ(enabled(), 1);
    command("keymap");
    EXPECT_EQ(enabled(), 2) << "key mapping takes over from MIDI mapping";
    // The same command again switches its own kind off, and nothing falls back to the MIDI mapping
    // that was on before.
    command("keymap");
    EXPECT_EQ(enabled(), 0);
    EXPECT_FALSE(overlay()->isVisible());
}

TEST_F(MappingOverlay, EnableForMappingNeedsExactlyOneMappableBoxSelected) {
    jpatcher_set_locked(patcher, 0);
    struct Case {
        std::vector<const char*> selected;
        // A box that already is a parameter, such as a, still counts as mappable, since the
        // command also starts learning for it. Two parameters do not, because only one box can
        // have the focus.
        long enabled;
    } cases[] = {{{}, 0}, {{"a", "d"}, 0}, {{"c"}, 0}, {{"b"}, 1}, {{"a"}, 1}};
    for (const Case& c : cases) {
        // For the empty row this passes a count of 0, which clears the selection left by the row
        // before.
        std::vector<t_atom> atoms(c.selected.size());
        for (size_t i = 0; i < atoms.size(); i++) atom_setobj(&atoms[i], box(c.selected[i]));
        canvas()->setSelectedBoxes((long)atoms.size(), atoms.data());
        EXPECT_EQ(command_enabled("enablemidimapping"), c.enabled) << c.selected.size();
        EXPECT_EQ(command_enabled("enablekeymapping"), c.enabled) << c.selected.size();
    }
}

TEST_F(MappingOverlay, EnablingABoxTurnsItIntoAParameterOnceAndFocusesIt) {
    jpatcher_set_locked(patcher, 0);
    long depth = undo_depth();
    t_atom a;
    atom_setobj(&a, box("a"));
    canvas()->setSelectedBoxes(1, &a);
    // One command does up to three things: it makes the box a parameter if needed, starts the mode
    // of its kind and gives the box the learning focus.
    command("enablemidimapping");
    EXPECT_EQ(undo_depth(), depth) << "a box already in parameter mode adds no step";
    EXPECT_EQ(enabled(), 1);
    EXPECT_EQ(focus(), (t_object*)box("a"));
    // Mapping is off again before the second half, so the state of 2 expected below comes from the
    // command itself.
    mapping("midi", false);
    atom_setobj(&a, box("b"));
    canvas()->setSelectedBoxes(1, &a);
    command("enablekeymapping");
    EXPECT_EQ(param_enable("b"), 1);
    EXPECT_EQ(undo_depth(), depth + 1);
    EXPECT_EQ(enabled(), 2);
    EXPECT_EQ(focus(), (t_object*)box("b"));
}

TEST_F(MappingOverlay, ContextCommandsActOnTheContextBoxOnlyInMappingMode) {
    // The box a context menu was opened on, set by hand here because no menu is shown.
    asView(view)->mapping_ctx_box = (t_object*)box("b");
    EXPECT_EQ(command_enabled("enableformapping"), 0) << "outside mapping mode";
    mapping("midi", true);
    // A box that can become a parameter, then is one, then is not again.
    struct Step {
        long enabled;
        const char* label;
        // The value of parameter_enable once the command has run. Each step starts from what the
        // one before left: 0 to 1, back to 0, and to 1 again.
        long after;
    } steps[] = {{1, "Enable for Mapping", 1}, {1, "Disable for Mapping", 0}, {1, "Enable for Mapping", 1}};
    for (const Step& s : steps) {
        // This query must come before the text is read, because answering it is what switches the
        // item between Enable and Disable.
        EXPECT_EQ(command_enabled("enableformapping"), s.enabled);
        EXPECT_EQ(itemText(), s.label);
        command("enableformapping");
        EXPECT_EQ(param_enable("b"), s.after) << s.label;
    }
    EXPECT_EQ(command_enabled("deletemapping"), 0) << "nothing mapped yet";
    asView(view)->mapping_ctx_box = (t_object*)box("c");
    EXPECT_EQ(command_enabled("enableformapping"), 0) << "a box that can never be a parameter";
    // A mapping of the current kind can be deleted from the menu.
    asView(view)->mapping_ctx_box = (t_object*)box("d");
    // Stored while MIDI mapping is on, so it is of the current kind, which is what makes it
    // deletable from the menu.
    map("midi", "9.ctrl.0.chan.midi", "delta");
    EXPECT_EQ(command_enabled("deletemapping"), 1);
    command("deletemapping");
    EXPECT_EQ(parameter_map_ismapped((t_object*)patcher, gensym("midi"), gensym("delta")), 0);
    // Leaves no pointer to a box in the view when the patcher is taken down.
    asView(view)->mapping_ctx_box = nullptr;
}

TEST_F(MappingOverlay, KeysOfMappingModeMoveTheFocusInReadingOrderAndEscapeEndsIt) {
    mapping("key", true);
    // Reading order: a (top 40), then d (top 140); b is no parameter.
    struct Step {
        int code;
        juce::ModifierKeys mods;
        const char* focus;
    } steps[] = {{juce::KeyPress::tabKey, {}, "a"},
                 {juce::KeyPress::tabKey, {}, "d"},
                 {juce::KeyPress::tabKey, {}, "a"},
                 {juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, "d"},
                 {juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, "a"}};
    for (const Step& s : steps) {
        EXPECT_TRUE(press(s.code, s.mods));
        EXPECT_EQ(focus(), (t_object*)box(s.focus)) << s.focus;
    }
    // False means the key was not used, so it can travel on to the menu shortcuts.
    EXPECT_FALSE(press('z', juce::ModifierKeys::commandModifier)) << "Command keys go to the menus";
    EXPECT_TRUE(press('q')) << "other keys are the mapping's";
    EXPECT_EQ(enabled(), 2);
    EXPECT_TRUE(press(juce::KeyPress::escapeKey));
    EXPECT_EQ(enabled(), 0);
}

TEST_F(MappingOverlay, ProgressOfABoxShowsUntilStopped) {
    double value = 0.25;
    BoxComponent* bc = canvas()->boxComponentFromBox(box("a"));
    // The value is passed by address, so the variable has to live at least until the call returns;
    // here it outlasts the bar.
    object_method(view, gensym("startprogress"), box("a"), &value);
    ASSERT_NE(bc->progress, nullptr);
    EXPECT_TRUE(bc->progress->isVisible());
    EXPECT_EQ(bc->progress->getParentComponent(), bc);
    EXPECT_GT(bc->progress->getHeight(), 0);
    object_method(view, gensym("stopprogress"), box("a"));
    // Stopping removes the bar itself and does not merely hide it.
    EXPECT_EQ(bc->progress, nullptr);
    // A box without a component is left alone.
    object_method(view, gensym("startprogress"), nullptr, &value);
}

// A box's own progress calls reach its component in the view through its patcher: the bar
// comes with the first value, stays for later ones, and goes when stopped.
TEST_F(MappingOverlay, ABoxsProgressReachesItsViewThroughThePatcher) {
    BoxComponent* bc = canvas()->boxComponentFromBox(box("a"));
    jbox_startprogress(box("a"), 0.25);
    ASSERT_NE(bc->progress, nullptr) << "the patcher tells its views";
    // Kept only to compare addresses: a replaced bar would lose its place and start anew with each
    // value.
    juce::ProgressBar* bar = bc->progress.get();
    // Half through, the box's own colour turned round over a clear ground.
    juce::Colour fill = juce::Colours::white;
    // White stands in when the box has no bgcolor attribute, so the comparison below still has a
    // ground to measure against.
    t_jrgba bg{1, 1, 1, 1};
    if (object_attr_get(box("a"), gensym("bgcolor"))) object_attr_getjrgba(box("a"), gensym("bgcolor"), &bg), fill = juce_color_from_jrgba(&bg);
    juce::Colour ink = bar->findColour(juce::ProgressBar::foregroundColourId);
    // A colour channel has 8 bits, so a half is stored as 127 or 128 of 255; the tolerance allows
    // for that.
    EXPECT_NEAR(ink.getFloatAlpha(), 0.5f, 0.01f);
    // The bar must stand out from the box whatever its colour, so the difference in brightness is
    // checked and not an exact shade.
    EXPECT_GT(std::abs(ink.getBrightness() - fill.getBrightness()), 0.4f) << ink.toString() << " on " << fill.toString();
    EXPECT_TRUE(bar->findColour(juce::ProgressBar::backgroundColourId).isTransparent());
    jbox_startprogress(box("a"), 0.75);
    EXPECT_EQ(bc->progress.get(), bar) << "a later value moves the same bar";
    double other = 0.1;
    // This time the view is told directly and not through the patcher; both ways must find the bar
    // that is already there.
    object_method(view, gensym("startprogress"), box("a"), &other);
    EXPECT_EQ(bc->progress.get(), bar) << "a bar already shown stays";
    jbox_stopprogress(box("a"));
    EXPECT_EQ(bc->progress, nullptr);
    // A stop without a bar must do nothing, and must not keep the next start from making one.
    jbox_stopprogress(box("a"));
    jbox_startprogress(box("a"), 0.5);
    EXPECT_NE(bc->progress, nullptr) << "and starts again after a stop";
    jbox_stopprogress(box("a"));
}

} // namespace
