// The web view box's own history: one entry per address, most recent first, and the back
// stack that "back" and "forward" walk.
#include "help/kel_web.h"

#include "data/kel_xml.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "sched/kel_systime.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {
t_class* s_history = nullptr;
t_symbol* s_name = nullptr;
t_symbol* s_default = nullptr;
t_symbol* s_documentation = nullptr;
t_symbol* s_empty = nullptr;

// Creates an entry with empty symbols and zero counts; jweb_history_add fills it in afterwards.
void* jweb_history_new(t_symbol*, long, t_atom*) {
    auto* e = (t_jweb_history*)object_alloc(s_history);
    if (!e) return nullptr;
    e->url = gensym("");
    e->title = gensym("");
    e->views = 0;
    e->last_access = 0;
    return e;
}
// Nothing to release: url and title are symbols, which belong to the symbol table and not to the
// entry.
void jweb_history_release(t_jweb_history*) {}
} // namespace

// Has to run before jweb_history_add creates an entry and before jweb_writehistory uses the shared
// symbols. Later calls return at once, so the class is registered a single time.
KEL_API void jweb_history_init(void) {
    if (s_history) return;
    s_history = class_new("jweb_history", (method)jweb_history_new, (method)jweb_history_release,
                          (long)sizeof(t_jweb_history), nullptr, A_GIMME, 0);
    class_register(gensym("nobox"), s_history);
    s_name = gensym("jweb_history");
    s_default = gensym("_default");
    s_documentation = gensym("_documentation");
    s_empty = gensym("");
}

// Moves the entry of an address to the front of the list, or creates it, and then records the
// visit on the back stack. The text is changed in place when a slash is added, so it must be
// writable and have room for one more character.
t_jweb_history* jweb_history_add(t_jweb* x, char* text, t_symbol* title) {
    if (!x || !text) return nullptr;
    size_t n = std::strlen(text);
    // A scheme and a host alone gain a trailing slash; an address with a path keeps its form.
    if (n && n + 1 < 2048 && std::count(text, text + n, '/') <= 2 && text[n - 1] != '/') {
        text[n] = '/';
        text[n + 1] = 0;
    }
    t_symbol* address = gensym(text);
    if (address == gensym("")) return nullptr;
    t_jweb_histstate& h = x->history;
    // Both the list and the stack are created on first use, so a null pointer elsewhere in this
    // file means that nothing has been recorded yet.
    if (!h.list) h.list = new std::vector<t_jweb_history*>();
    auto& list = *h.list;
    // Symbols are unique for each text, so comparing pointers is enough to compare addresses.
    auto it = std::find_if(list.begin(), list.end(), [&](t_jweb_history* e) { return e->url == address; });
    t_jweb_history* e = nullptr;
    // The address is already the most recent one: neither its view count nor the stack changes. In
    // an empty list begin() equals end(), and the second test keeps that case from being
    // dereferenced.
    if (it == list.begin() && it != list.end()) return *it;
    if (it != list.end()) {
        e = *it;
        list.erase(it);
    } else {
        e = (t_jweb_history*)object_new(gensym("nobox"), gensym("jweb_history"));
        if (!e) return nullptr;
    }
    e->url = address;
    // A null title replaces an earlier one with the empty symbol.
    e->title = title ? title : gensym("");
    e->views++;
    e->last_access = (long)systime_seconds();
    list.insert(list.begin(), e);
    jweb_history_pushtostack(x, e);
    return e;
}

// Index 0 of the stack is the newest address and position is where the user stands. A new visit
// drops what lies in front of that place: with C, B, A and position 1 (at B), visiting D drops C
// and leaves D, B, A with position 0.
void jweb_history_pushtostack(t_jweb* x, t_jweb_history* entry) {
    if (!x || !entry) return;
    t_jweb_histstate& h = x->history;
    if (!h.stack) h.stack = new std::vector<t_symbol*>();
    auto& stack = *h.stack;
    // A push value of 0 skips a single visit and is set back to 1 below. Such a visit leaves the
    // stack and position alone, as walking through the stack requires.
    if (h.push) {
        long drop = std::min<long>(h.position, (long)stack.size());
        stack.erase(stack.begin(), stack.begin() + drop);
        h.position = 0;
        // After the drop the front is the address the user stood on, so visiting that one again
        // adds no duplicate.
        if (stack.empty() || stack.front() != entry->url) stack.insert(stack.begin(), entry->url);
    }
    h.push = 1;
}

// Back is possible until position reaches the last index: with three addresses, positions 0 and 1
// answer 1, and position 2 answers 0.
void jweb_history_canback(t_jweb* x, char* answer) {
    const t_jweb_histstate& h = x->history;
    *answer = h.stack && !h.stack->empty() && (long)h.stack->size() != h.position + 1 ? 1 : 0;
}

// Position 0 is the newest address, so there is nothing to go forward to from it.
void jweb_history_canforward(t_jweb* x, char* answer) {
    const t_jweb_histstate& h = x->history;
    *answer = h.stack && !h.stack->empty() && h.position != 0 ? 1 : 0;
}

// Steps towards the older end and returns that address, or null at the end with position
// unchanged. It moves the position only; loading the address is left to the caller.
t_symbol* jweb_history_back(t_jweb* x) {
    t_jweb_histstate& h = x->history;
    if (!h.stack || h.position + 1 >= (long)h.stack->size()) return nullptr;
    return (*h.stack)[(size_t)++h.position];
}

t_symbol* jweb_history_forward(t_jweb* x) {
    t_jweb_histstate& h = x->history;
    // The upper test keeps the lowered index inside the stack: a position equal to the size still
    // gives the last element.
    if (!h.stack || h.position <= 0 || h.position > (long)h.stack->size()) return nullptr;
    return (*h.stack)[(size_t)--h.position];
}

// The list owns its entries, so each is freed before the list. The stack holds symbols and needs
// no more than its own deletion.
void jweb_history_free(t_jweb* x) {
    t_jweb_histstate& h = x->history;
    if (h.list)
        for (t_jweb_history* e : *h.list) object_free(e);
    delete h.list;
    delete h.stack;
    h.list = nullptr;
    h.stack = nullptr;
}

// Sends one "history" message per entry, newest first, with url, title, views and last access in
// that order, and then "history done" as the end mark. Without a list nothing is sent, not even
// the end mark.
void jweb_gethistory(t_jweb* x) {
    if (!x->history.list) return;
    static t_symbol* const history = gensym("history");
    for (t_jweb_history* e : *x->history.list) {
        t_atom a[4];
        atom_setsym(a, e->url);
        atom_setsym(a + 1, e->title);
        atom_setlong(a + 2, e->views);
        atom_setlong(a + 3, e->last_access);
        outlet_anything(x->outlet, history, 4, a);
    }
    t_atom done;
    atom_setsym(&done, gensym("done"));
    outlet_anything(x->outlet, history, 1, &done);
}

short jweb_history_getpath(void) {
    short id = path_userkelfolder_make();
    if (!id) object_error(nullptr, "jweb: error %d locating user-domain Application Support folder", -1);
    return id;
}

namespace {
// Only the last component of a given name, so the file stays in the history folder.
bool file_name(t_symbol* s, std::string& out) {
    std::string n = s->s_name;
    size_t slash = n.find_last_of('/');
    if (slash != std::string::npos) n = n.substr(slash + 1);
    if (n.empty() || n == "." || n == "..") return false;
    out = n;
    return true;
}
} // namespace

// Picks the file by the first argument: "_default" and "_documentation" stand for fixed names,
// another symbol is used as a file name, and anything else opens a save dialog.
void jweb_writehistory(t_jweb* x, t_symbol*, long ac, t_atom* av) {
    if (!x->history.list) return;
    short folder = jweb_history_getpath();
    std::string name;
    if (ac > 0 && atom_gettype(av) == A_SYM) {
        t_symbol* s = atom_getsym(av);
        // Compares symbol pointers, which works because jweb_history_init got both through gensym.
        if (s == s_default) name = "jweb_history.xml";
        else if (s == s_documentation) name = "jweb_documentation_history.xml";
        else if (!file_name(s, name)) {
            object_error((t_object*)x, "writehistory: bad file name %s", s->s_name);
            return;
        }
    } else {
        char chosen[MAX_PATH_CHARS] = "jweb_history.xml";
        t_fourcc type = 0;
        short path = folder;
        // A nonzero result ends the command without writing. Otherwise the dialog has filled in
        // the name and folder, which replace the suggested ones.
        if (saveasdialog_extended(chosen, &path, &type, nullptr, 0)) return;
        folder = path;
        name = chosen;
    }
    char native[MAX_PATH_CHARS];
    if (path_toabsolutesystempath(folder, name.c_str(), native)) return;
    t_xmltree_document* doc = xmltree_document_new();
    if (!doc) {
        object_error((t_object*)x, "could not create new XML document");
        return;
    }
    // The header is appended before the root element, since the XML declaration must stand first
    // in the file.
    xmltree_node_appendchild(doc, xmltree_document_createheader(doc, gensym("utf-8")));
    t_xmltree_node* root = xmltree_document_createelement(doc, s_name);
    xmltree_node_appendchild(doc, root);
    for (t_jweb_history* e : *x->history.list) {
        t_xmltree_node* el = xmltree_document_createelement(doc, gensym("history_entry"));
        if (!el) continue;
        const std::pair<const char*, t_symbol*> texts[] = {{"url", e->url}, {"title", e->title}};
        for (auto& [key, value] : texts) {
            t_xmltree_node* attr = xmltree_document_createattribute(doc, gensym(key));
            xmltree_node_setnodevalasstring(attr, value->s_name);
            xmltree_element_setattributenode(el, attr);
        }
        t_atom n;
        atom_setlong(&n, e->views);
        xmltree_element_setattribute(el, gensym("views"), 1, &n);
        atom_setlong(&n, e->last_access);
        xmltree_element_setattribute(el, gensym("last_access"), 1, &n);
        xmltree_node_appendchild(root, el);
    }
    t_atom where;
    atom_setsym(&where, gensym(native));
    xmltree_document_write(doc, 0, 1, &where);
    xmltree_document_free(doc);
}
