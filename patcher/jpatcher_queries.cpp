// Errors shown in the patcher's window until dismissed ("obtrusive" errors), and the
// patcher queries: finding boxes by class, text or name, and a patcher's description.
#include "patcher/patcher_impl.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace kelpatch;

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// Null means there is no list to work on. With make false, a patcher that has no view state yet
// also gives null, so reading or clearing errors never goes on to views_state().
std::vector<ObtrusiveError>* errors_of(t_jpatcher* p, bool make) {
    if (!p || !p->impl) return nullptr;
    if (!impl(p)->viewstate && !make) return nullptr;
    return &impl(p)->views_state().errors;
}

// Errors keep plain object pointers that can outlive the objects, so each stored pointer goes
// through this test before it is used again.
bool valid(t_object* o) { return o && object_valid(o); }

// Turns the atoms into one string, without quotes around symbols. The buffer filled in by
// atom_gettext is copied and freed here, so callers own nothing extra. No atoms, or a failed
// conversion, gives an empty string, which the callers take as nothing to show.
std::string joined_text(long ac, t_atom* av) {
    if (ac <= 0 || !av) return {};
    long size = 0;
    char* text = nullptr;
    std::string out;
    if (atom_gettext(ac, av, &size, &text, OBEX_UTIL_ATOM_GETTEXT_SYM_NO_QUOTE) == KEL_ERR_NONE && text) out = text;
    if (text) sysmem_freeptr(text);
    return out;
}

} // namespace

// ---- obtrusive errors ----

KEL_API void jpatcher_error_obtrusive_owner(t_jpatcher* p, t_object* o, const char* text, t_object* owner, long param,
                                            const char* linktext, const char* hyperlink, const char* dontshowid) {
    if (!p || !text) return;
    t_object* view = jpatcher_getview(p, 7);
    // Without a view nothing is stored: the text goes out through object_error and the list stays
    // as it was.
    if (!view) {
        object_error(o, "%s", text);
        return;
    }
    // A patcher shown inside its parent's window raises the error there.
    static t_symbol* const patcher = gensym("patcher");
    // From here p may be the patcher shown in the view, so the list and the notification below
    // belong to that one, while view stays the one found above.
    if (object_attr_get(view, patcher)) {
        t_object* shown = (t_object*)object_attr_getobj(view, patcher);
        if (shown && shown != (t_object*)p && jpatcher_is_patcher(shown)) p = (t_jpatcher*)shown;
    }
    std::vector<ObtrusiveError>* list = errors_of(p, true);
    if (!list) return;
    // Only the message text is compared. The same text raised by another object, or with another
    // link, adds no second entry and sends no notification.
    for (const ObtrusiveError& e : *list)
        if (e.message == text) return;
    // The texts are copied, so the caller's strings need not outlive the call. The object and
    // owner are kept as bare pointers.
    ObtrusiveError e;
    e.object = o;
    e.owner = owner;
    e.param = param;
    e.message = text;
    if (linktext) e.linktext = linktext;
    if (hyperlink) e.hyperlink = hyperlink;
    if (dontshowid) e.dontshowid = dontshowid;
    // These flags tell a missing text from an empty one, which the strings alone cannot do.
    e.has_link = linktext != nullptr;
    e.has_hyperlink = hyperlink != nullptr;
    e.has_dontshowid = dontshowid != nullptr;
    list->push_back(std::move(e));
    jpatcher_patchernotify(p, sym("obtrusiveerror"));
    object_method_typed(view, sym("vis"), 0, nullptr, nullptr);
}

KEL_API void jpatcher_error_obtrusive(t_jpatcher* p, t_object* o, const char* text, const char* linktext,
                                      const char* hyperlink, const char* dontshowid) {
    jpatcher_error_obtrusive_owner(p, o, text, nullptr, 0, linktext, hyperlink, dontshowid);
}

// Removes one error by its position in the list; later errors move down by one, so an index held
// from before may then name another error. An index out of range does nothing.
KEL_API void jpatcher_clear_obtrusiveerror(t_jpatcher* p, long index) {
    std::vector<ObtrusiveError>* list = errors_of(p, false);
    if (!list || index < 0 || index >= (long)list->size()) return;
    // The entry is copied and erased before the owner hears of it, so the owner's handler sees a
    // list without this error and may change the list itself.
    ObtrusiveError e = (*list)[(size_t)index];
    list->erase(list->begin() + index);
    if (valid(e.owner)) object_method(e.owner, sym("errordismissed"), (void*)(intptr_t)e.param);
    jpatcher_patchernotify(p, sym("obtrusiveerror"));
}

// Dismisses from the front one at a time, so each owner gets its own "errordismissed" and the
// patcher is notified once per error.
KEL_API void jpatcher_clearall_obtrusiveerrors(t_jpatcher* p) {
    std::vector<ObtrusiveError>* list = errors_of(p, false);
    while (list && !list->empty()) jpatcher_clear_obtrusiveerror(p, 0);
}

// Returns 1 if the index names an error, else 0. The texts handed out point into the list entry,
// so they must be used or copied before the list changes. Beyond o and text, outputs are written
// only when there is something to give, and otherwise keep what the caller put there.
KEL_API long jpatcher_get_obtrusiveerror(t_jpatcher* p, long index, t_object** o, const char** text, t_object** owner,
                                         long* param, const char** linktext, const char** hyperlink,
                                         const char** dontshowid) {
    if (o) *o = nullptr;
    if (text) *text = nullptr;
    std::vector<ObtrusiveError>* list = errors_of(p, false);
    if (!list || index < 0 || index >= (long)list->size()) return 0;
    const ObtrusiveError& e = (*list)[(size_t)index];
    // The owner and param are filled in only when the caller also asks for the object.
    if (o) {
        if (valid(e.object)) *o = e.object;
        if (owner && valid(e.owner)) *owner = e.owner;
        if (param) *param = e.param;
    }
    if (text) *text = e.message.c_str();
    if (linktext && e.has_link) *linktext = e.linktext.c_str();
    if (hyperlink && e.has_hyperlink) *hyperlink = e.hyperlink.c_str();
    if (dontshowid && e.has_dontshowid) *dontshowid = e.dontshowid.c_str();
    return 1;
}

// An address such as "kel:foo 1 2" is parsed after its first four characters and sends foo with
// the arguments 1 and 2 to the object bound to the symbol "kel". Other prefixes, and text whose
// first atom is not a symbol, are ignored.
KEL_API void jpatcher_obtrusiveerror_linkclicked(t_jpatcher*, const char*, const char* address) {
    if (!address || std::strncmp(address, "kel:", 4) != 0) return;
    long ac = 0;
    t_atom* av = nullptr;
    if (atom_setparse(&ac, &av, address + 4) != KEL_ERR_NONE || ac < 1 || av[0].a_type != A_SYM) {
        if (av) sysmem_freeptr(av);
        return;
    }
    t_object* app = (t_object*)gensym("kel")->s_thing;
    if (app && object_valid(app)) object_method_typed(app, av[0].a_w.w_sym, ac - 1, av + 1, nullptr);
    sysmem_freeptr(av);
}

KEL_API void* jpatcher_error_message(t_jpatcher* p, t_symbol*, long ac, t_atom* av) {
    std::string text = joined_text(ac, av);
    if (!text.empty()) jpatcher_error_obtrusive(p, nullptr, text.c_str(), nullptr, nullptr, nullptr);
    return nullptr;
}

// The last atom is the link text and those before it form the message. A single atom leaves the
// message empty, so nothing is shown.
KEL_API void* jpatcher_errorwithlink(t_jpatcher* p, t_symbol*, long ac, t_atom* av) {
    if (ac < 1 || !av) return nullptr;
    std::string text = joined_text(ac - 1, av);
    std::string link = joined_text(1, av + ac - 1);
    if (!text.empty() && !link.empty()) jpatcher_error_obtrusive(p, nullptr, text.c_str(), link.c_str(), nullptr, nullptr);
    return nullptr;
}

// ---- find ----

namespace {

// Search state shared by the whole recursion. Hits in the top patcher are kept as boxes; hits
// deeper down are only counted, per patcher, in subs.
struct FindState {
    std::string text;
    long flags;
    t_jpatcher* top;
    std::vector<t_jbox*> boxes;
    std::vector<std::pair<t_jpatcher*, long>> subs;
};

// Lowers case byte by byte. The cast to unsigned char is needed because tolower is undefined for
// negative char values.
std::string folded(const char* s, bool match_case) {
    std::string out = s ? s : "";
    if (!match_case)
        for (char& c : out) c = (char)std::tolower((unsigned char)c);
    return out;
}

// f.text was already folded under the same 0x10000 flag, so both sides compare alike. Without that
// flag "Met" finds "metro 500"; adding 0x20000 demands equality, and it no longer does.
bool matches(const FindState& f, const char* candidate) {
    if (!candidate) return false;
    std::string c = folded(candidate, f.flags & 0x10000);
    return (f.flags & 0x20000) ? c == f.text : c.find(f.text) != std::string::npos;
}

void find_in(FindState& f, t_jpatcher* p, int depth) {
    if (!p || !p->impl || depth > JPATCHER_MAX_DEPTH) return;
    // The loop walks a copy, so a change to the patcher's own box list during the calls below
    // cannot upset the iteration.
    std::vector<t_jbox*> order(impl(p)->boxes.begin(), impl(p)->boxes.end());
    for (t_jbox* b : order) {
        bool hit = false;
        // The three tests, on class name, text and scripting name, are tried in turn until one
        // hits, so a box counts once however many of them it would satisfy.
        if (f.flags & 0x1) {
            t_object* o = b->object ? b->object : (t_object*)b;
            hit = matches(f, object_classname(o)->s_name);
        }
        if (!hit && (f.flags & 0x2)) {
            t_symbol* text = jbox_get_text(b);
            hit = text && matches(f, text->s_name);
        }
        if (!hit && (f.flags & 0x4) && b->varname && b->varname != names().empty) hit = matches(f, b->varname->s_name);
        if (hit) {
            if (p == f.top) {
                f.boxes.push_back(b);
            } else {
                auto s = std::find_if(f.subs.begin(), f.subs.end(), [p](const auto& e) { return e.first == p; });
                if (s == f.subs.end()) f.subs.emplace_back(p, 1);
                else s->second++;
            }
        }
        // Subpatchers are searched whether or not their own box matched.
        if (t_jpatcher* sub = jnewobj_subpatcher(b)) find_in(f, sub, depth + 1);
    }
}

} // namespace

// Returns 0 even when nothing is found, with null arrays and zero counts, and -1 for a null
// argument or failed allocation. The arrays come from sysmem_newptr and pass to the caller.
KEL_API t_kel_err jpatcher_find(t_jpatcher* p, const char* text, long flags, long* count, t_atom** boxes, long* subcount,
                                t_atom** subs) {
    if (!p || !text || !count || !boxes || !subcount || !subs) return -1;
    *count = *subcount = 0;
    *boxes = *subs = nullptr;
    // An empty text would be found inside every candidate, so it ends here with no results.
    if (!*text) return 0;
    FindState f;
    f.text = folded(std::string(text).substr(0, 2047).c_str(), flags & 0x10000);
    f.flags = flags;
    f.top = p;
    find_in(f, p, 0);
    if (!f.boxes.empty()) {
        *boxes = (t_atom*)sysmem_newptr((long)(f.boxes.size() * sizeof(t_atom)));
        if (!*boxes) return -1;
        for (t_jbox* b : f.boxes) atom_setsym(*boxes + (*count)++, jbox_get_id(b));
    }
    if (!f.subs.empty()) {
        *subs = (t_atom*)sysmem_newptr((long)(f.subs.size() * 2 * sizeof(t_atom)));
        if (!*subs) return -1;
        for (auto& s : f.subs) {
            // Each subpatcher takes two atoms, its id and then its hit count: the first fills
            // atoms 0 and 1, the second 2 and 3. So subcount is half the number of atoms.
            atom_setsym(*subs + 2 * *subcount, s.first->patcherid);
            atom_setlong(*subs + 2 * *subcount + 1, s.second);
            (*subcount)++;
        }
    }
    return 0;
}

// ---- description ----

KEL_API void jpatcher_getdescription(t_jpatcher* p, char* buffer, long size) {
    if (!buffer || size <= 0) return;
    std::string out;
    // A patcher without a box gets an empty description.
    if (p && p->box) {
        t_symbol* cls = object_classname((t_object*)p->box);
        bool has_file = p->filename && p->filename != names().empty;
        if (cls == names().newobj) {
            if (has_file) {
                out = std::string("abstraction ") + p->filename->s_name;
            } else {
                // The text after the first space names the subpatcher: "p gain" gives "subpatcher
                // gain", and a bare "p" gives "subpatcher " with nothing after it.
                t_symbol* text = jbox_get_text(p->box);
                const char* t = text ? text->s_name : "";
                const char* space = std::strchr(t, ' ');
                out = std::string("subpatcher ") + (space ? space + 1 : "");
            }
        } else {
            out = std::string(cls ? cls->s_name : "") + " " + (has_file ? p->filename->s_name : "");
        }
    }
    // The description is held to 511 characters, and snprintf then cuts it further to fit size,
    // terminator included.
    if (out.size() > 511) out.resize(511);
    std::snprintf(buffer, (size_t)size, "%s", out.c_str());
}

// ---- the close guard ----

// The message debugger, when one is part of the program, keeps the objects it holds
// execution in; without it nothing is held.
extern "C" __attribute__((weak)) long msg_stack_objectcount(void);
extern "C" __attribute__((weak)) long msg_stack_contains_object(t_object* o);

// The first box whose object the debugger holds keeps the patcher open and says why.
KEL_API void* jpatcher_forbidclose(t_jpatcher* p) {
    // A weak function that is not linked in has a null address, so both must be tested before the
    // first call.
    if (!p || !p->impl || !msg_stack_objectcount || !msg_stack_contains_object || msg_stack_objectcount() == 0)
        return nullptr;
    for (t_jbox* b : impl(p)->boxes) {
        t_object* o = jbox_get_object(b);
        if (!o || !msg_stack_contains_object(o)) continue;
        // Repeated attempts to close add nothing while this message is still listed, as equal
        // texts are dropped.
        jpatcher_error_obtrusive(p, o, "patcher cannot be closed because objects are in use by debugger", nullptr,
                                 nullptr, nullptr);
        return o;
    }
    return nullptr;
}
