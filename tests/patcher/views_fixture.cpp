/*
 * Registers kernel classes that take the place of a patcher's views and write down, as text, what
 * reaches them. init_views must run first, because the other classes' constructors allocate from
 * class pointers it fills. A view is made with its patcher as argument, links itself to it and
 * logs messages in its own list, while the recording box logs to s_heard. Tests push messages in
 * with send, let deferred work happen with run_until, then read those lists. Views have to be
 * freed before their patcher.
 */
#include "tests/patcher/views_fixture.h"

#include "kernel/kel_attr.h"
#include "objects/kel_objects.h"
#include "sched/kel_qelem.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

namespace kptest::views {

// Freeing a view does not take it out of this list, so an entry can be a dangling pointer until
// the list is cleared.
std::vector<StandInView*> s_made;
std::vector<StandInView*> s_alive;
std::vector<std::string> s_heard;
long s_tint_serial = 0;

namespace {

// The kernel stores handlers under one generic function type; the step through void (*)(void)
// keeps the cast free of mismatched-signature warnings.
#define M(fn) ((method)(void (*)(void))(fn))

// Joins selector and atoms with single spaces: "window" with the symbols flags and float gives
// "window flags float". Tests compare these strings exactly.
std::string line_of(t_symbol* s, long ac, const t_atom* av) {
    std::string line = s->s_name;
    for (long i = 0; i < ac; i++) {
        // snprintf cuts at 63 characters, so after the leading space a symbol keeps at most its
        // first 62.
        char buf[64];
        if (av[i].a_type == A_LONG) std::snprintf(buf, sizeof buf, " %lld", (long long)av[i].a_w.w_long);
        else if (av[i].a_type == A_FLOAT) std::snprintf(buf, sizeof buf, " %g", av[i].a_w.w_float);
        else if (av[i].a_type == A_SYM) std::snprintf(buf, sizeof buf, " %s", av[i].a_w.w_sym->s_name);
        else std::snprintf(buf, sizeof buf, " obj");
        line += buf;
    }
    return line;
}

t_class* s_view = nullptr;

void* view_new(t_symbol*, long ac, t_atom* av) {
    // Refuses before allocating, so no half-made view is linked or listed.
    if (ac < 1 || av[0].a_type != A_OBJ) return nullptr;
    StandInView* v = (StandInView*)object_alloc(s_view);
    v->patcher = (t_jpatcher*)av[0].a_w.w_obj;
    v->viewownswindow = 1;
    v->visible = 1;
    v->presentation = 0;
    v->zoomfactor = 1;
    // The object is allocated as plain memory and no C++ constructor runs, so the vectors are held
    // by pointer and deleted in view_free.
    v->heard = new std::vector<std::string>;
    v->locked = 0;
    v->selected = new std::vector<t_atom>;
    v->holder = nullptr;
    v->saverect = {};
    jpatcher_linkview(v->patcher, (t_object*)v);
    s_made.push_back(v);
    s_alive.push_back(v);
    return v;
}
void view_free(StandInView* v) {
    std::erase(s_alive, v);
    // Reads the patcher pointer, which is why the patcher must still exist when its view is freed.
    jpatcher_unlinkview(v->patcher, (t_object*)v);
    delete v->heard;
    delete v->selected;
}
// Answers a newly allocated copy, so the caller's array stays apart from the view's selection. An
// empty selection gives a count of 0 but still allocates room for one atom.
t_kel_err view_selected_get(StandInView* v, t_object*, long* ac, t_atom** av) {
    *ac = (long)v->selected->size();
    *av = (t_atom*)sysmem_newptr((long)(std::max<size_t>(1, v->selected->size()) * sizeof(t_atom)));
    std::copy(v->selected->begin(), v->selected->end(), *av);
    return 0;
}
// "tinge" tints the boxes and, when asked to keep it, answers a handle for the fade.
void* view_tinge(StandInView* v, long count, t_atom*, t_atom*, long, long, long keep) {
    v->heard->push_back("tinge " + std::to_string(count) + (keep ? " kept" : ""));
    // The handle is a counter dressed as a pointer and must not be dereferenced. Counting up
    // before answering makes the first one 1, so it differs from the null that means nothing was
    // kept.
    return keep ? (void*)(intptr_t)++s_tint_serial : nullptr;
}
void* view_fadetinge(StandInView* v, void* tint, long) {
    v->heard->push_back("fadetinge " + std::to_string((long)(intptr_t)tint));
    return nullptr;
}
void* view_startprogress(StandInView* v, t_jbox*, double* value) {
    char buf[64];
    // The value comes by pointer; a null one is logged as -1.
    std::snprintf(buf, sizeof buf, "startprogress %g", value ? *value : -1.0);
    v->heard->push_back(buf);
    return nullptr;
}
void* view_stopprogress(StandInView* v, t_jbox*) {
    v->heard->push_back("stopprogress");
    return nullptr;
}
void* view_hear(StandInView* v, t_symbol* s, long ac, t_atom* av) {
    v->heard->push_back(line_of(s, ac, av));
    return nullptr;
}
// Typing starts by a message naming the box, as the view's own "begineditbox" takes it.
void* view_begineditbox(StandInView* v, t_symbol*, long ac, t_atom* av) {
    t_jbox* b = ac >= 1 && av[0].a_type == A_OBJ ? (t_jbox*)av[0].a_w.w_obj : nullptr;
    v->heard->push_back(std::string("begineditbox ") + (b ? jbox_get_id(b)->s_name : "?"));
    return nullptr;
}
void* view_frame(StandInView* v) { return v; }
// Answers nothing itself: the holder is only what it writes through out.
void* view_getholder(StandInView* v, t_object** out) {
    if (out) *out = v->holder;
    return nullptr;
}
void* view_getsaverect(StandInView* v, t_rect* r, long) {
    *r = v->saverect;
    return nullptr;
}
void* view_select(StandInView* v) {
    v->heard->push_back("select");
    return nullptr;
}
void* view_vis(StandInView* v) {
    v->heard->push_back("vis");
    return nullptr;
}
void* view_moveifoffdisplay(StandInView* v) {
    v->heard->push_back("moveifoffdisplay");
    return nullptr;
}

// What [thispatcher] sends out.
struct Hear {
    t_object ob;
};
t_class* s_hear = nullptr;
void* hear_new(t_symbol*, long, t_atom*) { return object_alloc(s_hear); }
void* hear_anything(Hear*, t_symbol* s, long ac, t_atom* av) {
    s_heard.push_back(line_of(s, ac, av));
    return nullptr;
}

t_class* s_owner = nullptr;
} // namespace

// The class has no free function, so whoever made the owner deletes its dismissed vector before
// freeing the object.
void* owner_new() {
    Owner* o = (Owner*)object_alloc(s_owner);
    o->dismissed = new std::vector<long>;
    return o;
}

namespace {

void* owner_dismissed(Owner* o, long param) {
    o->dismissed->push_back(param);
    return nullptr;
}

} // namespace

void init_views() {
    init();
    // s_view doubles as the flag that registration is done; init() above still runs on each call.
    if (s_view) return;
    internals_initclass();
    s_view = class_new("patcherview", M(view_new), M(view_free), sizeof(StandInView), nullptr, A_GIMME, 0);
    // One handler serves all these names because A_GIMME passes the selector along, and it becomes
    // the first word of the logged line.
    for (const char* sel : {"window", "wclose", "seteditboxhighlightedregion", "fullscreen", "patchernotify",
                            "boxnotify", "linenotify"})
        class_addmethod(s_view, M(view_hear), sel, A_GIMME, 0);
    class_addmethod(s_view, M(view_begineditbox), "begineditbox", A_GIMME, 0);
    // A_CANT marks methods called with raw C arguments, so each handler's parameters must match
    // what the caller passes.
    class_addmethod(s_view, M(view_moveifoffdisplay), "moveifoffdisplay", A_CANT, 0);
    class_addmethod(s_view, M(view_frame), "getframecomponent_nosearch", A_CANT, 0);
    class_addmethod(s_view, M(view_getholder), "getholder", A_CANT, 0);
    class_addmethod(s_view, M(view_getsaverect), "getsaverect", A_CANT, 0);
    class_addmethod(s_view, M(view_select), "select", A_CANT, 0);
    class_addmethod(s_view, M(view_tinge), "tinge", A_CANT, 0);
    class_addmethod(s_view, M(view_startprogress), "startprogress", A_CANT, 0);
    class_addmethod(s_view, M(view_stopprogress), "stopprogress", A_CANT, 0);
    class_addmethod(s_view, M(view_fadetinge), "fadetinge", A_CANT, 0);
    // The type name must fit the field's width, here a char, since the attribute works on the
    // bytes at that offset.
    class_addattr(s_view, attr_offset_new("locked", gensym("char"), 0, nullptr, nullptr, (long)offsetof(StandInView, locked)));
    class_addattr(s_view, attribute_new("selectedboxes", gensym("atom"), 0, M(view_selected_get), nullptr));
    class_addmethod(s_view, M(view_vis), "vis", 0);
    class_addattr(s_view, attr_offset_new("patcher", gensym("object"), ATTR_FLAG_READONLY, nullptr, nullptr,
                                          (long)offsetof(StandInView, patcher)));
    s_owner = class_new("kptest_errorowner", M(owner_new), nullptr, sizeof(Owner), nullptr, 0, 0);
    class_addmethod(s_owner, M(owner_dismissed), "errordismissed", A_CANT, 0);
    class_register(gensym("nobox"), s_owner);
    class_addattr(s_view, attr_offset_new("viewownswindow", gensym("long"), 0, nullptr, nullptr,
                                          (long)offsetof(StandInView, viewownswindow)));
    class_addattr(s_view, attr_offset_new("visible", gensym("long"), 0, nullptr, nullptr,
                                          (long)offsetof(StandInView, visible)));
    class_addattr(s_view, attr_offset_new("presentation", gensym("char"), 0, nullptr, nullptr,
                                          (long)offsetof(StandInView, presentation)));
    class_addattr(s_view, attr_offset_new("zoomfactor", gensym("float64"), 0, nullptr, nullptr,
                                          (long)offsetof(StandInView, zoomfactor)));
    class_register(gensym("nobox"), s_view);
    s_hear = class_new("kptest_viewhear", M(hear_new), nullptr, sizeof(Hear), nullptr, A_GIMME, 0);
    class_addmethod(s_hear, M(hear_anything), "anything", A_GIMME, 0);
    // Registered as a box class so that a patcher document can create it from its text, unlike the
    // "nobox" classes above.
    class_register(gensym("box"), s_hear);
}

void send(t_object* to, const char* text) {
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(atom_setparse(&ac, &av, text), KEL_ERR_NONE);
    ASSERT_GE(ac, 1);
    // The first atom is taken as the selector without a type check, so text must begin with a
    // word. "window getsize" sends "window" with one argument.
    typedmess(to, av[0].a_w.w_sym, (short)(ac - 1), av + 1);
    sysmem_freeptr(av);
}

t_jpatcher* load_with_thispatcher() {
    return load_string("{\"patcher\":{\"rect\":[0,0,300,200],\"boxes\":["
                       "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"thispatcher\",\"id\":\"obj-1\",\"patching_rect\":[10,10,80,22]}},"
                       "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_viewhear\",\"id\":\"obj-2\",\"patching_rect\":[10,60,80,22]}},"
                       "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_add 1\",\"id\":\"obj-3\",\"patching_rect\":[10,100,80,22]}}],"
                       "\"lines\":[{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"obj-2\",0]}}]}}",
                       "views");
}

// Runs the low-priority queue until the condition holds or a generous number of passes went by.
bool run_until(const std::function<bool()>& done) {
    // The condition is tested before each pass and once more for the result, so it must bear
    // repeated calls. One that stays false runs all 1000 passes, which serves to drain the queue.
    for (int i = 0; i < 1000 && !done(); i++) sched_dequeue();
    return done();
}

// Ends because view_free erases each view from s_alive. It goes by that list since s_made may have
// been cleared meanwhile.
void free_views() {
    while (!s_alive.empty()) object_free((t_object*)s_alive.back());
}

} // namespace kptest::views
