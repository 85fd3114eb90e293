/*
 * Defines two small boxes that hand JUCE components to the patcher views showing them: a close
 * button that reports its click to its clients, and a play circle that fills up over time. Each
 * box owns the components it makes in its made list and keeps them until it is freed; component
 * points at the newest one. The play circle's clock advances progress and sets a qelem, whose
 * function brings the components up to date. Each class has to be registered by its initclass
 * function before its boxes can be made.
 */
#include "ui/widgets/controls/kel_controls.h"

#include "data/dictionary.h"
#include "kernel/kel_attr.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"
#include "ui/widgets/bars/kel_findbar_juce.h"
#include "ui/widgets/controls/kel_playcircle_juce.h"

namespace {
t_class* s_closebutton = nullptr;
t_class* s_playcircle = nullptr;
t_symbol* sym(const char* s) { return gensym(s); }

// Takes the object as a t_jbox, which requires the box to be the first member of both types.
void* box_notify(t_jbox* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    return jbox_notify(x, s, msg, sender, data);
}
// Serves as freepatcherview for both classes: a component outlives its view and goes with the
// box's made list.
void* nothing(t_object*, t_object*) { return nullptr; }

// Both boxes are made from their dictionary alone, with the same box flags.
bool box_init(t_jbox* b, long argc, t_atom* argv, double size) {
    // False means no dictionary or a failed jbox_new, and the caller then frees the object. Size
    // is used for width and height when the dictionary has no patching_rect.
    t_dictionary* d = object_dictionaryarg(argc, argv);
    if (!d || jbox_new(b, 67, argc, argv) != KEL_ERR_NONE) return false;
    b->object = (t_object*)b;
    if (!dictionary_hasentry(d, gensym("patching_rect"))) b->patching_rect.width = b->patching_rect.height = size;
    attr_dictionary_process(b, d);
    jbox_ready(b);
    return true;
}

void closebutton_free(t_closebutton* x) {
    jbox_free(&x->box);
    // Deleting the list destroys the components it owns, so component would dangle and is cleared
    // too.
    delete x->made;
    x->made = nullptr;
    x->component = nullptr;
}

// The clock goes before the qelem, because a tick sets the qelem; with both gone, nothing can call
// back into the box while its components are destroyed.
void playcircle_free(t_playcircle* x) {
    if (x->view) object_detach_byptr(x, x->view);
    x->view = nullptr;
    if (x->clock) {
        clock_unset(x->clock);
        clock_free(x->clock);
    }
    if (x->qelem) qelem_free(x->qelem);
    jbox_free(&x->box);
    delete x->made;
    x->made = nullptr;
    x->component = nullptr;
}

// Every indicator shows what the box holds (main thread only).
void playcircle_sync(t_playcircle* x) {
    if (!x->made) return;
    for (auto& c : *x->made)
        if (auto* p = dynamic_cast<kel::widgets::PlayCircleComponent*>(c.get())) {
            // A box shown in several views has several components, and they all get the same state
            // and progress.
            p->setState(x->state ? 1 : 0);
            p->setProgress(x->progress);
        }
}
} // namespace

KEL_API void* closebutton_new(t_symbol*, long argc, t_atom* argv) {
    if (!s_closebutton || !object_dictionaryarg(argc, argv)) return nullptr;
    auto* x = (t_closebutton*)object_alloc(s_closebutton);
    if (!x) return nullptr;
    x->component = nullptr;
    // Made before box_init, which already processes attributes and readies the box.
    x->made = new std::vector<std::unique_ptr<juce::Component>>();
    if (!box_init(&x->box, argc, argv, 13)) {
        object_free(x);
        return nullptr;
    }
    return x;
}

// Makes a component for the view and offers it to views that understand setcontainedcomponent. The
// made list takes ownership, so the view must not delete it.
KEL_API void* closebutton_newpatcherview(t_closebutton* x, t_object* view) {
    auto* b = new kel::widgets::CloseButton("");
    b->setOwner((t_object*)x);
    b->setVisible(true);
    static t_symbol* const setcontained = gensym("setcontainedcomponent");
    if (view && zgetfn(view, setcontained)) object_method(view, setcontained, x, (juce::Component*)b);
    x->component = b;
    x->made->emplace_back(b);
    return (void*)1;
}

// The box does nothing itself on a click; its clients receive a mousedown notification and decide.
KEL_API void closebutton_click(t_closebutton* x) {
    static t_symbol* const mousedown = gensym("mousedown");
    object_notify(x, mousedown, nullptr);
}

KEL_API void* playcircle_new(t_symbol*, long argc, t_atom* argv) {
    if (!s_playcircle || !object_dictionaryarg(argc, argv)) return nullptr;
    auto* x = (t_playcircle*)object_alloc(s_playcircle);
    if (!x) return nullptr;
    x->component = nullptr;
    x->made = new std::vector<std::unique_ptr<juce::Component>>();
    x->view = nullptr;
    x->progress = 0;
    x->state = 0;
    // The clock and the qelem exist before the box is set up, so playcircle_start and
    // playcircle_stop can use the clock from then on.
    x->clock = clock_new(x, (method)playcircle_tick);
    x->qelem = qelem_new(x, (method)playcircle_qfn);
    if (!box_init(&x->box, argc, argv, 22)) {
        object_free(x);
        return nullptr;
    }
    return x;
}

// Attaches to the view for its notifications. view holds the latest one, which playcircle_free
// detaches if it is still showing.
KEL_API void* playcircle_patcherview_vis(t_playcircle* x, t_object* view) {
    if (!view) return nullptr;
    object_attach_byptr_register(x, view, sym("nobox"));
    x->view = view;
    return nullptr;
}
KEL_API void* playcircle_patcherview_invis(t_playcircle* x, t_object* view) {
    if (view) object_detach_byptr(x, view);
    // Another view may have become the current one, so the pointer is cleared just for a match.
    if (x->view == view) x->view = nullptr;
    return nullptr;
}

KEL_API void* playcircle_newpatcherview(t_playcircle* x, t_object* view) {
    auto* c = new kel::widgets::PlayCircleComponent((t_object*)x);
    // A component made while the circle is running starts with the current state and progress, not
    // from empty.
    c->setState(x->state ? 1 : 0);
    c->setProgress(x->progress);
    c->setVisible(true);
    static t_symbol* const setcontained = gensym("setcontainedcomponent");
    if (view && zgetfn(view, setcontained)) object_method(view, setcontained, x, (juce::Component*)c);
    x->component = c;
    x->made->emplace_back(c);
    return (void*)1;
}

KEL_API void playcircle_resume(t_playcircle* x, t_symbol*, void*) { playcircle_start(x); }
KEL_API void playcircle_pause(t_playcircle* x) { playcircle_stop(x); }

KEL_API void playcircle_int(t_playcircle* x, long n) {
    if (n) playcircle_start(x);
    else playcircle_stop(x);
}

// Resumes from where a pause left progress; a finished circle starts again from 0.
KEL_API void playcircle_start(t_playcircle* x) {
    x->state = 1;
    if (x->progress >= 1) x->progress = 0;
    // A second start reschedules the same clock.
    clock_fdelay(x->clock, 100);
    playcircle_sync(x);
}
KEL_API void playcircle_stop(t_playcircle* x) {
    x->state = 0;
    clock_unset(x->clock);
    playcircle_sync(x);
}
// A full circle takes 150 ticks of 100 ms, 15 seconds. The tick touches no component and leaves
// that to playcircle_qfn through the qelem.
KEL_API void playcircle_tick(t_playcircle* x) {
    x->progress += 1.0 / 150.0;
    // Repeated additions of 1/150 land a hair below 1 on the last tick.
    if (x->progress > 1 - 1e-9) x->progress = 1;
    qelem_set(x->qelem);
    // The clock fires once per delay, so each tick orders the next, and the last one does not.
    if (x->progress < 1) clock_fdelay(x->clock, 100);
}
// At the end the state returns to 0 but progress stays at 1, so the circle shows full until the
// next start.
KEL_API void playcircle_qfn(t_playcircle* x) {
    if (x->progress >= 1) playcircle_stop(x);
    playcircle_sync(x);
}

namespace {
// Both classes: made from the box dictionary, user-interface boxes with the box's notify.
t_class* box_class(const char* name, method make, method release, long size, const char* rect) {
    // Both classes take A_GIMME, and their constructors look for the box dictionary among those
    // arguments.
    t_class* c = class_new(name, make, release, size, nullptr, A_GIMME, 0);
    class_setflags(c, class_getflags(c) | CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0);
    class_addmethod(c, (method)box_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)nothing, "freepatcherview", A_CANT, 0);
    class_attr_addattr_parse(c, "patching_rect", "default", sym("float64"), 0, rect);
    return c;
}
} // namespace

KEL_API void closebutton_initclass(void) {
    if (s_closebutton) return;
    t_class* c = box_class("closebutton", (method)closebutton_new, (method)closebutton_free, (long)sizeof(t_closebutton),
                           "0 0 13 13");
    // The close button has no use for its view, so showing and hiding are no-ops here, while the
    // play circle attaches and detaches.
    class_addmethod(c, (method)nothing, "patcherview_vis", A_CANT, 0);
    class_addmethod(c, (method)nothing, "patcherview_invis", A_CANT, 0);
    class_addmethod(c, (method)closebutton_newpatcherview, "newpatcherview", A_CANT, 0);
    class_addmethod(c, (method)closebutton_click, "click", 0);
    class_register(sym("box"), c);
    s_closebutton = c;
}

KEL_API void playcircle_initclass(void) {
    if (s_playcircle) return;
    t_class* c = box_class("playcircle", (method)playcircle_new, (method)playcircle_free, (long)sizeof(t_playcircle),
                           "0. 0. 22. 22.");
    class_addmethod(c, (method)playcircle_patcherview_vis, "patcherview_vis", A_CANT, 0);
    class_addmethod(c, (method)playcircle_patcherview_invis, "patcherview_invis", A_CANT, 0);
    class_addmethod(c, (method)playcircle_int, "int", A_LONG, 0);
    class_addmethod(c, (method)playcircle_newpatcherview, "newpatcherview", A_CANT, 0);
    class_addmethod(c, (method)playcircle_resume, "resume", A_CANT, 0);
    class_addmethod(c, (method)playcircle_pause, "pause", 0);
    class_register(sym("box"), c);
    s_playcircle = c;
}
