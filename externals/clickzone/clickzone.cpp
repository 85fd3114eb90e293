// clickzone: an invisible click area in a locked patcher. A click sends bangs, its position
// and an inside flag; it lights while pressed (or, as a toggle, while on), or when it gets
// its "stay" number; it can hand the click on to another box of its patcher.
#include "externals/glue/kel_boxattrs.h"

#include "data/dictionary.h"
#include "graphics/jgraphics.h"
#include "graphics/kel_qd.h"
#include "kernel/kel.h"
#include "kernel/kel_attr.h"
#include "params/kel_params.h"
#include "patcher/jpatcher.h"
#include "sched/kel_sched.h"
#include "ui/view/kel_patcherview.h"

#include <atomic>
#include <cstddef>
#include <cstdio>

namespace {

// State of one click area. The stay and toggle modes exclude each other: the setter of each clears
// the other when it is given a non-zero value. The locked view paints from highlighted alone;
// togglestate is kept apart from it, because with hilite at 0 a toggle can be on without being
// lit.
struct t_clickzone {
    t_jbox box;
    t_atom_long stay;
    t_atom_long toggle;
    t_atom_long hilite;
    t_atom_long dragtrack;
    char togglestate;
    std::atomic<char> highlighted;   // cleared by the flash clock on the timer thread
    t_jrgba hltcolor;
    double rounded;
    t_clock* flashclock;
    void* downout;
    void* upout;
    void* posout;
    void* insideout;
    t_symbol* handoff;
    // Compared in mousedrag with the scheduler time since the press; 0 hands the mouse-down on at
    // once.
    t_atom_long handoffdelay;
    double downtime;
    // Set when a mouse-down is passed on to the other box; the drags and the mouse-up that follow
    // are then passed on as well.
    char handingoff;
    // Result of the hit test at mouse-down. While it is 0, drags and the mouse-up are ignored, so
    // a press that began outside has no effect even if the pointer moves in.
    char clickinside;
};

t_class* s_clickzone;
t_symbol *ps_modified, *ps_list, *ps_empty, *ps_hilite, *ps_dragtrack;

void changed(t_clickzone* x) { object_notify(x, ps_modified, nullptr); }
void redraw(t_clickzone* x) { jbox_redraw(&x->box); }

// Ends the flash that jclickzone_bang starts in button mode, and announces the change because
// getvalueof reports the light.
void jclickzone_tick(t_clickzone* x) {
    x->highlighted = 0;
    changed(x);
    redraw(x);
}

// Toggle mode: switches on (down outlet) or off (up outlet), lit while on when hilite.
void switch_to(t_clickzone* x, bool on) {
    if (x->hilite) x->highlighted = on ? 1 : 0;
    outlet_bang(on ? x->downout : x->upout);
    x->togglestate = on ? 1 : 0;
}

// Toggle mode flips the state, so either outlet may fire; button mode flashes and fires the up
// outlet only. A mouse-down in toggle mode, a number in button mode and unknown messages also come
// through here.
void jclickzone_bang(t_clickzone* x) {
    if (x->toggle) switch_to(x, !x->togglestate);
    else {
        if (x->hilite) {
            x->highlighted = 1;
            clock_delay(x->flashclock, 150);
        }
        outlet_bang(x->upout);
    }
    changed(x);
    redraw(x);
}

// "int" and "set" share the stay and Toggle rules; "set" sends nothing.
void number(t_clickzone* x, t_atom_long n, bool send) {
    // Kept so that the box is redrawn only when the light really changed; the notification goes
    // out either way.
    const char before = x->highlighted;
    // The stay rule comes first, sends nothing even for "int", and does not look at hilite. With
    // stay at 5, a 5 lights the box and a 3 puts it out.
    if (x->stay) x->highlighted = n == x->stay ? 1 : 0;
    else if (x->toggle) {
        // The number sets the state and is not compared with the old one, so 1 followed by 7 sends
        // two bangs from the down outlet.
        if (send) switch_to(x, n != 0);
        else {
            if (x->hilite) x->highlighted = n ? 1 : 0;
            x->togglestate = n ? 1 : 0;
        }
    } else if (send) {
        // Returns at once because jclickzone_bang notifies and redraws by itself. A "set" in
        // button mode skips this branch and only notifies.
        jclickzone_bang(x);   // Button mode: exactly as "bang"
        return;
    }
    changed(x);
    if (x->highlighted != before) redraw(x);
}

void jclickzone_int(t_clickzone* x, t_atom_long n) { number(x, n, true); }
// The cast drops the fraction, so 0.9 counts as 0 and switches a toggle off.
void jclickzone_float(t_clickzone* x, double f) { number(x, (t_atom_long)f, true); }
void jclickzone_set(t_clickzone* x, t_atom_long n) { number(x, n, false); }
void jclickzone_anything(t_clickzone* x, t_symbol*, long, t_atom*) { jclickzone_bang(x); }

// The box's size in this view with its corner moved to 0, 0, since mouse points and drawing are
// both relative to the box.
t_rect zone(t_clickzone* x, t_object* view) {
    t_rect r{};
    jbox_get_rect_for_view(&x->box, view, &r);
    r.x = r.y = 0;
    return r;
}

// Tests the rounded shape and not the plain rectangle, so a click in a cut-off corner counts as
// outside.
long hit(t_clickzone* x, t_object* view, t_pt pt) {
    return jgraphics_ptinroundedrect(pt, zone(x, view), x->rounded / 2, x->rounded / 2) ? 1 : 0;
}

void jclickzone_outletpoint(t_clickzone* x, t_pt pt) {
    t_atom a[2];
    // Adding 0.5 before the cast rounds a positive coordinate to the nearest whole number: 12.4
    // gives 12 and 12.6 gives 13.
    atom_setlong(a, (t_atom_long)(pt.x + 0.5));
    atom_setlong(a + 1, (t_atom_long)(pt.y + 0.5));
    outlet_list(x->posout, ps_list, 2, a);
}

// Only differences between two results are used: the press time is stored from here and later
// compared with a new reading.
double now(t_clickzone* x) {
    double t = 0;
    scheduler_gettime(scheduler_fromobject((t_object*)x), &t);
    return t;
}

// Only a mouse method registered as internal takes (view, point, modifiers): any other
// kind of method under that name is left alone, since calling it so would be undefined.
void jclickzone_handoff(t_clickzone* x, t_symbol* sel, t_object* view, t_pt pt, long modifiers) {
    t_jpatcher* p = view ? patcherview_get_patcher(view) : nullptr;
    if (!p) p = jbox_get_patcher(&x->box);   // a call without a view: the box's own patcher
    if (!p) return;
    // The name is looked up again for each event and no pointer is kept, so a target that was
    // renamed or deleted between events is not called by mistake.
    auto* target = (t_object*)object_method(p, gensym("getnamedbox"), x->handoff);
    // The box itself is refused as a target, since its mouse method would hand the event to itself
    // again without end.
    if (!target || target == (t_object*)x || !object_valid(target)) return;
    t_object* o = object_method_direct_getobject(target, sel);
    t_messlist_entry* e = o ? class_mess(object_class(o), sel) : nullptr;
    if (!e || !e->m_fun || e->m_type[0] != A_CANT) return;
    // The call goes to the object found for this selector, which need not be the named box, and
    // the point is passed on unchanged.
    reinterpret_cast<void (*)(t_object*, t_object*, t_pt, long)>(e->m_fun)(o, view, pt, modifiers);
}

// The inside flag and the position leave before the bang, so a patch that reacts to the bang
// already has both. The handoff comes last, after the box has done its own part.
void jclickzone_mousedown(t_clickzone* x, t_object* view, t_pt pt, long modifiers) {
    x->clickinside = (char)hit(x, view, pt);
    if (!x->clickinside) return;
    outlet_int(x->insideout, 1);
    jclickzone_outletpoint(x, pt);
    // The state flips on the press; drag and release then leave a toggle's state and outlets
    // alone.
    if (x->toggle) jclickzone_bang(x);
    else {
        outlet_bang(x->downout);
        if (x->hilite) x->highlighted = 1;
        changed(x);
    }
    redraw(x);
    if (x->handoff == ps_empty) return;
    if (x->handoffdelay) {
        // Nothing is passed on yet: mousedrag compares against this time. The flag must be cleared
        // here because mouseup leaves it set after an earlier handoff.
        x->downtime = now(x);
        x->handingoff = 0;
    } else {
        x->handingoff = 1;
        jclickzone_handoff(x, gensym("mousedown"), view, pt, modifiers);
    }
}

void jclickzone_mousedrag(t_clickzone* x, t_object* view, t_pt pt, long modifiers) {
    if (!x->clickinside) return;
    if (!x->toggle) {
        const long h = hit(x, view, pt);
        // The light follows the pointer in and out of the shape whatever dragtrack says; dragtrack
        // only decides whether the outlets report it.
        if (x->hilite) x->highlighted = (char)h;
        if (x->dragtrack) {
            outlet_int(x->insideout, h);
            jclickzone_outletpoint(x, pt);
        }
        redraw(x);
    }
    if (x->handingoff) jclickzone_handoff(x, gensym("mousedrag"), view, pt, modifiers);
    else if (x->handoff != ps_empty && now(x) - x->downtime > (double)x->handoffdelay) {
        // The delay has passed, so the target first gets a "mousedown", at the present point, and
        // can then treat the later events as an ordinary drag. The test is strict: with a delay of
        // 250 and a press at 1000, a drag at 1250 is still kept back and one at 1251 starts the
        // handoff.
        x->handingoff = 1;
        jclickzone_handoff(x, gensym("mousedown"), view, pt, modifiers);
    }
}

void jclickzone_mouseup(t_clickzone* x, t_object* view, t_pt pt, long modifiers) {
    if (!x->clickinside) return;
    if (!x->toggle) {
        const long h = hit(x, view, pt);
        outlet_int(x->insideout, h);
        jclickzone_outletpoint(x, pt);
        // Releasing outside sends the flag 0 and the position but no bang, which lets the user
        // back out of a click.
        if (h) outlet_bang(x->upout);
        if (x->hilite) x->highlighted = 0;
        changed(x);
        redraw(x);
    }
    if (x->handingoff) jclickzone_handoff(x, gensym("mouseup"), view, pt, modifiers);
}

void jclickzone_paint(t_clickzone* x, t_object* view) {
    t_jgraphics* g = patcherview_get_jgraphics(view);
    if (!g) return;
    const bool locked = patcherview_get_locked(view) != 0;
    const t_rect r = zone(x, view);
    t_qd* qd = qd_new(g);
    if (!qd) return;
    t_qdrect q{};
    qd_TRectToRectZero(&r, &q);
    if (locked) {
        // A locked box that is not lit draws nothing at all, which is what makes it invisible.
        if (x->highlighted) {
            jgraphics_rectangle_rounded(g, 0, 0, r.width, r.height, x->rounded, x->rounded);
            jgraphics_set_source_jrgba(g, &x->hltcolor);
            jgraphics_fill(g);
        }
    } else {
        jgraphics_set_source_shared(g);
        qd_FrameRect(qd, &q);
        qd_InsetRect(&q, 3, 3);
        jgraphics_set_source_rgba(g, 1, 1, 1, 0.5);
        qd_PaintRect(qd, &q);
        // An 8 by 8 tile with two diagonal strokes, repeated as a hatch.
        t_jsurface* tile = jgraphics_image_surface_create(0, 8, 8);
        t_jgraphics* tg = tile ? jgraphics_create(tile) : nullptr;
        t_qd* tq = tg ? qd_new(tg) : nullptr;
        // Each step of building the tile may fail and leave null. The strokes are then left out,
        // and the pattern is made only if the surface itself exists.
        if (tq) {
            qd_LineSegment(tq, 3, -1, -1, 3);
            qd_LineSegment(tq, 9, 1, 1, 9);
        }
        if (t_jpattern* pat = tile ? jgraphics_pattern_create_for_surface(tile) : nullptr) {
            jgraphics_set_source(g, pat);
            qd_PaintRect(qd, &q);
            // The context must let go of the pattern before it is destroyed on the next line.
            jgraphics_set_source(g, nullptr);
            jgraphics_pattern_destroy(pat);
        }
        // Freed in the reverse order of creation: the drawing state uses the context, and the
        // context draws on the surface.
        if (tq) object_free(tq);
        if (tg) jgraphics_destroy(tg);
        if (tile) jgraphics_surface_destroy(tile);
    }
    object_free(qd);
}

// Gives 1 while lit and also while a toggle is on, so a toggle with hilite at 0 still reports its
// state. A missing pointer returns -1 and a failed allocation -4.
t_kel_err jclickzone_getvalueof(t_clickzone* x, long* ac, t_atom** av) {
    if (!ac || !av) return -1;
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != 0) return -4;
    atom_setlong(*av, (x->highlighted || (x->toggle && x->togglestate)) ? 1 : 0);
    return 0;
}

// Goes through the "int" path, so restoring a value follows the stay and toggle rules and can send
// bangs.
t_kel_err jclickzone_setvalueof(t_clickzone* x, long ac, t_atom* av) {
    if (ac <= 0 || !av) return -1;
    jclickzone_int(x, atom_getlong(av));
    return 0;
}

void jclickzone_assist(t_clickzone*, void*, long io, long index, char* s) {
    static const char* outs[4] = {"bang on Mouse-Up or Incoming Message", "bang on Mouse-Down", "Click Cursor Location",
                                  "1 if Mouse Clicked Inside Button, 0 if Outside"};
    if (io == 1) std::snprintf(s, 256, "Inverts Button and Sends bang out Left Outlet");
    else if (index >= 0 && index < 4) std::snprintf(s, 256, "%s", outs[index]);
}

// Turns positional arguments into dictionary entries: four numbers for the rectangle, then stay,
// then a flag word. With fewer than four atoms nothing is added and the attribute defaults hold.
t_kel_err jclickzone_stdargs(t_dictionary* d, t_symbol*, long ac, t_atom* av) {
    if (!d || ac < 4 || !av) return 0;
    dictionary_appendatoms(d, gensym("patching_rect"), 4, av);
    dictionary_appendlong(d, gensym("stay"), ac > 4 ? atom_getlong(av + 4) : 0);
    const t_atom_long f = ac > 5 ? atom_getlong(av + 5) : 0;
    // Toggle (1) forces highlighting on, whatever bit 2 says. Flags of 6 give no highlight, drag
    // tracking and button mode; 3 gives a highlighted toggle.
    dictionary_appendlong(d, ps_hilite, (f & 1) ? 1 : (f & 2) ? 0 : 1);
    dictionary_appendlong(d, ps_dragtrack, (f & 4) ? 1 : 0);
    dictionary_appendlong(d, gensym("toggle"), (f & 1) ? 1 : 0);
    return 0;
}

t_kel_err jclickzone_stay(t_clickzone* x, void*, long ac, t_atom* av) {
    if (ac < 1 || !av) return 0;
    x->stay = atom_getlong(av);
    if (x->stay) {
        // The light is put out only when this really ends toggle mode; a box already in button or
        // stay mode keeps its light.
        if (x->toggle) x->highlighted = 0;
        x->toggle = 0;
        x->togglestate = 0;
    }
    return 0;
}

t_kel_err jclickzone_toggle(t_clickzone* x, void*, long ac, t_atom* av) {
    if (ac < 1 || !av) return 0;
    const t_atom_long v = atom_getlong(av);
    // A toggle ignores dragging, so dragtrack is set to 0 and disabled; going back to button mode
    // enables it again but does not restore its old value.
    if (v) object_attr_setlong(x, ps_dragtrack, 0);
    object_attr_setdisabled(x, ps_dragtrack, v != 0);
    // Compares only zero against non-zero, so going from 1 to 2 is no change of mode and leaves
    // the light as it is.
    if ((v != 0) != (x->toggle != 0)) x->highlighted = 0;
    x->toggle = v;
    x->togglestate = 0;
    if (v) x->stay = 0;
    return 0;
}

void* jclickzone_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d) return nullptr;
    auto* x = static_cast<t_clickzone*>(object_alloc(s_clickzone));
    if (!x) return nullptr;
    if (jbox_new(&x->box, 79, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->togglestate = 0;
    x->highlighted = 0;
    x->box.object = (t_object*)x;
    // Outlets are created from right to left, so the one made last, upout, is the leftmost.
    x->insideout = intout(x);
    x->posout = outlet_new(x, nullptr);
    x->downout = outlet_new(x, "bang");
    x->upout = outlet_new(x, "bang");
    x->handingoff = 0;
    x->clickinside = 0;
    // The mark for "no target", compared by pointer in the mouse methods; a null here would count
    // as a name to look up.
    x->handoff = ps_empty;
    // The attribute defaults, which the dictionary then overrides.
    x->hilite = 1;
    x->handoffdelay = 250;
    x->hltcolor = t_jrgba{0.475, 0.695, 1, 0.5};
    // The stay and toggle setters can run in here, before the flash clock exists, so they must not
    // use it.
    attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    // Made once the box knows its patcher, so that it runs on the patcher's scheduler.
    x->flashclock = clock_new(x, (method)jclickzone_tick);
    return x;
}

// The clock goes first, so that a pending flash cannot tick on a box that is already freed.
void jclickzone_free(t_clickzone* x) {
    clock_free(x->flashclock);
    jbox_free(&x->box);
}

void jclickzone_initclass() {
    using namespace kelbox;
    t_class* c = class_new("clickzone", (method)jclickzone_new, (method)jclickzone_free, (long)sizeof(t_clickzone), nullptr,
                           A_GIMME, 0);
    class_setflags(c, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0);
    class_addmethod(c, (method)jclickzone_bang, "bang", 0);
    class_addmethod(c, (method)jclickzone_int, "int", A_LONG, 0);
    class_addmethod(c, (method)jclickzone_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)jclickzone_set, "set", A_LONG, 0);
    class_addmethod(c, (method)jclickzone_anything, "anything", A_GIMME, 0);
    class_addmethod(c, (method)jclickzone_paint, "paint", A_CANT, 0);
    class_addmethod(c, (method)jclickzone_mousedown, "mousedown", A_CANT, 0);
    class_addmethod(c, (method)jclickzone_mousedrag, "mousedrag", A_CANT, 0);
    class_addmethod(c, (method)jclickzone_mouseup, "mouseup", A_CANT, 0);
    class_addmethod(c, (method)jclickzone_getvalueof, "getvalueof", A_CANT, 0);
    class_addmethod(c, (method)jclickzone_setvalueof, "setvalueof", A_CANT, 0);
    class_addmethod(c, (method)jclickzone_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)inspector_open, "info", A_CANT, 0);
    class_addmethod(c, (method)jclickzone_stdargs, "stdargs", A_CANT, 0);

    add(c, "hilite", "long", (long)offsetof(t_clickzone, hilite), "Highlighting", nullptr, SAVE | PAINT | BASIC);
    style(c, "hilite", "onoff");
    add(c, "dragtrack", "long", (long)offsetof(t_clickzone, dragtrack), "Track Mouse Dragging", nullptr, SAVE);
    style(c, "dragtrack", "onoff");
    // Stay and toggle have setters of their own because each must clear the other; the plain
    // attributes are stored straight at their offsets.
    add(c, "stay", "long", (long)offsetof(t_clickzone, stay), "Stay Highlighted (or Not)", nullptr, SAVE | PAINT | BASIC,
        (method)jclickzone_stay);
    add(c, "toggle", "long", (long)offsetof(t_clickzone, toggle), "Mode", nullptr, SAVE | PAINT | BASIC,
        (method)jclickzone_toggle);
    enumindex(c, "toggle", {"Button", "Toggle"});
    add(c, "handoff", "symbol", (long)offsetof(t_clickzone, handoff), "Mouse Event Handoff Object", nullptr, SAVE | INVISIBLE);
    add(c, "handoffdelay", "long", (long)offsetof(t_clickzone, handoffdelay), "Handoff Delay Time", "250",
        SAVE | INVISIBLE);
    for (const char* n : {"hilite", "dragtrack", "stay", "toggle", "handoff", "handoffdelay"}) category(c, n, "Behavior");
    colour(c, "hltcolor", (long)offsetof(t_clickzone, hltcolor), "Hilight Color", nullptr, nullptr, nullptr);
    // The same four numbers as in jclickzone_new; change both together.
    class_attr_addattr_parse(c, "hltcolor", "defaultname", gensym("float64"), 0, "0.475 0.695 1. 0.5");
    category(c, "hltcolor", "Color");
    clip(add(c, "rounded", "float64", (long)offsetof(t_clickzone, rounded), "Highlight Round-ness", nullptr, SAVE | PAINT), 0, 0,
         false);
    class_attr_addattr_parse(c, "rounded", "defaultname", gensym("float64"), 0, "0");
    category(c, "rounded", "Appearance");
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 33. 42.");
    class_attr_addattr_parse(c, "dragtrack", "default", gensym("long"), 0, "0");
    class_attr_addattr_parse(c, "hilite", "default", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "stay", "default", gensym("long"), 0, "0");
    class_attr_addattr_parse(c, "toggle", "default", gensym("long"), 0, "0");
    class_register(gensym("box"), c);
    mappable_onoff(c);
    s_clickzone = c;
    // Looked up once here, since the methods compare and pass these symbols as pointers.
    ps_modified = gensym("modified");
    ps_list = gensym("list");
    ps_empty = gensym("");
    ps_hilite = gensym("hilite");
    ps_dragtrack = gensym("dragtrack");
}

} // namespace

extern "C" __attribute__((visibility("default"))) void ext_main(void*) { jclickzone_initclass(); }
