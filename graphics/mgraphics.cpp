// The scripted drawing object and its companions. Every drawing call is a message with
// numbers; queries answer through the sender's return atom, and objects handed back
// that way (atom arrays, patterns, paths) belong to the sender.
#include "graphics/kel_mgraphics.h"
#include "graphics/drawing_args.h"
#include "graphics/jgraphics_juce.h"
#include "graphics/kel_sketch_image.h"
#include "data/atomarray.h"
#include "files/kel_path.h"
#include "graphics/kel_graphics_hooks.h"

#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

using namespace kelgfx;

// Turns messages with numbers into calls on a jgraphics context, and registers the mgraphics class
// with its pattern, path and SVG companions. Plain drawing messages arrive at
// mgraphics_call_jgraphics_method, which looks them up in table(), checks the arguments, converts
// relative coordinates and makes the call; queries and messages that hand back objects have
// methods of their own. An object either draws on a surface it created or works for an owner with
// a context it borrows, and that choice decides what mgraphics_free releases. The classes must be
// registered before use, so each constructor calls mgraphics_initclass while its class pointer is
// null.
struct _mgraphics {
    t_object ob;
    void* obex;
    // autosketch and autopaint are set here and offered as attributes, but no drawing method of
    // this class reads them.
    t_atom_long autosketch;
    t_atom_long autopaint;
    // When nonzero, the table entries marked for it (rectangle, rectangle_rounded, ellipse) are
    // filled as soon as their path is added.
    t_atom_long autofill;
    // When nonzero, y runs from 1 at the top to -1 at the bottom, and x from -aspect to aspect,
    // with 0, 0 in the middle.
    t_atom_long relative;
    // Made over the object's own surface, or put here through the "jgraphics" attribute when there
    // is an owner. It can be null, so methods test it before drawing.
    t_jgraphics* g;
    // Stays null for an object with an owner, which makes clear_surface do nothing there.
    t_jsurface* surface;
    t_object* owner;
    // Width and height in pixels. The relative conversions depend on it, so with an owner it has
    // to be set through the "size" attribute before relative coordinates mean anything.
    t_atom_long size[2];
    // Handed to the owner's paint method by parentpaint, which does nothing while this is null.
    t_object* view;
};

namespace {

// Owns its jpattern and destroys it in pattern_free. The pointer is null for a pattern object made
// by class name, so the methods test it first.
struct t_mgpattern {
    t_object ob;
    t_jpattern* pattern;
};
// Owns the copied path. It is filled by copy_path; an object made by class name keeps a null path,
// which append_path ignores.
struct t_mgpath {
    t_object ob;
    t_jpath* path;
};
// Owns both the drawing and the colour remap made from it. The drawing itself keeps its colours:
// the remap is applied to a copy at render time.
struct t_mgsvg {
    t_object ob;
    t_jsvg* svg;
    // 1 when the constructor got a drawing, otherwise 0. The constructor returns an object either
    // way, so this is how a sender learns of a failure.
    t_atom_long loaded;
    // Null until the first mapcolor, and again after mapreset; null means the drawing is rendered
    // with its own colours.
    t_jsvg_remap* remap;
};

// Set once by mgraphics_initclass and used as the classes to allocate from.
t_class *s_mg = nullptr, *s_pattern = nullptr, *s_path = nullptr, *s_svg = nullptr;

// gensym gives one pointer for each spelling, so symbols are compared by pointer throughout, and
// can be the keys of table().
t_symbol* S(const char* s) { return gensym(s); }

// A number argument read as the table's numbers are: non-finite and extreme values are 0.
double sane(long ac, const t_atom* av, long i, double def) {
    // The default stands in for a missing or non-number argument only. A number that is there but
    // not usable reads as 0 even when the default is 1.
    if (i >= ac || !av || !isNumber(&av[i])) return def;
    double v = 0;
    mgraphics_doubles_from_atoms(1, av + i, 1, &v);
    return v;
}

// ---- relative coordinates ----

double halfH(const t_mgraphics* x) { return (double)x->size[1] / 2; }
// A height of 0 answers 1 to avoid the division by zero.
double aspect(const t_mgraphics* x) { return x->size[1] ? (double)x->size[0] / (double)x->size[1] : 1; }

// Per argument: x, y a point; l a length; u, v an offset; t a translation; '-' left alone.
void toPixels(const t_mgraphics* x, const char* conv, double* v, long n) {
    // With relative coordinates off, or for an entry without a conversion string, the values are
    // already in pixels.
    if (!x->relative || !conv) return;
    const double h = halfH(x), a = aspect(x);
    // Stops at the shorter of n and the string, so "xyl" for the five numbers of arc leaves the
    // two angles alone. With a size of 200 by 100, h is 50 and a is 2: x -2 becomes 0 and x 2
    // becomes 200, y 1 becomes 0 and y -1 becomes 100.
    for (long i = 0; i < n && conv[i]; ++i) switch (conv[i]) {
            case 'x': v[i] = (v[i] + a) * h; break;
            case 'y': v[i] = (1 - v[i]) * h; break;
            // Both directions scale by half the height, so a circle stays round whatever the
            // aspect. A translation keeps its sign in y, unlike an offset.
            case 'l': case 'u': case 't': v[i] *= h; break;
            // An offset has no origin to move, but y grows upwards in relative coordinates and
            // downwards in pixels, so its sign turns.
            case 'v': v[i] = -v[i] * h; break;
            default: break;
        }
}

// The inverse of the 'x' and 'y' cases of toPixels, to be kept in step with them. With a size of
// 200 by 100, pixel 150, 25 becomes 1, 0.5. A height of 0 leaves the point in pixels, as there is
// nothing to divide by.
void pointBack(const t_mgraphics* x, double* px, double* py) {
    if (!x->relative || !x->size[1]) return;
    const double H = (double)x->size[1];
    *px = 2 * *px / H - aspect(x);
    *py = 1 - 2 * *py / H;
}

// ---- answers ----

t_kel_err answerArray(t_atom* rv, const double* v, long n) {
    std::vector<t_atom> a((size_t)n);
    for (long i = 0; i < n; ++i) atom_setfloat(&a[(size_t)i], v[i]);
    // Without a return atom nobody would own the array, so none is made.
    if (rv) atom_setobj(rv, atomarray_new(n, a.data()));
    return KEL_ERR_NONE;
}

// Takes over p in every case: the new object owns it, or it is destroyed here when the allocation
// fails. Callers must not destroy it themselves.
t_object* newPattern(t_jpattern* p) {
    if (!s_pattern) mgraphics_initclass();
    auto* o = (t_mgpattern*)object_alloc(s_pattern);
    if (o) o->pattern = p;
    else jgraphics_pattern_destroy(p);
    return (t_object*)o;
}

// Wraps p in a pattern object for the sender and takes it over. A null p, from a create call that
// failed, is an error. Without a return atom the object is freed at once, which destroys the
// pattern through pattern_free.
t_kel_err answerPattern(t_atom* rv, t_jpattern* p) {
    if (!p) return KEL_ERR_GENERIC;
    t_object* o = newPattern(p);
    if (rv && o) atom_setobj(rv, o);
    else if (o) object_free(o);
    return KEL_ERR_NONE;
}

// ---- image arguments ----

// The surface an image argument names; a temporary image buffer made for a file name is
// kept in *temp for the caller to free.
t_jsurface* imageArg(long ac, t_atom* av, t_object** temp) {
    *temp = nullptr;
    // The argument is tried as an object, then as the name of a registered object, and last as a
    // file name. The order matters: a registered name wins over a file of the same name, and no
    // file is read for it.
    if (ac < 1 || !av) return nullptr;
    if (av[0].a_type == A_OBJ && av[0].a_w.w_obj) return (t_jsurface*)object_method(av[0].a_w.w_obj, S("get_image_surface"));
    if (av[0].a_type != A_SYM) return nullptr;
    t_symbol* name = av[0].a_w.w_sym;
    if (auto* o = (t_object*)object_findregistered(S("plenko"), name)) return (t_jsurface*)object_method(o, S("get_image_surface"));
    t_atom a;
    atom_setsym(&a, name);
    *temp = (t_object*)object_new_typed(S("nobox"), S("sketch_image"), 1, &a);
    return *temp ? (t_jsurface*)object_method(*temp, S("get_image_surface")) : nullptr;
}

// A leading "plk_matrix" only says what follows is a matrix name.
void skipMatrixWord(long& ac, t_atom*& av) {
    // Both arguments are changed in the caller, so that later positions count from the image name:
    // "plk_matrix foo 10 20" continues as "foo 10 20", with the offsets at 1 and 2. If nothing
    // follows the word, ac becomes 0 and imageArg answers null.
    if (ac > 0 && av && av[0].a_type == A_SYM && av[0].a_w.w_sym == S("plk_matrix")) {
        --ac;
        ++av;
    }
}

// ---- the method table ----

using Handler = void (*)(t_mgraphics* x, long ac, t_atom* av);
using Call = void (*)(t_jgraphics* g, const double* v);

// One message of the table. Either call or own is set, not both: call gets converted numbers, own
// gets the raw atoms for arguments that are not plain numbers.
struct Entry {
    Call call;
    // One letter per argument as toPixels reads them; it can be shorter than count, and the rest
    // is then left alone.
    const char* conv;
    Handler own;
    // The least number of arguments accepted; extra ones are ignored by a call entry. For those it
    // is also the number of values read into the dispatcher's array of six, so it must not exceed
    // 6.
    int count;
    bool autofill;
};

// The position of s among the words, passed on as the enum value, so the words must stand in the
// order of that enum. "square" in butt, round, square gives 2; an unknown word or a null symbol
// gives 0, the first word.
long symIndex(t_symbol* s, std::initializer_list<const char*> words) {
    long i = 0;
    for (const char* w : words) {
        if (s == S(w)) return i;
        ++i;
    }
    return 0;
}

void h_show_text(t_mgraphics* x, long ac, t_atom* av) {
    // Text is taken as a symbol; without one, nothing is drawn and no error is posted.
    if (t_symbol* s = symArg(ac, av, 0, nullptr)) jgraphics_show_text(x->g, s->s_name);
}
void h_text_path(t_mgraphics* x, long ac, t_atom* av) {
    if (t_symbol* s = symArg(ac, av, 0, nullptr)) jgraphics_text_path(x->g, s->s_name);
}
t_jmatrix matrixArgs(t_mgraphics* x, long ac, t_atom* av) {
    // Missing arguments fall back to the identity matrix. The order is the one get_matrix answers
    // in, so its result can be sent back.
    double v[6] = {sane(ac, av, 0, 1), sane(ac, av, 1, 0), sane(ac, av, 2, 0),
                   sane(ac, av, 3, 1), sane(ac, av, 4, 0), sane(ac, av, 5, 0)};
    // Only the last two numbers, the translation, are lengths. The first four are factors and hold
    // in either coordinate system.
    toPixels(x, "----tt", v, 6);
    t_jmatrix m;
    jgraphics_matrix_init(&m, v[0], v[1], v[2], v[3], v[4], v[5]);
    return m;
}
void h_transform(t_mgraphics* x, long ac, t_atom* av) {
    t_jmatrix m = matrixArgs(x, ac, av);
    jgraphics_transform(x->g, &m);
}
void h_set_matrix(t_mgraphics* x, long ac, t_atom* av) {
    t_jmatrix m = matrixArgs(x, ac, av);
    jgraphics_set_matrix(x->g, &m);
}
void h_set_source(t_mgraphics* x, long ac, t_atom* av) {
    t_object* o = objArg(ac, av, 0);
    // The class must be checked before the cast, since a sender can pass any object. Something
    // else, or a pattern object without a pattern, leaves the current source as it was.
    if (o && object_classname_compare(o, S("mgraphics_pattern")) && ((t_mgpattern*)o)->pattern)
        jgraphics_set_source(x->g, ((t_mgpattern*)o)->pattern);
}
void h_set_source_surface(t_mgraphics* x, long ac, t_atom* av) {
    skipMatrixWord(ac, av);
    t_object* temp = nullptr;
    if (t_jsurface* s = imageArg(ac, av, &temp)) jgraphics_set_source_surface(x->g, s, sane(ac, av, 1, 0), sane(ac, av, 2, 0));
    // Freed only after the source has been set, because the surface lives in this image buffer.
    if (temp) object_free(temp);
}
void h_set_line_cap(t_mgraphics* x, long ac, t_atom* av) {
    jgraphics_set_line_cap(x->g, symIndex(symArg(ac, av, 0, nullptr), {"butt", "round", "square"}));
}
void h_set_line_join(t_mgraphics* x, long ac, t_atom* av) {
    jgraphics_set_line_join(x->g, symIndex(symArg(ac, av, 0, nullptr), {"miter", "round", "bevel"}));
}
void h_set_dash(t_mgraphics* x, long ac, t_atom* av) {
    double d[2] = {sane(ac, av, 0, 0), sane(ac, av, 1, 0)};
    // Two zeros, which is also what a message with unusable numbers gives, are passed as no dash
    // pattern at all instead of as a pattern of zero length.
    if (d[0] == 0 && d[1] == 0) jgraphics_set_dash(x->g, nullptr, 0, 0);
    else jgraphics_set_dash(x->g, d, 2, 0);
}

// Wraps an expression on g and v in a lambda without captures, which converts to the plain
// function pointer Call. The cast of v keeps calls without arguments free of an unused parameter
// warning.
#define CALL(expr) [](t_jgraphics* g, const double* v) { (void)v; expr; }

// Built at the first call and constant from then on. mgraphics_initclass registers a message for
// each key and the dispatcher looks the same keys up, so a new drawing call needs just one more
// line here.
const std::unordered_map<t_symbol*, Entry>& table() {
    static const std::unordered_map<t_symbol*, Entry> t = [] {
        std::unordered_map<t_symbol*, Entry> m;
        auto add = [&m](const char* name, int n, const char* conv, Call c, bool fill = false) {
            m[S(name)] = Entry{c, conv, nullptr, n, fill};
        };
        auto own = [&m](const char* name, int n, Handler h) { m[S(name)] = Entry{nullptr, nullptr, h, n, false}; };
        add("new_path", 0, nullptr, CALL(jgraphics_new_path(g)));
        add("close_path", 0, nullptr, CALL(jgraphics_close_path(g)));
        add("path_roundcorners", 1, "l", CALL(jgraphics_path_roundcorners(g, v[0])));
        // The conversion covers the centre and the radius; the two angles have no letter. With
        // relative coordinates and a size of 200 by 100, "arc 0 0 1 0 3.14" is drawn around 100,
        // 50 with radius 50.
        add("arc", 5, "xyl", CALL(jgraphics_arc(g, v[0], v[1], v[2], v[3], v[4])));
        add("ovalarc", 6, "xyll", CALL(jgraphics_ovalarc(g, v[0], v[1], v[2], v[3], v[4], v[5])));
        add("arc_negative", 5, "xyl", CALL(jgraphics_arc_negative(g, v[0], v[1], v[2], v[3], v[4])));
        add("curve_to", 6, "xyxyxy", CALL(jgraphics_curve_to(g, v[0], v[1], v[2], v[3], v[4], v[5])));
        add("rel_curve_to", 6, "uvuvuv", CALL(jgraphics_rel_curve_to(g, v[0], v[1], v[2], v[3], v[4], v[5])));
        add("line_to", 2, "xy", CALL(jgraphics_line_to(g, v[0], v[1])));
        add("rel_line_to", 2, "uv", CALL(jgraphics_rel_line_to(g, v[0], v[1])));
        add("move_to", 2, "xy", CALL(jgraphics_move_to(g, v[0], v[1])));
        add("rel_move_to", 2, "uv", CALL(jgraphics_rel_move_to(g, v[0], v[1])));
        // The true at the end marks a closed shape that autofill fills right after it is added.
        add("rectangle", 4, "xyll", CALL(jgraphics_rectangle(g, v[0], v[1], v[2], v[3])), true);
        add("rectangle_rounded", 6, "xyllll", CALL(jgraphics_rectangle_rounded(g, v[0], v[1], v[2], v[3], v[4], v[5])), true);
        add("ellipse", 4, "xyll", CALL(jgraphics_ellipse(g, v[0], v[1], v[2], v[3])), true);
        add("set_font_size", 1, nullptr, CALL(jgraphics_set_font_size(g, v[0])));
        // A translation uses 't', not 'u' and 'v': both numbers are scaled by half the height and
        // neither changes sign.
        add("translate", 2, "tt", CALL(jgraphics_translate(g, v[0], v[1])));
        add("scale", 2, nullptr, CALL(jgraphics_scale(g, v[0], v[1])));
        add("rotate", 1, nullptr, CALL(jgraphics_rotate(g, v[0])));
        add("identity_matrix", 0, nullptr, CALL(jgraphics_identity_matrix(g)));
        add("save", 0, nullptr, CALL(jgraphics_save(g)));
        add("restore", 0, nullptr, CALL(jgraphics_restore(g)));
        add("push_group", 0, nullptr, CALL(jgraphics_push_group(g)));
        add("pop_group_to_source", 0, nullptr, CALL(jgraphics_pop_group_to_source(g)));
        add("set_source_rgba", 4, nullptr, CALL(jgraphics_set_source_rgba(g, v[0], v[1], v[2], v[3])));
        add("set_source_rgb", 3, nullptr, CALL(jgraphics_set_source_rgb(g, v[0], v[1], v[2])));
        add("scale_source_rgba", 4, nullptr, CALL(jgraphics_scale_source_rgba(g, v[0], v[1], v[2], v[3])));
        add("translate_source_rgba", 4, nullptr, CALL(jgraphics_translate_source_rgba(g, v[0], v[1], v[2], v[3])));
        add("set_line_width", 1, "l", CALL(jgraphics_set_line_width(g, v[0])));
        add("fill", 0, nullptr, CALL(jgraphics_fill(g)));
        add("fill_preserve", 0, nullptr, CALL(jgraphics_fill_preserve(g)));
        add("fill_with_alpha", 1, nullptr, CALL(jgraphics_fill_with_alpha(g, v[0])));
        add("fill_preserve_with_alpha", 1, nullptr, CALL(jgraphics_fill_preserve_with_alpha(g, v[0])));
        add("paint", 0, nullptr, CALL(jgraphics_paint(g)));
        add("paint_with_alpha", 1, nullptr, CALL(jgraphics_paint_with_alpha(g, v[0])));
        add("stroke", 0, nullptr, CALL(jgraphics_stroke(g)));
        add("stroke_preserve", 0, nullptr, CALL(jgraphics_stroke_preserve(g)));
        add("stroke_with_alpha", 1, nullptr, CALL(jgraphics_stroke_with_alpha(g, v[0])));
        add("stroke_preserve_with_alpha", 1, nullptr, CALL(jgraphics_stroke_preserve_with_alpha(g, v[0])));
        // These entries read their own atoms: text, objects and words cannot pass through the
        // array of numbers, and the matrices and the dash need defaults or special cases.
        own("show_text", 1, h_show_text);
        own("text_path", 1, h_text_path);
        own("transform", 6, h_transform);
        own("set_matrix", 6, h_set_matrix);
        own("set_source", 1, h_set_source);
        own("set_source_surface", 1, h_set_source_surface);
        own("set_line_cap", 1, h_set_line_cap);
        own("set_line_join", 1, h_set_line_join);
        own("set_dash", 2, h_set_dash);
        return m;
    }();
    return t;
}

// ---- direct methods ----

void* mg_init(t_mgraphics* x) {
    x->autosketch = 0;
    x->autopaint = 1;
    return nullptr;
}

t_kel_err mg_copy_path(t_mgraphics* x, t_symbol*, long, t_atom*, t_atom* rv) {
    if (!x->g) return KEL_ERR_GENERIC;
    // s_path needs no check here: the call that registered this object's class registered the path
    // class too.
    auto* o = (t_mgpath*)object_alloc(s_path);
    if (!o) return KEL_ERR_GENERIC;
    o->path = jgraphics_copy_path(x->g);
    if (rv) atom_setobj(rv, o);
    else object_free(o);
    return KEL_ERR_NONE;
}

void* mg_append_path(t_mgraphics* x, t_symbol*, long ac, t_atom* av) {
    t_object* o = objArg(ac, av, 0);
    // Anything but a path object holding a path is ignored without a message; the class check has
    // to come before the cast.
    if (x->g && o && object_classname_compare(o, S("mgraphics_path")) && ((t_mgpath*)o)->path)
        jgraphics_append_path(x->g, ((t_mgpath*)o)->path);
    return nullptr;
}

t_kel_err mg_get_current_point(t_mgraphics* x, t_symbol*, long, t_atom*, t_atom* rv) {
    // Without a context the answer is 0, 0 and not an error.
    double p[2] = {0, 0};
    if (x->g) {
        jgraphics_get_current_point(x->g, &p[0], &p[1]);
        pointBack(x, &p[0], &p[1]);
    }
    return answerArray(rv, p, 2);
}

void* mg_select_font_face(t_mgraphics* x, t_symbol*, long ac, t_atom* av) {
    t_symbol* name = symArg(ac, av, 0, nullptr);
    if (!x->g || !name) return nullptr;
    // Each of the two optional words can set slant or weight, so "italic bold" and "bold italic"
    // give the same face. Other words leave both at 0.
    long slant = 0, weight = 0;
    t_symbol* a = symArg(ac, av, 1, nullptr);
    if (a == S("italic")) slant = 1;
    else if (a == S("bold")) weight = 1;
    t_symbol* b = symArg(ac, av, 2, nullptr);
    if (b == S("italic")) slant = 1;
    else if (b == S("bold")) weight = 1;
    jgraphics_select_font_face(x->g, name->s_name, slant, weight);
    return nullptr;
}

t_kel_err mg_font_extents(t_mgraphics* x, t_symbol*, long, t_atom*, t_atom* rv) {
    if (!x->g) return KEL_ERR_GENERIC;
    t_jgraphics_font_extents e;
    jgraphics_font_extents(x->g, &e);
    const double v[3] = {e.ascent, e.descent, e.height};
    return answerArray(rv, v, 3);
}

t_kel_err mg_text_measure(t_mgraphics* x, t_symbol*, long ac, t_atom* av, t_atom* rv) {
    t_symbol* text = symArg(ac, av, 0, nullptr);
    if (!x->g || !text) return KEL_ERR_GENERIC;
    double v[2] = {0, 0};
    jgraphics_text_measure(x->g, text->s_name, &v[0], &v[1]);
    return answerArray(rv, v, 2);
}

t_kel_err mg_getfontlist(t_mgraphics* x, t_symbol*, long, t_atom*, t_atom* rv) {
    long count = 0;
    t_symbol** list = nullptr;
    t_kel_err err = jfont_getfontlist(&count, &list);
    if (err != KEL_ERR_NONE) return err;
    if (count <= 0) {
        // The list was allocated for this caller and must be freed on this way out too.
        sysmem_freeptr(list);
        object_error((t_object*)x, "no fonts available");
        return KEL_ERR_GENERIC;
    }
    // The answer holds at most 512 names; of 600 fonts the first 512 are listed.
    const long n = count < 512 ? count : 512;
    std::vector<t_atom> a((size_t)n);
    for (long i = 0; i < n; ++i) atom_setsym(&a[(size_t)i], list[i]);
    // Freeing the list is fine at this point: the atoms hold the symbols themselves, not places in
    // the list.
    sysmem_freeptr(list);
    if (rv) atom_setobj(rv, atomarray_new(n, a.data()));
    return KEL_ERR_NONE;
}

t_kel_err mg_pattern_create_rgba(t_mgraphics*, t_symbol*, long ac, t_atom* av, t_atom* rv) {
    // Alpha is 1 when left out, so three numbers make an opaque pattern.
    return answerPattern(rv, jgraphics_pattern_create_rgba(sane(ac, av, 0, 0), sane(ac, av, 1, 0), sane(ac, av, 2, 0),
                                                           sane(ac, av, 3, 1)));
}
t_kel_err mg_pattern_create_for_surface(t_mgraphics*, t_symbol*, long ac, t_atom* av, t_atom* rv) {
    skipMatrixWord(ac, av);
    t_object* temp = nullptr;
    t_jsurface* s = imageArg(ac, av, &temp);
    t_kel_err err = s ? answerPattern(rv, jgraphics_pattern_create_for_surface(s)) : (t_kel_err)KEL_ERR_GENERIC;
    if (temp) object_free(temp);
    return err;
}
t_kel_err mg_pattern_create_linear(t_mgraphics*, t_symbol*, long ac, t_atom* av, t_atom* rv) {
    return answerPattern(rv, jgraphics_pattern_create_linear(sane(ac, av, 0, 0), sane(ac, av, 1, 0), sane(ac, av, 2, 0),
                                                             sane(ac, av, 3, 0)));
}
t_kel_err mg_pattern_create_radial(t_mgraphics*, t_symbol*, long ac, t_atom* av, t_atom* rv) {
    return answerPattern(rv, jgraphics_pattern_create_radial(sane(ac, av, 0, 0), sane(ac, av, 1, 0), sane(ac, av, 2, 0),
                                                             sane(ac, av, 3, 0), sane(ac, av, 4, 0), sane(ac, av, 5, 0)));
}

t_kel_err mg_get_matrix(t_mgraphics* x, t_symbol*, long, t_atom*, t_atom* rv) {
    if (!x->g) return KEL_ERR_GENERIC;
    t_jmatrix m;
    jgraphics_get_matrix(x->g, &m);
    double v[6] = {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
    // Undoes the 't' scaling of matrixArgs: with a height of 100, a translation of 25 pixels is
    // answered as 0.5. The four factors were not scaled on the way in and are answered as they
    // are.
    if (x->relative && x->size[1]) {
        v[4] = 2 * v[4] / (double)x->size[1];
        v[5] = 2 * v[5] / (double)x->size[1];
    }
    return answerArray(rv, v, 6);
}

// Both conversions differ only in fn. The point goes to pixels, through fn, and back, so the
// sender stays in one coordinate system all the way.
t_kel_err convertPoint(t_mgraphics* x, long ac, t_atom* av, t_atom* rv, void (*fn)(t_jgraphics*, double*, double*)) {
    if (!x->g) return KEL_ERR_GENERIC;
    double p[2] = {sane(ac, av, 0, 0), sane(ac, av, 1, 0)};
    toPixels(x, "xy", p, 2);
    fn(x->g, &p[0], &p[1]);
    pointBack(x, &p[0], &p[1]);
    return answerArray(rv, p, 2);
}
t_kel_err mg_user_to_device(t_mgraphics* x, t_symbol*, long ac, t_atom* av, t_atom* rv) {
    return convertPoint(x, ac, av, rv, jgraphics_user_to_device);
}
t_kel_err mg_device_to_user(t_mgraphics* x, t_symbol*, long ac, t_atom* av, t_atom* rv) {
    return convertPoint(x, ac, av, rv, jgraphics_device_to_user);
}

// Returns the raw pointer to calling code instead of answering through an atom, which is why it is
// registered as A_CANT and not as a query.
void* mg_get_surface_private(t_mgraphics* x) { return x->g ? jgraphics_get_target(x->g) : nullptr; }

t_kel_err mg_pop_group(t_mgraphics* x, t_symbol*, long, t_atom*, t_atom* rv) {
    if (!x->g) return KEL_ERR_GENERIC;
    // The group becomes a pattern object that the sender owns, where pop_group_to_source in the
    // table installs it as the source directly.
    return answerPattern(rv, jgraphics_pop_group(x->g));
}

// The reverse of symIndex: the word at position i, so the words must be in enum order here too. An
// i outside the list answers the first word.
t_kel_err answerWord(t_atom* rv, long i, std::initializer_list<const char*> words) {
    const char* w = *words.begin();
    long k = 0;
    for (const char* s : words)
        if (k++ == i) w = s;
    if (rv) atom_setsym(rv, S(w));
    return KEL_ERR_NONE;
}
t_kel_err mg_get_line_cap(t_mgraphics* x, t_symbol*, long, t_atom*, t_atom* rv) {
    // Without a context the answer is "butt", whereas get_line_width reports an error.
    return answerWord(rv, x->g ? (long)jgraphics_get_line_cap(x->g) : 0L, {"butt", "round", "square"});
}
t_kel_err mg_get_line_join(t_mgraphics* x, t_symbol*, long, t_atom*, t_atom* rv) {
    return answerWord(rv, x->g ? (long)jgraphics_get_line_join(x->g) : 0L, {"miter", "round", "bevel"});
}
t_kel_err mg_get_line_width(t_mgraphics* x, t_symbol*, long, t_atom*, t_atom* rv) {
    if (!x->g) return KEL_ERR_GENERIC;
    if (rv) atom_setfloat(rv, jgraphics_get_line_width(x->g));
    return KEL_ERR_NONE;
}

void* mg_image_surface_draw(t_mgraphics* x, t_symbol*, long ac, t_atom* av) {
    skipMatrixWord(ac, av);
    t_object* temp = nullptr;
    // Tested before imageArg so that no file is read when there is nothing to draw on.
    t_jsurface* s = x->g ? imageArg(ac, av, &temp) : nullptr;
    if (s) {
        const double w = (double)jgraphics_image_surface_get_width(s), h = (double)jgraphics_image_surface_get_height(s);
        t_rect src{0, 0, w, h}, dst{0, 0, w, h};
        // The image itself counts as one argument, so 5 means a source rectangle follows, drawn at
        // the same place and size, and 9 means a destination follows as well. "pic 0 0 32 32 10 10
        // 64 64" draws the top left 32 by 32 pixels at 10, 10, doubled in size. With 6 to 8
        // arguments the incomplete destination is ignored.
        if (ac >= 5) {
            src = t_rect{sane(ac, av, 1, 0), sane(ac, av, 2, 0), sane(ac, av, 3, 0), sane(ac, av, 4, 0)};
            dst = src;
        }
        if (ac >= 9) dst = t_rect{sane(ac, av, 5, 0), sane(ac, av, 6, 0), sane(ac, av, 7, 0), sane(ac, av, 8, 0)};
        double d[4] = {dst.x, dst.y, dst.width, dst.height};
        // Only the destination is converted; the source rectangle counts pixels of the image and
        // has nothing to do with the drawing's size.
        toPixels(x, "xyll", d, 4);
        jgraphics_image_surface_draw(x->g, s, src, t_rect{d[0], d[1], d[2], d[3]});
    }
    if (temp) object_free(temp);
    return nullptr;
}

void* mg_image_surface_draw_fast(t_mgraphics* x, t_symbol*, long ac, t_atom* av) {
    skipMatrixWord(ac, av);
    t_object* temp = nullptr;
    if (t_jsurface* s = x->g ? imageArg(ac, av, &temp) : nullptr) jgraphics_image_surface_draw_fast(x->g, s);
    if (temp) object_free(temp);
    return nullptr;
}

// av[0] is the drawing itself, so the rectangle starts at 1. Five arguments give the rectangle, a
// sixth the opacity, 1 when left out. With fewer than five the drawing is rendered without a
// rectangle.
void drawSvg(t_mgraphics* x, t_jsvg* svg, long ac, t_atom* av) {
    if (!svg) return;
    if (ac >= 5) {
        t_rect r{sane(ac, av, 1, 0), sane(ac, av, 2, 0), sane(ac, av, 3, 0), sane(ac, av, 4, 0)};
        jgraphics_draw_jsvg(x->g, svg, &r, 0, sane(ac, av, 5, 1));
    } else {
        jsvg_render(svg, x->g);
    }
}

void* mg_svg_render(t_mgraphics* x, t_symbol*, long ac, t_atom* av) {
    if (!x->g || ac < 1) return nullptr;
    t_object* o = objArg(ac, av, 0);
    if (o && object_classname_compare(o, S("mgraphics_svg"))) {
        auto* sv = (t_mgsvg*)o;
        if (!sv->svg) return nullptr;
        // The remap is performed anew at each render, into a copy that is drawn and destroyed, so
        // the object's own drawing keeps its colours and mapreset can bring them back. If no copy
        // comes back, the original is drawn.
        if (sv->remap) {
            t_jsvg* copy = nullptr;
            jsvg_remap_perform(sv->remap, &copy);
            drawSvg(x, copy ? copy : sv->svg, ac, av);
            jsvg_destroy(copy);
        } else {
            drawSvg(x, sv->svg, ac, av);
        }
        return nullptr;
    }
    // Not an SVG object, so the first argument is taken as a file name or XML text. The drawing is
    // loaded and freed again for this one render; sending an mgraphics_svg object avoids the
    // repeated loading.
    if (auto* temp = (t_mgsvg*)object_new_typed(S("nobox"), S("mgraphics_svg"), 1, av)) {
        drawSvg(x, temp->svg, ac, av);
        object_free(temp);
    }
    return nullptr;
}

t_kel_err mg_in_fill(t_mgraphics* x, t_symbol*, long ac, t_atom* av, t_atom* rv) {
    // Checked here because in_fill is a query outside table(), so the dispatcher's argument count
    // does not cover it.
    if (ac < 2) {
        error("mgraphics: in_fill needs x and y args");
        return KEL_ERR_GENERIC;
    }
    if (!x->g) return KEL_ERR_GENERIC;
    double p[2] = {sane(ac, av, 0, 0), sane(ac, av, 1, 0)};
    toPixels(x, "xy", p, 2);
    if (rv) atom_setlong(rv, jgraphics_in_fill(x->g, p[0], p[1]) ? 1 : 0);
    return KEL_ERR_NONE;
}

t_kel_err mg_fill_extents(t_mgraphics* x, t_symbol*, long, t_atom*, t_atom* rv) {
    if (!x->g) return KEL_ERR_GENERIC;
    double v[4] = {0, 0, 0, 0};
    jgraphics_fill_extents(x->g, &v[0], &v[1], &v[2], &v[3]);
    // The two corners are converted separately. As relative y grows upwards, the second corner has
    // the smaller y: with a size of 200 by 100, corners 50, 25 and 150, 75 are answered as -1, 0.5
    // and 1, -0.5.
    pointBack(x, &v[0], &v[1]);
    pointBack(x, &v[2], &v[3]);
    return answerArray(rv, v, 4);
}

void* mg_redraw(t_mgraphics* x) {
    // Only a box can be asked to redraw; any other owner is left alone.
    if (x->owner && class_is_box(object_class(x->owner)) && graphics_hooks()->box_redraw)
        graphics_hooks()->box_redraw(x->owner);
    return nullptr;
}

void* mg_parentpaint(t_mgraphics* x) {
    if (!x->owner || !x->g || !x->view) return nullptr;
    method paint = class_method(object_class(x->owner), S("paint"));
    // A class without a paint method can give null or the method_false placeholder; both mean
    // there is nothing to call.
    if (!paint || paint == (method)method_false) return nullptr;
    // The owner paints into the same context, so its changes of colour, matrix or line width are
    // undone before the script goes on drawing.
    jgraphics_save(x->g);
    object_method(x->owner, S("paint"), x->view);
    jgraphics_restore(x->g);
    return nullptr;
}

void* mg_attr_setfill(t_mgraphics* x, t_symbol*, long ac, t_atom* av) {
    if (!x->owner || !x->g) return nullptr;
    t_symbol* name = symArg(ac, av, 0, S("None"));
    t_rect r{0, 0, (double)x->size[0], (double)x->size[1]};
    // Without a rectangle the fill spans the object's whole size. A rectangle counts only when all
    // four numbers follow the name.
    if (ac >= 5) r = t_rect{sane(ac, av, 1, 0), sane(ac, av, 2, 0), sane(ac, av, 3, 0), sane(ac, av, 4, 0)};
    // The context keeps its own reference to a gradient it is given.
    if (name != S("None") && graphics_hooks()->attr_setfill)
        jgraphics_pattern_destroy(graphics_hooks()->attr_setfill(x->owner, x->g, name, &r));
    return nullptr;
}

void* mg_clear_surface(t_mgraphics* x) {
    // Clears only a surface the object created itself; a borrowed context is not touched.
    if (x->surface) jgraphics_image_surface_clear(x->surface, 0, 0, (long)x->size[0], (long)x->size[1]);
    return nullptr;
}

void* mg_new_imp(t_symbol* s, long ac, t_atom* av) { return mgraphics_new(s, ac, av); }

// ---- the pattern companion ----

void* pattern_free(t_mgpattern* p) {
    // The pointer can be null, for a pattern object made by class name.
    jgraphics_pattern_destroy(p->pattern);
    p->pattern = nullptr;
    return nullptr;
}
void* pat_add_color_stop_rgba(t_mgpattern* p, t_symbol*, long ac, t_atom* av) {
    if (p->pattern)
        jgraphics_pattern_add_color_stop_rgba(p->pattern, sane(ac, av, 0, 0), sane(ac, av, 1, 0), sane(ac, av, 2, 0),
                                              sane(ac, av, 3, 0), sane(ac, av, 4, 1));
    return nullptr;
}
t_kel_err pat_get_type(t_mgpattern* p, t_symbol*, long, t_atom*, t_atom* rv) {
    // The words follow the numbers of the pattern types. An object without a pattern answers
    // "solid".
    return answerWord(rv, p->pattern ? (long)jgraphics_pattern_get_type(p->pattern) : 0L, {"solid", "surface", "linear", "radial"});
}
void* pat_set_extend(t_mgpattern* p, t_symbol*, long ac, t_atom* av) {
    if (p->pattern) jgraphics_pattern_set_extend(p->pattern, symIndex(symArg(ac, av, 0, nullptr), {"none", "repeat", "reflect", "pad"}));
    return nullptr;
}
t_kel_err pat_get_extend(t_mgpattern* p, t_symbol*, long, t_atom*, t_atom* rv) {
    return answerWord(rv, p->pattern ? (long)jgraphics_pattern_get_extend(p->pattern) : 0L, {"none", "repeat", "reflect", "pad"});
}
void* pat_set_matrix(t_mgpattern* p, t_symbol*, long ac, t_atom* av) {
    if (!p->pattern) return nullptr;
    t_jmatrix m;
    // Missing numbers come from the identity matrix. There is no relative conversion, because a
    // pattern object knows no drawing size.
    jgraphics_matrix_init(&m, sane(ac, av, 0, 1), sane(ac, av, 1, 0), sane(ac, av, 2, 0), sane(ac, av, 3, 1),
                          sane(ac, av, 4, 0), sane(ac, av, 5, 0));
    jgraphics_pattern_set_matrix(p->pattern, &m);
    return nullptr;
}
t_kel_err pat_get_matrix(t_mgpattern* p, t_symbol*, long, t_atom*, t_atom* rv) {
    t_jmatrix m;
    // Set first so that an object without a pattern answers 1, 0, 0, 1, 0, 0.
    jgraphics_matrix_init_identity(&m);
    if (p->pattern) jgraphics_pattern_get_matrix(p->pattern, &m);
    const double v[6] = {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
    return answerArray(rv, v, 6);
}
void* pat_translate(t_mgpattern* p, t_symbol*, long ac, t_atom* av) {
    if (p->pattern) jgraphics_pattern_translate(p->pattern, sane(ac, av, 0, 0), sane(ac, av, 1, 0));
    return nullptr;
}
void* pat_scale(t_mgpattern* p, t_symbol*, long ac, t_atom* av) {
    // Each factor defaults to 1 on its own: "scale 2" stretches x and leaves y as it is.
    if (p->pattern) jgraphics_pattern_scale(p->pattern, sane(ac, av, 0, 1), sane(ac, av, 1, 1));
    return nullptr;
}
void* pat_rotate(t_mgpattern* p, t_symbol*, long ac, t_atom* av) {
    if (p->pattern) jgraphics_pattern_rotate(p->pattern, sane(ac, av, 0, 0));
    return nullptr;
}
void* pat_identity_matrix(t_mgpattern* p, t_symbol*, long, t_atom*) {
    if (p->pattern) jgraphics_pattern_identity_matrix(p->pattern);
    return nullptr;
}
void* pat_get_surface_private(t_mgpattern* p) { return p->pattern ? jgraphics_pattern_get_surface(p->pattern) : nullptr; }

// A pattern object made by class name stays empty, since no message gives it a pattern later;
// useful ones come from the pattern_create messages and pop_group.
void* pattern_new_imp(t_symbol*, long, t_atom*) { return newPattern(nullptr); }

// ---- the path companion ----

void* path_new_imp(t_symbol*, long, t_atom*) {
    if (!s_path) mgraphics_initclass();
    return object_alloc(s_path);
}
void* path_free(t_mgpath* p) {
    jgraphics_path_destroy(p->path);
    p->path = nullptr;
    return nullptr;
}

// ---- the SVG companion ----

void* mgraphics_svg_new(t_symbol*, long ac, t_atom* av) {
    if (!s_svg) mgraphics_initclass();
    auto* x = (t_mgsvg*)object_alloc(s_svg);
    if (!x) return nullptr;
    t_symbol* text = symArg(ac, av, 0, nullptr);
    if (text) {
        const char* t = text->s_name;
        // An argument with an opening svg tag or any closing tag is XML text, anything else a file
        // name. The test runs on the whole symbol, so long XML text is not cut by the name buffer
        // below.
        if (std::strstr(t, "<svg") || std::strstr(t, "<SVG") || std::strstr(t, "</")) {
            x->svg = jsvg_create_from_xmlstring(t);
            if (!x->svg) error("could not create svg object from XML string");
        } else {
            char name[2048];
            // Names longer than 2047 characters are cut to fit the buffer, always with a closing
            // zero.
            std::snprintf(name, sizeof name, "%s", t);
            short path = 0;
            if (!locateFile(name, &path)) {
                error("could not locate svg file: %s", name);
            } else {
                x->svg = jsvg_create_from_file(name, path);
                if (!x->svg) error("could not create svg object for file: %s", name);
            }
        }
    }
    // A drawing that failed still leaves a valid object: loaded is 0, size answers 0, 0 and
    // rendering it does nothing.
    x->loaded = x->svg ? 1 : 0;
    return x;
}
void* svg_free(t_mgsvg* x) {
    // The remap was made from the drawing, so it goes first.
    jsvg_remap_destroy(x->remap);
    jsvg_destroy(x->svg);
    x->remap = nullptr;
    x->svg = nullptr;
    return nullptr;
}
void* svg_mapcolor(t_mgsvg* x, t_symbol*, long ac, t_atom* av) {
    // Needs all eight numbers, the colour to replace and then its replacement, each as red, green,
    // blue and alpha.
    if (ac < 8 || !x->svg) return nullptr;
    // Made at the first mapping and kept, so later messages add their colours to the same remap
    // until mapreset drops it.
    if (!x->remap) x->remap = jsvg_remap_create(x->svg);
    if (!x->remap) return nullptr;
    t_jrgba from{sane(ac, av, 0, 0), sane(ac, av, 1, 0), sane(ac, av, 2, 0), sane(ac, av, 3, 0)};
    t_jrgba to{sane(ac, av, 4, 0), sane(ac, av, 5, 0), sane(ac, av, 6, 0), sane(ac, av, 7, 0)};
    jsvg_remap_addcolor(x->remap, &from, &to);
    return nullptr;
}
void* svg_mapreset(t_mgsvg* x) {
    jsvg_remap_destroy(x->remap);
    x->remap = nullptr;
    return nullptr;
}
t_kel_err svg_size_get(t_mgsvg* x, void*, long* ac, t_atom** av) {
    double w = 0, h = 0;
    if (x->svg) jsvg_get_size(x->svg, &w, &h);
    // Getter of the "size" attribute: it writes into the caller's array when that has room for two
    // atoms. Otherwise it allocates one, which then belongs to the caller.
    if (!*av || *ac < 2) {
        *av = (t_atom*)sysmem_newptr((long)sizeof(t_atom) * 2);
        if (!*av) return KEL_ERR_OUTOFMEM;
    }
    *ac = 2;
    atom_setfloat(&(*av)[0], w);
    atom_setfloat(&(*av)[1], h);
    return KEL_ERR_NONE;
}

} // namespace

extern "C" {

// Fills all n places of out, which must have that much room; missing arguments and atoms that are
// no numbers become 0. Both sane() and the dispatcher read their numbers through here, so the
// drawing calls get finite values from either way.
KEL_API void mgraphics_doubles_from_atoms(long ac, const t_atom* av, long n, double* out) {
    for (long i = 0; i < n; ++i) {
        double v = i < ac && av && isNumber(&av[i]) ? (double)atom_getfloat(&av[i]) : 0;
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        // The 11 exponent bits above the 52 bits of fraction, with a bias of 1023: 1.0 gives 1023
        // and is kept. 0x7ff marks infinities and NaNs, so one comparison with 0x7fe catches them
        // and the largest magnitudes. The smallest magnitude kept is 2^-1021, with a field of 2.
        const unsigned exponent = (unsigned)((bits >> 52) & 0x7ff);
        // Infinities, NaNs, magnitudes of 2^1023 and more, and the tiniest values read as 0.
        if (exponent >= 0x7fe || (v != 0 && exponent < 2)) v = 0;
        out[i] = v;
    }
}

KEL_API t_jgraphics* mgraphics_get_context(t_mgraphics* x) { return x ? x->g : nullptr; }
KEL_API t_jsurface* mgraphics_get_own_surface(t_mgraphics* x) { return x ? x->surface : nullptr; }

// Handler of every message in table(); s tells which one was sent. Name, argument count and
// context are checked in that order, and each failure posts an error and draws nothing. x itself
// must not be null.
KEL_API t_kel_err mgraphics_call_jgraphics_method(t_mgraphics* x, t_symbol* s, long ac, t_atom* av) {
    const auto& t = table();
    auto it = t.find(s);
    if (it == t.end()) {
        error("mgraphics: %s is an unrecognized method", s ? s->s_name : "");
        return KEL_ERR_GENERIC;
    }
    const Entry& e = it->second;
    if (ac < e.count) {
        // s cannot be null from here on, as a null symbol is not in the table.
        error("mgraphics: not enough arguments for %s", s->s_name);
        return KEL_ERR_GENERIC;
    }
    if (!x->g) {
        error("mgraphics: no jgraphics context");
        return KEL_ERR_GENERIC;
    }
    if (e.own) {
        e.own(x, ac, av);
    } else {
        double v[6] = {0, 0, 0, 0, 0, 0};
        // Reads count values, not ac, so extra arguments cannot run past the six places.
        mgraphics_doubles_from_atoms(ac, av, e.count, v);
        toPixels(x, e.conv, v, e.count);
        e.call(x->g, v);
    }
    // Runs after the shape's path has been added. The fill covers the whole current path,
    // including parts added before this shape.
    if (e.autofill && x->autofill) jgraphics_fill(x->g);
    return KEL_ERR_NONE;
}

KEL_API t_mgraphics* mgraphics_new(t_symbol*, long ac, t_atom* av) {
    if (!s_mg) mgraphics_initclass();
    auto* x = (t_mgraphics*)object_alloc(s_mg);
    if (!x) return nullptr;
    // The standing defaults; the "init" message changes the first two.
    x->autosketch = 1;
    x->autopaint = 0;
    x->autofill = 0;
    x->relative = 0;
    // With an owner object no surface or context is made: the owner supplies context, view and
    // size through the attributes. Until then g is null and drawing messages report that there is
    // no context.
    if (ac > 0 && av && av[0].a_type == A_OBJ && av[0].a_w.w_obj) {
        x->owner = (t_object*)av[0].a_w.w_obj;
        return x;
    }
    long w = 64, h = 64;
    if (ac > 0 && av && isNumber(&av[0])) {
        w = longArg(ac, av, 0, 64);
        // One number makes a square, so "100" gives 100 by 100. Without a leading number the size
        // is 64 by 64.
        h = ac > 1 && isNumber(&av[1]) ? longArg(ac, av, 1, 64) : w;
        // Zero and negative sizes are raised to 1, so that a surface can be made.
        if (w <= 0) w = 1;
        if (h <= 0) h = 1;
    }
    x->surface = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, w, h);
    x->g = x->surface ? jgraphics_create(x->surface) : nullptr;
    // If the surface could not be made, the size reads 0 by 0 and the context stays null, which
    // the methods check for.
    x->size[0] = x->surface ? w : 0;
    x->size[1] = x->surface ? h : 0;
    return x;
}

KEL_API void mgraphics_free(t_mgraphics* x) {
    // With an owner the context is borrowed and must not be destroyed here.
    if (!x || x->owner) return;
    // The context draws on the surface, so it is destroyed first.
    jgraphics_destroy(x->g);
    jgraphics_surface_destroy(x->surface);
    x->g = nullptr;
    x->surface = nullptr;
}

KEL_API void mgraphics_initclass(void) {
    // Makes repeated calls harmless, so any of the constructors can call this.
    if (s_mg) return;
    t_symbol* nobox = S("nobox");
    t_class* c = class_new("mgraphics", (method)mg_new_imp, (method)mgraphics_free, (long)sizeof(t_mgraphics), nullptr, A_GIMME, 0);
    // All table messages share one handler, which receives the message name as its symbol and
    // tells them apart by it.
    for (const auto& kv : table()) class_addmethod(c, (method)mgraphics_call_jgraphics_method, kv.first->s_name, A_GIMME, 0);
    struct M {
        method fn;
        const char* name;
        short kind;
    };
    // The kind must match the function's signature: A_GIMMEBACK functions take the extra return
    // atom, A_GIMME functions symbol and arguments, and those with 0 just the object.
    const M direct[] = {
        {(method)mg_init, "init", 0},
        {(method)mg_copy_path, "copy_path", A_GIMMEBACK},
        {(method)mg_append_path, "append_path", A_GIMME},
        {(method)mg_get_current_point, "get_current_point", A_GIMMEBACK},
        {(method)mg_select_font_face, "select_font_face", A_GIMME},
        {(method)mg_font_extents, "font_extents", A_GIMMEBACK},
        {(method)mg_text_measure, "text_measure", A_GIMMEBACK},
        {(method)mg_getfontlist, "getfontlist", A_GIMMEBACK},
        {(method)mg_pattern_create_rgba, "pattern_create_rgba", A_GIMMEBACK},
        {(method)mg_pattern_create_for_surface, "pattern_create_for_surface", A_GIMMEBACK},
        {(method)mg_pattern_create_linear, "pattern_create_linear", A_GIMMEBACK},
        {(method)mg_pattern_create_radial, "pattern_create_radial", A_GIMMEBACK},
        {(method)mg_get_matrix, "get_matrix", A_GIMMEBACK},
        {(method)mg_user_to_device, "user_to_device", A_GIMMEBACK},
        {(method)mg_device_to_user, "device_to_user", A_GIMMEBACK},
        {(method)mg_get_surface_private, "get_surface_private", A_CANT},
        {(method)mg_pop_group, "pop_group", A_GIMMEBACK},
        {(method)mg_get_line_cap, "get_line_cap", A_GIMMEBACK},
        {(method)mg_get_line_join, "get_line_join", A_GIMMEBACK},
        {(method)mg_get_line_width, "get_line_width", A_GIMMEBACK},
        {(method)mg_image_surface_draw, "image_surface_draw", A_GIMME},
        {(method)mg_image_surface_draw_fast, "image_surface_draw_fast", A_GIMME},
        {(method)mg_svg_render, "svg_render", A_GIMME},
        {(method)mg_in_fill, "in_fill", A_GIMMEBACK},
        {(method)mg_fill_extents, "fill_extents", A_GIMMEBACK},
        {(method)mg_redraw, "redraw", 0},
        {(method)mg_parentpaint, "parentpaint", 0},
        {(method)mg_attr_setfill, "attr_setfill", A_GIMME},
        {(method)mg_clear_surface, "clear_surface", 0},
    };
    for (const M& m : direct) {
        // For kind 0 the list of argument types is only its closing 0; passing m.kind as well
        // would give two.
        if (m.kind) class_addmethod(c, m.fn, m.name, m.kind, 0);
        else class_addmethod(c, m.fn, m.name, 0);
    }
    // Tells the class where the obex pointer lies in the struct.
    class_obexoffset_set(c, (long)offsetof(t_mgraphics, obex));
    // The attributes read and write the struct fields directly by offset, so a field's type must
    // fit the type named here.
    const struct {
        const char* name;
        const char* type;
        long flags;
        size_t offset;
    } attrs[] = {
        {"autosketch", "long", 0, offsetof(t_mgraphics, autosketch)},
        {"autopaint", "long", 0, offsetof(t_mgraphics, autopaint)},
        {"autofill", "long", 0, offsetof(t_mgraphics, autofill)},
        {"relative_coords", "long", 0, offsetof(t_mgraphics, relative)},
        {"jgraphics", "object", 0x300, offsetof(t_mgraphics, g)},
        {"view", "object", 0x300, offsetof(t_mgraphics, view)},
    };
    for (const auto& a : attrs) class_addattr(c, attr_offset_new(a.name, S(a.type), a.flags, nullptr, nullptr, (long)a.offset));
    class_addattr(c, attr_offset_array_new("size", S("long"), 2, 0, nullptr, nullptr, 0, (long)offsetof(t_mgraphics, size)));
    class_register(nobox, c);
    s_mg = c;

    // c is reused for each class; every pointer is stored right after its class is registered.
    c = class_new("mgraphics_pattern", (method)pattern_new_imp, (method)pattern_free, (long)sizeof(t_mgpattern), nullptr, A_GIMME, 0);
    const M pat[] = {
        {(method)pat_add_color_stop_rgba, "add_color_stop_rgba", A_GIMME},
        {(method)pat_get_type, "get_type", A_GIMMEBACK},
        {(method)pat_set_extend, "set_extend", A_GIMME},
        {(method)pat_get_extend, "get_extend", A_GIMMEBACK},
        {(method)pat_set_matrix, "set_matrix", A_GIMME},
        {(method)pat_get_matrix, "get_matrix", A_GIMMEBACK},
        {(method)pat_translate, "translate", A_GIMME},
        {(method)pat_scale, "scale", A_GIMME},
        {(method)pat_rotate, "rotate", A_GIMME},
        {(method)pat_identity_matrix, "identity_matrix", A_GIMME},
        {(method)pat_get_surface_private, "get_surface_private", A_CANT},
    };
    for (const M& m : pat) class_addmethod(c, m.fn, m.name, m.kind, 0);
    class_register(nobox, c);
    s_pattern = c;

    c = class_new("mgraphics_path", (method)path_new_imp, (method)path_free, (long)sizeof(t_mgpath), nullptr, A_GIMME, 0);
    class_register(nobox, c);
    s_path = c;

    c = class_new("mgraphics_svg", (method)mgraphics_svg_new, (method)svg_free, (long)sizeof(t_mgsvg), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)svg_mapcolor, "mapcolor", A_GIMME, 0);
    class_addmethod(c, (method)svg_mapreset, "mapreset", 0);
    // Read only, because the value reports what the constructor found.
    class_addattr(c, attr_offset_new("loaded", S("long"), ATTR_FLAG_READONLY, nullptr, nullptr, (long)offsetof(t_mgsvg, loaded)));
    // Computed by svg_size_get at each request, as the struct has no size field; there is no
    // setter.
    class_addattr(c, attribute_new("size", S("float64"), 0x202, (method)svg_size_get, nullptr));
    class_register(nobox, c);
    s_svg = c;
}

} // extern "C"
