// print: every message as one console line on behalf of the object, optionally with
// the scheduler time, the time since the previous line, and a pop-up beside the box.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/kel_post.h"
#include "prefs/kel_translation.h"
#include "objects/kel_objects.h"
#include "objects/kel_objects_hooks.h"
#include "objects/objects_impl.h"
#include "objects/objects_sched.h"

using namespace kelobj;

#include "data/dictionary.h"
#include "data/json.h"
#include "patcher/jpatcher.h"

namespace {

// Turns bangs, numbers, lists, other messages and dictionary names into text and posts it to the
// console for the object. The typed handlers format into a stack buffer and meet in print_post,
// which adds the times. With popup on, print_post also leaves a copy in pending and sets the
// qelem, whose later run of print_setup shows that copy beside the box. The popup setter creates
// and frees the qelem, so its users test it for null first. print_initclass has to run before
// print_new, which allocates from s_print.
struct t_print {
    t_object ob;
    t_atom name;
    char popup;
    t_popuphandle* popupholder;
    char* pending;
    t_qelem* qelem;
    char time;        // time and deltatime are adjacent: read together as one 16-bit value
    char deltatime;
    double prevtime;
    t_atom_long floatprecision;
};
t_class* s_print = nullptr;

void print_post(t_print* x, const char* text) {
    uint16_t both;
    // Nonzero when either flag is on. This depends on the two chars staying next to each other in
    // t_print, so no field may go between them.
    std::memcpy(&both, &x->time, sizeof both);
    std::string line;
    const char* out = text;
    if (both) {
        double t = sched_now();
        double d = t - x->prevtime;
        char prefix[128];
        // With the clock at 1500.0 and prevtime at 1250.0, both flags give "1500.0 ms 250.0 ms -
        // ", time alone "1500.0 ms - " and deltatime alone "250.0 ms - ".
        if (x->time && x->deltatime) std::snprintf(prefix, sizeof prefix, "%.1f ms %.1f ms - ", t, d);
        else std::snprintf(prefix, sizeof prefix, "%.1f ms - ", x->time ? t : d);
        // Moves only when a prefix is printed, so after a stretch with both flags off the next
        // difference reaches back to the last line that had one.
        x->prevtime = t;
        line = std::string(prefix) + text;
        out = line.c_str();
    }
    object_poststring(&x->ob, POST_KIND_POST, POST_LINE_FLAGS, out);
    if (x->popup) {
        // The pop-up gets the bare text without the times. It needs its own copy because text
        // usually sits in the caller's stack buffer, which is gone when print_setup runs.
        size_t n = std::strlen(text);
        char* copy = static_cast<char*>(sysmem_newptr((long)(n + 1)));
        if (copy) {
            std::memcpy(copy, text, n + 1);
            sysmem_freeptr(x->pending);
            // One slot is kept: messages that arrive before the qelem runs replace each other, and
            // the pop-up shows the latest.
            x->pending = copy;
        }
        if (x->qelem) qelem_set(x->qelem);
    }
}

// The values follow the enumvals order of the attribute: 0 regular, 1 low, 2 high. Any other value
// adds no flag and so prints as regular.
long text_flags(t_print* x) {
    long f = OBEX_UTIL_ATOM_GETTEXT_SYM_NO_QUOTE;
    if (x->floatprecision == 1) f |= OBEX_UTIL_ATOM_GETTEXT_NUM_LO_RES;
    else if (x->floatprecision == 2) f |= OBEX_UTIL_ATOM_GETTEXT_NUM_HI_RES;
    return f;
}

// Atoms as text, cut to the list buffer's 2,048 characters.
void atoms_text(t_print* x, long ac, t_atom* av, char* out, size_t size) {
    // An empty list or a failed conversion leaves an empty string, so callers can post the buffer
    // without a check.
    out[0] = 0;
    if (ac <= 0) return;
    char* text = nullptr;
    long len = 0;
    if (atom_gettext(ac, av, &len, &text, text_flags(x)) == 0 && text) std::snprintf(out, size, "%s", text);
    sysmem_freeptr(text);
}

void print_bang(t_print* x) { print_post(x, "bang"); }
void print_int(t_print* x, t_atom_long n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%lld", n);
    print_post(x, buf);
}
void print_float(t_print* x, double f) {
    char buf[64];
    // 1.5 prints as "1.50" at 1, "1.500000000000" at 2 and "1.500000" otherwise. Very large values
    // have more digits than buf holds and are cut at 63 characters.
    const char* fmt = x->floatprecision == 1 ? "%.2f" : x->floatprecision == 2 ? "%.12f" : "%f";
    std::snprintf(buf, sizeof buf, fmt, f);
    print_post(x, buf);
}
void print_list(t_print* x, t_symbol*, long ac, t_atom* av) {
    char buf[2048];
    atoms_text(x, ac, av, buf, sizeof buf);
    print_post(x, buf);
}
void print_anything(t_print* x, t_symbol* s, long ac, t_atom* av) {
    char buf[2048 + 512];
    if (ac <= 0) {
        std::snprintf(buf, sizeof buf, "%s", s->s_name);
    } else {
        // Kept smaller than buf so that the selector fits too: 1,999 characters of arguments and
        // the space still leave 559 for the selector.
        char args[2000];
        atoms_text(x, ac, av, args, sizeof args);
        std::snprintf(buf, sizeof buf, "%s %s", s->s_name, args);
    }
    print_post(x, buf);
}
// The dictionary's contents as JSON text, one console line per line of text.
void post_dictionary(t_object* x, t_dictionary* d) {
    t_jsonwriter* w = jsonwriter_new();
    if (!w) return;
    t_handle out = nullptr;
    if (jsonwriter_writedictionary(w, d) == 0 && jsonwriter_getoutput(w, &out) == 0 && out && *out) {
        const char* t = *out;
        while (*t) {
            const char* e = std::strchr(t, '\n');
            size_t n = e ? (size_t)(e - t) : std::strlen(t);
            std::string line(t, n);
            // Blank lines are skipped, so "{\n\n}" posts two lines, "{" and "}".
            if (!line.empty()) object_poststring(x, POST_KIND_POST, POST_LINE_FLAGS, line.c_str());
            // The newline is stepped over only if there was one; otherwise t would pass the
            // terminator after an unfinished last line.
            t += n + (e ? 1 : 0);
        }
    }
    object_free(w);
}

void print_dictionary(t_print* x, t_symbol* name) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "dictionary %s", name->s_name);
    // Only this heading gets the time prefix and the pop-up; the contents go straight to the
    // console. An unregistered name prints the heading alone.
    print_post(x, buf);
    t_dictionary* d = dictobj_findregistered_retain(name);
    if (!d) return;
    post_dictionary(&x->ob, d);
    dictobj_release(d);
}
void print_assist(t_print*, void*, long, long, char* s) { std::snprintf(s, 512, " Anything to be Printed in Kel Window"); }

// The console asks with one out-argument; the name is also the answer.
t_symbol* print_postname(t_print* x, t_symbol** out) {
    t_symbol* s;
    // A name typed as a number is turned into a symbol of its text, so 7 answers as "7".
    if (x->name.a_type == A_SYM) s = x->name.a_w.w_sym == gensym("print") ? gensym("") : x->name.a_w.w_sym;
    else s = gensym(atom_string(&x->name));
    if (out) *out = s;
    return s;
}

void print_objectspecific_enumerate(t_print*, long* count, t_symbol*** items) {
    *count = 1;
    *items = static_cast<t_symbol**>(sysmem_newptr((long)sizeof(t_symbol*)));
    (*items)[0] = gensym_tr("Show Output");
}
// The console's side bar of the patcher window, filtered to this object.
void print_objectspecific_itemchosen(t_print* x, long) {
    if (objects_hooks()->console_showoutput) objects_hooks()->console_showoutput(&x->ob);
}
void print_dblclick(t_print*) {
    if (objects_hooks()->console_show) objects_hooks()->console_show();
}

// Runs on the main thread: the pending text beside the box, when the patcher has a view.
void print_setup(t_print* x) {
    t_object* box = nullptr;
    t_object* patcher = nullptr;
    if (object_obex_lookup(x, gensym("#B"), &box) || !box) return;
    if (object_obex_lookup(x, gensym("#P"), &patcher) || !patcher) return;
    t_object* view = jpatcher_is_patcher(patcher) ? jpatcher_get_firstview((t_jpatcher*)patcher) : nullptr;
    void (*show)(t_popuphandle*, t_object*, t_object*, const char*) = objects_hooks()->popup_show;
    // Any missing piece means no pop-up and no error. pending is kept after showing and goes when
    // the next message or print_free replaces or frees it.
    if (!view || !x->pending || !x->popupholder || !show) return;
    show(x->popupholder, box, view, x->pending);
}

// Acts only on a change of state, so setting 1 twice builds nothing new, and any nonzero value is
// stored as 1. Switching off frees the qelem but keeps popupholder for the next time on.
t_kel_err print_attr_setpopup(t_print* x, void*, long ac, t_atom* av) {
    long v = ac > 0 ? (long)atom_getlong(av) : 0;
    if (v && !x->popup) {
        x->popup = 1;
        if (!x->popupholder && objects_hooks()->popup_new) x->popupholder = objects_hooks()->popup_new();
        if (!x->qelem) x->qelem = qelem_new(x, (method)print_setup);
    } else if (!v && x->popup) {
        x->popup = 0;
        if (x->qelem) qelem_free(x->qelem);
        x->qelem = nullptr;
    }
    return KEL_ERR_NONE;
}

void* print_new(t_symbol*, long ac, t_atom* av) {
    auto* x = static_cast<t_print*>(object_alloc(s_print));
    if (!x) return nullptr;
    // Counts the plain arguments before the first @ attribute: "print foo @time 1" gives 1 and the
    // name foo, "print @time 1" gives 0 and the default name.
    long off = attr_args_offset((short)ac, av);
    if (off > 0) x->name = av[0];
    else atom_setsym(&x->name, gensym("print"));
    attr_args_process(x, (short)ac, av);
    return x;
}
void print_free(t_print* x) {
    // Goes first, so that print_setup cannot run with a popupholder or pending text that is
    // already freed.
    if (x->qelem) qelem_free(x->qelem);
    if (x->popupholder && objects_hooks()->popup_free) objects_hooks()->popup_free(x->popupholder);
    sysmem_freeptr(x->pending);
}

void add_attr(t_class* c, const char* name, const char* type, method set, long offset, const char* style,
              const char* label) {
    t_attr* a = attr_offset_new(name, gensym(type), 0, nullptr, set, offset);
    class_addattr(c, a);
    class_attr_addattr_parse(c, name, "category", gensym("symbol"), 0, "Behavior");
    class_attr_addattr_parse(c, name, "basic", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, name, "style", gensym("symbol"), 0, style);
    // The quotes keep a label of several words together as one symbol when the attribute text is
    // parsed.
    char quoted[256];
    std::snprintf(quoted, sizeof quoted, "\"%s\"", label);
    class_attr_addattr_parse(c, name, "label", gensym("symbol"), 0, quoted);
}

} // namespace

void print_initclass(void) {
    t_class* c = class_new("print", (method)print_new, (method)print_free, sizeof(t_print), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)print_bang, "bang", 0);
    class_addmethod(c, (method)print_int, "int", A_LONG, 0);
    class_addmethod(c, (method)print_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)print_list, "list", A_GIMME, 0);
    class_addmethod(c, (method)print_anything, "anything", A_GIMME, 0);
    class_addmethod(c, (method)print_dictionary, "dictionary", A_SYM, 0);
    class_addmethod(c, (method)print_dblclick, "dblclick", A_CANT, 0);
    class_addmethod(c, (method)print_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)print_postname, "postname", A_CANT, 0);
    class_addmethod(c, (method)print_objectspecific_enumerate, "objectspecific_enumerate", A_CANT, 0);
    class_addmethod(c, (method)print_objectspecific_itemchosen, "objectspecific_itemchosen", A_CANT, 0);
    // Needs its own setter because the qelem and popupholder must follow the flag; the other
    // attributes pass null and are stored directly at their offset.
    add_attr(c, "popup", "char", (method)print_attr_setpopup, offsetof(t_print, popup), "onoff",
             "Popup When Message Received");
    add_attr(c, "time", "char", nullptr, offsetof(t_print, time), "onoff", "Print Message Time");
    add_attr(c, "deltatime", "char", nullptr, offsetof(t_print, deltatime), "onoff", "Print Time Between Messages");
    add_attr(c, "floatprecision", "long", nullptr, offsetof(t_print, floatprecision), "enumindex", "Float Precision");
    class_attr_addattr_parse(c, "floatprecision", "enumvals", gensym("atom"), 0, "regular low high");
    class_register(gensym("box"), c);
    s_print = c;
}
