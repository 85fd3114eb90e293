// Cord animations: the wiggle of a cord that has just connected (its loose end slides home
// and the curve settles), the retraction of a cord given up (its loose end travels back to
// the fixed end, then the cord goes), and the morph of every cord when curved cords are
// switched on or off. The patcher's animator drives the first two; an animator of the cord
// class drives the morph. Paths read the state through jpatchline_animation_inputs.
#include "patcher/kel_patcher_hooks.h"
#include "patcher/patcher_impl.h"

#include "kernel/kel_eventcontext.h"
#include "patcher/jpatcheranimator.h"
#include "prefs/kel_prefs.h"

#include <cstring>
#include <memory>
#include <unordered_map>

using namespace kelpatch;

namespace {

// One cord's running animation.
struct CordAnimation {
    double progress = 0, split = 0, anchorx = 0, anchory = 0;
    bool growsstart = false, growsend = false, deletewhendone = false;
};

std::unordered_map<t_jpatchline*, std::unique_ptr<CordAnimation>>& records() {
    static std::unordered_map<t_jpatchline*, std::unique_ptr<CordAnimation>> r;
    return r;
}

CordAnimation* record_of(t_jpatchline* l) {
    auto& r = records();
    if (r.empty()) return nullptr;   // the common case, asked at every path build
    auto it = r.find(l);
    return it == r.end() ? nullptr : it->second.get();
}

void animate(t_jpatchline* l, void* data, long done, double progress, double) {
    CordAnimation* a = record_of(l);
    if (!a || a != data) return;
    a->progress = progress;
    if (done) {
        bool goes = a->deletewhendone;
        records().erase(l);
        if (goes) {
            object_free(l);
            return;
        }
    }
    jpatchline_notifychanged(l);
}

// A new record for an animation of that length, or null when none can run.
CordAnimation* start_wiggle(t_jpatchline* l, double length) {
    if (!l || !l->patcher || length <= 0) return nullptr;
    t_jpatcheranimator* an = jpatcheranimator_get((t_object*)l->patcher);
    if (!an) return nullptr;
    jpatchline_cancelanimations(l);
    auto& slot = records()[l];
    slot = std::make_unique<CordAnimation>();
    jpatcheranimator_addtask(an, (t_object*)l, slot.get(), length);
    return slot.get();
}

// ---- the morph of every cord ----

struct Morph {
    t_object ob;
};
t_class* s_morph_class = nullptr;
t_object* s_morph = nullptr;
t_jpatcheranimator* s_morph_animator = nullptr;
double s_morph_progress = 1;   // below 1 while the morph runs

void morph_animate(t_object*, void*, long done, double progress, double) {
    s_morph_progress = done ? 1 : progress;
    for (t_jpatcher* p : all_patchers())
        for (t_jpatchline* l = jpatcher_get_firstline(p); l; l = jpatchline_get_nextline(l)) jpatchline_notifychanged(l);
}

t_object* morph_object() {
    if (s_morph) return s_morph;
    if (!s_morph_class) {
        t_class* c = class_new("jpatchlineanimator", nullptr, nullptr, (long)sizeof(Morph), nullptr, 0);
        class_addmethod(c, (method)morph_animate, "animate", A_CANT, 0);
        class_register(gensym("nobox"), c);
        s_morph_class = c;
    }
    s_morph = (t_object*)object_alloc(s_morph_class);
    if (s_morph) s_morph_animator = jpatcheranimator_new(s_morph);
    return s_morph;
}

} // namespace

namespace kelpatch {

void jpatchline_addanimation(t_class* c) { class_addmethod(c, (method)animate, "animate", A_CANT, 0); }

AnimationInputs jpatchline_animation_inputs(t_jpatchline* l) {
    AnimationInputs in;
    if (s_morph_progress < 1) {
        in.t1 = s_morph_progress, in.curved = true, in.animated = true;
        return in;
    }
    const CordAnimation* a = record_of(l);
    if (!a) return in;
    in.animated = true, in.curved = true;
    in.anchorx = a->anchorx, in.anchory = a->anchory;
    in.growsstart = a->growsstart, in.growsend = a->growsend;
    if (a->deletewhendone) in.t2 = a->progress;
    else if (a->progress < a->split) in.t2 = a->progress / a->split;
    else if (1 - a->split > 0) in.t1 = (a->progress - a->split) / (1 - a->split);
    return in;
}

void jpatchline_connect_animation(t_jpatchline* l, double length, bool hasAnchor, double ax, double ay, bool grewEnd) {
    CordAnimation* a = start_wiggle(l, length);
    if (!a) return;
    double ex = 0, ey = 0;
    t_kel_err e = grewEnd ? jpatchline_getendpoint(l, &ex, &ey) : jpatchline_getstartpoint(l, &ex, &ey);
    // A cord made whole has no loose end to bring home: it only settles.
    if (!hasAnchor || e != 0) ax = ex, ay = ey;
    a->anchorx = ax, a->anchory = ay;
    (grewEnd ? a->growsend : a->growsstart) = true;
    double dx = ax - ex, dy = ay - ey;
    a->split = dx * dx + dy * dy <= 100 ? 0 : 0.25;
}

double jpatchline_wiggletime() {
    const t_eventcontext* ec = eventcontext_get();
    if (!ec || ec->ec_type != EVENTCONTEXT_UI) return 0;
    return (double)preferences_getlong("wiggletime");
}

} // namespace kelpatch

KEL_API void jpatchline_wiggle(t_jpatchline* l, double length) {
    if (CordAnimation* a = start_wiggle(l, length)) {
        // Anchored at its own ends: only the curve moves.
        jpatchline_getendpoint(l, &a->anchorx, &a->anchory);
        a->growsend = true;
    }
}

// A cord given up travels back to its fixed end and goes when the animation is done; when
// nothing can animate it goes at once, so no pending cord is ever left behind.
KEL_API void jpatchline_free_animated(t_jpatchline* l, double length) {
    if (!l) return;
    CordAnimation* a = l->nummidpoints > 0 ? start_wiggle(l, length) : nullptr;
    if (!a) {
        object_free(l);
        return;
    }
    long i = l->box1 ? l->nummidpoints - 1 : 0;
    a->anchorx = l->midpoints[2 * i], a->anchory = l->midpoints[2 * i + 1];
    if (i == 0) std::memmove(l->midpoints, l->midpoints + 2, sizeof(double) * 2 * (size_t)(l->nummidpoints - 1));
    l->nummidpoints--;
    (l->box1 ? a->growsend : a->growsstart) = true;
    a->split = 1;
    a->deletewhendone = true;
    jpatchline_notifychanged(l);
}

KEL_API void jpatchline_cancelanimations(t_jpatchline* l) {
    if (!l || !record_of(l)) return;
    if (l->patcher) jpatcheranimator_canceltasks(jpatcheranimator_get((t_object*)l->patcher), (t_object*)l);
    records().erase(l);
}

KEL_API long jpatchline_isanimating(t_jpatchline* l) { return record_of(l) != nullptr; }

// Switching curved cords on or off morphs every cord over a second (half a second off,
// two and a half with Shift), except while the application starts.
KEL_API void jpatchline_morphcurves(void) {
    const t_eventcontext* ec = eventcontext_get();
    if (ec && ec->ec_type == EVENTCONTEXT_STARTUP) return;
    t_object* o = morph_object();
    t_jpatcheranimator* an = s_morph_animator;
    if (!an) return;
    auto held = patcher_hooks()->current_modifiers;
    long mods = held ? held() : 0;
    double duration = (mods & 2) ? 2500 : jpatchline_curved() ? 1000 : 500;
    jpatcheranimator_canceltasks(an, o);
    s_morph_progress = 0;
    jpatcheranimator_addtask(an, o, nullptr, duration);
}

KEL_API double jpatchline_morphprogress(void) { return s_morph_progress; }
