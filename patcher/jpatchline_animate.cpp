// Cords in motion: the wiggle of a cord just connected, the retraction of a cord given up
// (freed when it has run back), both run by the patcher's animator, and the morph of every
// cord when curved cords are switched on or off, run by one animator of all cords.
#include "patcher/patcher_impl.h"

#include "kernel/kel_eventcontext.h"
#include "patcher/jpatcheranimator.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"
#include "sched/kel_systhread.h"

#include <cstring>

#include <atomic>
#include <unordered_map>

using namespace kelpatch;

extern "C" {
// The window layer's patcher walk and the keyboard's state, when the application has them.
__attribute__((weak)) void patcher_eachdo(long (*fn)(t_object* patcher, void* arg), void* arg);
__attribute__((weak)) long jkeyboard_getcurrentmodifiers(void);
}

namespace {

// A cord's connect or retract animation.
struct CordAnimation {
    double progress = 0, split = 0, anchorx = 0, anchory = 0;
    bool growsStart = false, growsEnd = false, deleteWhenDone = false;
};

std::unordered_map<t_jpatchline*, CordAnimation>& animations() {
    static std::unordered_map<t_jpatchline*, CordAnimation> m;
    return m;
}

t_jpatcheranimator* animator_of(t_jpatchline* l) {
    return l && l->patcher ? jpatcheranimator_get((t_object*)l->patcher) : nullptr;
}

void drop_and_notify(t_jpatchline* l) {
    jpatchline_notifychanged(l);
}

// ---- the global morph between curved and straight cords ----

struct Morph {
    t_object ob;
    t_clock* clock;
    t_sysqelem* qelem;
    std::atomic<double> start{0}, duration{0}, progress{1};
};
t_class* s_morph_class = nullptr;
Morph* s_morph = nullptr;

long drop_patcher_paths(t_object* patcher, void*) {
    t_jpatcher* p = (t_jpatcher*)patcher;
    for (t_jpatchline* l = jpatcher_get_firstline(p); l; l = jpatchline_get_nextline(l)) jpatchline_notifychanged(l);
    return 0;
}

void morph_qfn(Morph*) {
    if (patcher_eachdo) patcher_eachdo(drop_patcher_paths, nullptr);
}

void morph_tick(Morph* m) {
    double elapsed = systimer_gettime() - m->start.load();
    if (elapsed < m->duration.load()) {
        m->progress = elapsed / m->duration.load();
        clock_fdelay(m->clock, 33);
    } else {
        m->progress = 1;
        m->start = 0;
    }
    sysqelem_set(m->qelem);
}

Morph* morph() {
    if (s_morph) return s_morph;
    if (!s_morph_class) {
        s_morph_class = class_new("jpatchlineanimator", nullptr, nullptr, sizeof(Morph), nullptr, 0);
        class_register(gensym("nobox"), s_morph_class);
    }
    auto* m = (Morph*)object_alloc(s_morph_class);
    if (!m) return nullptr;
    new (&m->start) std::atomic<double>(0);
    new (&m->duration) std::atomic<double>(0);
    new (&m->progress) std::atomic<double>(1);
    m->clock = clock_new(m, (method)morph_tick);
    m->qelem = sysqelem_new(m, (method)morph_qfn);
    s_morph = m;   // made once, never freed
    return m;
}

} // namespace

KEL_API void jpatchline_cancelanimations(t_jpatchline* l) {
    if (!l) return;
    if (t_jpatcheranimator* a = animator_of(l)) jpatcheranimator_canceltasks(a, (t_object*)l);
    animations().erase(l);
}

KEL_API void jpatchline_wiggle(t_jpatchline* l, double length) {
    t_jpatcheranimator* a = animator_of(l);
    if (!a) return;
    jpatchline_cancelanimations(l);
    animations()[l] = CordAnimation{};
    jpatcheranimator_addtask(a, (t_object*)l, nullptr, length);
}

KEL_API void jpatchline_free_animated(t_jpatchline* l, double length) {
    if (!l) return;
    jpatchline_wiggle(l, length);
    auto it = animations().find(l);
    if (it == animations().end()) return;   // no animator: the caller frees the cord
    CordAnimation& r = it->second;
    // The free end's point becomes the anchor the end runs back from.
    if (l->nummidpoints > 0) {
        long i = l->box1 ? l->nummidpoints - 1 : 0;
        r.anchorx = l->midpoints[2 * i];
        r.anchory = l->midpoints[2 * i + 1];
        if (!l->box1) std::memmove(l->midpoints, l->midpoints + 2, sizeof(double) * 2 * (size_t)(l->nummidpoints - 1));
        l->nummidpoints--;
    }
    if (l->box1) r.growsEnd = true;
    else r.growsStart = true;
    r.split = 1;
    r.deleteWhenDone = true;
    drop_and_notify(l);
}

// A connection just completed by the person: the end that was loose grows from where it was.
KEL_API void jpatchline_animateconnection(t_jpatchline* l, double length, long grewEnd, double ax, double ay) {
    jpatchline_wiggle(l, length);
    auto it = animations().find(l);
    if (it == animations().end()) return;
    CordAnimation& r = it->second;
    r.anchorx = ax, r.anchory = ay;
    r.growsEnd = grewEnd, r.growsStart = !grewEnd;
    double ex = 0, ey = 0;
    bool got = (grewEnd ? jpatchline_getendpoint(l, &ex, &ey) : jpatchline_getstartpoint(l, &ex, &ey)) == 0;
    double dx = ex - ax, dy = ey - ay;
    r.split = got && dx * dx + dy * dy <= 100 ? 0 : 0.25;
    drop_and_notify(l);
}

// What the patcher's animator calls at each step.
static void jpatchline_animate(t_jpatchline* l, void*, long done, double progress, double) {
    auto it = animations().find(l);
    if (it == animations().end()) return;
    it->second.progress = progress;
    if (done) {
        bool gone = it->second.deleteWhenDone;
        animations().erase(it);
        if (gone) {
            object_free(l);
            return;
        }
    }
    drop_and_notify(l);
}

namespace kelpatch {

void jpatchline_animate_addmethods(t_class* c) {
    class_addmethod(c, (method)jpatchline_animate, "animate", A_CANT, 0);
}

bool jpatchline_animationinputs(t_jpatchline* l, CordAnimationInputs& in) {
    in = CordAnimationInputs{};
    if (s_morph && s_morph->start.load() != 0 && s_morph->progress.load() < 1) {
        in.t1 = s_morph->progress.load();
        in.curved = true;
        in.forced = true;
        return true;
    }
    auto& m = animations();
    if (m.empty()) return false;
    auto it = m.find(l);
    if (it == m.end()) return false;
    const CordAnimation& r = it->second;
    in.curved = true;
    in.forced = true;
    if (r.deleteWhenDone) {
        in.t2 = r.progress;
    } else if (r.progress < r.split) {
        in.t2 = r.split > 0 ? r.progress / r.split : 1;
    } else if (1 - r.split > 0) {
        in.t1 = (r.progress - r.split) / (1 - r.split);
    }
    in.growsStart = r.growsStart, in.growsEnd = r.growsEnd;
    in.anchorx = r.anchorx, in.anchory = r.anchory;
    return true;
}

void jpatchline_morph(long curved) {
    Morph* m = morph();
    if (!m) return;
    t_eventcontext* ec = eventcontext_get();
    if (ec && ec->ec_type == EVENTCONTEXT_STARTUP) {
        m->start = 0;   // at once, and a morph under way stops
        m->progress = 1;
        return;
    }
    bool slow = jkeyboard_getcurrentmodifiers && (jkeyboard_getcurrentmodifiers() & 2);
    m->duration = slow ? 2500 : curved ? 1000 : 500;
    m->progress = 0;
    m->start = systimer_gettime();
    clock_fdelay(m->clock, 0);
}

} // namespace kelpatch
