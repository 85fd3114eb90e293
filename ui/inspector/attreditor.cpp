// Attribute editors (the record behind one row of the inspector: an attribute of an
// object list, its revert value, category, order, drag and drop) and the attribute
// predicates the inspector and other subsystems ask about one attribute of one object.
#include "ui/inspector/kel_inspector.h"
#include "ui/inspector/inspector_impl.h"

#include "data/dictionary.h"
#include "kernel/kel_obex.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_controller.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kelinsp::same_atoms;
using kelinsp::Value;

// gensym returns the same pointer for the same spelling, which is why names, types and roles below
// are compared with == and not with strcmp.
t_symbol* sym(const char* s) { return gensym(s); }

// Null until register_class has run. attreditor_new allocates from it, so it registers first.
t_class* s_attreditor_class = nullptr;

// True when the attribute's own attribute aa reads as nonzero. A flag that is present but 0 counts
// as not set here, while aa_has asks just for its presence. A null object gives false in both.
bool aa_set(t_object* x, t_symbol* name, const char* aa) { return x && object_attr_attr_getlong(x, name, sym(aa)) != 0; }
bool aa_has(t_object* x, t_symbol* name, const char* aa) { return x && object_attr_attr_get(x, name, sym(aa)) != nullptr; }

// Reads aa as a symbol and gives null when it is absent, has no atoms or holds something other
// than a symbol. The atom array is freed here on success and failure alike; the symbol stays valid
// because symbols are interned, not owned by the array.
t_symbol* aa_sym(t_object* x, t_symbol* name, const char* aa) {
    long ac = 0;
    t_atom* av = nullptr;
    t_symbol* s = nullptr;
    if (object_attr_attr_getvalueof(x, name, sym(aa), &ac, &av) == KEL_ERR_NONE && ac > 0 && atom_gettype(av) == A_SYM)
        s = atom_getsym(av);
    if (av) sysmem_freeptr(av);
    return s;
}

// Releases the revert atoms, which the editor took over in attreditor_new. The object list and the
// inspector are borrowed and are left alone.
void attreditor_free_method(t_attreditor* x) {
    if (x->revertvalues) sysmem_freeptr(x->revertvalues);
    x->revertvalues = nullptr;
    x->revertcount = 0;
}

// The first object stands for the whole list in the single-object questions below. It is looked up
// on each call, not cached, so callers must cope with null when the list is empty.
t_object* first_of(t_attreditor* x) { return x ? objectlist_getfirst(x->list) : nullptr; }

// Turns a drop into a message box through attreditor_makeobject. A target whose droprole is
// "patcher" gets a loose message box; one whose droprole is "box" gets a message box in its
// patcher, connected to it. Other roles, or none, do nothing.
void* m_dropaction(t_attreditor* x, t_object* target, t_object* view) {
    (void)view;
    if (!target) return nullptr;
    t_symbol* role = object_attr_get(target, sym("droprole")) ? object_attr_getsym(target, sym("droprole")) : nullptr;
    if (role == sym("patcher")) {
        // The target may be the patcher itself or a view that names its patcher in an attribute,
        // so both are resolved to a patcher here.
        t_object* p = object_classname(target) == sym("jpatcher") ? target : (t_object*)object_attr_getobj(target, sym("patcher"));
        if (p) attreditor_makeobject(x, (t_jpatcher*)p, nullptr);
    } else if (role == sym("box")) {
        if (t_jpatcher* p = jbox_get_patcher((t_jbox*)target)) attreditor_makeobject(x, p, (t_jbox*)target);
    }
    return nullptr;
}
void* m_getname(t_attreditor* x, t_symbol** out) {
    if (out) *out = x->name;
    return nullptr;
}
// The name to use in a message can differ from the attribute's name: msgattrname on the attribute
// wins, and the plain name serves when it is missing or the list is empty.
void* m_getmsgname(t_attreditor* x, t_symbol** out) {
    t_object* first = first_of(x);
    t_symbol* m = first ? aa_sym(first, x->name, "msgattrname") : nullptr;
    if (out) *out = m ? m : x->name;
    return nullptr;
}
void* m_selectdropped(t_attreditor*, long* out) {
    if (out) *out = 0;
    return nullptr;
}
// Passes the question on to the attribute when it implements getformat, with the first object as
// context. Otherwise just the count in a is cleared and b keeps what the caller put there.
void* m_getformat(t_attreditor* x, void* a, void* b) {
    t_object* first = first_of(x);
    if (first && x->attribute && zgetfn((t_object*)x->attribute, sym("getformat"))) object_method(x->attribute, sym("getformat"), first, a, b);
    else if (a) *(long*)a = 0;   // no format: no arguments
    return nullptr;
}
// With an empty list ac and av are not written, so the caller has to initialise them before the
// call.
void* m_getcurrentvalue(t_attreditor* x, long* ac, t_atom** av) {
    if (t_object* first = first_of(x)) object_attr_getvalueof(first, x->name, ac, av);
    return nullptr;
}
// Answers 1 when the value belongs to the box and not to the object inside it. That question
// arises just for newobj boxes, so other classes answer 0.
void* m_sendboxattr(t_attreditor* x, long* out) {
    t_object* first = first_of(x);
    long v = 0;
    if (first && object_classname(first) == sym("newobj")) {
        t_object* held = jbox_get_object((t_jbox*)first);
        // Either the attribute is flagged as a box attribute, or the held object lacks it while
        // the box has it. If both carry the name without the flag, the answer is 0.
        v = object_attr_jboxattr(first, x->name) || (held && !object_attr_get(held, x->name) && object_attr_get(first, x->name));
    }
    if (out) *out = v;
    return nullptr;
}
// The answer travels in the returned pointer itself, 1 or 0, not through an out parameter as in
// the neighbouring methods. An empty list answers 1.
void* m_candrag(t_attreditor* x) {
    t_object* first = first_of(x);
    return (void*)(intptr_t)(first && aa_set(first, x->name, "dragdisabled") ? 0 : 1);
}
void* m_getfirstobject(t_attreditor* x, t_object** out) {
    if (out) *out = first_of(x);
    return nullptr;
}
// Lends the editor's own array. The caller must not free it or keep it past the editor's life,
// since attreditor_free_method releases it.
void* m_getrevertvalues(t_attreditor* x, long* ac, t_atom** av) {
    if (ac) *ac = x->revertcount;
    if (av) *av = x->revertvalues;
    return nullptr;
}

// Runs its body once; later calls return at the first test. The A_CANT methods take raw C
// pointers, so they are reached by object_method from C code and not by typed messages.
void register_class() {
    if (s_attreditor_class) return;
    t_class* c = class_new("attreditor", nullptr, (method)attreditor_free_method, sizeof(t_attreditor), nullptr, 0);
    class_addmethod(c, (method)m_dropaction, "dropaction", A_CANT, 0);
    class_addmethod(c, (method)m_getname, "getname", A_CANT, 0);
    class_addmethod(c, (method)m_getmsgname, "getmsgname", A_CANT, 0);
    class_addmethod(c, (method)m_selectdropped, "selectdropped", A_CANT, 0);
    class_addmethod(c, (method)m_getformat, "getformat", A_CANT, 0);
    class_addmethod(c, (method)m_getcurrentvalue, "getcurrentvalue", A_CANT, 0);
    class_addmethod(c, (method)m_sendboxattr, "sendboxattr", A_CANT, 0);
    class_addmethod(c, (method)m_candrag, "candrag", A_CANT, 0);
    class_addmethod(c, (method)m_getfirstobject, "getfirstobject", A_CANT, 0);
    class_addmethod(c, (method)m_getrevertvalues, "getrevertvalues", A_CANT, 0);
    // Backed directly by the struct field through its offset, so the value attreditor_new stores
    // in dragrole is what a reader of the attribute gets.
    class_addattr(c, attr_offset_new("dragrole", sym("symbol"), 0, nullptr, nullptr, offsetof(t_attreditor, dragrole)));
    class_register(sym("nobox"), c);
    s_attreditor_class = c;
}

// Rank of an "order": positive orders first (ascending), then none, then -1, -2 ...
std::pair<int, long> rank(t_attreditor* e) {
    // Pairs compare by group first, then by number: orders 5, 0, -2, 2, -1 become {0,5}, {1,0},
    // {2,2}, {0,2}, {2,1} and sort as 2, 5, 0, -1, -2. An empty list ranks like order 0.
    t_object* first = first_of(e);
    long order = first ? (long)object_attr_attr_getlong(first, e->name, sym("order")) : 0;
    if (order > 0) return {0, order};
    if (order == 0) return {1, 0};
    return {2, -order};
}

} // namespace

// ---------------------------------------------------------------- editors

KEL_API t_attreditor* attreditor_new(t_object* inspector, t_objectlist* list, t_symbol* name, long shown, long objectattr) {
    register_class();
    auto* x = (t_attreditor*)object_alloc(s_attreditor_class);
    if (!x) return nullptr;
    t_object* first = objectlist_getfirst(list);
    // Taken from the first object and kept for the editor's life; null when the list is empty or
    // that object lacks the attribute. m_getformat tests it for this reason.
    x->attribute = first ? object_attr_get(first, name) : nullptr;
    x->inspector = inspector;
    x->list = list;
    x->name = name;
    x->dragrole = sym("attribute");
    x->shown = shown ? 1 : 0;
    x->objectattribute = objectattr ? 1 : 0;
    x->boxattribute = (char)objectlist_attr_alljboxattr(list, name);
    // varname counts as basic whatever its flags say.
    x->basic = (char)(objectlist_attr_allbasic(list, name) || name == sym("varname"));
    // A revert value makes sense for one object alone, as several objects may hold different
    // values. The class default is likewise looked up just in this case.
    if (objectlist_count(list) == 1 && first) {
        long ac = 0;
        t_atom* av = nullptr;
        if (object_attr_getvalueof(first, name, &ac, &av) == KEL_ERR_NONE) {
            x->revertcount = ac;
            // Ownership of the atoms passes to the editor here; the free method releases them.
            x->revertvalues = av;
        }
        t_dictionary* proto = dictionary_prototypefromclass(object_class(first));
        x->hasclassdefault = proto && dictionary_hasentry(proto, name) ? 1 : 0;
    }
    return x;
}

// Goes through object_free so that the class's free method runs and the revert atoms go too. Null
// is accepted.
KEL_API void attreditor_free(t_attreditor* x) {
    if (x) object_free(x);
}

// Compares the present value with the one captured when the editor was made. An empty list, no
// captured value or a value that cannot be read all answer 0, so 0 does not prove the two are
// equal.
KEL_API long attreditor_changed(t_attreditor* x) {
    t_object* first = first_of(x);
    if (!first || !x->revertvalues) return 0;
    Value cur;
    cur.ok = object_attr_getvalueof(first, x->name, &cur.ac, &cur.av) == KEL_ERR_NONE;
    if (!cur.ok) return 0;
    return same_atoms(cur.ac, cur.av, x->revertcount, x->revertvalues) ? 0 : 1;
}

// The attribute's own category comes first. Without one, objects of a single class are grouped
// under their class name, and a mixed or empty list goes to "Uncategorized".
KEL_API t_symbol* attreditor_category(t_attreditor* x) {
    t_object* first = first_of(x);
    if (!first) return sym("Uncategorized");
    t_symbol* c = aa_sym(first, x->name, "category");
    if (c && c != sym("")) return c;
    if (objectlist_count(x->list) == 1 || objectlist_sameclass(x->list)) return object_classname(first);
    return sym("Uncategorized");
}

// Answers whether a goes before b, as 1 or 0, not as a three-way result. With order 2 for a and
// none for b, cmp is -1, giving 1 ascending and 0 descending. A full tie gives 1 ascending and 0
// descending.
KEL_API long attreditor_sort(t_attreditor* a, t_attreditor* b, long descending) {
    auto ra = rank(a), rb = rank(b);
    int cmp = ra < rb ? -1 : rb < ra ? 1 : 0;
    if (cmp == 0) {
        t_object *fa = first_of(a), *fb = first_of(b);
        // Labels decide just when the ranks tie. strcmp compares bytes, so "Zoom" comes before
        // "alpha".
        t_symbol* la = fa ? object_attr_getlabel(fa, a->name) : a->name;
        t_symbol* lb = fb ? object_attr_getlabel(fb, b->name) : b->name;
        cmp = std::strcmp(la->s_name, lb->s_name);
    }
    return descending ? (cmp > 0 ? 1 : 0) : (cmp <= 0 ? 1 : 0);
}

// Each out parameter may be null. The text is a string literal that the caller must not free, and
// the result is -1 in every case.
KEL_API long attreditor_cluefromobjref(t_attreditor* x, t_symbol** title, const char** text, const char** digest) {
    if (text) *text = "No reference description available";
    if (digest) *digest = nullptr;
    t_object* first = first_of(x);
    if (title) {
        t_symbol* label = first ? aa_sym(first, x->name, "label") : nullptr;
        *title = label && label != sym("") ? label : x->name;
    }
    // Classes carry no reference descriptions here, so the fallback text stays.
    return -1;
}

// Makes a message box that sets this attribute and, when box is given, connects the new box's
// first outlet to that box's first inlet. Success depends on the message box being made; the
// outcome of the connection is not reported.
KEL_API t_kel_err attreditor_makeobject(t_attreditor* x, t_jpatcher* p, t_jbox* box) {
    if (!x || !p) return KEL_ERR_GENERIC;
    t_object* ctl = jpatcher_get_controller(p);
    if (!ctl) return KEL_ERR_GENERIC;
    // For an attribute named bgcolor the text is "bgcolor $1". The quotes in the format below keep
    // it together as one value despite the space.
    std::string text = std::string(x->name->s_name) + " $1";
    t_dictionary* d = dictionary_sprintf("@kelclass message @text \"%s\" @fixwidth 1", text.c_str());
    if (!d) return KEL_ERR_GENERIC;
    t_dictionary* wrapper = dictionary_new();
    // The controller is handed the description under a "box" key. From here d belongs to the
    // wrapper, so freeing the wrapper at the end is enough.
    dictionary_appenddictionary(wrapper, sym("box"), (t_object*)d);
    t_atom a;
    atom_setobj(&a, wrapper);
    // Keeping and logging must both be on before newobjects runs, since the log is how the new box
    // is found afterwards. Both are switched off again whether or not a box was made.
    jpatchercontroller_setkeepnewobjects(ctl, 1);
    jpatcher_beginlognewobjects(p);
    jpatchercontroller_newobjects(ctl, 1, &a, 0);
    long n = 0;
    t_atom* made = nullptr;
    t_jbox* fresh = nullptr;
    if (jpatcher_getnewobjects(p, &n, &made) == 0 && n > 0 && made) fresh = (t_jbox*)atom_getobj(made);
    // Frees the array of atoms alone; the box it pointed to lives on in the patcher.
    if (made) sysmem_freeptr(made);
    jpatchercontroller_setkeepnewobjects(ctl, 0);
    jpatcher_endlognewobjects(p);
    if (fresh && box) jpatchercontroller_connectobjects(ctl, fresh, 0, box, 0, sym("connect"));
    object_free(wrapper);
    return fresh ? KEL_ERR_NONE : KEL_ERR_GENERIC;
}

// Chooses the cell for a value from its editor type. The tests run in order and the first match
// wins; whether the user may set the attribute comes before any type.
KEL_API t_attreditor_cell attreditor_valuecell(t_object* first, t_symbol* name) {
    t_attreditor_cell cell{2, 0, nullptr};
    if (!first || !name) return {0, 0, nullptr};
    t_symbol* type = object_attr_geteditortype(first, name);
    const char* t = type ? type->s_name : "";
    // Exact match, false when there is no editor type. The file types further down use strstr
    // instead, so they also catch longer names.
    auto is = [&](const char* s) { return type && std::strcmp(t, s) == 0; };
    if (!object_attr_usercanset(first, name)) {
        cell = aa_set(first, name, "instanceattr") ? t_attreditor_cell{2, 0, nullptr} : t_attreditor_cell{0, 0, nullptr};
    } else if (is("rgba")) {
        cell = {4, 0, nullptr};
    } else if (is("onoff")) {
        cell = {1, 0, nullptr};
    } else if (is("enum")) {
        cell = {5, 8, nullptr};
    } else if (is("enumindex")) {
        cell = {5, 9, nullptr};
    } else if (is("font")) {
        // The added bits do not overlap the base value 10 (0x0a): with nofontpanel and clearitem
        // both present the options are 0x3a.
        long o = 10;
        if (aa_has(first, name, "nofontpanel")) o |= 0x10;
        if (aa_has(first, name, "clearitem")) o |= 0x20;
        if (object_attr_get(first, sym("fontpanel_isfixedwidth")) && object_attr_getlong(first, sym("fontpanel_isfixedwidth")))
            o |= 0x80;
        cell = {5, o, nullptr};
    } else if (is("fontsize")) {
        cell = {2, 0x800, nullptr};
    } else if (is("text_onesymbol")) {
        cell = {2, 1, nullptr};
    } else if (type && std::strstr(t, "fileclear")) {
        // Has to stay ahead of the next test: "fileclear" also contains "file" and would be caught
        // there.
        cell = {2, 0x10009, type};
    } else if (type && (std::strstr(t, "file") || std::strstr(t, "patcher") || std::strstr(t, "application"))) {
        cell = {2, 0x19, type};
    } else if (is("text_large")) {
        cell = {2, 0x48, nullptr};
    } else if (is("text_large_stringobject")) {
        cell = {2, 0x4448, nullptr};
    } else if (is("time")) {
        cell = {2, 0x80, nullptr};
    } else if (is("filtertext")) {
        cell = {2, 0x2000, nullptr};
    } else if (is("pitch")) {
        cell = {2, 0x8000, nullptr};
    } else if (is("style")) {
        cell = {5, 0x48, nullptr};
    } else if (is("text_large_onesymbol")) {
        cell = {2, 0x49, nullptr};
    } else if (is("scanbutton")) {
        cell = {2, 0x20408, nullptr};
    } else {
        // Plain text, numbers and attributes without an editor type end here, told apart by the
        // storage type alone.
        long numeric = object_attr_numeric(first, name);
        cell = {2, numeric == 1 ? 0x200 : numeric == 2 ? 0x100 : 0, nullptr};
    }
    // Added on top of whichever cell was chosen: a disabled integer ends with 0x200 | 0x1000 =
    // 0x1200.
    if (object_attr_getdisabled(first, name)) cell.options |= 0x1000;
    return cell;
}

// ---------------------------------------------------------------- predicates

KEL_API t_symbol* object_attr_geteditortype(t_object* x, t_symbol* name) {
    t_attr* a = x && name ? object_attr_get(x, name) : nullptr;
    // Without a style there is no editor type. attreditor_valuecell takes that null as its last
    // case.
    if (!a || !aa_has(x, name, "style")) return nullptr;
    t_symbol* style = aa_sym(x, name, "style");
    if (!style) return nullptr;
    // A font size offered as an enum gets its own type, which must be decided before the style is
    // returned unchanged.
    if (style == sym("enum") && (name == sym("fontsize") || name == sym("default_fontsize"))) return sym("fontsize");
    if (style != sym("")) return style;
    t_symbol* type = a->type;
    // The count is tested before the number types, so a float32 attribute of up to four values is
    // "text" while a single float32 is "flonum".
    if (attr_getmaxcount(a) > 1 || type == sym("atom") || type == sym("symbol")) return sym("text");
    if (type == sym("float32") || type == sym("float64")) return sym("flonum");
    if (type == sym("char") || type == sym("long")) return sym("number");
    if (type == sym("text_onesymbol")) return sym("text_onesymbol");
    return sym("text");
}

KEL_API long object_attr_inspectable(t_object* x, t_symbol* name) {
    if (!x || !name || !object_attr_get(x, name)) return 0;
    // alias hides an attribute by being present, whatever its value; invisible and dynamicattr
    // hide it just when nonzero.
    return object_attr_usercanget(x, name) && !aa_has(x, name, "alias") && !aa_set(x, name, "invisible") &&
                   !aa_set(x, name, "dynamicattr")
               ? 1
               : 0;
}

KEL_API long object_attr_frozen(t_object* x, t_symbol* name) { return aa_set(x, name, "frozen") ? 1 : 0; }

// Falls back to the name itself, so the result is null just when name is null. attreditor_sort
// relies on this when it reads s_name.
KEL_API t_symbol* object_attr_getlabel(t_object* x, t_symbol* name) {
    t_symbol* l = x && name ? aa_sym(x, name, "label") : nullptr;
    return l && l != sym("") ? l : name;
}

// The object must have parameter_enable, but its value does not matter here;
// object_attr_params_purgeable is the one that needs it to be 0.
KEL_API long object_attr_isparam(t_object* x, t_symbol* name) {
    return x && name && object_attr_get(x, name) && object_attr_get(x, sym("parameter_enable")) &&
                   aa_sym(x, name, "category") == sym("Parameter")
               ? 1
               : 0;
}

KEL_API long object_attr_params_purgeable(t_object* x, t_symbol* name) {
    // These two are excluded even though parameters are off.
    if (!x || !name || !object_attr_get(x, name) || name == sym("parameter_enable") || name == sym("parameter_mappable"))
        return 0;
    return object_attr_get(x, sym("parameter_enable")) && object_attr_getlong(x, sym("parameter_enable")) == 0 &&
                   aa_sym(x, name, "category") == sym("Parameter")
               ? 1
               : 0;
}

KEL_API long object_attr_unique(t_object* x, t_symbol* name) { return aa_set(x, name, "unique") ? 1 : 0; }

// 2 for floating point, 1 for integers, 0 for everything else, including attributes that can hold
// more than one value.
KEL_API long object_attr_numeric(t_object* x, t_symbol* name) {
    t_attr* a = x && name ? object_attr_get(x, name) : nullptr;
    if (!a || attr_getmaxcount(a) > 1) return 0;
    t_symbol* t = a->type;
    if (t == sym("float64") || t == sym("float32") || t == sym("atom_float")) return 2;
    if (t == sym("char") || t == sym("long") || t == sym("atom_long")) return 1;
    return 0;
}

KEL_API long object_attr_saveable(t_object* x, t_symbol* name) {
    return aa_set(x, name, "save") || aa_set(x, name, "jboxattr") || aa_set(x, name, "selfsave") ? 1 : 0;
}

// Tests presence, so a default of 0 still counts as a default.
KEL_API long object_attr_hasdefault(t_object* x, t_symbol* name) {
    return x && name && object_attr_get(x, name) && (aa_has(x, name, "default") || aa_has(x, name, "defaultname")) ? 1 : 0;
}

KEL_API long object_attr_appearancedefault(t_object* x, t_symbol* name) {
    return x && name && object_attr_get(x, name) && aa_has(x, name, "appearance_default") ? 1 : 0;
}

// 1 when a frozen value exists and equals the present one. Having no frozen value, or an empty
// one, gives 0, the same as a difference.
KEL_API long frozen_comparevalue(t_object* x, t_symbol* name) {
    if (!x || !name) return 0;
    Value frozen, cur;
    frozen.ok = object_attr_getvalueof_frozen(x, name, 1, &frozen.ac, &frozen.av) == KEL_ERR_NONE && frozen.ac > 0;
    cur.ok = object_attr_getvalueof(x, name, &cur.ac, &cur.av) == KEL_ERR_NONE;
    return frozen.ok && cur.ok && same_atoms(frozen.ac, frozen.av, cur.ac, cur.av) ? 1 : 0;
}

KEL_API t_kel_err object_attr_gettext(t_object* x, t_symbol* name, long* len, char** text) {
    return object_attr_gettext_frozen(x, name, 0, len, text);
}

// Tries the sources in turn: the frozen atoms, an object's own text, the attribute's gettext
// method, then the plain atoms. A missing value is not an error: it returns KEL_ERR_NONE with
// length 0 and the shared static text.
KEL_API t_kel_err object_attr_gettext_frozen(t_object* x, t_symbol* name, long frozen, long* len, char** text) {
    static char empty[1] = "";
    if (!len || !text) return KEL_ERR_NULLPTR;
    *len = 0;
    *text = empty;   // no value: an empty text the caller must not free
    Value v;
    v.ok = (frozen ? object_attr_getvalueof_frozen(x, name, 1, &v.ac, &v.av) : object_attr_getvalueof(x, name, &v.ac, &v.av)) ==
               KEL_ERR_NONE &&
           v.ac > 0;
    if (!v.ok) return KEL_ERR_NONE;
    // A text made here is new; atom_gettext allocates when given no buffer.
    *text = nullptr;
    // The steps below consult the attribute and the object as they are now, so a frozen value is
    // turned into text straight from its atoms.
    if (frozen) return atom_gettext(v.ac, v.av, len, text, 0x41);
    if (atom_gettype(v.av) == A_OBJ) {
        t_object* o = (t_object*)atom_getobj(v.av);
        // An object that can describe itself writes len and text directly; its own result is not
        // passed on.
        if (o && zgetfn(o, sym("getattrtext"))) {
            object_method(o, sym("getattrtext"), name, v.av, len, text);
            return KEL_ERR_NONE;
        }
        return atom_gettext(1, v.av, len, text, 0);
    }
    t_symbol* type = object_attr_geteditortype(x, name);
    // The two one-symbol types differ from the rest by one more flag bit, used both for the
    // attribute's method and for the fallback.
    long flags = type == sym("text_onesymbol") || type == sym("text_large_onesymbol") ? 3 : 1;
    t_kel_err err = KEL_ERR_NONE;
    t_attr* a = object_attr_get(x, name);
    char* made = nullptr;
    long made_len = 0;
    if (a) err = (t_kel_err)(t_atom_long)object_method(a, sym("gettext"), object_attr_gettarget(x, name), &made_len, &made,
                                                       (void*)(intptr_t)flags);
    // A text of some length goes to the caller, who then owns it.
    if (made && made_len > 0) {
        *text = made;
        *len = made_len;
        return err;
    }
    // An allocated text of no length is released before the atoms are converted instead; err from
    // the method is dropped in favour of the fallback's result.
    if (made) sysmem_freeptr(made);
    return atom_gettext(v.ac, v.av, len, text, flags);
}
