// Fills: the fill record and its dictionary form, the colour at a
// position along a gradient, and fill attributes, whose value is a fill dictionary the
// object keeps in its inheritance table, with companion attributes for each key.
#include "prefs/kel_style.h"
#include "prefs/style_impl.h"

#include <algorithm>
#include <cmath>
#include <vector>
#include <cstring>
#include <string>

#include "kernel/kel_obex.h"
#include "prefs/kel_prefs_hooks.h"
#include "sched/kel_qelem.h"

using namespace kelstyle;

namespace {

const double kPi = 3.14159265358979323846;

// Casting by way of void (*)(void) avoids the compiler's warning about incompatible function
// types. The function must still be called through its real signature, as read_one does.
#define ACCESS(fn) ((method)(void (*)(void))(fn))

// Falls back to def when the key is missing or has fewer than four atoms. The atoms are a copy, so
// they are freed here.
t_jrgba read_colour(t_dictionary* d, t_symbol* key, const t_jrgba& def) {
    long ac = 0;
    t_atom* av = nullptr;
    t_jrgba c = def;
    if (dictionary_copyatoms(d, key, &ac, &av) == 0 && ac >= 4)
        c = {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
    sysmem_freeptr(av);
    return c;
}

void put_colour(t_dictionary* d, t_symbol* key, const t_jrgba& c) {
    t_atom av[4];
    jrgba_atoms(c, av);
    dictionary_appendatoms(d, key, 4, av);
}

void put_point(t_dictionary* d, t_symbol* key, double x, double y) {
    t_atom av[2];
    atom_setfloat(av, x);
    atom_setfloat(av + 1, y);
    dictionary_appendatoms(d, key, 2, av);
}

// Reads a symbol stored as an attribute of an attribute. The fill companions use it to find out
// which key and which fill they stand for.
t_symbol* aa_sym(t_object* x, t_symbol* name, t_symbol* aa) {
    long n = 0;
    t_atom* v = nullptr;
    t_symbol* s = nullptr;
    if (object_attr_attr_getvalueof(x, name, aa, &n, &v) == 0 && n >= 1 && v[0].a_type == A_SYM) s = v[0].a_w.w_sym;
    sysmem_freeptr(v);
    return s;
}

// Reads attribute `name` of x asking for one atom (a fill answers its dictionary so).
bool read_one(t_object* x, t_symbol* name, t_atom* out) {
    t_attr* a = object_attr_get(x, name);
    if (!a || !a->get) return false;
    // The count matters: object_style_fill_getvalueof answers a request for four atoms with a
    // colour, and a request for one with the dictionary.
    long ac = 1;
    t_atom buf[1];
    t_atom* av = buf;
    t_kel_err err = ((t_attr_getter)a->get)(x, a, &ac, &av);
    bool ok = err == 0 && ac >= 1 && av;
    if (ok) *out = av[0];
    // The getter may have put its own memory in place of the local buffer; only then is there
    // something to free.
    if (av != buf) sysmem_freeptr(av);
    return ok;
}

// Also tells a fill from a plain colour, whose first atom is a number and so gives null.
t_dictionary* dict_of(const t_atom& a) {
    if (a.a_type != A_OBJ || !a.a_w.w_obj || !object_isdictionary(a.a_w.w_obj)) return nullptr;
    return (t_dictionary*)a.a_w.w_obj;
}

// Stores a clone of d as x's own fill for X (a style keeps it among its values).
void store_fill(t_object* x, t_symbol* X, t_dictionary* d) {
    if (style_isstyle(x)) {
        t_style* s = (t_style*)x;
        t_atom a;
        atom_setobj(&a, d);
        style_setvalueof(s, X, s->classname, 1, &a);
        // The flag marks the value as the style's own; own_fill reports no fill for a style
        // without it.
        inheritab_setflag(x, X, STYLE_FLAG_HELD, 1, 0);
        return;
    }
    inheritab_setfilldictionary(x, X, d, 1);
}

// The object's own fill dictionary for X, or null.
t_dictionary* own_fill(t_object* x, t_symbol* X) {
    if (style_isstyle(x)) {
        t_atom a;
        if (!(inheritab_getflags(x, X) & STYLE_FLAG_HELD) || !read_one(x, X, &a)) return nullptr;
        return dict_of(a);
    }
    t_dictionary* d = nullptr;
    inheritab_getfilldictionary(x, X, &d);
    return d;
}

// The second half of object_attr_setfilldictionary. The symbol s is the name of the dictionary
// attribute, such as "bgfillcolor_dictionary", from which the fill's own name is recovered. Atoms
// that hold no dictionary are ignored.
void deferred_filldictionary(t_object* x, t_symbol* s, short ac, t_atom* av) {
    t_dictionary* d = ac >= 1 ? dict_of(av[0]) : nullptr;
    if (!d) return;
    t_symbol* X = style_filldictionary_colorattrname(s);
    object_attr_lock(x);
    store_fill(x, X, d);
    // Once an object has been given its own fill it no longer inherits one; fill_jsave skips
    // inherited fills, so this is also what gets the new fill saved.
    object_attr_setinherited(x, X, 0, 1);
    object_attr_unlock(x);
}

void add_fill_companion(t_class* c, const std::string& n, const char* type, long count, t_symbol* key, t_symbol* X) {
    // The offsets are 0 because the values live in the fill dictionary, not in the object's
    // struct; both accessors go through the dictionary.
    t_attr* a = count > 1 ? attr_offset_array_new(n.c_str(), gensym(type), count, 0, ACCESS(fill_dictattr_getter),
                                                  ACCESS(fill_dictattr_setter), 0, 0)
                          : attribute_new(n.c_str(), gensym(type), 0, ACCESS(fill_dictattr_getter),
                                          ACCESS(fill_dictattr_setter));
    class_addattr(c, a);
    // One getter and one setter serve all the companions, and these two entries tell them apart.
    // For "bgfillcolor_angle" the key is "angle" and the fill is "bgfillcolor".
    class_attr_addattr_format(c, n.c_str(), "fill_dictentryname", gensym("symbol"), 0, "s", key);
    class_attr_addattr_format(c, n.c_str(), "fill_dictattrname", gensym("symbol"), 0, "s", X);
    class_attr_addattr_parse(c, n.c_str(), "invisible", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, n.c_str(), "paint", gensym("long"), 0, "1");
}

// Gives fill_jsave the pointer return type that the method table expects.
void* fill_jsave_method(t_object* x, t_dictionary* d) {
    fill_jsave(x, d);
    return nullptr;
}

} // namespace

// ---- fill records ----

KEL_API void fillspec_fromdictionary(t_dictionary* d, t_fillspec* f) {
    if (!f) return;
    const Syms& y = syms();
    if (!d) {
        f->usepoints = 0;
        f->color1 = f->color2 = f->solid = s_style_blk;
        return;
    }
    t_symbol* type = nullptr;
    dictionary_getdefsym(d, y.type, &type, y.color);
    // Any type other than "color" counts as a gradient, while a missing type defaults to "color"
    // and gives a solid fill.
    f->gradient = type != y.color ? 1 : 0;
    f->solid = read_colour(d, y.color, s_style_blk);
    f->color1 = read_colour(d, y.color1, s_style_blk);
    f->color2 = read_colour(d, y.color2, s_style_blk);
    // Stored points take precedence: when "pt1" is present the "angle" entry is not read, and the
    // angle is worked out from the points.
    if (dictionary_hasentry(d, y.pt1)) {
        long ac = 0;
        t_atom* av = nullptr;
        if (dictionary_copyatoms(d, y.pt1, &ac, &av) == 0 && ac >= 2) {
            f->pt1x = atom_getfloat(av);
            f->pt1y = atom_getfloat(av + 1);
        }
        sysmem_freeptr(av);
        av = nullptr;
        ac = 0;
        if (dictionary_copyatoms(d, y.pt2, &ac, &av) == 0 && ac >= 2) {
            f->pt2x = atom_getfloat(av);
            f->pt2y = atom_getfloat(av + 1);
            // The minus sign turns a downward y axis into an anticlockwise angle, and fmod keeps
            // the result from 0 up to 360. From (0, 0) to (0, 1), atan2 gives 90 degrees, so the
            // angle is 270; a line to the right gives 360, which becomes 0.
            f->angle = std::fmod(std::atan2(f->pt2y - f->pt1y, f->pt2x - f->pt1x) * -180. / kPi + 360., 360.);
            f->usepoints = 1;
        }
        sysmem_freeptr(av);
    } else {
        f->usepoints = 0;
        dictionary_getdeffloat(d, y.angle, &f->angle, 270.);
        // Places the end points 0.45 either side of the centre of a unit square. For the default
        // 270 the cosine is 0 and the sine 1, so the gradient runs from (0.5, 0.05) to (0.5,
        // 0.95), top to bottom.
        double phi = f->angle * -kPi / 180.;
        f->pt1x = 0.5 - 0.45 * std::cos(phi);
        f->pt1y = 0.5 - 0.45 * std::sin(phi);
        f->pt2x = 0.5 + 0.45 * std::cos(phi);
        f->pt2y = 0.5 + 0.45 * std::sin(phi);
    }
    dictionary_getdeffloat(d, y.autogradient, &f->autogradient, 0.);
    dictionary_getdeffloat(d, y.proportion, &f->proportion, 0.5);
}

KEL_API void fillspec_setdictionary(t_fillspec* f, t_dictionary* d) {
    if (!f || !d) return;
    const Syms& y = syms();
    dictionary_appendsym(d, y.type, f->gradient ? y.gradient : y.color);
    put_colour(d, y.color, f->solid);
    put_colour(d, y.color1, f->color1);
    put_colour(d, y.color2, f->color2);
    dictionary_appendfloat(d, y.angle, f->angle);
    dictionary_appendfloat(d, y.proportion, f->proportion);
    dictionary_appendfloat(d, y.autogradient, f->autogradient);
    // Points are written only if they define the fill. Their mere presence makes
    // fillspec_fromdictionary ignore the stored angle, so an angle-based fill must not gain them.
    if (f->usepoints) {
        put_point(d, y.pt1, f->pt1x, f->pt1y);
        put_point(d, y.pt2, f->pt2x, f->pt2y);
    }
}

KEL_API long fillspec_getfillcolor_atposition(t_fillspec* f, double position, t_jrgba* c) {
    if (!f || !c) return -1;
    if (!f->gradient) {
        *c = f->solid;
        return 0;
    }
    // Both ends return the stored colours exactly, without the rounding to eight bits below.
    if (position <= 0) {
        *c = f->color1;
        return 0;
    }
    if (position >= 1) {
        *c = f->color2;
        return 0;
    }
    // Eight-bit channels blended by an eight-bit amount, premultiplied, as the toolkit's gradients are.
    auto byte = [](double v) { return (int)std::lround(std::clamp(v, 0., 1.) * 255.); };
    int a1 = byte(f->color1.alpha), a2 = byte(f->color2.alpha);
    // Scaling by a + 1 and shifting by 8 keeps the ends exact: 255 stays 255 at alpha 255 and
    // becomes 0 at alpha 0.
    auto pre = [](int ch, int a) { return (ch * (a + 1)) >> 8; };
    // Position 0.5 gives 127.5, which rounds to 128. Black to white then yields 255 * 128 >> 8 =
    // 127, so the middle is 127/255, about 0.498.
    int amount = (int)std::lround(position * 255.);
    auto tween = [amount](int v, int o) { return v + (((o - v) * amount) >> 8); };
    int a = tween(a1, a2);
    double ch[3];
    const double in1[3] = {f->color1.red, f->color1.green, f->color1.blue};
    const double in2[3] = {f->color2.red, f->color2.green, f->color2.blue};
    for (int i = 0; i < 3; ++i) {
        int v = tween(pre(byte(in1[i]), a1), pre(byte(in2[i]), a2));
        // Undoes the premultiplication with rounding. At a = 128 a full channel is held as 128,
        // and (128 * 255 + 64) / 128 gives 255. Zero alpha would divide by zero, so it yields
        // black.
        int un = a > 0 ? std::min(255, (v * 255 + a / 2) / a) : 0;
        if (a == 255) un = v;
        ch[i] = un / 255.;
    }
    *c = {ch[0], ch[1], ch[2], a / 255.};
    return 0;
}

// Tries the attribute as a fill first and as a plain colour second. If neither works it returns -1
// and leaves *f untouched.
KEL_API t_kel_err object_attr_getfillspec(t_object* x, t_symbol* name, t_fillspec* f) {
    if (!x || !name || !f) return -1;
    object_attr_lock(x);
    t_atom a;
    t_kel_err err = -1;
    if (read_one(x, name, &a)) {
        if (t_dictionary* d = dict_of(a)) {
            fillspec_fromdictionary(d, f);
            err = 0;
        }
    }
    if (err) {
        // A plain colour attribute paints as a solid fill.
        long ac = 0;
        t_atom* av = nullptr;
        if (object_attr_getvalueof(x, name, &ac, &av) == 0 && ac >= 4) {
            // Clearing the record sets gradient to 0, so fillspec_getfillcolor_atposition returns
            // the solid colour at every position.
            std::memset(f, 0, sizeof *f);
            f->solid = f->color1 = f->color2 = {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2),
                                                atom_getfloat(av + 3)};
            f->proportion = 0.5;
            f->angle = 270;
            err = 0;
        }
        sysmem_freeptr(av);
    }
    object_attr_unlock(x);
    return err;
}

KEL_API t_kel_err object_attr_getfillcolor_atposition(t_object* x, const char* name, t_jrgba* c, double position) {
    t_fillspec f{};
    if (!name || object_attr_getfillspec(x, gensym(name), &f) != 0) return -1;
    return fillspec_getfillcolor_atposition(&f, position, c);
}

// ---- fill attributes ----

KEL_API t_dictionary* style_setfilldefaults(t_dictionary* d) {
    if (!d) return d;
    const Syms& y = syms();
    dictionary_appendsym(d, y.type, y.gradient);
    put_colour(d, y.color1, s_style_default_elementcolor);
    put_colour(d, y.color2, s_style_default_bgcolor);
    put_colour(d, y.color, s_style_default_bgcolor);
    dictionary_appendfloat(d, y.angle, 270.);
    dictionary_appendfloat(d, y.proportion, 0.39);
    return d;
}

// Cuts the name at the first "_dictionary": "bgfillcolor_dictionary" gives "bgfillcolor". A name
// without it comes back unchanged.
KEL_API t_symbol* style_filldictionary_colorattrname(t_symbol* name) {
    if (!name) return name;
    const char* p = std::strstr(name->s_name, "_dictionary");
    if (!p) return name;
    std::string s(name->s_name, p);
    if (s.size() > 263) s.resize(263);
    return gensym(s.c_str());
}

KEL_API void class_attr_setfill(t_class* c, const char* name, long flags) {
    if (!c || !name) return;
    t_symbol* X = gensym(name);
    t_attr* a = class_attr_get(c, X);
    if (a) {
        long n = 0;
        t_atom* v = nullptr;
        // Ordinary saving is switched off because fill_jsave writes the fill itself, as one entry
        // per key.
        if (class_attr_attr_getvalueof(c, X, syms().save, &n, &v) == 0 && n >= 1 && atom_getlong(v))
            class_attr_addattr_parse(c, name, "save", gensym("long"), 0, "0");
        sysmem_freeptr(v);
        class_attr_addattr_parse(c, name, "selfsave", gensym("long"), 0, "1");
        class_attr_addattr_parse(c, name, "fill", gensym("long"), 0, "1");
        // Sets the mark that object_attr_getfill reads; fill_jsave uses it to pick out the fills
        // among an object's attributes.
        attr_info_update(a, [](AttrInfo& i) { i.fill = true; });
    }
    std::string dn = std::string(name) + "_dictionary";
    // If the class already has such an attribute, its accessors are redirected instead of a second
    // attribute being added under the same name.
    if (t_attr* da = class_attr_get(c, gensym(dn.c_str()))) {
        style_override_custom_accessor(c, dn.c_str(), "set");
        da->get = ACCESS(object_attr_getfilldictionary);
        da->set = ACCESS(object_attr_setfilldictionary);
    } else {
        class_addattr(c, attribute_new(dn.c_str(), gensym("object"), 0, ACCESS(object_attr_getfilldictionary),
                                       ACCESS(object_attr_setfilldictionary)));
    }
    class_attr_addattr_parse(c, dn.c_str(), "invisible", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, dn.c_str(), "paint", gensym("long"), 0, "1");
    if (flags & 1) {
        // The class's own save method moves to "jsave_internal", where fill_jsave finds and calls
        // it; otherwise it would be lost when "jsave" is replaced. One call with this bit is
        // enough for a class, as fill_jsave goes through all the object's fills.
        if (method old = class_method(c, syms().jsave)) {
            class_addmethod(c, old, "jsave_internal", A_CANT, 0);
        }
        class_addmethod(c, (method)fill_jsave_method, "jsave", A_CANT, 0);
    }
    // Gives the class a "bgcolor" that maps onto "bgfillcolor", unless it already has one of its
    // own.
    if (X == syms().bgfillcolor && !class_attr_get(c, syms().bgcolor)) {
        class_addattr(c, attribute_new("bgcolor", gensym("atom"), 0, ACCESS(fill_attr_getbgcolor),
                                       ACCESS(fill_attr_setbgcolor)));
        class_attr_addattr_parse(c, "bgcolor", "invisible", gensym("long"), 0, "1");
    }
    const Syms& y = syms();
    struct Key {
        t_symbol* key;
        const char* type;
        long count;
    };
    const Key keys[] = {{y.type, "symbol", 1},        {y.color, "float64", 4},      {y.color1, "float64", 4},
                        {y.color2, "float64", 4},     {y.angle, "float32", 1},      {y.proportion, "float32", 1},
                        {y.autogradient, "float32", 1}, {y.pt1, "float64", 2},      {y.pt2, "float64", 2}};
    // Adds one attribute per key, named after the fill, such as "bgfillcolor_color1" or
    // "bgfillcolor_pt1".
    for (const Key& k : keys) add_fill_companion(c, std::string(name) + "_" + k.key->s_name, k.type, k.count, k.key, X);
}

KEL_API long object_attr_getfill(t_object* x, t_symbol* name) {
    t_attr* a = x && name ? object_attr_get(x, name) : nullptr;
    return a && attr_info(a).fill ? 1 : 0;
}

KEL_API t_kel_err object_style_fill_getvalueof(t_object* x, t_symbol* name, long* ac, t_atom** av) {
    t_dictionary* d = own_fill(x, name);
    if (!d) {
        post("no fill dictionary\n");
        return -1;
    }
    // A caller that brings room for four atoms gets the solid colour; any other gets the
    // dictionary itself, not a clone. read_one asks for one atom and therefore gets the
    // dictionary.
    if (*av && *ac == 4) {
        t_jrgba c = read_colour(d, syms().color, s_style_blk);
        jrgba_atoms(c, *av);
        return 0;
    }
    if (!room(ac, av, 1)) return KEL_ERR_OUTOFMEM;
    atom_setobj(*av, d);
    return 0;
}

// Takes three forms of value: two atoms whose second is the name of a registered dictionary, a
// single dictionary, or the atoms of a plain colour. Other callers' dictionaries remain theirs,
// since store_fill keeps a clone.
KEL_API t_kel_err object_style_fill_setvalueof(t_object* x, t_symbol* X, long ac, t_atom* av) {
    if (!x || !X) return -1;
    inheritab_setflag(x, X, STYLE_FLAG_HELD, 1, 0);
    object_attr_lock(x);
    if (ac == 2 && av[1].a_type == A_SYM) {
        if (t_dictionary* d = dictobj_findregistered_clone(av[1].a_w.w_sym)) {
            store_fill(x, X, d);
            object_free(d);
        }
    } else if (ac == 1 && dict_of(av[0])) {
        store_fill(x, X, dict_of(av[0]));
    } else if (ac >= 1) {
        bool ignore = false;
        // While a box is being read, "#D" may point at its dictionary. If that has a full
        // "_dictionary" entry for this fill, the plain colour is ignored so that it does not
        // replace the richer value.
        t_object* bd = (t_object*)syms().pound_D->s_thing;
        if (bd && object_isdictionary(bd) && prefs_hooks()->reading_modernui && prefs_hooks()->reading_modernui()) {
            std::string dn = std::string(X->s_name) + "_dictionary";
            ignore = dictionary_hasentry((t_dictionary*)bd, gensym(dn.c_str())) != 0;
        }
        if (!ignore) {
            t_dictionary* cur = own_fill(x, X);
            // Starting from a clone of the current fill keeps its other keys. Setting 1 0 0 1 on a
            // gradient changes "type" and "color", while "color1", "color2" and the angle survive.
            t_dictionary* d = cur ? dictionary_clone(cur) : style_setfilldefaults(dictionary_new());
            dictionary_appendsym(d, syms().type, syms().color);
            dictionary_appendatoms(d, syms().color, ac, av);
            store_fill(x, X, d);
            object_free(d);
        }
    }
    object_attr_unlock(x);
    return 0;
}

KEL_API t_kel_err object_attr_getfilldictionary(t_object* x, t_attr* a, long* ac, t_atom** av) {
    // The attribute called is the "_dictionary" one, so the name has to be cut back to the fill's
    // before reading.
    t_symbol* X = style_filldictionary_colorattrname(a->name);
    t_atom v;
    if (!read_one(x, X, &v) || !dict_of(v)) {
        post("couldn't get a fill dictionary\n");
        return -1;
    }
    if (!room(ac, av, 1)) return KEL_ERR_OUTOFMEM;
    (*av)[0] = v;
    return 0;
}

// Returns 0 whatever the atoms hold, because the check and the store happen later in
// deferred_filldictionary.
KEL_API t_kel_err object_attr_setfilldictionary(t_object* x, t_attr* a, long ac, t_atom* av) {
    defer(x, (method)deferred_filldictionary, a->name, (short)ac, av);
    return 0;
}

KEL_API t_kel_err object_style_setfillattribute(t_object* x, t_symbol* X, t_symbol* key, long ac, t_atom* av) {
    if (!x || !X || !key) return -1;
    object_attr_lock(x);
    t_atom v;
    t_dictionary* d = read_one(x, X, &v) ? dict_of(v) : nullptr;
    if (d) {
        bool own = inheritab_getflags(x, X) & STYLE_FLAG_HELD;
        // The object's own dictionary is edited in place, but an inherited one is cloned first:
        // changing it directly would alter the fill for everything else that shares it.
        t_dictionary* work = own ? d : dictionary_clone(d);
        if (ac > 1) {
            dictionary_appendatoms(work, key, ac, av);
        } else if (ac == 1) {
            short t = av[0].a_type;
            // A single atom must be a symbol or a number; an object here is not stored.
            if (t == A_SYM || t == A_LONG || t == A_FLOAT) dictionary_appendatoms(work, key, 1, av);
        }
        t_atom w;
        atom_setobj(&w, work);
        // Done even after an edit in place, as this is what records the fill as the object's own.
        // It takes the attribute lock again while it is held here, so the lock has to be
        // re-entrant.
        object_style_fill_setvalueof(x, X, 1, &w);
        if (!own) object_free(work);
    }
    object_attr_unlock(x);
    return 0;
}

KEL_API t_kel_err fill_dictattr_getter(t_object* x, t_attr* a, long* ac, t_atom** av) {
    t_symbol* key = aa_sym(x, a->name, syms().fill_dictentryname);
    t_symbol* X = aa_sym(x, a->name, syms().fill_dictattrname);
    if (!key || !X) return -1;
    object_attr_lock(x);
    t_kel_err err = -1;
    t_atom v;
    if (read_one(x, X, &v)) {
        if (t_dictionary* d = dict_of(v)) {
            long n = 0;
            t_atom* src = nullptr;
            // A key that the fill does not hold is an error, not an empty value: asking an
            // angle-based fill without points for "pt1" returns -1.
            if (dictionary_copyatoms(d, key, &n, &src) == 0 && n > 0) {
                if (room(ac, av, n)) {
                    std::memcpy(*av, src, sizeof(t_atom) * n);
                    err = 0;
                }
            }
            sysmem_freeptr(src);
        }
    }
    object_attr_unlock(x);
    return err;
}

// Finds out from the attribute which fill and key it stands for, then leaves the change to
// object_style_setfillattribute, which also handles inherited fills.
KEL_API t_kel_err fill_dictattr_setter(t_object* x, t_attr* a, long ac, t_atom* av) {
    t_symbol* key = aa_sym(x, a->name, syms().fill_dictentryname);
    t_symbol* X = aa_sym(x, a->name, syms().fill_dictattrname);
    if (!key || !X) return -1;
    return object_style_setfillattribute(x, X, key, ac, av);
}

KEL_API t_kel_err fill_attr_getbgcolor(t_object* x, t_attr*, long* ac, t_atom** av) {
    t_jrgba c;
    // A gradient has no single background colour, so the one at its middle stands in; a solid fill
    // gives its own colour.
    if (object_attr_getfillcolor_atposition(x, "bgfillcolor", &c, 0.5) != 0) return -1;
    if (!room(ac, av, 4)) return KEL_ERR_OUTOFMEM;
    jrgba_atoms(c, *av);
    return 0;
}

KEL_API t_kel_err fill_attr_setbgcolor(t_object* x, t_attr*, long ac, t_atom* av) {
    // The type is stored as the symbol "color", which every reader understands.
    t_atom t;
    atom_setsym(&t, syms().color);
    // Both steps are needed: with the colour alone, a gradient would keep its type and the new
    // colour would not be painted.
    object_style_setfillattribute(x, syms().bgfillcolor, syms().type, 1, &t);
    return object_style_setfillattribute(x, syms().bgfillcolor, syms().color, ac, av);
}

// Flattens a fill into target as one entry per key: the "angle" of "bgfillcolor" becomes
// "bgfillcolor_angle". fill_fromdictionary builds the same names to read them back.
KEL_API void fill_appendtodictionary(t_dictionary* fill, t_symbol* name, t_dictionary* target) {
    if (!fill || !name || !target) return;
    long n = 0;
    t_symbol** keys = nullptr;
    if (dictionary_getkeys_ordered(fill, &n, &keys) != 0) return;
    for (long i = 0; i < n; ++i) {
        long ac = 0;
        t_atom* av = nullptr;
        if (dictionary_copyatoms(fill, keys[i], &ac, &av) == 0 && ac > 0) {
            std::string k = std::string(name->s_name) + "_" + keys[i]->s_name;
            // A single atom may be an object, so it is added with the clone flag to keep target
            // from sharing it with the fill.
            if (ac == 1) dictionary_appendatom_flags(target, gensym(k.c_str()), av, DICTIONARY_FLAG_CLONE);
            else dictionary_appendatoms(target, gensym(k.c_str()), ac, av);
        }
        sysmem_freeptr(av);
    }
    dictionary_freekeys(fill, n, keys);
}

KEL_API void fill_jsave(t_object* x, t_dictionary* d) {
    if (!x || !d) return;
    // The class's earlier save method runs first, if class_attr_setfill kept one, and the fills
    // are added to what it wrote.
    if (method m = zgetfn(x, syms().jsave_internal)) m(x, d);
    long n = 0;
    t_symbol** names = nullptr;
    if (object_attr_getnames(x, &n, &names) != 0) return;
    for (long i = 0; i < n; ++i) {
        // An inherited fill is not the object's own: saving it would cut it off from its style.
        if (!object_attr_getfill(x, names[i]) ||
            (prefs_hooks()->box_isdefaultattribute && prefs_hooks()->box_isdefaultattribute(x, names[i])) ||
            object_attr_getinherited(x, names[i]))
            continue;
        object_attr_lock(x);
        t_atom v;
        // The lock is held while the entries are copied, because the dictionary read is the
        // object's live one.
        if (read_one(x, names[i], &v))
            if (t_dictionary* fd = dict_of(v)) fill_appendtodictionary(fd, names[i], d);
        object_attr_unlock(x);
    }
    sysmem_freeptr(names);
}

// Restores a fill from the flattened entries that fill_appendtodictionary writes. The keys looked
// up are those of the current fill, so without one nothing is restored; a key missing from d keeps
// its present value.
KEL_API void fill_fromdictionary(t_object* x, t_symbol* X, t_dictionary* d) {
    if (!x || !X || !d) return;
    t_atom v;
    t_dictionary* cur = read_one(x, X, &v) ? dict_of(v) : nullptr;
    if (!cur) return;
    // The keys are read before any change, since setting one may replace the dictionary.
    long n = 0;
    t_symbol** keys = nullptr;
    if (dictionary_getkeys_ordered(cur, &n, &keys) != 0) return;
    std::vector<t_symbol*> list(keys, keys + n);
    dictionary_freekeys(cur, n, keys);
    for (t_symbol* k : list) {
        std::string key = std::string(X->s_name) + "_" + k->s_name;
        long ac = 0;
        t_atom* av = nullptr;
        if (dictionary_copyatoms(d, gensym(key.c_str()), &ac, &av) == 0 && ac > 0) {
            object_style_setfillattribute(x, X, k, ac, av);
            inheritab_setflag(x, X, STYLE_FLAG_HELD, 1, 0);
        }
        sysmem_freeptr(av);
    }
}
