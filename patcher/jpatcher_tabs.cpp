// Tabs: a subpatcher can be shown on a tab of its parent's window. Each tab patcher
// owns one tab record; a window's patcher keeps the records shown in it, sorted with
// its own root tab first and the others by their boxes' positions.
#include "patcher/patcher_impl.h"

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kelpatch;

namespace {

// The link between a patcher and the window that shows it as a tab. ViewState::tab holds the
// patcher's own record and frees it in jpatcher_tabs_forget(), while ViewState::tabs merely
// borrows the records shown in a window. shown_in and membership in that window's list have to
// change together.
struct TabRecord {
    // Must stay the first member: rec() turns a t_object pointer into a TabRecord by a plain cast.
    t_object ob;
    t_jpatcher* shown_in;   // the patcher whose window shows it, or null
    t_jpatcher* tabpatcher;
    // Zero keeps the record out of every window: patchertabimpl_addtab() returns before joining
    // one.
    long flag;
    t_jbox* watched;        // the tab patcher's box, attached to on first use
};

t_class* s_tab_class = nullptr;

TabRecord* rec(t_object* o) { return (TabRecord*)o; }

// With make false this is a pure lookup, so asking about tabs does not give a patcher a view state
// it had no use for. Even with make true the result is null for a patcher without impl, so callers
// must test it.
ViewState* state(t_jpatcher* p, bool make) {
    if (!p || !p->impl) return nullptr;
    if (!impl(p)->viewstate && !make) return nullptr;
    return &impl(p)->views_state();
}

// The root tab (a tab patcher without a box) first; then by x, then y; ties keep their order.
bool sorts_before(t_object* a, t_object* b) {
    t_jbox* ba = rec(a)->tabpatcher ? rec(a)->tabpatcher->box : nullptr;
    t_jbox* bb = rec(b)->tabpatcher ? rec(b)->tabpatcher->box : nullptr;
    // Two records without boxes compare as equal in both directions, which the sort functions
    // require of a strict ordering.
    if (!ba) return bb != nullptr;
    if (!bb) return false;
    const t_rect& ra = ba->patching_rect;
    const t_rect& rb = bb->patching_rect;
    // A box at (5, 90) comes before one at (10, 20), because y counts only when x is equal; (10,
    // 20) comes before (10, 40).
    return ra.x < rb.x || (ra.x == rb.x && ra.y < rb.y);
}

// Computed on each read from the window title, which itself falls back to the patcher's name, and
// then to "unnamed". A patcher titled "mix" reads "mix (root)" on the tab in its own window and
// "mix" in a parent's. snprintf cuts the text to what fits in buf, terminator included.
t_kel_err tabname_get(TabRecord* x, t_attr*, long* ac, t_atom** av) {
    t_symbol* title = x->tabpatcher ? jpatcher_get_windowtitle(x->tabpatcher, nullptr) : nullptr;
    const char* name = title && title != names().empty ? title->s_name : "unnamed";
    char buf[2048];
    if (x->tabpatcher && x->tabpatcher == x->shown_in) std::snprintf(buf, sizeof buf, "%s (root)", name);
    else std::snprintf(buf, sizeof buf, "%s", name);
    return attr_put_sym(ac, av, gensym(buf));
}

t_kel_err tabpatcher_get(TabRecord* x, t_attr*, long* ac, t_atom** av) {
    // Room for the atom has to be secured first, since the caller may pass no storage of its own.
    if (!attr_room(ac, av, 1)) return KEL_ERR_OUTOFMEM;
    atom_setobj(*av, x->tabpatcher);
    *ac = 1;
    return 0;
}

// Ignores its arguments; patchertabimpl_new() fills in the patcher and flag afterwards. The null
// fields let patchertabimpl_free() run on a record that never joined a window.
void* tab_new(t_symbol*, long, t_atom*) {
    TabRecord* x = (TabRecord*)object_alloc(s_tab_class);
    if (!x) return nullptr;
    x->shown_in = nullptr;
    x->tabpatcher = nullptr;
    x->flag = 0;
    x->watched = nullptr;
    return x;
}

} // namespace

KEL_API void patchertabimpl_notify(t_object* x, t_symbol*, t_symbol* msg, void* sender, void* data) {
    static t_symbol* const attr_modified = gensym("attr_modified");
    static t_symbol* const patching_rect = gensym("patching_rect");
    TabRecord* r = rec(x);
    // Notices from other senders, other kinds of notice and records not on show are dropped before
    // data is asked for the attribute's name.
    if (msg != attr_modified || sender != r->watched || !data || !r->shown_in) return;
    if ((t_symbol*)object_method(data, gensym("getname")) == patching_rect) jpatcher_resorttabs(r->shown_in);
}

KEL_API void patchertabimpl_free(t_object* x) {
    TabRecord* r = rec(x);
    // Leaves the window's list first, otherwise that list would keep a pointer to freed memory.
    if (r->shown_in) jpatcher_removetab(r->shown_in, x);
    if (r->watched) object_detach_byptr(x, r->watched);
    r->watched = nullptr;
}

// Can be called any number of times; the class is registered on the first. tab_new() allocates
// from s_tab_class, so this must come before any record is made.
KEL_API void patchertabimpl_initclass(void) {
    if (s_tab_class) return;
    t_class* c = class_new("patchertabimpl", (method)tab_new, (method)patchertabimpl_free, sizeof(TabRecord), nullptr,
                           A_GIMME, 0);
    class_addmethod(c, (method)patchertabimpl_notify, "notify", A_CANT, 0);
    class_addattr(c, attribute_new("tabname", gensym("symbol"), ATTR_FLAG_READONLY, (method)tabname_get, nullptr));
    class_addattr(c, attribute_new("tabpatcher", gensym("object"), ATTR_FLAG_READONLY, (method)tabpatcher_get, nullptr));
    class_register(names().nobox, c);
    s_tab_class = c;
}

// The new record belongs to no window yet: the caller follows up with patchertabimpl_addtab(),
// which accepts the null returned on failure.
KEL_API t_object* patchertabimpl_new(t_jpatcher* tabpatcher, long flag) {
    patchertabimpl_initclass();
    TabRecord* x = (TabRecord*)object_new_typed(names().nobox, gensym("patchertabimpl"), 0, nullptr);
    if (!x) return nullptr;
    x->tabpatcher = tabpatcher;
    x->flag = flag;
    return (t_object*)x;
}

// Moves the record into p's window, leaving its present one first so that it is listed in one
// window at a time. With a zero flag or a null p, leaving is all that happens.
KEL_API void patchertabimpl_addtab(t_object* x, t_jpatcher* p) {
    if (!x) return;
    TabRecord* r = rec(x);
    if (r->shown_in) jpatcher_removetab(r->shown_in, x);
    if (!r->flag || !p) return;
    // The attachment is made once and kept when the record changes windows, so a second join does
    // not attach again.
    if (!r->watched && r->tabpatcher && r->tabpatcher->box) {
        r->watched = r->tabpatcher->box;
        object_attach_byptr_register(x, r->watched, names().boxns);
    }
    r->shown_in = p;
    jpatcher_addtab(p, x);
}

KEL_API void patchertabimpl_setshowontab(t_object* x, long flag) {
    if (!x) return;
    TabRecord* r = rec(x);
    if (r->flag == flag) return;
    // Kept in a local because jpatcher_removetab() clears shown_in. The record leaves under its
    // old flag, and patchertabimpl_addtab() then rejoins it or, for a zero flag, leaves it out.
    if (t_jpatcher* shown = r->shown_in) {
        jpatcher_removetab(shown, x);
        r->flag = flag;
        patchertabimpl_addtab(x, shown);
    } else {
        r->flag = flag;
    }
}

KEL_API void patchertabimpl_updatename(t_object* x) {
    if (x && rec(x)->shown_in) jpatcher_patchernotify(rec(x)->shown_in, gensym("tabschanged"));
}

KEL_API void jpatcher_set_showrootpatcherontab(t_jpatcher* p, long flag) {
    if (!p) return;
    p->showrootpatcherontab = flag ? 1 : 0;
    ViewState* s = state(p, false);
    // Without a tab list the flag is just stored; jpatcher_addtab() comes back here with it when
    // the first tab arrives.
    if (!s || !s->tablist) return;
    if (s->tab) patchertabimpl_setshowontab(s->tab, flag != 0);
    else s->tab = patchertabimpl_new(p, flag != 0);
    patchertabimpl_addtab(s->tab, p);
}

// The first tab also brings in the root tab. Adding A to an empty window sets tablist, enters the
// root record through a nested call if showrootpatcherontab is set, and then inserts A behind it,
// giving root, A.
KEL_API void jpatcher_addtab(t_jpatcher* p, t_object* x) {
    ViewState* s = state(p, true);
    if (!s || !x) return;
    if (!s->tablist) {
        // Set before the calls below: jpatcher_set_showrootpatcherontab() does nothing while it is
        // false, and the nested jpatcher_addtab() would enter this block again.
        s->tablist = true;
        // A patcher that shows tabs is not itself shown on one.
        if (s->tab && s->tab != x) patchertabimpl_setshowontab(s->tab, 0);
        jpatcher_set_showrootpatcherontab(p, p->showrootpatcherontab);
        // The nested call may already have inserted x, when x is this patcher's own record.
        if (std::find(s->tabs.begin(), s->tabs.end(), x) != s->tabs.end()) {
            jpatcher_patchernotify(p, gensym("tabschanged"));
            return;
        }
    }
    if (std::find(s->tabs.begin(), s->tabs.end(), x) != s->tabs.end()) return;
    // Finds the first record that x must precede, so x lands after its equals. With boxes at x =
    // 10 and 30, a new one at 20 goes between them.
    auto at = std::find_if(s->tabs.begin(), s->tabs.end(), [x](t_object* other) { return sorts_before(x, other); });
    s->tabs.insert(at, x);
    jpatcher_patchernotify(p, gensym("tabschanged"));
}

KEL_API void jpatcher_removetab(t_jpatcher* p, t_object* x) {
    ViewState* s = state(p, false);
    if (!s || !x) return;
    s->tabs.erase(std::remove(s->tabs.begin(), s->tabs.end(), x), s->tabs.end());
    rec(x)->shown_in = nullptr;
    // Only the root tab left: the window shows no tabs.
    if (s->tablist && (s->tabs.empty() || (s->tabs.size() == 1 && s->tabs[0] == s->tab))) {
        s->tablist = false;
        // The root record is still listed at this point, so its back pointer has to be cleared
        // along with the list. With root and A shown, removing A ends here and jpatcher_gettabs()
        // returns 0.
        if (!s->tabs.empty()) rec(s->tabs[0])->shown_in = nullptr;
        s->tabs.clear();
    }
    jpatcher_patchernotify(p, gensym("tabschanged"));
}

KEL_API void jpatcher_resorttabs(t_jpatcher* p) {
    ViewState* s = state(p, false);
    if (!s || s->tabs.size() < 2) return;
    // Sorting a copy lets the old and new order be compared, so a box moved without changing its
    // rank sends no "tabschanged".
    std::vector<t_object*> sorted = s->tabs;
    std::stable_sort(sorted.begin(), sorted.end(), sorts_before);
    if (sorted == s->tabs) return;
    s->tabs.swap(sorted);
    jpatcher_patchernotify(p, gensym("tabschanged"));
}

// The array handed out is the list's own storage. It belongs to the patcher and holds good only
// until a tab is added, removed or resorted.
KEL_API long jpatcher_gettabs(t_jpatcher* p, t_object*** out) {
    if (out) *out = nullptr;
    ViewState* s = state(p, false);
    if (!s || s->tabs.empty()) return 0;
    if (out) *out = s->tabs.data();
    return (long)s->tabs.size();
}

KEL_API t_jpatcher* jpatcher_gettabpatcherbyname(t_jpatcher* p, t_symbol* name) {
    ViewState* s = state(p, false);
    if (!s || !name) return nullptr;
    for (t_object* x : s->tabs)
        if (rec(x)->tabpatcher && rec(x)->tabpatcher->name == name) return rec(x)->tabpatcher;
    return nullptr;
}

// Counts from zero in sorted order, so a change of box positions can change which patcher an index
// means.
KEL_API t_jpatcher* jpatcher_gettabpatcherbyindex(t_jpatcher* p, long index) {
    ViewState* s = state(p, false);
    if (!s || index < 0 || index >= (long)s->tabs.size()) return nullptr;
    return rec(s->tabs[(size_t)index])->tabpatcher;
}

// "showontab": the patcher's own record takes the flag and joins its parent's window.
KEL_API long jpatcher_getshowontab(t_jpatcher* p) {
    ViewState* s = state(p, false);
    return s && s->tab ? rec(s->tab)->flag : 0;
}

KEL_API void jpatcher_setshowontab(t_jpatcher* p, long flag) {
    ViewState* s = state(p, true);
    if (!s) return;
    if (s->tab) patchertabimpl_setshowontab(s->tab, flag);
    else s->tab = patchertabimpl_new(p, flag != 0);
    // Done even when the flag did not change, since the record may have been made before the
    // patcher had a box. With a zero flag this call takes the record out.
    if (p->box && p->box->patcher) patchertabimpl_addtab(s->tab, p->box->patcher);
}

namespace kelpatch {
// The patcher's own record goes with it, and the records shown in its window forget it.
void jpatcher_tabs_forget(t_jpatcher* p) {
    ViewState* s = state(p, false);
    if (!s) return;
    std::vector<t_object*> shown;
    // The list is emptied before any record is touched, so nothing called from here on finds the
    // old entries.
    shown.swap(s->tabs);
    s->tablist = false;
    for (t_object* x : shown) rec(x)->shown_in = nullptr;
    if (t_object* own = s->tab) {
        // Cleared before the free, because patchertabimpl_free() calls back into the tab functions
        // when the record is shown in a parent's window.
        s->tab = nullptr;
        object_free(own);
    }
}
} // namespace kelpatch
