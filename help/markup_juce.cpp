// The "markup" box: a markup text shown as rich text with links; a clicked link goes out
// of the outlet, to a listener, or (only when asked) is evaluated as messages.
#include "help/kel_docs.h"

#include "data/dictionary.h"
#include "data/hashtab.h"
#include "graphics/jgraphics_juce.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_binbuf.h"
#include "kernel/kel_obex.h"
#include "patcher/jpatcher.h"
#include "prefs/kel_translation.h"

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The box header must stay the first member: the code casts between t_markup* and t_object*, and
// passes &x->box to the jbox calls. The struct owns text, elements and views, which markup_free
// releases.
struct _markup {
    t_jbox box;
    void* outlet;
    // Borrowed from views, which owns the component. It is null until markup_newpatcherview runs,
    // so its users test it first.
    MarkupComponent* component;
    // Null or a sysmem block owned by this box. Change it through replace_text so that the old
    // block is freed.
    char* text;
    t_atom_long border;
    t_jrgba textcolor, linkcolor, bgcolor;
    t_object* listener;
    t_symbol* listenermessage;
    t_atom_long justification;
    char linkunderline, linkbold, preservehref, noviewport, evaluatehref;
    t_hashtab* elements;
    t_viewcomponents<MarkupComponent>* views;
};

typedef struct _markup t_markup;
t_class* s_markup = nullptr;
t_symbol* sym(const char* s) { return gensym(s); }

// A null source counts as an empty string. The copy includes the terminator: "abc" has length 3
// and takes 4 bytes. The caller owns the block, and gets null if the allocation fails.
char* copy_text(const char* s) {
    size_t n = std::strlen(s ? s : "");
    char* out = (char*)sysmem_newptr((long)n + 1);
    if (out) std::memcpy(out, s ? s : "", n + 1);
    return out;
}
// Takes ownership of text and frees the old block first, so the argument must not point into the
// current x->text. Callers that build on the old text therefore copy it into a std::string
// beforehand.
void replace_text(t_markup* x, char* text) {
    if (x->text) sysmem_freeptr(x->text);
    x->text = text;
}
// With quote set, atoms are written in the default quoted form; without it, symbols come out bare.
// The buffer from atom_gettext is copied into the string and freed here.
std::string atoms_text(long ac, t_atom* av, bool quote) {
    if (ac <= 0 || !av) return {};
    long size = 0;
    char* t = nullptr;
    atom_gettext(ac, av, &size, &t, quote ? OBEX_UTIL_ATOM_GETTEXT_DEFAULT : OBEX_UTIL_ATOM_GETTEXT_SYM_NO_QUOTE);
    std::string s = t ? t : "";
    if (t) sysmem_freeptr(t);
    return s;
}

// 2 gives right and 1 gives centred; 0 and any out-of-range number fall back to left.
juce::Justification justification_of(t_atom_long j) {
    return j == 2 ? juce::Justification::right : j == 1 ? juce::Justification::centred : juce::Justification::left;
}

// Renders the stored text into the current component through a temporary layout that takes
// colours, font and link style from the box. Without a component or text it does nothing, so
// setters may call it before a view exists; markup_newpatcherview then renders what they stored.
void do_layout(t_markup* x) {
    if (!x->component || !x->text) return;
    t_layout* l = layout_new();
    if (!l) return;
    layout_setcomponent(l, x->component);
    layout_setbgcolor(l, &x->bgcolor);
    layout_setjustification(l, x->justification);
    t_symbol* face = jbox_get_fontname(&x->box);
    layout_setinitialfont(l, face, (long)jbox_get_fontsize(&x->box), &x->textcolor);
    layout_setlinkstyle(l, x->linkbold, x->linkunderline, &x->linkcolor);
    layout_initparsing(l, x->text, x->elements);
    long line = 0;
    const char* error = "";
    long ok = layout_parse(l, &line, &error);
    x->component->resized();
    if (ok) jbox_redraw(&x->box);
    else {
        // Reported before layout_free, because the wrapped text is read from the layout.
        object_error((t_object*)x, "parsing error at line %ld: %s", line, error ? error : "");
        object_error((t_object*)x, "text: %s", layout_wrappedtext(l));
    }
    layout_free(l);
}

// Replaces the whole text. With no arguments atoms_text returns an empty string, so a bare "set"
// clears the box.
void markup_set(t_markup* x, t_symbol*, long ac, t_atom* av) {
    replace_text(x, copy_text(atoms_text(ac, av, true).c_str()));
    do_layout(x);
}
// Joins with one space: "foo" followed by "bar" becomes "foo bar". Empty input leaves the text as
// it was and skips the layout.
void append_atoms(t_markup* x, long ac, t_atom* av, bool lay) {
    std::string add = atoms_text(ac, av, false);
    if (add.empty()) return;
    std::string t = std::string(x->text ? x->text : "") + " " + add;
    replace_text(x, copy_text(t.c_str()));
    if (lay) do_layout(x);
}
void markup_append(t_markup* x, t_symbol*, long ac, t_atom* av) { append_atoms(x, ac, av, true); }
// Stores without rendering, so a long text can be built in several steps and shown once with
// "append" or "bang".
void markup_appendset(t_markup* x, t_symbol*, long ac, t_atom* av) { append_atoms(x, ac, av, false); }
// The separating space is added only if there is already some text. Building the string first
// keeps the old text readable until replace_text frees it.
void prepend_text(t_markup* x, const char* add) {
    std::string t = add ? add : "";
    if (x->text && x->text[0]) t += std::string(" ") + x->text;
    replace_text(x, copy_text(t.c_str()));
    do_layout(x);
}
void markup_prepend(t_markup* x, t_symbol*, long ac, t_atom* av) { prepend_text(x, atoms_text(ac, av, false).c_str()); }
void* markup_prepend2(t_markup* x, const char* text) {
    prepend_text(x, text);
    return nullptr;
}
void markup_bang(t_markup* x) { do_layout(x); }

// Arguments are name, format, up to four flags and an optional colour string as the seventh atom.
// With the minimum of five atoms, three flags are read and the fourth stays 0. Nothing is laid out
// here; the definition is used the next time the text is parsed.
void markup_define_element(t_markup* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 5 || atom_gettype(av) != A_SYM) {
        object_error((t_object*)x, "not enough arguments for define_element");
        return;
    }
    t_symbol* name = atom_getsym(av);
    // A format that is not a symbol is replaced by the plain "%s".
    t_symbol* format = atom_gettype(av + 1) == A_SYM ? atom_getsym(av + 1) : sym("%s");
    long flags[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && 2 + i < ac; i++) flags[i] = (long)atom_getlong(av + 2 + i);
    t_jrgba colour{0, 0, 0, 0};
    if (ac >= 7) layout_hexcolorstring2jrgba(atom_gettype(av + 6) == A_SYM ? atom_getsym(av + 6)->s_name : "", &colour);
    // The new element is made before the old entry is touched, so a failure here leaves the
    // earlier definition in place.
    t_markup_element* e = element_new(name, format, flags[0], flags[1], flags[2], flags[3], ac >= 7 ? &colour : nullptr);
    if (!e) return;
    t_object* old = nullptr;
    if (hashtab_lookup(x->elements, name, &old) == KEL_ERR_NONE) hashtab_delete(x->elements, name);
    hashtab_storeflags(x->elements, name, (t_object*)e, OBJ_FLAG_MEMORY);
}
void markup_undefine_element(t_markup* x, t_symbol* name) {
    t_object* old = nullptr;
    if (name && hashtab_lookup(x->elements, name, &old) == KEL_ERR_NONE) hashtab_delete(x->elements, name);
}
void* markup_escapedtext(t_markup*, const char* text, char** result) { return markup_escapedtext_util(text, result); }

// A listener with a message set takes precedence over the outlet. Otherwise the first atom picks
// the form: "5" goes out as an int, "1 2" as a list, and "foo 1 2" as message foo with two
// arguments. Callers must pass at least one atom.
void send_atoms(t_markup* x, long ac, t_atom* av) {
    if (x->listener && x->listenermessage) {
        object_method_typed(x->listener, x->listenermessage, ac, av, nullptr);
        return;
    }
    if (ac == 1 && atom_gettype(av) == A_LONG) outlet_int(x->outlet, atom_getlong(av));
    else if (ac == 1 && atom_gettype(av) == A_FLOAT) outlet_float(x->outlet, atom_getfloat(av));
    else if (atom_gettype(av) == A_LONG || atom_gettype(av) == A_FLOAT) outlet_list(x->outlet, nullptr, (short)ac, av);
    else if (atom_gettype(av) == A_SYM) outlet_anything(x->outlet, atom_getsym(av), (short)(ac - 1), av + 1);
}

// Handles a clicked link in one of three ways. evaluatehref is tested first and wins over
// preservehref; with both off, the href is parsed into atoms and sent on.
void* markup_action(t_markup* x, const char* href) {
    if (!href) return nullptr;
    long ac = 0;
    t_atom* av = nullptr;
    if (x->evaluatehref) {
        atom_setparse(&ac, &av, href);
        // Just the third atom is evaluated. Its text is taken without quotes and parsed again as
        // messages; an href with fewer than three atoms does nothing.
        if (ac >= 3) {
            std::string inner = atoms_text(1, av + 2, false);
            t_atombuf* b = nullptr;
            if (atombuf_text(&b, inner.c_str(), (long)inner.size()) == KEL_ERR_NONE && b) {
                atombuf_eval(b, 0, nullptr, nullptr);
                atombuf_free(b);
            }
        }
        if (av) sysmem_freeptr(av);
        return nullptr;
    }
    // The href goes out unparsed. Here the listener's method receives a C string, whereas
    // send_atoms calls it with typed atoms, so a listener has to match the mode in use.
    if (x->preservehref) {
        if (x->listener && x->listenermessage) object_method(x->listener, x->listenermessage, href);
        else outlet_anything(x->outlet, gensym(href), 0, nullptr);
        return nullptr;
    }
    atom_setparse(&ac, &av, href);
    if (ac > 0 && av) {
        // A leading semicolon addresses a named receiver. "; foo bar 1 2" parses to five atoms, so
        // message bar goes to the object bound to foo with 5 - 3 = 2 arguments. If either name is
        // not a symbol, nothing is sent.
        if (atom_gettype(av) == A_SEMI) {
            if (ac >= 3 && atom_gettype(av + 1) == A_SYM && atom_gettype(av + 2) == A_SYM) {
                auto* to = (t_object*)atom_getsym(av + 1)->s_thing;
                if (to && object_valid(to)) typedmess(to, atom_getsym(av + 2), (short)(ac - 3), av + 3);
            }
        } else {
            send_atoms(x, ac, av);
        }
    }
    if (av) sysmem_freeptr(av);
    return nullptr;
}

// Answers for "text" alone and leaves the outputs untouched for other names. The pointer handed
// back is the box's own storage: the caller must not free it, nor keep it past the next text
// change.
void* markup_getattrtext(t_markup* x, t_symbol* name, void*, long* length, char** text) {
    if (name != sym("text") || !length || !text) return nullptr;
    *text = x->text ? x->text : (char*)"";
    *length = x->text ? (long)std::strlen(x->text) : 0;
    return nullptr;
}

// Fills the component directly with three runs in plain, bold and plain type. x->text is not
// changed, so "bang" lays out the stored markup again.
void* markup_test(t_markup* x) {
    HypertextComponent* h = x->component ? x->component->getLayout() : nullptr;
    if (!h) return nullptr;
    h->clear();
    juce::Font plain = kelgfx::makeFont("Arial", false, false, 13), bold = kelgfx::makeFont("Arial", false, true, 13);
    h->appendText("foo", plain, juce::Colours::black);
    h->appendText("bar", bold, juce::Colours::black);
    h->appendText("bas", plain, juce::Colours::black);
    h->relayout();
    jbox_redraw(&x->box);
    return nullptr;
}

// Lays the text out again when one of the box's own attributes marked "paint" changes. "text" is
// left out because its setter has already done so. Every notification is still passed on to
// jbox_notify.
void* markup_notify(t_markup* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    if (msg == sym("attr_modified") && sender == x) {
        t_symbol* name = data && object_valid(data) ? (t_symbol*)object_method((t_object*)data, sym("getname")) : nullptr;
        if (name && name != sym("text") && object_attr_attr_getlong(x, name, sym("paint"))) do_layout(x);
    }
    return jbox_notify(&x->box, s, msg, sender, data);
}

// Border and justification are applied here because their setters reach a component only if one
// exists. noviewport is read at this point alone, so changing it later affects just views created
// afterwards.
void* markup_newpatcherview(t_markup* x, t_object* view) {
    auto c = std::make_unique<MarkupComponent>((t_object*)x, !x->noviewport);
    c->setVisible(true);
    c->setBorderSize((int)x->border);
    c->getLayout()->setJustification(justification_of(x->justification));
    x->component = x->views->put(view, std::move(c));
    static t_symbol* const setcontained = gensym("setcontainedcomponent");
    // The call carries untyped arguments, so the conversion to the base class pointer has to be
    // made here; the receiver cannot do it.
    if (view && zgetfn(view, setcontained)) object_method(view, setcontained, x, (juce::Component*)x->component);
    if (x->text) do_layout(x);
    return (void*)1;
}

// The view's box component goes: so does the component shown in it.
void* markup_freepatcherview(t_markup* x, t_object* view) {
    // x->component must be reassigned, as the component it pointed to may be the one removed.
    x->component = x->views->remove(view);
    return nullptr;
}
void* markup_nothing(t_markup*, t_object*) { return nullptr; }

void markup_assist(t_markup*, void*, long io, long, char* s) {
    std::snprintf(s, 256, "%s", io == 1 ? "Messages to Set or Modify Text" : "Output When Link Clicked");
}

// Accepts an object answering "getptr", a single symbol, or a list of atoms. The single symbol is
// copied as it stands, since turning it into text with quoting on could add quotes to text
// containing spaces.
t_kel_err markup_attr_settext(t_markup* x, t_attr*, long ac, t_atom* av) {
    if (ac > 0 && av && atom_gettype(av) == A_OBJ) {
        t_object* o = (t_object*)atom_getobj(av);
        const char* s = o && zgetfn(o, sym("getptr")) ? (const char*)object_method(o, sym("getptr")) : "";
        replace_text(x, copy_text(s));
    } else if (ac == 1 && av && atom_gettype(av) == A_SYM) {
        replace_text(x, copy_text(atom_getsym(av)->s_name));
    } else {
        replace_text(x, copy_text(atoms_text(ac, av, true).c_str()));
    }
    do_layout(x);
    return KEL_ERR_NONE;
}
// Read back as one symbol: saved patchers keep it as plain text.
t_kel_err text_get(t_markup* x, t_attr*, long* ac, t_atom** av) {
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != KEL_ERR_NONE) return KEL_ERR_OUTOFMEM;
    *ac = 1;
    // The whole text becomes one symbol, which the single-symbol branch of markup_attr_settext
    // takes back unchanged.
    atom_setsym(*av, gensym(x->text ? x->text : ""));
    return KEL_ERR_NONE;
}
// With no component the value is just stored, and markup_newpatcherview applies it later.
t_kel_err markup_attr_setborder(t_markup* x, t_attr*, long ac, t_atom* av) {
    if (ac < 1 || !av) return KEL_ERR_NONE;
    t_atom_long b = atom_getlong(av);
    if (x->component) x->component->setBorderSize((int)b);
    x->border = b;
    do_layout(x);
    return KEL_ERR_NONE;
}
// Does not lay out by itself. The attribute is marked "paint", so the change reaches
// markup_notify, which does.
void markup_setjustification(t_markup* x, t_atom_long j) {
    x->justification = j;
    if (x->component) x->component->getLayout()->setJustification(justification_of(j));
}
t_kel_err justification_set(t_markup* x, t_attr*, long ac, t_atom* av) {
    if (ac >= 1 && av) markup_setjustification(x, atom_getlong(av));
    return KEL_ERR_NONE;
}

void* markup_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d) return nullptr;
    auto* x = (t_markup*)object_alloc(s_markup);
    if (!x) return nullptr;
    // Created before the attributes are processed, because their setters and later views rely on
    // these fields.
    x->views = new t_viewcomponents<MarkupComponent>();
    x->elements = hashtab_new(0);
    x->textcolor = {0, 0, 0, 1};
    x->linkcolor = {0, 0, 1, 1};
    x->linkunderline = 1;
    if (jbox_new(&x->box, 0x43 | BOXFLAG_FONTATTR, ac, av) != KEL_ERR_NONE) {
        object_free(x->elements);
        delete x->views;
        x->views = nullptr;
        return nullptr;
    }
    x->box.object = (t_object*)x;
    // The default size applies only when the dictionary gives no rectangle of its own.
    if (!dictionary_hasentry(d, sym("patching_rect"))) {
        x->box.patching_rect.width = 200;
        x->box.patching_rect.height = 200;
    }
    x->outlet = outlet_new(x, nullptr);
    // Its own attribute changes reach its "notify", so painted ones render again.
    object_obex_autostimulate_set(x, 1);
    attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    return x;
}

// The views are deleted after jbox_free, so they still exist while the box is being taken down.
// x->component is cleared first because views owns what it points to.
void markup_free(t_markup* x) {
    if (x->elements) object_free(x->elements);
    x->elements = nullptr;
    jbox_free(&x->box);
    x->component = nullptr;
    delete x->views;
    x->views = nullptr;
    if (x->text) sysmem_freeptr(x->text);
    x->text = nullptr;
}

// A null label or category is skipped. The label goes through translation, the category does not.
// The "paint" flag set here is the one markup_notify looks up.
void add_attr_labels(t_class* c, const char* name, const char* label, const char* category, bool paint, bool save) {
    if (label) class_attr_addattr_format(c, name, "label", sym("symbol"), 0, "s", gensym_tr(label));
    if (category) class_attr_addattr_format(c, name, "category", sym("symbol"), 0, "s", gensym(category));
    if (paint) class_attr_addattr_parse(c, name, "paint", sym("long"), 0, "1");
    if (save) class_attr_addattr_parse(c, name, "save", sym("long"), 0, "1");
}
// offset must point to a t_jrgba, which is handled as four float64 values in a row.
void add_colour(t_class* c, const char* name, long offset, const char* def, const char* label) {
    class_addattr(c, attr_offset_array_new(name, sym("float64"), 4, 0, nullptr, (method)jgraphics_attr_setrgba, 0, offset));
    add_attr_labels(c, name, label, "Color", true, true);
    class_attr_addattr_parse(c, name, "style", sym("symbol"), 0, "rgba");
    class_attr_addattr_parse(c, name, "basic", sym("long"), 0, "1");
    class_attr_addattr_parse(c, name, "default", sym("float64"), 0, def);
}
// offset must point to a char field. paint is false for options that matter only when a link is
// clicked, so changing them causes no new layout.
void add_onoff(t_class* c, const char* name, long offset, const char* def, const char* label, bool paint) {
    class_addattr(c, attr_offset_new(name, sym("char"), 0, nullptr, nullptr, offset));
    add_attr_labels(c, name, label, "Text", paint, true);
    class_attr_addattr_parse(c, name, "style", sym("symbol"), 0, "onoff");
    class_attr_addattr_parse(c, name, "default", sym("char"), 0, def);
}

#define MM(fn) ((method)(void (*)(void))(fn))

} // namespace

// s_markup is set last and doubles as the guard, so repeated calls return at once. Instances
// cannot be made before this has run.
KEL_API void markup_initclass(void) {
    if (s_markup) return;
    layout_initclass();
    t_class* c = class_new("markup", MM(markup_new), MM(markup_free), (long)sizeof(t_markup), nullptr, A_GIMME, 0);
    jbox_initclass(c, BOXFLAG_FONTATTR);
    class_addmethod(c, MM(markup_set), "set", A_GIMME, 0);
    class_addmethod(c, MM(markup_append), "append", A_GIMME, 0);
    class_addmethod(c, MM(markup_appendset), "appendset", A_GIMME, 0);
    class_addmethod(c, MM(markup_prepend), "prepend", A_GIMME, 0);
    // A_CANT methods take raw C arguments and are meant for calls from code, not for messages
    // typed in a patcher.
    class_addmethod(c, MM(markup_prepend2), "prepend2", A_CANT, 0);
    class_addmethod(c, MM(markup_bang), "bang", 0);
    class_addmethod(c, MM(markup_define_element), "define_element", A_GIMME, 0);
    class_addmethod(c, MM(markup_undefine_element), "undefine_element", A_SYM, 0);
    class_addmethod(c, MM(markup_escapedtext), "escapedtext", A_CANT, 0);
    class_addmethod(c, MM(markup_action), "action", A_CANT, 0);
    class_addmethod(c, MM(markup_getattrtext), "getattrtext", A_CANT, 0);
    class_addmethod(c, MM(markup_test), "__test", 0);
    class_addmethod(c, MM(markup_notify), "notify", A_CANT, 0);
    class_addmethod(c, MM(markup_newpatcherview), "newpatcherview", A_CANT, 0);
    class_addmethod(c, MM(markup_newpatcherview), "internalnewpatcherview", A_CANT, 0);
    class_addmethod(c, MM(markup_nothing), "patcherview_vis", A_CANT, 0);
    class_addmethod(c, MM(markup_nothing), "patcherview_invis", A_CANT, 0);
    class_addmethod(c, MM(markup_freepatcherview), "freepatcherview", A_CANT, 0);
    class_addmethod(c, MM(markup_assist), "assist", A_CANT, 0);

    class_attr_addattr_parse(c, "patching_rect", "default", sym("float64"), 0, "0. 0. 200. 200.");
    class_addattr(c, attr_offset_new("border", sym("long"), 0, nullptr, MM(markup_attr_setborder), offsetof(t_markup, border)));
    add_attr_labels(c, "border", "Border Size", "Appearance", true, true);
    // Needs its own getter and setter because the field is an owned C string, not an atom that
    // could be read at an offset.
    class_addattr(c, attribute_new("text", sym("atom"), 0, MM(text_get), MM(markup_attr_settext)));
    add_attr_labels(c, "text", "Source Text", "Text", true, true);
    class_attr_addattr_parse(c, "text", "basic", sym("long"), 0, "1");
    class_attr_addattr_parse(c, "text", "style", sym("symbol"), 0, "text_large_stringobject");
    add_colour(c, "bgcolor", offsetof(t_markup, bgcolor), "0. 0. 0. 0.", "Background Color");
    add_colour(c, "textcolor", offsetof(t_markup, textcolor), "0. 0. 0. 1.", "Text Color");
    add_colour(c, "linkcolor", offsetof(t_markup, linkcolor), "0. 0. 1. 1.", "Link Color");
    class_addattr(c, attr_offset_new("listener", sym("object"), 0x200, nullptr, nullptr, offsetof(t_markup, listener)));
    class_attr_addattr_parse(c, "listener", "invisible", sym("long"), 0, "1");
    class_addattr(c, attr_offset_new("listenermessage", sym("symbol"), 0, nullptr, nullptr,
                                     offsetof(t_markup, listenermessage)));
    class_attr_addattr_parse(c, "listenermessage", "invisible", sym("long"), 0, "1");
    add_onoff(c, "linkunderline", offsetof(t_markup, linkunderline), "1", "Underline Links", true);
    add_onoff(c, "linkbold", offsetof(t_markup, linkbold), "0", "Links in Boldface", true);
    add_onoff(c, "preservehref", offsetof(t_markup, preservehref), "0", "Output HREFs as Symbols", false);
    add_onoff(c, "evaluatehref", offsetof(t_markup, evaluatehref), "0", "Evaluate HREFs as Messages", false);
    class_addattr(c, attr_offset_new("justification", sym("long"), 0, nullptr, MM(justification_set),
                                     offsetof(t_markup, justification)));
    add_attr_labels(c, "justification", "Justification", "Text", true, true);
    class_attr_addattr_parse(c, "justification", "style", sym("symbol"), 0, "enumindex");
    // The order matters: each label's index is the stored value, and justification_of reads 0, 1
    // and 2 as left, centre and right.
    class_attr_addattr_format(c, "justification", "enumvals", sym("symbol"), 0, "sss", gensym_tr("left"),
                              gensym_tr("center"), gensym_tr("right"));
    class_attr_addattr_parse(c, "justification", "default", sym("long"), 0, "0");
    class_addattr(c, attr_offset_new("noviewport", sym("char"), 0, nullptr, nullptr, offsetof(t_markup, noviewport)));
    class_attr_addattr_parse(c, "noviewport", "invisible", sym("long"), 0, "1");
    class_attr_addattr_parse(c, "noviewport", "save", sym("long"), 0, "1");
    class_register(sym("box"), c);
    s_markup = c;
}

// The class check makes any other object, or null, yield null. A markup box without a view also
// gives null.
KEL_API MarkupComponent* markup_component(t_object* o) {
    return o && s_markup && object_class(o) == s_markup ? ((t_markup*)o)->component : nullptr;
}
// Returns the box's own storage, valid until the text is next replaced. It is null if no text was
// ever set.
KEL_API const char* markup_text(t_object* o) {
    return o && s_markup && object_class(o) == s_markup ? ((t_markup*)o)->text : nullptr;
}
KEL_API void markup_layout(t_object* o) {
    if (o && s_markup && object_class(o) == s_markup) do_layout((t_markup*)o);
}
