/*
 * Supplies the box, view, frozen text and application classes that the text field tests run
 * against, and the fixture that builds and tears down a patcher with them. textfield_env registers
 * the classes once per process, and each SetUp then makes a new patcher. add_box and add_view
 * create objects through the kernel's object calls, which lead to the constructors here. Notices
 * deferred to the scheduler reach a view's list when heard drains the queue. Views are freed
 * before the patcher, because freeing a view unlinks it from that patcher.
 */
#include "tests/ui/widgets/textfield_fixture.h"
#include "app/kel_patcherclasses.h"
#include "ui/widgets/popups/kel_textfield_juce.h"

#include "kernel/kel_attr.h"
#include "sched/kel_qelem.h"

#include <cstddef>

namespace keltest {
namespace {

// Passes through void (*)(void), the neutral function type, so functions with unlike signatures
// can all be stored as a method.
#define M(fn) ((method)(void (*)(void))(fn))

// These stay null until textfield_env has run, so no object of these classes can be made before
// it.
t_class* s_box = nullptr;
t_class* s_colorbox = nullptr;
t_class* s_view = nullptr;
t_class* s_frozen = nullptr;

// Makes the box first, then a text field that receives the box as its one argument, and calls
// jbox_ready last, when the field is already in place. If jbox_new fails the half-made object is
// freed and null returned.
void* make_box(t_class* c, long ac, t_atom* av) {
    auto* x = (TextBox*)object_alloc(c);
    if (!x) return nullptr;
    if (jbox_new(&x->box, BOXFLAG_FONTATTR, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    t_atom a;
    atom_setobj(&a, x);
    x->box.textfield = (t_object*)object_new_typed(gensym("nobox"), gensym("textfield"), 1, &a);
    jbox_ready(&x->box);
    return x;
}
void* box_new(t_symbol*, long ac, t_atom* av) {
    // The first argument must be an object, or no box is made. The whole argument list goes on to
    // jbox_new.
    return ac >= 1 && av[0].a_type == A_OBJ ? make_box(s_box, ac, av) : nullptr;
}
void* colorbox_new(t_symbol*, long ac, t_atom* av) {
    return ac >= 1 && av[0].a_type == A_OBJ ? make_box(s_colorbox, ac, av) : nullptr;
}
void box_free(TextBox* x) {
    if (x->box.textfield) object_free(x->box.textfield);
    // Cleared between the two frees, so jbox_free never meets a pointer to a freed field.
    x->box.textfield = nullptr;
    jbox_free(&x->box);
}
void* box_textchanged(TextBox* x) {
    x->textchanged++;
    return nullptr;
}
void* box_displaycolor(TextBox* x, t_jrgba* c) {
    *c = x->displaycolor;
    return nullptr;
}

void* view_new(t_symbol*, long ac, t_atom* av) {
    if (ac < 1 || av[0].a_type != A_OBJ) return nullptr;
    auto* v = (StandInView*)object_alloc(s_view);
    v->patcher = (t_jpatcher*)av[0].a_w.w_obj;
    v->visible = t_rect{0, 0, 400, 300};
    // Allocated before the view is linked, since from then on a notice may arrive and
    // view_boxnotify writes to the list without a check.
    v->heard = new std::vector<std::string>;
    jpatcher_linkview(v->patcher, (t_object*)v);
    return v;
}
void view_free(StandInView* v) {
    // Unlinked first, so no notice can reach the list once it is deleted.
    jpatcher_unlinkview(v->patcher, (t_object*)v);
    delete v->heard;
}
void* view_boxnotify(StandInView* v, t_symbol*, long ac, t_atom* av) {
    // The notice's name is taken from the second argument. Shorter lists, or ones with no symbol
    // there, are dropped silently.
    if (ac >= 2 && av[1].a_type == A_SYM) v->heard->push_back(av[1].a_w.w_sym->s_name);
    return nullptr;
}
void* view_visiblecanvasrect(StandInView* v, t_rect* r) {
    *r = v->visible;
    return nullptr;
}

// The application object's one preference the text field reads.
struct App {
    t_object ob;
    char autofixwidth;
};
t_class* s_app = nullptr;

void* frozen_new_fn(t_symbol*, long, t_atom*) { return object_alloc(s_frozen); }
void* frozen_getptr(FrozenText* f) { return (void*)f->text; }

} // namespace

void textfield_env() {
    // Classes may be registered only once in a process, while SetUp calls this for every test.
    static bool done = false;
    if (done) return;
    done = true;
    mess_init();
    obex_init();
    kel_patcherclasses_init();
    textfield_initclass();
#if defined(JUCE_STANDALONE_APPLICATION)
    textfield_installdrawing();
#endif
    s_box = class_new("kelwtest_textbox", M(box_new), M(box_free), sizeof(TextBox), nullptr, A_GIMME, 0);
    jbox_initclass(s_box, BOXFLAG_FONTATTR);
    s_colorbox = class_new("kelwtest_colorbox", M(colorbox_new), M(box_free), sizeof(TextBox), nullptr, A_GIMME, 0);
    for (t_class* c : {s_box, s_colorbox}) {
        // s_box was initialised before the loop, so only the other class is done here and each
        // gets it once.
        if (c == s_colorbox) jbox_initclass(c, BOXFLAG_FONTATTR);
        class_addmethod(c, M(box_textchanged), "textchanged", A_CANT, 0);
        class_addattr(c, attr_offset_new("frozen_text", gensym("object"), 0, nullptr, nullptr,
                                         (long)offsetof(TextBox, frozen)));
    }
    // Only this class answers the message, which lets tests compare a box that offers a display
    // colour with one that does not.
    class_addmethod(s_colorbox, M(box_displaycolor), "gettextdisplaycolor", A_CANT, 0);
    class_register(gensym("box"), s_box);
    class_register(gensym("box"), s_colorbox);
    s_view = class_new("kelwtest_view", M(view_new), M(view_free), sizeof(StandInView), nullptr, A_GIMME, 0);
    class_addmethod(s_view, M(view_boxnotify), "boxnotify", A_GIMME, 0);
    class_addmethod(s_view, M(view_visiblecanvasrect), "getvisiblecanvasrect", A_CANT, 0);
    class_addattr(s_view, attr_offset_new("presentation", gensym("char"), 0, nullptr, nullptr,
                                          (long)offsetof(StandInView, presentation)));
    class_addattr(s_view, attr_offset_new("locked", gensym("char"), 0, nullptr, nullptr,
                                          (long)offsetof(StandInView, locked)));
    class_register(gensym("nobox"), s_view);
    s_frozen = class_new("kelwtest_frozen", M(frozen_new_fn), nullptr, sizeof(FrozenText), nullptr, A_GIMME, 0);
    class_addmethod(s_frozen, M(frozen_getptr), "getptr", A_CANT, 0);
    class_register(gensym("nobox"), s_frozen);
    // An application object already bound to the symbol is kept, and this small one is bound only
    // when there is none.
    if (!gensym("kel")->s_thing) {
        s_app = class_new("kelwtest_app", nullptr, nullptr, sizeof(App), nullptr, 0);
        class_addattr(s_app, attr_offset_new("autofixwidth", gensym("char"), 0, nullptr, nullptr,
                                             (long)offsetof(App, autofixwidth)));
        class_register(gensym("nobox"), s_app);
        gensym("kel")->s_thing = (t_object*)object_alloc(s_app);
    }
}

void TextFieldTest::SetUp() {
    textfield_env();
    patcher = jpatcher_new(gensym("jpatcher"), 0, nullptr);
    ASSERT_NE(patcher, nullptr);
}

void TextFieldTest::TearDown() {
    for (StandInView* v : views) object_free(v);
    views.clear();
    if (patcher) object_free(patcher);
    // Runs notices that are still queued, so they do not spill over into the next test.
    for (int i = 0; i < 50; i++) sched_dequeue();
}

TextBox* TextFieldTest::add_box(double x, double y, double w, double h, bool ready, const char* kelclass) {
    auto* b = (TextBox*)newobject_sprintf(patcher, "@kelclass %s @patching_rect %g %g %g %g @fontname \"DejaVu Sans\" @fontsize 12",
                                          kelclass, x, y, w, h);
    EXPECT_NE(b, nullptr);
    // Laid out as when a view shows the patcher.
    if (b) b->box.state &= ~JBOX_STATE_DEFERRED;
    // With ready false the field is left as it was made, for tests that look at the state before
    // that.
    if (b && ready) object_attr_setchar(b->box.textfield, gensym("ready"), 1);
    return b;
}

StandInView* TextFieldTest::add_view(char presentation, char locked) {
    t_atom a;
    atom_setobj(&a, patcher);
    auto* v = (StandInView*)object_new_typed(gensym("nobox"), gensym("kelwtest_view"), 1, &a);
    EXPECT_NE(v, nullptr);
    v->presentation = presentation;
    v->locked = locked;
    // Recorded here so that TearDown frees it. Tests must not free a view themselves.
    views.push_back(v);
    return v;
}

std::vector<std::string> TextFieldTest::heard(StandInView* v) {
    for (int i = 0; i < 50; i++) sched_dequeue();
    std::vector<std::string> out;
    // The swap hands over the list and leaves the view's own one empty, so the next call starts
    // afresh.
    out.swap(*v->heard);
    return out;
}

t_rect TextFieldTest::rect(TextBox* b, const char* name) {
    t_rect r{};
    jbox_getrect(&b->box, gensym(name), &r);
    return r;
}

// Keeps the pointer and not a copy, so the text must outlive the object. The caller frees the
// object.
FrozenText* frozen_new(const char* text) {
    auto* f = (FrozenText*)object_new_typed(gensym("nobox"), gensym("kelwtest_frozen"), 0, nullptr);
    if (f) f->text = text;
    return f;
}

} // namespace keltest
