// The records of the button, toggle and number boxes, shared by their classes (engine)
// and their painting (drawing layer). Each is a box record and the little it must keep:
// typing into a number box and dragging one is state of the one box doing it, kept once
// for all boxes.
#ifndef KEL_CTLBOX_IMPL_H
#define KEL_CTLBOX_IMPL_H

#include "kernel/kel_saturate.h"
#include "patcher/jpatcher.h"
#include "sched/kel_sched.h"

#include <cstddef>

struct t_buttonbox {
    t_jbox box;
    void* out;
    t_clock* clock;       // ends the flash
    double bgcolor[4];    // the ring is the box base's "color"
    double blinkcolor[4];
    t_atom_long blinktime;
    char lit;
};

struct t_togglebox {
    t_jbox box;
    void* out;
    t_atom_long value;
    t_atom_long nonzero;  // what a click or "bang" turns it on to
    double bgcolor[4];
    double checkedcolor[4];
    double uncheckedcolor[4];
};

struct t_numberbox {
    t_jbox box;
    void* out;
    union {
        t_atom_long i;    // "number"
        double f;         // "flonum"
    } value;
    double min, max;
    double bgcolor[4];
    double textcolor[4];
    char isfloat;
    char hasmin, hasmax;
};

// The digits typed into the box so far, or null when it is not being typed into.
const char* numberbox_typing(const t_numberbox* x);
// The value as the box shows it.
void numberbox_text(const t_numberbox* x, char* out, size_t size);

// Shared by the three families.
// A colour attribute of the class that follows the style entry it is mapped to; an offset
// below 0 styles the box base's attribute of that name.
void ctlbox_colour(t_class* c, const char* name, long offset, const char* stylename, const char* label);
// A whole-number setting of the class, saved when it differs from its default.
void ctlbox_setting(t_class* c, const char* name, long offset, method set, const char* def, const char* label);
// The box record from the dictionary argument, sized w by h when the dictionary gives no size.
bool ctlbox_begin(t_jbox* b, long flags, long ac, t_atom* av, double w, double h);
// The dictionary's attributes applied and the box ready.
void ctlbox_finish(t_jbox* b, long ac, t_atom* av);
// Doubles beyond the integer range would be undefined to convert: they stop at its ends.
inline t_atom_long ctlbox_toint(double v) { return kel_saturate<t_atom_long>(v); }
// Painted again soon, in every view.
inline void ctlbox_redraw(t_jbox* b) { jbox_redraw(b); }

#endif
