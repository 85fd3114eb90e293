// Connected control insertion: the new box's dictionary follows from what the selector
// names on the box (a message, a method or an attribute); the insertion and the cord are
// one transaction of the patcher's controller.
#include "patcher/kel_quickref.h"

#include "kernel/kel_attr.h"
#include "patcher/kel_controller.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Collects the messages or the settable attributes a box answers to, and turns one chosen name
// into a new box placed above it and wired to its inlet. The selector decides two things: the new
// box's dictionary, and a text to open for editing, left empty when there is nothing to edit. The
// dictionary is wrapped under "box" and handed to the controller. The box it makes is then read
// back from the patcher's log of new objects, because the cord and the editing both need it.
t_symbol* sym(const char* s) { return gensym(s); }

// The left edge of a new box whose first outlet lines up with an inlet: the inlets'
// inset from the box's edge.
constexpr double kIoInset = 6.0;

bool typed(short kind) {
    return kind == A_LONG || kind == A_FLOAT || kind == A_SYM || kind == A_DEFLONG || kind == A_DEFFLOAT ||
           kind == A_DEFSYM || kind == A_GIMME;
}

// "$1" … "$1 $2 $3 $4 $5" for n arguments (at most five).
std::string placeholders(int n) {
    std::string s;
    // The clamp gives at least one placeholder: 0 yields "$1", 3 yields "$1 $2 $3", and 8 stops at
    // "$5". A caller that wants none must not call this.
    for (int i = 1; i <= std::clamp(n, 1, 5); i++) s += (i > 1 ? " $" : "$") + std::to_string(i);
    return s;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// The attribute's value as text (at most 20 values), or "$1" without one.
std::string valueText(t_object* o, t_symbol* attr) {
    long ac = 0;
    t_atom* av = nullptr;
    std::string out = "$1";
    if (object_attr_getvalueof(o, attr, &ac, &av) == 0 && ac > 0 && av) {
        long size = 0;
        char* text = nullptr;
        if (atom_gettext(std::min(ac, 20L), av, &size, &text, 0) == 0 && text && *text) out = text;
        // Freed outside the test, so a conversion that gave an empty text releases its buffer too,
        // while `out` keeps "$1".
        if (text) sysmem_freeptr(text);
    }
    if (av) sysmem_freeptr(av);
    return out;
}

// The message name an attribute is set by ("msgattrname"), or its own name.
t_symbol* messageName(t_object* o, t_symbol* attr) {
    long ac = 0;
    t_atom* av = nullptr;
    t_symbol* name = attr;
    // An empty symbol counts as no name, so the attribute's own name stands.
    if (object_attr_attr_getvalueof(o, attr, sym("msgattrname"), &ac, &av) == 0 && ac > 0 && atom_gettype(av) == A_SYM &&
        atom_getsym(av)->s_name[0])
        name = atom_getsym(av);
    if (av) sysmem_freeptr(av);
    return name;
}

bool hiddenFromMenu(t_object* o, t_symbol* attr) {
    long ac = 0;
    t_atom* av = nullptr;
    bool hidden = object_attr_attr_getvalueof(o, attr, sym("hidefromquickref"), &ac, &av) == 0 && ac > 0 &&
                  atom_getlong(av) != 0;
    if (av) sysmem_freeptr(av);
    return hidden;
}

} // namespace

std::vector<t_symbol*> jbox_quickref_names(t_jbox* box, long inlet, bool attributes) {
    std::vector<t_symbol*> out;
    t_object* obj = box ? jbox_get_object(box) : nullptr;
    if (!obj) obj = (t_object*)box;
    // Attributes are offered for the first inlet only; any other inlet gets an empty list.
    if (!obj || (attributes && inlet != 0)) return out;
    long n = 0;
    t_symbol** names = nullptr;
    if (object_obex_quickref(obj, &n, &names) != 0) return out;
    for (long i = 0; i < n; i++) {
        // The quickref list holds messages and attributes together; a name the object knows as an
        // attribute is never listed as a message.
        bool isAttr = object_attr_get(obj, names[i]) != nullptr;
        if (isAttr != attributes) continue;
        if (isAttr && (!object_attr_usercanset(obj, names[i]) || hiddenFromMenu(obj, names[i]))) continue;
        out.push_back(names[i]);
    }
    if (names) sysmem_freeptr(names);
    // Symbols are sorted by their text, not by pointer, so the order is the same on each run.
    // strcmp puts capitals before small letters.
    std::sort(out.begin(), out.end(), [](t_symbol* a, t_symbol* b) { return std::strcmp(a->s_name, b->s_name) < 0; });
    return out;
}

KEL_API void jbox_quickref_makeobject(t_jbox* box, t_object* view, long* inletp, t_symbol* selector) {
    if (!box || !selector) return;
    t_jpatcher* p = jbox_get_patcher(box);
    t_object* ctl = p ? jpatcher_get_controller(p) : nullptr;
    if (!ctl) return;
    // A null inletp means the first inlet.
    long inlet = inletp ? *inletp : 0;
    t_rect r{0, 0, 0, 0};
    if (jbox_get_rect_for_view(box, view, &r) != 0) jbox_get_patching_rect(box, &r);
    double x = r.x, y = r.y - 30;
    t_rect tab{0, 0, 0, 0};
    // For other inlets the new box moves right to meet the inlet, but never left of the target's
    // edge. With r.x = 100, a tab.x of 50 gives 144, while a tab.x of 2 would give 96 and is held
    // at 100.
    if (inlet != 0 && jbox_ioplacement(box, view, inlet, &tab, nullptr, 0) == 0) x = std::max(r.x, r.x + tab.x - kIoInset);

    t_object* obj = jbox_get_object(box);
    if (!obj) obj = (t_object*)box;
    std::string edit;   // the text edited once the box is made; empty: no editing
    t_dictionary* d = nullptr;
    if (selector == sym("bang")) {
        d = dictionary_sprintf("@kelclass button @patching_position %.6f %.6f", x, y);
    } else if (selector == sym("int")) {
        d = dictionary_sprintf("@kelclass number @patching_position %.6f %.6f", x, y);
    } else if (selector == sym("float")) {
        d = dictionary_sprintf("@kelclass flonum @patching_position %.6f %.6f", x, y);
    } else if (object_attr_get(obj, selector) || object_attr_get(box, selector)) {
        // The held object's attribute wins when both have one of this name. One found only on the
        // box needs the "sendbox" prefix in the edited text.
        bool ofBox = !object_attr_get(obj, selector);
        t_object* owner = ofBox ? (t_object*)box : obj;
        t_symbol* name = messageName(owner, selector);
        d = dictionary_sprintf("@kelclass attrui @patching_position %.6f %.6f @attr %s", x, y, name->s_name);
        edit = std::string(ofBox ? "sendbox " : "") + name->s_name + " " + valueText(owner, selector);
    } else {
        std::string text;
        // "anything" names no message, so the text stays empty and a blank message box is made
        // without editing.
        if (selector != sym("anything")) {
            t_messlist_entry* m = getml(obj, selector);
            int n = 0;
            // The type list ends at its first zero or after 8 entries; each typed entry adds one
            // placeholder.
            if (m)
                for (int i = 0; i < 8 && m->m_type[i]; i++) n += typed(m->m_type[i]);
            // A known message without typed arguments is its bare name, tested here because
            // placeholders(0) would still give "$1". A message getml does not find gets one "$1";
            // one taking a long and a float gets "$1 $2".
            text = m && n == 0 ? std::string(selector->s_name) : std::string(selector->s_name) + " " + placeholders(m ? n : 1);
        }
        edit = text.find('$') != std::string::npos ? text : std::string();
        d = dictionary_sprintf("@kelclass message @patching_position %.6f %.6f @text %s", x, y, quoted(text).c_str());
    }
    if (!d) return;
    t_dictionary* wrapper = dictionary_new();
    dictionary_appenddictionary(wrapper, sym("box"), (t_object*)d);

    jpatchercontroller_begintransaction_localized(ctl, sym("insertobject"));
    jpatchercontroller_setpatcherview(ctl, view);
    jpatchercontroller_setkeepnewobjects(ctl, 1);
    // The log must be open before the box is made, or jpatcher_getnewobjects below could not find
    // it.
    jpatcher_beginlognewobjects(p);
    t_atom a;
    atom_setobj(&a, wrapper);
    jpatchercontroller_newobjects(ctl, 1, &a, edit.empty() ? 48 : 32);
    long n = 0;
    t_atom* made = nullptr;
    t_jbox* fresh = nullptr;
    // If nothing was made, `fresh` stays null: cord and editing are skipped, but the controller's
    // settings are still restored and the transaction still ends.
    if (jpatcher_getnewobjects(p, &n, &made) == 0 && n > 0 && made) fresh = (t_jbox*)atom_getobj(made);
    if (made) sysmem_freeptr(made);
    jpatchercontroller_setkeepnewobjects(ctl, 0);
    jpatcher_endlognewobjects(p);
    jpatchercontroller_setpatcherview(ctl, nullptr);
    if (fresh) {
        jpatchercontroller_connectobjects(ctl, fresh, 0, box, inlet, sym("connect"));
        if (!edit.empty() && view && zgetfn(view, sym("begineditbox"))) {
            long length = (long)edit.size();
            size_t dollar = edit.find('$');
            t_atom which;
            atom_setobj(&which, fresh);
            object_method_typed(view, sym("begineditbox"), 1, &which, nullptr);
            t_atom args[2];
            atom_setlong(args, length);
            if (zgetfn(view, sym("seteditboxcaretposition")))
                object_method_typed(view, sym("seteditboxcaretposition"), 1, args, nullptr);
            // Selects from the first "$" to the end, ready to be typed over: "set $1 $2" has
            // length 9 and its "$" at 4, so the arguments are 4 and 5. Without a "$" the selection
            // is empty and sits at the end.
            atom_setlong(args, dollar == std::string::npos ? length : (long)dollar);
            atom_setlong(args + 1, dollar == std::string::npos ? 0 : length - (long)dollar);
            if (zgetfn(view, sym("seteditboxhighlightedregion")))
                object_method_typed(view, sym("seteditboxhighlightedregion"), 2, args, nullptr);
        }
    }
    jpatchercontroller_endtransaction(ctl);
    object_free(wrapper);
}
