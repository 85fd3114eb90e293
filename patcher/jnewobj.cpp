// The object box ("newobj"), the placeholders "jbogus" and "juibogus", the
// class factories, and the start-up of the patcher layer.
#include "patcher/kel_controller.h"
#include "sched/kel_qelem.h"
#include "patcher/kel_workspace.h"
#include "patcher/kel_boxview.h"
#include "patcher/patcher_impl.h"
#include "prefs/kel_style.h"
#include "prefs/kel_translation.h"

#include "data/hashtab.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_class_lazy.h"
#include "kernel/kel_legacy.h"
#include "patcher/kel_boxservices.h"
#include "patcher/kel_fileload.h"
#include "patcher/kel_jdrag.h"
#include "patcher/kel_boxtext.h"
#include "patcher/kel_textfield.h"
#include "patcher/kel_userhistory.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

using namespace kelpatch;

namespace {

// Its own background and text colours are among the box's rare fields ("textcolor" is
// held for the attribute; the text field paints what the attribute answers): most boxes
// take their style's.
typedef struct _jnewobj {
    t_jbox j_box;
} t_jnewobj;

t_class* s_newobj_class = nullptr;
// Made at their first naming, on any thread: each is known before its class can be found.
std::atomic<t_class*> s_jbogus_class{nullptr};
std::atomic<t_class*> s_juibogus_class{nullptr};
t_class* s_factory_class = nullptr;
bool s_refused_quietly = false;   // set by a constructor that posted its own reason

void mark_noinlet(t_class* c) { class_noinlet(c); }

bool starts_with_patcher_word(t_symbol* text) {
    if (!text) return false;
    const char* t = text->s_name;
    while (*t == ' ' || *t == '\t') t++;
    auto word = [&](const char* w) {
        size_t n = std::strlen(w);
        return std::strncmp(t, w, n) == 0 && (t[n] == 0 || t[n] == ' ' || t[n] == '\t' || t[n] == '\n' || t[n] == '\r');
    };
    return word("p") || word("patcher");
}

t_object* make_jbogus() { return (t_object*)object_new_typed(names().boxns, names().jbogus, 0, nullptr); }

} // namespace

namespace kelpatch {

bool class_has_noinlet(void* object) {
    return object && class_getnoinlet(object_class(object)) != 0;
}

t_jpatcher* jnewobj_subpatcher(t_jbox* b) {
    if (!b || !b->object || b->object == (t_object*)b) return nullptr;
    return jpatcher_is_patcher(b->object) ? (t_jpatcher*)b->object : nullptr;
}

bool take_refused_quietly() {
    bool r = s_refused_quietly;
    s_refused_quietly = false;
    return r;
}

} // namespace kelpatch

// ---- the object box ----

// The dictionary of an interface box typed into an object box: its class, the
// typed "@name values" attributes, and the object box's place and identity.
static t_dictionary* interface_box_dictionary(t_symbol* cls, long ac, const t_atom* av, t_dictionary* bd, t_jpatcher* p) {
    const Names& n = names();
    t_dictionary* d = dictionary_new();
    if (!d) return nullptr;
    dictionary_appendsym(d, n.kelclass, cls);
    for (long i = 0; i < ac;) {
        if (av[i].a_type != A_SYM || av[i].a_w.w_sym->s_name[0] != '@' || !av[i].a_w.w_sym->s_name[1]) {
            i++;
            continue;
        }
        long j = i + 1;
        while (j < ac && !(av[j].a_type == A_SYM && av[j].a_w.w_sym->s_name[0] == '@')) j++;
        if (j > i + 1) dictionary_appendatoms(d, gensym(av[i].a_w.w_sym->s_name + 1), j - i - 1, av + i + 1);
        i = j;
    }
    dictionary_appendobject_flags(d, n.pound_P, (t_object*)p, OBJ_FLAG_REF);
    long vac;
    t_atom* vav;
    auto copy_position = [&](t_symbol* pos_key, t_symbol* rect_key) {
        if (dictionary_hasentry(d, pos_key) || dictionary_hasentry(d, rect_key)) return;
        if ((dictionary_getatoms(bd, pos_key, &vac, &vav) == 0 || dictionary_getatoms(bd, rect_key, &vac, &vav) == 0) &&
            vac >= 2)
            dictionary_appendatoms(d, pos_key, 2, vav);
    };
    copy_position(ps_patching_position, ps_patching_rect);
    copy_position(gensym("presentation_position"), ps_presentation_rect);
    // The box takes its class's default size where it was typed.
    double w = 0, h = 0;
    t_class* c = class_findbyname(names().boxns, cls);
    if (!dictionary_hasentry(d, ps_patching_rect) && jbox_class_defaultsize(c, ps_patching_rect, &w, &h)) {
        double r[4] = {0, 0, w, h};
        if (dictionary_getatoms(d, ps_patching_position, &vac, &vav) == 0 && vac >= 2) {
            r[0] = atom_getfloat(vav);
            r[1] = atom_getfloat(vav + 1);
        }
        dictionary_deleteentry(d, ps_patching_position);
        put_doubles(d, ps_patching_rect, r, 4);
    }
    for (t_symbol* key : {ps_id, ps_varname, ps_hidden, n.orderfront, gensym("orderbefore"), ps_presentation})
        if (!dictionary_hasentry(d, key) && dictionary_getatoms(bd, key, &vac, &vav) == 0 && vac == 1)
            dictionary_appendatoms(d, key, 1, vav);
    t_symbol* text;
    if (dictionary_getatoms(bd, n.text, &vac, &vav) == 0 && vac == 1 && vav->a_type == A_SYM) {
        text = vav->a_w.w_sym;
        dictionary_appendsym(d, gensym("boxtext"), text);
    }
    return d;
}

static bool is_interface_class(t_class* c) {
    return c && (class_getflags(c) & (CLASS_FLAG_NEWDICTIONARY | CLASS_FLAG_UIOBJECT));
}

// Set while "#B" names an object box being built.
long g_jnewobj_fresh_poundb = 0;

namespace {
struct FreshPoundB {
    long old = g_jnewobj_fresh_poundb;
    FreshPoundB() { g_jnewobj_fresh_poundb = 1; }
    ~FreshPoundB() { g_jnewobj_fresh_poundb = old; }
    FreshPoundB(const FreshPoundB&) = delete;
    FreshPoundB& operator=(const FreshPoundB&) = delete;
};
} // namespace

static void jnewobj_setfieldflags(t_jbox* b);

// The atoms of a box's text, as atom_setparse gives them. The boxes of a large patcher often
// share one text ("+ 1"): the last text parsed cleanly on this thread is kept and copied.
static t_kel_err parse_box_text(t_symbol* text, long* ac, t_atom** av) {
    thread_local t_symbol* last = nullptr;
    thread_local std::vector<t_atom> atoms;
    *ac = 0;
    *av = nullptr;
    if (text == last) {
        *av = (t_atom*)sysmem_newptr(long(atoms.size() * sizeof(t_atom)));
        if (!*av) return KEL_ERR_OUTOFMEM;
        std::memcpy(*av, atoms.data(), atoms.size() * sizeof(t_atom));
        *ac = long(atoms.size());
        return KEL_ERR_NONE;
    }
    last = nullptr;
    t_kel_err err = atom_setparse(ac, av, text->s_name);
    if (err == KEL_ERR_NONE && *ac > 0 && *av) {
        atoms.assign(*av, *av + *ac);
        last = text;
    }
    return err;
}

// The box's text, sent to its new patcher, gives the patcher its name.
static void name_subpatcher(t_object* held, t_symbol* text) {
    long tac = 0;
    t_atom* tav = nullptr;
    if (atom_setparse(&tac, &tav, text->s_name) == 0 && tac > 0 && tav[0].a_type == A_SYM)
        typedmess(held, tav[0].a_w.w_sym, (short)(tac - 1), tav + 1);
    if (tav) sysmem_freeptr(tav);
}

static void* jnewobj_new(t_symbol*, long argc, t_atom* argv) {
    const Names& n = names();
    if (argc < 1 || argv[0].a_type != A_OBJ || !is_dictionary(argv[0].a_w.w_obj)) return nullptr;
    t_dictionary* bd = as_dict(argv[0].a_w.w_obj);
    t_jnewobj* x = (t_jnewobj*)object_alloc(s_newobj_class);
    if (!x) return nullptr;
    t_jbox* b = &x->j_box;
    Binding bindB(n.pound_B, b);
    FreshPoundB fresh;
    // A box of an old patcher that set one of its colours keeps the old look for the others.
    jbox_processlegacydefaults((t_object*)x, bd, 0);
    if (jbox_new(b, 0x1c802, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    BoxExtra* e = extra(b);
    jbox_style_fromdictionary(b, bd);
    t_jpatcher* p = b->patcher;
    t_symbol* ns = p->classnamespace;
    // Colours of its own; without them the box takes its style's.
    for (t_symbol* own : {n.bgcolor, ps_textcolor}) {
        long ac = 0;
        t_atom* av = nullptr;
        if (get_atoms(bd, own, ac, av) && ac >= 3 && ac <= 4) object_attr_setvalueof(b, own, ac, av);
    }
    t_atom_long noeval = 0;
    get_long(bd, n.noeval, noeval);
    t_symbol* text = e->text ? e->text : n.empty;

    t_object* held = nullptr;
    t_symbol* ui_class = nullptr;
    bool empty_case = false;
    // The old text form makes a subpatcher first ("#N vpatcher" … "#P pop") and then the
    // box that holds it ("#P newobj … p name"): the box takes that newest patcher.
    t_object* made_before = object_newest_get();
    t_atom_long donewobj = 0;
    bool adopt = made_before && made_before != (t_object*)p && object_valid(made_before) &&
                 jpatcher_is_patcher(made_before) && !((t_jpatcher*)made_before)->box &&
                 ((t_jpatcher*)made_before)->parent_at_creation == (t_object*)p && get_long(bd, n.donewobj, donewobj) &&
                 donewobj && starts_with_patcher_word(text);
    if (adopt) {
        object_newest_set(nullptr);
        held = made_before;
        ((t_jpatcher*)held)->box = b;
        name_subpatcher(held, text);
    } else if (ns == n.boxns && starts_with_patcher_word(text)) {
        // A subpatcher, made from its saved patcher dictionary.
        if (load_depth() >= JPATCHER_MAX_DEPTH) {
            object_error((t_object*)b, "subpatchers nested deeper than %d levels are not loaded", (int)JPATCHER_MAX_DEPTH);
            s_refused_quietly = true;
            jbox_free(b);
            b->patcher = nullptr;
            object_free(x);
            return nullptr;
        }
        t_dictionary* saved = get_dict(bd, ps_patcher);
        t_dictionary* fresh = nullptr;
        if (!saved) {
            fresh = dictionary_new();
            if (fresh) {
                dictionary_appendlong(fresh, ps_visible, 1);
                dictionary_appendlong(fresh, ps_locked, 0);
                // The inspector's "<none>" names no template.
                t_symbol* tmpl = p->subpatcher_template;
                if (tmpl && tmpl != n.empty && tmpl != gensym_tr("<none>"))
                    dictionary_appendsym(fresh, gensym("newobj_subpatcher_template"), tmpl);
            }
        }
        // A saved subpatcher sees the arguments of the patcher that holds it.
        std::vector<t_atom> args = saved ? patcher_arguments(p) : std::vector<t_atom>();
        bool had_args = saved && dictionary_hasentry(saved, n.arguments);
        if (!args.empty() && !had_args) dictionary_appendatoms(saved, n.arguments, (long)args.size(), args.data());
        t_atom a;
        atom_setobj(&a, saved ? saved : fresh);
        if (saved || fresh) held = (t_object*)object_new_typed(n.nobox, ps_jpatcher, 1, &a);
        if (!args.empty() && !had_args) dictionary_deleteentry(saved, n.arguments);
        if (fresh) object_free(as_obj(fresh));
        if (held) {
            ((t_jpatcher*)held)->box = b;
            // A tab saved with the subpatcher joins its parent's window now that it has a box.
            if (jpatcher_getshowontab((t_jpatcher*)held)) jpatcher_setshowontab((t_jpatcher*)held, 1);
            name_subpatcher(held, text);
        }
    } else if (!noeval && text != n.empty) {
        // A box made in a patcher read from a file finds the abstractions beside that file.
        DefaultPathScope beside(document_folder(p));
        long tac = 0;
        t_atom* tav = nullptr;
        if (parse_box_text(text, &tac, &tav) == 0 && tac > 0) {
            replace_pound_args(p, tac, tav);
            bool separators = false;
            for (long i = 0; i < tac; i++)
                if (tav[i].a_type == A_SEMI || tav[i].a_type == A_COMMA) separators = true;
            if (separators) {
                object_error((t_object*)b, "object box has comma or semicolon");
            } else if (tav[0].a_type == A_SYM) {
                t_symbol* word = tav[0].a_w.w_sym;
                t_class* c = class_findbyname_casefree(ns, word);
                if (is_interface_class(c)) {
                    ui_class = class_nameget(c);
                } else {
                    Binding bindP(n.pound_P, p);
                    t_symbol* name = c ? class_nameget(c) : word;
                    // Through the patcher's class factory: the "#N" table and bundle loading for
                    // the box name space, the name space's own factory otherwise.
                    if (ns == n.boxns) {
                        held = (t_object*)classfactory_new(name, tac - 1, tav + 1);
                    } else if (t_object* f = jpatcher_getclassfactory(p)) {
                        held = (t_object*)typedmess(f, name, (short)(tac - 1), tav + 1);
                        if (held && !object_valid(held)) held = nullptr;
                    }
                    // A factory constructor may still answer an interface box.
                    if (held && is_interface_class(object_class(held))) {
                        ui_class = object_classname(held);
                        object_free(held);
                        held = nullptr;
                    } else if (!held && ns == n.boxns && classfactory_knows(name)) {
                        // A constructor of the factory's table that refused has said why.
                    } else if (!held && !c && ns == n.boxns &&
                               (held = (t_object*)load_abstraction(word, tac - 1, tav + 1)) != nullptr) {
                        // An abstraction: the patcher file of that name.
                        ((t_jpatcher*)held)->box = b;
                    } else if (!held && !c && !class_findbyname_casefree(ns, word))
                        object_error((t_object*)b, "%s: no such object", word->s_name);
                    else if (!held)
                        object_error((t_object*)b, "%s: could not create the object", word->s_name);
                }
            } else {
                object_error((t_object*)b, "object box text must start with a class name");
            }
        }
        if (ui_class) {
            // Interface classes are boxes of their own: this box gives way to one of that class.
            t_dictionary* nd = interface_box_dictionary(ui_class, tac - 1, tav + 1, bd, p);
            sysmem_freeptr(tav);
            object_free(x);
            if (!nd) return nullptr;
            t_atom a, rv;
            atom_setobj(&a, nd);
            atom_setobj(&rv, nullptr);
            jpatcher_newobject(p, nullptr, 1, &a, &rv);
            object_free(as_obj(nd));
            return atom_getobj(&rv);
        }
        if (tav) sysmem_freeptr(tav);
    } else {
        empty_case = true;
    }
    if (!held) {
        held = make_jbogus();
        if (!empty_case) e->creation_failed = true;
    }
    jbox_setinlet(b, held);
    // An object that saved more than its text into the box reads it back.
    if (held && !empty_case) {
        if (method m = zgetfn(held, gensym("loadfromdictionary"))) ((void* (*)(t_object*, t_dictionary*))m)(held, bd);
        jnewobj_restore_held(b, held, bd);
    }
    if (empty_case && held) {
        jbogus_makeinlet(b, 0);
        jbogus_makeoutlet(b, 0);
    }
    jnewobj_settextmargins(b);
    jnewobj_setfieldflags(b);
    jbox_ready(b);
    return x;
}

static void jnewobj_free(t_jnewobj* x) {
    t_jbox* b = &x->j_box;
    if (!b->reserved2) return;
    // Cords go before the object whose inlets and outlets they use.
    if (b->patcher) jpatcher_boxnotify(b->patcher, b, ps_free);
    if (b->object && b->object != (t_object*)b) {
        t_object* o = b->object;
        b->object = nullptr;
        if (jpatcher_is_patcher(o)) ((t_jpatcher*)o)->box = nullptr;
        object_free(o);
    }
    jbox_free(b);
}

static void* jnewobj_jsave(t_jnewobj* x, t_dictionary* d) {
    t_jbox* b = &x->j_box;
    if (!b->object) return nullptr;
    if (jpatcher_is_patcher(b->object)) {
        if (!starts_with_patcher_word(extra(b)->text)) return nullptr;
        jpatcher_appendtodictionary((t_jpatcher*)b->object, d);
        return nullptr;
    }
    jnewobj_save_held(b->object, d);
    return nullptr;
}

// A double click on the box reaches the object it holds: its "dblclick" when it has one
// (given the view as well, which an editor placed over the box needs), else its own
// "mousedoubleclick" with the click.
static void* jnewobj_mousedoubleclick(t_jnewobj* x, t_object* view, t_pt pt, long modifiers) {
    t_object* o = x->j_box.object;
    if (!o || o == (t_object*)x) return nullptr;
    static t_symbol* const dblclick = gensym("dblclick");
    static t_symbol* const mousedoubleclick = gensym("mousedoubleclick");
    if (method m = zgetfn(o, dblclick)) ((void* (*)(t_object*, t_object*))m)(o, view);
    else if (method m2 = zgetfn(o, mousedoubleclick)) ((void* (*)(t_object*, t_object*, t_pt, long))m2)(o, view, pt, modifiers);
    return nullptr;
}

// The text is typed in the unlocked patcher, by a double click or a click when selected,
// and Return ends the typing unless the application says it breaks the line. Like the
// margins, a field not made yet (a headless run makes none) gets them when it is made.
static void jnewobj_setfieldflags(t_jbox* b) {
    t_object* tf = b ? b->textfield : nullptr;
    if (!tf) return;
    object_attr_setchar(tf, gensym("editwhenunlocked"), 1);
    textfield_set_autofixwidth(tf, 1);
    textfield_set_editonclick(tf, 0);
    textfield_set_wantsreturn(tf, g_kel_newobj_return_enters ? 0 : 1);
}

// Left and right 4; top and bottom 6 in a patcher with tall object boxes, else 4. A
// text field not made yet gets them when it is made ("updatetextmargins").
KEL_API void jnewobj_settextmargins(t_jbox* b) {
    if (!b || !b->textfield) return;
    double tb = b->patcher && b->patcher->tallnewobj ? 6 : 4;
    textfield_set_textmargins(b->textfield, 4, tb, 4, tb);
}
static void* jnewobj_updatetextmargins(t_jnewobj* x) {
    jnewobj_settextmargins(&x->j_box);
    // Made now, not ready yet: the field gets the box's typing rules too.
    if (t_object* tf = x->j_box.textfield; tf && !((t_textfield*)tf)->ready) jnewobj_setfieldflags(&x->j_box);
    return nullptr;
}

// Boxes without a box view of their own take the auto-lock rule of the canvas.
static long jnewobj_noautolockunselected(t_jnewobj* x) { return jbox_get_jboxview(&x->j_box) ? 0 : 1; }
static long jnewobj_getimage(t_jnewobj*) { return 0; }
static void* jnewobj_setimage(t_jnewobj*) { return nullptr; }
static void* jnewobj_preset(t_jnewobj*) { return nullptr; }
// An old box colour index as the border colour.
static void* jnewobj_color(t_jnewobj* x, t_atom_long index) {
    t_jrgba c{0, 0, 0, 1};
    set_jrgba_from_boxcolor_index((long)index + 1, &c);
    jbox_set_color(&x->j_box, &c);
    return nullptr;
}

// A drop's items read into the held object, each as one symbol with the chosen selector.
static void* jnewobj_drag_newobj_message(t_jnewobj* x, t_jdrag* d, long, t_object*, t_symbol* selector) {
    t_object* o = x->j_box.object;
    if (!d || !selector || !o || o == (t_object*)x) return nullptr;
    for (long i = 0, n = jdrag_itemcount(d); i < n; ++i) {
        const char* item = jdrag_getitemstring(d, i, 0, 0);
        if (!item) continue;
        t_atom a;
        atom_setsym(&a, gensym(item));
        typedmess(o, selector, 1, &a);
    }
    return nullptr;
}

static void* jnewobj_objectspecific_enumerate(t_jnewobj* x, void* a, void* b) {
    t_object* o = x->j_box.object;
    static t_symbol* const sel = gensym("objectspecific_enumerate");
    if (o && o != (t_object*)x && zgetfn(o, sel)) object_method(o, sel, a, b);
    return nullptr;
}
static void* jnewobj_objectspecific_itemchosen(t_jnewobj* x, void* a) {
    t_object* o = x->j_box.object;
    static t_symbol* const sel = gensym("objectspecific_itemchosen");
    if (o && o != (t_object*)x && zgetfn(o, sel)) object_method(o, sel, a);
    return nullptr;
}

// ---- retyping ----

namespace kelpatch {

// The class flag `keeps_object_on_retype`: a box retyped with its object's class name keeps
// the object and hands it the new arguments.
static bool keeps_object_on_retype(t_object* o) { return (class_getflags(object_class(o)) & CLASS_FLAG_RETYPEABLE) != 0; }

// The first word of a typed text (up to a space, tab or line end, within 1,023 characters).
static std::string first_word(const char* text) {
    size_t n = std::strcspn(text, " \t\r\n");
    return std::string(text, std::min<size_t>(n, 1023));
}

const char* jnewobj_substituted(const char* text) {
    return text ? substitute_lookup(gensym(first_word(text).c_str()), text) : text;
}

void jnewobj_record_typed(t_jbox* b, const char* text) {
    if (!b || !text) return;
    std::string word = first_word(text);
    if (word.empty()) return;
    // The word ranks completion by recency; the whole text joins the recent texts of the name space.
    userhistory_add(gensym("newobj"), gensym(word.c_str()), gensym("object"), names().empty);
    t_symbol* ns = b->patcher && b->patcher->classnamespace ? b->patcher->classnamespace : names().boxns;
    objectcollection_addtext(ns, names().newobj, gensym("recent"), gensym(text));
}

} // namespace kelpatch

// "enter": the person has finished typing the box's text field. The box keeps its object
// when the text names the same patcher again; otherwise the patcher makes a new box of the
// text in this one's place (this box is gone afterwards).
KEL_API void jnewobj_enter(t_jbox* b) {
    const Names& n = names();
    t_object* tf = jbox_get_textfield(b);
    if (!tf) {
        object_error((t_object*)b, "jnewobj_enter: no textfield!");
        return;
    }
    char* text = nullptr;
    long capacity = 0;
    object_method(tf, gensym("gettextptr"), &text, &capacity);
    if (!text) {
        object_error((t_object*)b, "jnewobj_enter: textPtr is NULL!");
        return;
    }
    t_object* held = b->object && b->object != (t_object*)b && object_classname(b->object) != n.jbogus ? b->object : nullptr;
    if (!*text && !held) return;
    std::string typed = text;   // the field may change under what follows
    jnewobj_record_typed(b, typed.c_str());
    std::string word = first_word(typed.c_str());
    bool patcher_word = word == "p" || word == "patcher";
    bool same_patcher = held && patcher_word && jpatcher_is_patcher(held) && starts_with_patcher_word(jbox_get_text(b));
    if (same_patcher || (held && keeps_object_on_retype(held) && word == object_classname(held)->s_name)) {
        // The same object (a subpatcher, or a class that asks for it) under new arguments.
        jbox_text_atoms(b);   // the atoms stay those of the text it was made with
        if (BoxExtra* e = extra(b)) e->text = gensym(typed.c_str());
        long tac = 0;
        t_atom* tav = nullptr;
        if (atom_setparse(&tac, &tav, typed.c_str()) == 0 && tac > 0 && tav[0].a_type == A_SYM)
            typedmess(held, tav[0].a_w.w_sym, (short)(tac - 1), tav + 1);
        if (tav) sysmem_freeptr(tav);
        return;
    }
    // What the old object writes of itself stays readable while its successor is made.
    t_dictionary* old_record = nullptr;
    if (held && zgetfn(held, n.appendtodictionary)) {
        t_dictionary* written = dictionary_new();
        object_method(held, n.appendtodictionary, written);
        old_record = dictionary_new();
        dictionary_appendsym(old_record, gensym("newobj_old_object_classname"), object_classname(held));
        dictionary_appenddictionary(old_record, gensym("newobj_old_object_dictionary"), (t_object*)written);
    }
    // A new box of the text with this one's place and looks.
    t_dictionary* now = dictionary_new();
    jbox_appendattributes(b, now);
    jbox_removedefaultattributes((t_object*)b, now);
    t_dictionary* nd = dictionary_new();
    dictionary_appendsym(nd, gensym("kelclass"), n.newobj);
    static t_symbol* const looks[] = {ps_patching_rect, ps_presentation_rect, gensym("presentation"), gensym("fontname"),
                                      gensym("fontsize"), gensym("fontface"), gensym("textjustification"), gensym("color"),
                                      gensym("bgcolor"), gensym("textcolor"), gensym("style"), nullptr};
    dictionary_copyentries(now, nd, const_cast<t_symbol**>(looks));
    object_free(now);
    if (!dictionary_hasentry(nd, ps_patching_rect)) {
        double r[4] = {b->patching_rect.x, b->patching_rect.y, b->patching_rect.width, b->patching_rect.height};
        put_doubles(nd, ps_patching_rect, r, 4);
    }
    dictionary_appendlong(nd, gensym("linecount"), -1);
    dictionary_appendlong(nd, gensym("presentation_linecount"), -1);
    dictionary_appendlong(nd, ps_background, b->background);
    dictionary_appendlong(nd, ps_hidden, b->hidden);
    dictionary_appendlong(nd, ps_ignoreclick, b->ignoreclick);
    if (t_symbol* v = jbox_get_varname(b); v && v != n.empty) dictionary_appendsym(nd, ps_varname, v);
    if (t_symbol* h = jbox_get_hint(b); h && h != n.empty) dictionary_appendsym(nd, n.hint, h);
    if (const char* a = jbox_get_annotation(b); a && *a) dictionary_appendsym(nd, n.annotation, gensym(a));
    jbox_append_boxview_attributes(b, nd);
    // A word with a substitution stands for the whole text stored for it.
    dictionary_appendsym(nd, n.text, gensym(jnewobj_substituted(typed.c_str())));
    t_dictionary* entry = dictionary_new();
    dictionary_appenddictionary(entry, n.box_key, (t_object*)nd);
    t_dictionary* wrapper = dictionary_new();
    t_atom one;
    atom_setobj(&one, entry);
    dictionary_appendatoms(wrapper, n.boxes, 1, &one);
    jpatcher_appendappversiontodictionary(wrapper);
    t_symbol* old_binding = gensym("__newobj_old_object__");
    old_binding->s_thing = (t_object*)old_record;
    jbox_swapme(b, (t_object*)wrapper);
    old_binding->s_thing = nullptr;
    object_free(wrapper);
    object_free(entry);   // the list of boxes holds its entry without owning it
    if (old_record) object_free(old_record);
}

static void* jnewobj_entermethod(t_jnewobj* x) {
    jnewobj_enter(&x->j_box);
    return nullptr;
}

// ---- placeholders ----

// The abstraction's file changed: the box is made again from its text.
static void* jnewobj_pupdate(t_jnewobj* x, t_object*, t_jpatcher* sub) {
    t_jbox* b = (t_jbox*)x;
    if (sub && jnewobj_subpatcher(b) == sub && sub->filename && sub->filename != names().empty) jbox_reload(b);
    return nullptr;
}

static void* jbogus_nothing(t_object*) { return nullptr; }
static void* jbogus_int(t_object*, t_atom_long) { return nullptr; }
static void* jbogus_float(t_object*, double) { return nullptr; }
static void* jbogus_gimme(t_object*, t_symbol*, long, t_atom*) { return nullptr; }

static void* jbogus_new(t_symbol*, long, t_atom*) { return object_alloc(s_jbogus_class); }

static void* juibogus_new(t_symbol*, long argc, t_atom* argv) {
    const Names& n = names();
    if (argc < 1 || argv[0].a_type != A_OBJ || !is_dictionary(argv[0].a_w.w_obj)) return nullptr;
    t_dictionary* d = as_dict(argv[0].a_w.w_obj);
    t_jbox* b = (t_jbox*)object_alloc(s_juibogus_class);
    if (!b) return nullptr;
    if (jbox_new(b, 0x4B, argc, argv) != 0) {
        object_free(b);
        return nullptr;
    }
    b->object = (t_object*)b;
    BoxExtra* e = extra(b);
    e->noinlet = true;
    t_symbol* rc = nullptr;
    if (get_sym(d, n.realclass, rc)) e->rare_make().realclass = rc;
    if (t_dictionary* kept = dictionary_clone(d)) {
        e->rare_make().kept = kept;
        dictionary_chuckentry(kept, n.pound_P);
        dictionary_deleteentry(kept, n.realclass);
    }
    jbox_ready(b);
    return b;
}

static void juibogus_free(t_jbox* b) { jbox_free(b); }

// ---- class factories ----

typedef struct _classfactory {
    t_object f_ob;
    t_symbol* name_space;
    void* (*fn)(t_symbol*, t_symbol*, long, t_atom*);
} t_classfactory;

static void* classfactory_anything(t_classfactory* f, t_symbol* s, long argc, t_atom* argv) {
    void* r = f->fn ? f->fn(f->name_space, s, argc, argv) : object_new_typed(f->name_space, s, argc, argv);
    object_newest_set((t_object*)r);
    return r;
}

KEL_API t_object* jpatcher_classfactory_new(t_symbol* name_space, void* fn) {
    if (!s_factory_class) return nullptr;
    t_classfactory* f = (t_classfactory*)object_alloc(s_factory_class);
    if (!f) return nullptr;
    f->name_space = name_space ? name_space : names().boxns;
    f->fn = (void* (*)(t_symbol*, t_symbol*, long, t_atom*))fn;
    return (t_object*)f;
}

KEL_API t_object* jpatcher_getclassfactory(t_jpatcher* p) {
    const Names& n = names();
    if (!p || p->classnamespace == n.boxns) return (t_object*)n.pound_N->s_thing;
    t_symbol* reg = n.jpatcher_classfactory;
    if (t_object* f = (t_object*)object_findregistered(reg, p->classnamespace)) return f;
    t_object* f = jpatcher_classfactory_new(p->classnamespace, nullptr);
    if (f) object_register(reg, p->classnamespace, f);
    return f;
}

// The typed text as atoms, for objects that read their box's text (read-only here:
// an object box's text is set by retyping it).
static t_kel_err jnewobj_text_get(t_jnewobj* x, t_attr*, long* ac, t_atom** av) {
    if (!ac || !av) return KEL_ERR_NULLPTR;
    t_symbol* text = jbox_get_text(&x->j_box);
    long n = 0;
    t_atom* parsed = nullptr;
    if (text->s_name[0] && atom_setparse(&n, &parsed, text->s_name) != 0) n = 0;
    if (*av && *ac >= n) {
        if (n) std::memcpy(*av, parsed, n * sizeof(t_atom));
    } else {
        if (*av) sysmem_freeptr(*av);
        *av = (t_atom*)sysmem_newptr((n ? n : 1) * (long)sizeof(t_atom));
        if (!*av) {
            sysmem_freeptr(parsed);
            *ac = 0;
            return KEL_ERR_OUTOFMEM;
        }
        if (n) std::memcpy(*av, parsed, n * sizeof(t_atom));
    }
    *ac = n;
    sysmem_freeptr(parsed);
    return KEL_ERR_NONE;
}
static t_kel_err jnewobj_text_set(t_jnewobj*, t_attr*, long, t_atom*) { return KEL_ERR_GENERIC; }

// Colour 0 is the background, 1 the text.
template <int I>
static t_kel_err jnewobj_colour_get(t_jnewobj* x, t_attr*, long* ac, t_atom** av) {
    BoxExtra* e = extra(&x->j_box);
    const t_jrgba c = e && e->rare ? e->rare->colours[I] : t_jrgba{0, 0, 0, 0};
    return attr_put_doubles(ac, av, {c.red, c.green, c.blue, c.alpha});
}

// Four numbers, or three with an opaque alpha.
template <int I>
static t_kel_err jnewobj_colour_set(t_jnewobj* x, t_attr*, long ac, t_atom* av) {
    BoxExtra* e = extra(&x->j_box);
    if (!e || ac < 3 || !av) return KEL_ERR_GENERIC;
    atomstojrgba(ac > 4 ? 4 : ac, av, &e->rare_make().colours[I]);
    return KEL_ERR_NONE;
}

// A colour the box holds among its rare fields and otherwise takes from its style. Boxes of
// patchers saved before styles take the legacy default, through the class's table of them.
template <int I>
static void jnewobj_addcolour(t_class* c, const char* name, const char* label, const char* preview, const char* legacy) {
    class_addattr(c, attribute_new(name, gensym("float64"), 0, (method)jnewobj_colour_get<I>, (method)jnewobj_colour_set<I>));
    class_attr_addattr_parse(c, name, "paint", gensym("long"), 0, "1");
    class_attr_addattr_format(c, name, "style", gensym("symbol"), 0, "c", "rgba");
    class_attr_addattr_format(c, name, "label", gensym("symbol"), 0, "c", label);
    class_attr_setstyle(c, name);
    class_attr_addattr_parse(c, name, "save", gensym("long"), 0, "1");
    class_attr_addattr_format(c, name, "preview", gensym("symbol"), 0, "c", preview);
    class_attr_addattr_format(c, name, "category", gensym("symbol"), 0, "c", "Color");
    class_attr_addattr_parse(c, name, "legacydefault", gensym("float64"), 0, legacy);
    static t_symbol* const legacydefaults = gensym("legacydefaults");
    auto* table = static_cast<t_hashtab*>(class_extra_lookup(c, legacydefaults));
    if (!table) {
        // A few slots for the few colours: every box made walks the table's slots for its names.
        table = hashtab_new(3);
        hashtab_flags(table, OBJ_FLAG_DATA);
        class_extra_store(c, legacydefaults, table);
    }
    hashtab_storeflags(table, gensym(name), (t_object*)gensym(name), OBJ_FLAG_DATA);
}

// ---- start-up ----

namespace kelpatch {

void jnewobj_initclass() {
    if (s_newobj_class) return;
    t_class* c = class_new("newobj", KEL_METHOD(jnewobj_new), KEL_METHOD(jnewobj_free), (long)sizeof(t_jnewobj), nullptr,
                           A_GIMME, 0);
    jbox_initclass(c, 0xa82800);
    // The names the box's lookups, files and messages use, interned once with the class
    // ("viewvisibilty" keeps that spelling).
    for (const char* n : {"_name", "_kind", "viewvisibilty", "tallnewobj", "###box###", "__newobj_old_object__",
                          "classnamespace", "boxtext", "subpatcher_template", "newobj_subpatcher_template",
                          "saved_attribute_attributes", "editwhenunlocked", "textjustification"})
        gensym(n);
    // Fonts, justification and the colours follow the box's style, then its patcher's.
    class_attr_stylemap(c, "color", "accentcolor");
    class_attr_setstyle(c, "color");
    class_attr_addattr_format(c, "color", "label", gensym("symbol"), 0, "c", "Border Color");
    class_attr_addattr_format(c, "color", "msgattrname", gensym("symbol"), 0, "c", "bordercolor");
    class_attr_addattr_format(c, "color", "preview", gensym("symbol"), 0, "c", "horizontal_lines");
    // "bordercolor" reads and writes "color"; it is never saved under its own name.
    class_attr_style_alias(c, "color", "bordercolor", 0);
    class_attr_addattr_format(c, "bordercolor", "alias", gensym("symbol"), 0, "c", "color");
    for (const char* aa : {"nodefaultname", "invisible"}) class_attr_addattr_parse(c, "bordercolor", aa, gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "bordercolor", "save", gensym("long"), 0, "0");
    jnewobj_addcolour<1>(c, "textcolor", "Text Color", "text_letter", "0. 0. 0. 1.");
    class_attr_stylemap(c, "textcolor", "textcolor_inverse");
    for (const char* name : {"fontname", "fontface", "fontsize", "textjustification"}) class_attr_setstyle(c, name);
    class_attr_addattr_parse(c, "jspainterfile", "invisible", gensym("long"), 0, "1");
    jnewobj_addcolour<0>(c, "bgcolor", "Background Color", "rect_fill", "1. 1. 1. 1.");
    class_addmethod(c, KEL_METHOD(jnewobj_jsave), "jsave", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jnewobj_pupdate), "pupdate", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jnewobj_mousedoubleclick), "mousedoubleclick", A_CANT, 0);
    jnewobj_addstandardtransforms(c);
    class_addmethod(c, KEL_METHOD(jnewobj_updatetextmargins), "updatetextmargins", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jnewobj_noautolockunselected), "noautolockunselected", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jnewobj_getimage), "getimage", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jnewobj_setimage), "setimage", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jnewobj_preset), "preset", 0);
    class_addmethod(c, KEL_METHOD(jnewobj_color), "color", A_LONG, 0);
    class_addmethod(c, KEL_METHOD(jnewobj_drag_newobj_message), "drag_newobj_message", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jnewobj_objectspecific_enumerate), "objectspecific_enumerate", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jnewobj_objectspecific_itemchosen), "objectspecific_itemchosen", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jnewobj_entermethod), "enter", A_CANT, 0);
    class_addattr(c, attribute_new("text", gensym("atom"), 0, (method)(void (*)(void))jnewobj_text_get,
                                   (method)(void (*)(void))jnewobj_text_set));
    class_register(names().boxns, c);
    class_alias(c, names().newex);
    s_newobj_class = c;
}

void jbogus_initclass() {
    if (!s_jbogus_class.load()) {
        t_class* c = class_new("jbogus", KEL_METHOD(jbogus_new), nullptr, (long)sizeof(t_object), nullptr, A_GIMME, 0);
        class_addmethod(c, KEL_METHOD(jbogus_int), "int", A_LONG, 0);
        class_addmethod(c, KEL_METHOD(jbogus_float), "float", A_FLOAT, 0);
        class_addmethod(c, KEL_METHOD(jbogus_nothing), "bang", 0);
        class_addmethod(c, KEL_METHOD(jbogus_gimme), "list", A_GIMME, 0);
        class_addmethod(c, KEL_METHOD(jbogus_gimme), "anything", A_GIMME, 0);
        mark_noinlet(c);
        s_jbogus_class.store(c);
        class_register(names().boxns, c);
    }
    if (!s_juibogus_class.load()) {
        t_class* c = class_new("juibogus", KEL_METHOD(juibogus_new), KEL_METHOD(juibogus_free), (long)sizeof(t_jbox), nullptr,
                               A_GIMME, 0);
        jbox_initclass(c, 0);
        class_addmethod(c, KEL_METHOD(jbogus_int), "int", A_LONG, 0);
        class_addmethod(c, KEL_METHOD(jbogus_float), "float", A_FLOAT, 0);
        class_addmethod(c, KEL_METHOD(jbogus_nothing), "bang", 0);
        class_addmethod(c, KEL_METHOD(jbogus_gimme), "list", A_GIMME, 0);
        class_addmethod(c, KEL_METHOD(jbogus_gimme), "anything", A_GIMME, 0);
        mark_noinlet(c);
        s_juibogus_class.store(c);
        class_register(names().boxns, c);
    }
}

void classfactory_initclass() {
    if (s_factory_class) return;
    t_class* c = class_new("jpatcher_classfactory", nullptr, nullptr, (long)sizeof(t_classfactory), nullptr, 0);
    class_addmethod(c, KEL_METHOD(classfactory_anything), "anything", A_GIMME, 0);
    class_register(names().nobox, c);
    s_factory_class = c;
}

void mark_class_noinlet(t_class* c) { mark_noinlet(c); }

} // namespace kelpatch

// Messages sent to a box that it does not answer go to the object it holds. Every
// class in the box name space carries the box flag; only those made by jbox_initclass
// begin with a box record, so only they may be read as one.
static t_object* hook_box_heldobject(t_object* x) {
    t_class* c = x ? object_class(x) : nullptr;
    if (!c || !(class_getflags(c) & CLASS_FLAG_UIOBJECT)) return nullptr;
    t_jbox* b = (t_jbox*)x;
    if (!extra(b) || b->object == x) return nullptr;
    return b->object;
}

// Patcher files are JSON; the application object, when it exists, learns the suffix.
KEL_API void jpatcher_registerfileformats(void) {
    t_object* app = (t_object*)gensym("kel")->s_thing;
    if (!app || !object_valid(app)) return;
    t_atom av[2];
    atom_setsym(av, gensym(".json"));
    atom_setsym(av + 1, gensym("JSON"));
    typedmess(app, gensym("fileformat"), 2, av);
}

static void restore_workspace_later(void*, t_symbol*, long, t_atom*) {
    t_object* app = (t_object*)gensym("kel")->s_thing;
    if (app && object_valid(app)) kelworkspace_restorefile();
}

// The patcher layer's classes. The floors built on it register theirs around this call
// (the application's start-up holds the order): the named defaults and the watchpoints
// before it, the text boxes, the table view's boxes, the browser's, the inspector and
// the parameters after it.
KEL_API void jpatcher_api_init(void) {
    static bool done = false;
    if (done) return;
    done = true;
    kel_hooks()->box_heldobject = hook_box_heldobject;
    kel_hooks()->patcher_disable_outlets = jpatcher_disable_outlets_of;
    kel_hooks()->outlet_changed = kel_patchline_outlet_changed;
    jpatcher_replace_init();
    jpatcher_syms_init();
    style_initclass();
    jpatcher_initclass();
    classfactory_initclass();
    // The object box and the cords stay made at start: a patcher with anything in it uses
    // them. The other boxes are made the first time a patcher, a look-up or a listing names
    // them (the toolkit's painting makers may take their place).
    jpatchline_initclass();
    jnewobj_initclass();
    class_lazy_record("box", {"inlet", "outlet"}, jinout_initclass);
    class_lazy_record("nobox", {"jpatcher_port"}, jinout_initclass);
    classfactory_addmess(KEL_METHOD(comlet_new), "comlet", A_GIMME, 0);
    class_lazy_record("box", {"jbogus", "juibogus"}, jbogus_initclass);
    jboxgroup_initclass();
    class_lazy_record("box", {"bpatcher"}, jbpatcher_initclass);
    jnewobj_addcompletion(class_findbyname(names().boxns, names().newobj));
    clipboard_initclass();
    objectcollection_initclass();
    jpatchercontroller_initclass();
    kelworkspace_initclass();
    mark_class_noinlet(jpatcher_class());
    jpatcher_registerfileformats();
    // After start-up, the application reopens what the last run left unsaved.
    defer_low(nullptr, (method)restore_workspace_later, nullptr, 0, nullptr);
}
