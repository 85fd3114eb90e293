// The "number" (integer) and "flonum" (floating-point) boxes: they show their value; in a
// locked patcher a vertical drag changes it and sends each new value (Shift: hundredths in
// "flonum"), and digits typed then Return set and send it; an int or float sets and sends,
// "set" sets silently, "bang" sends again; "min" and "max" clamp every value.
#include "objects/ctlbox_impl.h"
#include "objects/kel_objects.h"

#include "kernel/kel_attr.h"
#include "objects/kel_keys.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// Both class pointers are filled by number_initclass, and number_new allocates from them, so
// number_initclass must have run before a box is made.
t_class* s_number = nullptr;
t_class* s_flonum = nullptr;
std::once_flag s_once;

// Only one box is typed into or dragged at a time: the state lives here, not in every box.
struct Typing {
    // Null while no box is being typed into. A set box with empty text is a state of its own:
    // every character was erased but typing still goes on.
    t_numberbox* box = nullptr;
    std::string text;
};
Typing g_typing;
struct Drag {
    t_numberbox* box = nullptr;
    // Between drag events it stays strictly between -1 and 1, since the whole part is taken out as
    // soon as there is one.
    double rest = 0;   // the part of a pixel step not yet applied
};
Drag g_drag;

// Longer than any number a person means; the rest is refused as typed.
constexpr size_t kMaxTyped = 40;

// The upper limit is tested last, so it wins if the limits cross: with min 10 and max 5, a 7
// becomes 10 and then 5.
double clamp(const t_numberbox* x, double v) {
    if (x->hasmin && v < x->min) v = x->min;
    if (x->hasmax && v > x->max) v = x->max;
    return v;
}

t_atom_long clamp_int(const t_numberbox* x, t_atom_long v) {
    // Compared as doubles: the limits may be fractional; an int box keeps whole limits.
    if (x->hasmin && (double)v < x->min) v = (t_atom_long)std::ceil(x->min);
    // Rounding goes inward for each limit: with max 7.5 an 8 becomes 7, and with min 2.5 a 2
    // becomes 3. Rounding to nearest could land outside the limit.
    if (x->hasmax && (double)v > x->max) v = (t_atom_long)std::floor(x->max);
    return v;
}

// Stores and redraws but sends nothing, which is what lets "set" and the limit setters share it
// with the paths that send. Callers that want output call number_bang afterwards.
void store_int(t_numberbox* x, t_atom_long v) {
    x->value.i = clamp_int(x, v);
    ctlbox_redraw(&x->box);
}
void store_float(t_numberbox* x, double v) {
    // Infinity is dropped here, before the clamp, so it leaves the old value in place instead of
    // becoming the maximum.
    if (!std::isfinite(v)) return;
    x->value.f = clamp(x, v);
    ctlbox_redraw(&x->box);
}

// Sends whatever is held, without touching it; isfloat decides which member of value is read.
void number_bang(t_numberbox* x) {
    if (x->isfloat) outlet_float(x->out, x->value.f);
    else outlet_int(x->out, x->value.i);
}

void number_int(t_numberbox* x, t_atom_long v) {
    if (x->isfloat) store_float(x, (double)v);
    else store_int(x, v);
    // Sends the stored value, not the argument: with max 100, an incoming 150 is stored and sent
    // as 100.
    number_bang(x);
}
void number_float(t_numberbox* x, double v) {
    // Tested here although store_float tests it too: store_float would return quietly, and
    // number_bang would then send the old value as if it were new.
    if (!std::isfinite(v)) {
        object_error((t_object*)x, "%s: %g is not a number it can hold", object_classname(x)->s_name, v);
        return;
    }
    if (x->isfloat) store_float(x, v);
    else store_int(x, ctlbox_toint(v));
    number_bang(x);
}
// The first atom stands for the whole list and later ones are ignored. A list that starts with a
// symbol does nothing.
void number_list(t_numberbox* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 1 || !av) return;
    if (atom_gettype(av) == A_LONG) number_int(x, atom_getlong(av));
    else if (atom_gettype(av) == A_FLOAT) number_float(x, atom_getfloat(av));
}
void number_set(t_numberbox* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 1 || !av) return;
    // An integer for an integer box stays an integer all the way, because a double cannot hold
    // every whole number above 2^53. Other numbers go through a double, and non-finite ones are
    // ignored without a console line.
    if (atom_gettype(av) == A_LONG && !x->isfloat) store_int(x, atom_getlong(av));
    else if (atom_gettype(av) == A_LONG || atom_gettype(av) == A_FLOAT) {
        if (x->isfloat) store_float(x, atom_getfloat(av));
        else if (std::isfinite(atom_getfloat(av))) store_int(x, ctlbox_toint(atom_getfloat(av)));
    }
}

// ---- the mouse: a vertical drag ----

void* number_mousedown(t_numberbox* x, t_object*, t_pt, long) {
    // Starting with no rest keeps a fraction left by an earlier drag from leaking into this one.
    g_drag = {x, 0};
    return nullptr;
}

// Turns pixel movement into whole steps and carries the remainder. Three events of -0.4 build the
// rest up to 0.4, 0.8 and 1.2; the third applies one step and leaves about 0.2.
void* number_mousedragdelta(t_numberbox* x, t_object*, t_pt d, long modifiers) {
    if (g_drag.box != x || d.y == 0) return nullptr;
    // Read afresh at each event, so pressing Shift in the middle of a drag affects just the steps
    // that follow. In an integer box Shift makes no difference.
    double step = x->isfloat && (modifiers & KEL_MOD_SHIFT) ? 0.01 : 1.0;
    g_drag.rest -= d.y;   // up is more
    // Truncation treats both directions alike: 1.7 gives 1 and -1.7 gives -1. Rounding down would
    // turn a rest of -0.3 into a full step.
    double whole = std::trunc(g_drag.rest);
    if (whole == 0) return nullptr;
    g_drag.rest -= whole;
    if (x->isfloat) {
        // Kept so that a drag pushing against a limit stays quiet: from 99 with max 100, three
        // steps up send 100 once, and further steps up send nothing.
        double before = x->value.f;
        store_float(x, before + whole * step);
        if (x->value.f != before) number_bang(x);
    } else {
        t_atom_long before = x->value.i;
        // Added as doubles, since adding near the end of the integer range could overflow, which
        // is undefined for signed integers.
        double next = (double)before + whole;
        store_int(x, ctlbox_toint(next));
        if (x->value.i != before) number_bang(x);
    }
    return nullptr;
}

void* number_mouseup(t_numberbox* x, t_object*, t_pt, long) {
    if (g_drag.box == x) g_drag = {};
    return nullptr;
}

// ---- typing ----

void stop_typing(t_numberbox* x) {
    // Typing in another box is left alone. For this one the text is discarded and the value stays;
    // applying it is the work of commit_typing.
    if (g_typing.box != x) return;
    g_typing = {};
    ctlbox_redraw(&x->box);
}

// The typed text as the box's value: refused, with a console line, when it is not a
// number or lies beyond what the box can hold.
void commit_typing(t_numberbox* x) {
    // Copied first because stop_typing empties the shared text. Typing is also over before the
    // value is sent, so whatever the output sets off finds no entry in progress.
    std::string text = g_typing.text;
    stop_typing(x);
    // Return after erasing everything keeps the old value and sends nothing.
    if (text.empty()) return;
    const char* name = object_classname(x)->s_name;
    char* end = nullptr;
    // strtod and strtoll set errno on a range error but do not reset it on success, so a leftover
    // ERANGE would refuse a good number.
    errno = 0;
    if (x->isfloat) {
        double v = std::strtod(text.c_str(), &end);
        // The parser must have used something and reached the end of the text: "-" fails the first
        // test, "1e" and "12-3" fail the second.
        if (end == text.c_str() || *end) object_error((t_object*)x, "%s: %s is not a number", name, text.c_str());
        else if (errno == ERANGE || !std::isfinite(v)) object_error((t_object*)x, "%s: %s is out of range", name, text.c_str());
        else number_float(x, v);
    } else {
        // Base 10 is fixed, so "010" is ten and not octal eight.
        long long v = std::strtoll(text.c_str(), &end, 10);
        if (end == text.c_str() || *end) object_error((t_object*)x, "%s: %s is not a number", name, text.c_str());
        else if (errno == ERANGE) object_error((t_object*)x, "%s: %s is out of range", name, text.c_str());
        else number_int(x, (t_atom_long)v);
    }
}

// Returns 1 when the key was used and 0 when it was not. Return, Escape and the erase keys count
// as used just while this box is being typed into.
long number_key(t_numberbox* x, t_object*, long keycode, long modifiers, long character) {
    if (modifiers & (KEL_MOD_COMMAND | KEL_MOD_CONTROL)) return 0;
    bool typing = g_typing.box == x;
    if (keycode == KEL_KEY_RETURN || character == '\r' || character == '\n') {
        if (!typing) return 0;
        commit_typing(x);
        return 1;
    }
    if (keycode == KEL_KEY_ESCAPE) {
        if (!typing) return 0;
        stop_typing(x);
        return 1;
    }
    if (keycode == KEL_KEY_BACKSPACE || keycode == KEL_KEY_DELETE) {
        if (!typing) return 0;
        // pop_back on an empty string is undefined, hence the test. Erasing the last character
        // does not end the typing.
        if (!g_typing.text.empty()) g_typing.text.pop_back();
        ctlbox_redraw(&x->box);
        return 1;
    }
    bool digit = character >= '0' && character <= '9';
    bool sign = character == '-' || character == '+';
    // Characters are filtered by kind, not by position: "1-2" can be typed and is refused at
    // Return.
    bool point = x->isfloat && (character == '.' || character == 'e' || character == 'E');
    if (!digit && !sign && !point) return 0;
    if (!typing) {
        // Unfinished text in another box is dropped, not committed, and that box is redrawn with
        // its value.
        if (g_typing.box) stop_typing(g_typing.box);
        g_typing.box = x;
        g_typing.text.clear();
    }
    if (g_typing.text.size() < kMaxTyped) g_typing.text.push_back((char)character);
    else object_error((t_object*)x, "%s: too many digits typed", object_classname(x)->s_name);
    ctlbox_redraw(&x->box);
    return 1;
}

// Leaving the box cancels the entry; Return is the way to apply it.
void* number_focuslost(t_numberbox* x, t_object*) {
    stop_typing(x);
    return nullptr;
}

void number_assist(t_numberbox* x, void*, long io, long, char* s) {
    if (io == 1) std::snprintf(s, 256, "%s Sets and Sends, set Sets Silently, bang Sends", x->isfloat ? "float" : "int");
    else std::snprintf(s, 256, x->isfloat ? "Float Value" : "Int Value");
}

// ---- "min" and "max": no atoms, no limit ----

template <bool Max>
t_kel_err limit_get(t_numberbox* x, t_attr*, long* ac, t_atom** av) {
    // Without a limit the answer is zero atoms and *av is left as it was. Otherwise an atom array
    // passed in is reused, or a new one is allocated for the caller to release.
    if (!ac || !av) return KEL_ERR_NULLPTR;
    bool has = Max ? x->hasmax : x->hasmin;
    if (!has) {
        *ac = 0;
        return KEL_ERR_NONE;
    }
    if (!*av || *ac < 1) {
        // A pointer that comes with a count below one is released before being replaced, so it
        // must come from the sysmem allocator.
        if (*av) sysmem_freeptr(*av);
        *av = (t_atom*)sysmem_newptr((long)sizeof(t_atom));
        if (!*av) return KEL_ERR_OUTOFMEM;
    }
    *ac = 1;
    double v = Max ? x->max : x->min;
    if (x->isfloat) atom_setfloat(*av, v);
    else atom_setlong(*av, ctlbox_toint(v));
    return KEL_ERR_NONE;
}

// Reads the first atom; no atoms, a symbol or a non-finite number remove the limit. Removing it
// does not bring back a clamped value: 80 under a new max of 50 becomes 50 and stays 50.
template <bool Max>
t_kel_err limit_set(t_numberbox* x, t_attr*, long ac, t_atom* av) {
    bool has = ac > 0 && av && (atom_gettype(av) == A_LONG || atom_gettype(av) == A_FLOAT);
    double v = has ? atom_getfloat(av) : 0;
    if (has && !std::isfinite(v)) has = false;
    (Max ? x->hasmax : x->hasmin) = has;
    (Max ? x->max : x->min) = v;
    // The shown value keeps inside the new limits, silently.
    if (x->isfloat) store_float(x, x->value.f);
    else store_int(x, x->value.i);
    return KEL_ERR_NONE;
}

void* number_new(bool isfloat, long ac, t_atom* av) {
    auto* x = (t_numberbox*)object_alloc(isfloat ? s_flonum : s_number);
    if (!x) return nullptr;
    if (!ctlbox_begin(&x->box, BOXFLAG_NOBORDER | BOXFLAG_CANHILITE | BOXFLAG_MOUSEDRAGDELTA, ac, av, 50, 22)) {
        object_free(x);
        return nullptr;
    }
    x->isfloat = isfloat;
    // One outlet without a fixed type serves both kinds, as number_bang sends an int or a float
    // through it.
    x->out = outlet_new(x, nullptr);
    ctlbox_finish(&x->box, ac, av);
    return x;
}

void* flonum_new(t_symbol*, long ac, t_atom* av) { return number_new(true, ac, av); }
void* int_new(t_symbol*, long ac, t_atom* av) { return number_new(false, ac, av); }

void number_free(t_numberbox* x) {
    // The shared state must not keep a pointer to a freed box: the next key typed in another box
    // would call stop_typing on it. It is cleared directly because stop_typing would redraw a box
    // that is going away.
    if (g_typing.box == x) g_typing = {};
    if (g_drag.box == x) g_drag = {};
    jbox_free(&x->box);
}

// Both classes get the same handlers and differ in name and constructor; the handlers tell them
// apart by isfloat.
t_class* make(const char* name, method mnew) {
    t_class* c = class_new(name, mnew, (method)number_free, (long)sizeof(t_numberbox), nullptr, A_GIMME, 0);
    jbox_initclass(c, 0);
    class_addmethod(c, (method)number_bang, "bang", 0);
    class_addmethod(c, (method)number_int, "int", A_LONG, 0);
    class_addmethod(c, (method)number_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)number_list, "list", A_GIMME, 0);
    class_addmethod(c, (method)number_set, "set", A_GIMME, 0);
    class_addmethod(c, (method)number_mousedown, "mousedown", A_CANT, 0);
    class_addmethod(c, (method)number_mousedragdelta, "mousedragdelta", A_CANT, 0);
    class_addmethod(c, (method)number_mouseup, "mouseup", A_CANT, 0);
    class_addmethod(c, (method)number_key, "key", A_CANT, 0);
    class_addmethod(c, (method)number_focuslost, "focuslost", A_CANT, 0);
    class_addmethod(c, (method)number_assist, "assist", A_CANT, 0);
    ctlbox_colour(c, "bgcolor", (long)offsetof(t_numberbox, bgcolor), "bgcolor", "Background Color");
    ctlbox_colour(c, "textcolor", (long)offsetof(t_numberbox, textcolor), "textcolor_inverse", "Text Color");
    // Accessors are used in place of plain fields because a limit can be absent, and because
    // setting one must also clamp the current value.
    class_addattr(c, attribute_new("min", gensym("atom"), 0, (method)limit_get<false>, (method)limit_set<false>));
    class_addattr(c, attribute_new("max", gensym("atom"), 0, (method)limit_get<true>, (method)limit_set<true>));
    for (const char* n : {"min", "max"}) {
        class_attr_addattr_parse(c, n, "save", gensym("long"), 0, "1");
        class_attr_addattr_format(c, n, "category", gensym("symbol"), 0, "s", gensym("Value"));
    }
    class_attr_addattr_format(c, "min", "label", gensym("symbol"), 0, "s", gensym("Minimum"));
    class_attr_addattr_format(c, "max", "label", gensym("symbol"), 0, "s", gensym("Maximum"));
    class_register(gensym("box"), c);
    return c;
}

} // namespace

// Null means not typing, while an empty string means typing with nothing entered. The pointer
// leads into the shared text, so it is good just until that text next changes.
const char* numberbox_typing(const t_numberbox* x) { return g_typing.box == x ? g_typing.text.c_str() : nullptr; }

void numberbox_text(const t_numberbox* x, char* out, size_t size) {
    if (!x->isfloat) {
        std::snprintf(out, size, "%lld", (long long)x->value.i);
        return;
    }
    // Six significant digits are shown while the box keeps full precision: 1234567 reads
    // 1.23457e+06. The point is added to plain digits alone; an exponent, "nan" or "inf" is
    // recognised by its letters, and the size test leaves room for the point and the terminator.
    std::snprintf(out, size, "%.6g", x->value.f);
    // A float always shows its point, so 3 and 3. read apart.
    if (!std::strpbrk(out, ".eni") && std::strlen(out) + 1 < size) std::strcat(out, ".");
}

void number_initclass(void) {
    // Repeated or simultaneous calls still register each class once.
    std::call_once(s_once, [] {
        s_number = make("number", (method)int_new);
        s_flonum = make("flonum", (method)flonum_new);
    });
}
