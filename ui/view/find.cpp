// Find in a patcher, the view's side: the find bar of the root view's frame talks to the
// view, which searches its patcher (and its subpatchers) once per pass of the system
// queue, shows the counts, and selects, flashes or opens what matched.
#include "ui/view/view_impl.h"
#include "ui/view/kel_viewcommands.h"

#include "ui/widgets/interaction/kel_popupmenu.h"
#include "ui/widgets/menus/kel_translation_juce.h"
#include "ui/windows/kel_windows_juce.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace kelview {

// Made by state() on first use, so a view that never searches carries none. count is the length of
// matches, while subs holds 2 * subcount atoms because each subpatcher takes a pair.
struct ViewFind {
    t_sysqelem* queue = nullptr;
    // Kept apart because a view can be locked and unlocked while its bar is up; view_find_active
    // answers with the one for the current mode.
    bool shownUnlocked = false, shownLocked = false;
    long count = 0, subcount = 0;
    t_atom* matches = nullptr;   // one box id per match of this patcher
    t_atom* subs = nullptr;      // pairs: a subpatcher's id, its match count
    // Position of the last step in matches, -1 before the first one. Clearing the results leaves
    // it alone, so stepping forward after a new search goes on from the same place.
    long long index = -1;
};

namespace {

// The cast passes through void (*)(void), the generic function type, because a direct cast between
// unlike signatures draws a compiler warning.
#define VM(fn) ((method)(void (*)(void))(fn))

t_symbol* sym(const char* s) { return gensym(s); }

void patcherview_findqfn(View* v);

// Creates the state and its queue element together, so whoever holds a ViewFind can also set the
// queue. The callers below rely on it never giving null.
ViewFind& state(View* v) {
    if (!v->find) {
        v->find = new ViewFind;
        v->find->queue = sysqelem_new(v, (method)patcherview_findqfn);
    }
    return *v->find;
}

// The window's "assoc" view when it has one, else the view itself.
t_object* root_view(View* v) {
    // Starts as null so that a view which leaves the message unanswered falls back on itself.
    t_object* root = nullptr;
    object_method(v, sym("rootpatcherview"), &root);
    return root ? root : (t_object*)v;
}

// Null when the root view has no frame, so every user checks it before touching the bar.
kel::widgets::FindComponent* root_bar(View* v) {
    kel::windows::PatcherFrameComponent* f = patcherview_getpatcherframe(root_view(v));
    return f ? f->getFindComponent() : nullptr;
}

void set_queue(View* v) {
    // Setting an element that is already waiting does not add a second run, so a burst of changes
    // costs one search. The beingfreed test also keeps state() from building a new ViewFind during
    // teardown.
    if (!v->beingfreed) sysqelem_set(state(v).queue);
}

// Frees both arrays and zeroes their counts together, since the click handlers use the counts as
// the bounds of the arrays. It tests v->find itself instead of calling state(), so clearing never
// creates anything.
void patcherview_clearsearchresults(View* v) {
    if (!v->find) return;
    ViewFind& f = *v->find;
    if (f.matches) sysmem_freeptr(f.matches);
    if (f.subs) sysmem_freeptr(f.subs);
    f.matches = f.subs = nullptr;
    f.count = f.subcount = 0;
}

std::string format(const char* pattern, long long n, const char* word = nullptr) {
    char buf[256];
    if (word) std::snprintf(buf, sizeof buf, pattern, (long)n, word);
    else std::snprintf(buf, sizeof buf, pattern, n);
    // Text beyond 255 bytes is cut, as snprintf keeps room for the terminator in the buffer.
    return buf;
}

// Reads the bar's text and flags through the view's own messages, so that a view with
// another bar answers the same way.
void patcherview_findqfn(View* v) {
    // A locked view keeps the results it had, since nothing has been cleared yet at this point.
    if (v->locked || v->beingfreed) return;
    char* text = nullptr;
    unsigned long flags = 0;
    object_method(v, sym("getfindtext"), &text);
    object_method(v, sym("getfindflags"), &flags);
    // The old arrays must go before "find" writes new pointers into f.matches and f.subs, or they
    // would leak.
    patcherview_clearsearchresults(v);
    ViewFind& f = state(v);
    // The patcher fills the counts and arrays in place; from here the view owns the arrays and
    // releases them with sysmem_freeptr. The flags are widened to pointer size because
    // object_method passes its arguments as pointers.
    object_method(v->patcher, sym("find"), text ? text : (char*)"", (void*)(intptr_t)flags, &f.count, &f.matches,
                  &f.subcount, &f.subs);
    if (text) sysmem_freeptr(text);
    // Only matches in this patcher count here; hits found solely in subpatchers leave the buttons
    // disabled.
    object_method(v, sym("setfindenablement"), (void*)(intptr_t)(f.count != 0));
    // Gives "1 match" for one and "0 matches" or "3 matches" otherwise, with the word translated
    // before it is put in.
    std::string r1 = format("%ld %s", f.count, String_tr(f.count == 1 ? "match" : "matches").toRawUTF8());
    std::string r2;
    // With a single pair, subs + 1 is its match count, so 4 hits in one subpatcher read "(4 in a
    // subpatcher)". With no subpatcher r2 stays empty, which wipes the previous text.
    if (f.subcount == 1)
        r2 = format(String_tr("(%lld in a subpatcher)").toRawUTF8(), (long long)atom_getlong(f.subs + 1));
    else if (f.subcount > 1)
        r2 = format(String_tr("(%ld subpatchers have matches)").toRawUTF8(), f.subcount, nullptr);
    object_method(v, sym("setfindresult1text"), (char*)r1.c_str());
    object_method(v, sym("setfindresult2text"), (char*)r2.c_str());
}

// ---- messages ----

void* view_updatefind(View* v) {
    set_queue(v);
    return nullptr;
}

void* view_executefind(View* v, char* text) {
    if (v->locked) return nullptr;
    // The bar is brought up first, then given the text, and only then is the search queued,
    // because the queued search reads its text back from the bar.
    patcherview_find((t_object*)v);
    object_method(v, sym("setfindtext"), text ? text : (char*)"");
    set_queue(v);
    return nullptr;
}

// Selects the one match at index i, shows it and gives the canvas the keys.
void select_matches(View* v, long n, t_atom* boxes) {
    // boxes points to n id atoms in a row: one atom inside matches when stepping, or the whole
    // array for select all.
    object_attr_setvalueof(v, sym("selectedboxes"), n, boxes);
    object_method(v, sym("scrollselectedobjectsintoview"), (void*)1);
    if (v->canvas) v->canvas->grabKeyboardFocus();
}

void* view_findstep(View* v, bool forward) {
    ViewFind& f = state(v);
    // Wraps at both ends: with 3 matches, forward from 2 gives 0 and back from 0 gives 2. From the
    // initial -1, forward starts at the first match and back at the last.
    if (forward) f.index = f.index + 1 >= f.count ? 0 : f.index + 1;
    else f.index = f.index <= 0 ? f.count - 1 : f.index - 1;
    // With no matches the step yields 0 going forward or -1 going back, and this test stops both
    // before matches is read.
    if (f.index >= 0 && f.index < f.count) select_matches(v, 1, f.matches + f.index);
    return nullptr;
}
void* view_findnextclicked(View* v) { return view_findstep(v, true); }
void* view_findprevclicked(View* v) { return view_findstep(v, false); }

void* view_findselectallclicked(View* v) {
    ViewFind& f = state(v);
    if (f.count > 0) select_matches(v, f.count, f.matches);
    return nullptr;
}

// Each match flashes with a tint that fades by itself.
void* view_findreturnkeypressed(View* v) {
    // The search waits for the queue, so the loop below flashes the matches already held, not
    // those of the search just asked for.
    set_queue(v);
    ViewFind& f = state(v);
    for (long i = 0; i < f.count; i++)
        patcherview_showboxes((t_object*)v, 1, f.matches + i, nullptr, false, true, true, false);
    return nullptr;
}

void* view_findresults1clicked(View*, double, double) { return nullptr; }

// The subpatcher to open: the only one, else the one chosen from a menu at (x, y); -1 for none.
long choose_subpatcher(ViewFind& f, double x, double y) {
    if (f.subcount == 1) return 0;
    t_jpopupmenu* menu = jpopupmenu_create();
    t_jfont* font = jfont_create(systemfontname(), 0, 1, 11.5);
    jpopupmenu_setfont(menu, font);
    t_jrgba header{0.5, 0.5, 0.5, 1}, text{61 / 255., 53 / 255., 53 / 255., 1}, bg{244 / 255., 251 / 255., 215 / 255., 1},
        hibg{216 / 255., 221 / 255., 192 / 255., 1};
    jpopupmenu_setheadercolor(menu, &header);
    jpopupmenu_setcolors(menu, text, bg, text, hibg);
    for (long i = 0; i < f.subcount; i++) {
        // The results hold ids, not pointers, so a subpatcher closed since the search gives null
        // here and gets no menu line.
        t_jpatcher* sub = jpatcher_frompatcherid(atom_getsym(f.subs + 2 * i));
        if (!sub) continue;
        char desc[512];
        jpatcher_getdescription(sub, desc, sizeof desc);
        long long n = atom_getlong(f.subs + 2 * i + 1);
        char item[600];
        std::snprintf(item, sizeof item, "%s (%lld match%s)", desc, n, n == 1 ? "" : "es");
        // Item numbers are i + 1 because the menu returns 0 when nothing is chosen. They follow
        // the place in subs, not in the menu: if the second of three is gone, the items are 1 and
        // 3, and choosing 3 returns index 2.
        jpopupmenu_additem(menu, (int)i + 1, item, nullptr, 0, 0, nullptr);
    }
    int chosen = jpopupmenu_popup(menu, t_pt{x, y}, 0);
    jpopupmenu_destroy(menu);
    jfont_destroy(font);
    return chosen < 1 ? -1 : chosen - 1;
}

void* view_findresults2clicked(View* v, double x, double y) {
    ViewFind& f = state(v);
    if (f.subcount < 1 || !f.subs) return nullptr;
    long i = choose_subpatcher(f, x, y);
    if (i < 0 || i >= f.subcount) return nullptr;
    // Looked up again because the single-subpatcher case returns index 0 without checking that the
    // patcher still exists.
    t_jpatcher* sub = jpatcher_frompatcherid(atom_getsym(f.subs + 2 * i));
    if (!sub) return nullptr;
    t_object* view = jpatcher_get_firstview(sub);
    // Shown as a tab of this window when it is one; otherwise in a window of its own.
    if (!view || patcherview_showtab(view) != 0) {
        object_method(sub, sym("vis"));
        // Asked again after "vis", since a patcher that had no view may have one only now.
        view = jpatcher_get_firstview(sub);
    }
    if (!view) return nullptr;
    char* text = nullptr;
    object_method(v, sym("getfindtext"), &text);
    if (text && *text) {
        // Unlocking comes first because view_executefind returns at once in a locked view.
        patcherview_set_locked(view, 0);
        object_method(view, sym("executefind"), text);
    }
    // view_getfindtext allocates the text for its caller, so it is released here even when it is
    // empty and no search was started.
    if (text) sysmem_freeptr(text);
    return nullptr;
}

void* view_finddoneclicked(View* v) {
    ViewFind& f = state(v);
    // Undoes the marks patcherview_find sets: the unlocked one goes in either mode, the locked one
    // only when the bar is closed from a locked view.
    f.shownUnlocked = false;
    if (v->locked) f.shownLocked = false;
    if (kel::windows::PatcherFrameComponent* frame = patcherview_getpatcherframe(root_view(v)))
        frame->setFindVisible(false, false);
    return nullptr;
}

long view_find_enableselectall(View*) { return 1; }
long view_find_active(View* v) {
    ViewFind& f = state(v);
    return v->locked ? f.shownLocked : f.shownUnlocked;
}

// Hands out a copy the caller must free with sysmem_freeptr. Without a bar *out is left untouched,
// so callers set their pointer to null beforehand.
void* view_getfindtext(View* v, char** out) {
    kel::widgets::FindComponent* bar = root_bar(v);
    if (!out || !bar) return nullptr;
    juce::String t = bar->getFindText();
    size_t n = std::strlen(t.toRawUTF8());
    *out = (char*)sysmem_newptr((long)n + 1);
    // Copies n + 1 bytes to take the terminator along; n counts UTF-8 bytes, not characters.
    if (*out) std::memcpy(*out, t.toRawUTF8(), n + 1);
    return nullptr;
}
void* view_setfindtext(View* v, char* text) {
    if (kel::widgets::FindComponent* bar = root_bar(v)) bar->setFindText(juce::String::fromUTF8(text ? text : ""));
    return nullptr;
}
void* view_getfindflags(View* v, unsigned long* out) {
    kel::widgets::FindComponent* bar = root_bar(v);
    // Unlike the text, the flags are written even without a bar, as 0.
    if (out) *out = bar ? bar->getFindFlags() : 0;
    return nullptr;
}
void* view_setfindflags(View* v, unsigned long flags) {
    if (kel::widgets::FindComponent* bar = root_bar(v)) bar->setFindFlags((unsigned)flags);
    return nullptr;
}
void* view_setfindresult1text(View* v, char* text) {
    if (kel::widgets::FindComponent* bar = root_bar(v)) bar->setFindResult1Text(juce::String::fromUTF8(text ? text : ""));
    return nullptr;
}
void* view_setfindresult2text(View* v, char* text) {
    if (kel::widgets::FindComponent* bar = root_bar(v)) bar->setFindResult2Text(juce::String::fromUTF8(text ? text : ""));
    return nullptr;
}
void* view_setfindenablement(View* v, long on) {
    if (kel::widgets::FindComponent* bar = root_bar(v)) bar->setFindEnablement(on != 0);
    return nullptr;
}

// Edit > Find...: the find bar for this view.
void cmd_find(t_object* view, t_symbol*, long, t_atom*, t_atom*) { patcherview_find(view); }
long enable_find(t_object* view, t_symbol*) {
    return isView(view) && patcherview_getpatcherframe(root_view(asView(view))) ? 1 : 0;
}

} // namespace

// The queue element is freed before the state so that a waiting search cannot run for a view that
// is going away. Calling it twice does no harm, as the pointer is cleared at the end.
void patcherview_find_free(View* v) {
    if (!v->find) return;
    patcherview_clearsearchresults(v);
    if (v->find->queue) sysqelem_free(v->find->queue);
    delete v->find;
    v->find = nullptr;
}

void patcherview_find_boxnotify(View* v) {
    // Box changes start a new search only in views that already have find state; the others are
    // not made to create it.
    if (v->find) set_queue(v);
}

void patcherview_find_activate(View* v) {
    kel::windows::PatcherFrameComponent* f = patcherview_getpatcherframe(root_view(v));
    // Results may be stale after the view was in the background, but searching again is worthwhile
    // only while the bar is on show.
    if (f && f->isFindVisible()) set_queue(v);
}

long long patcherview_find_index(t_object* view) { return isView(view) && asView(view)->find ? asView(view)->find->index : -1; }

void patcherview_find_addmethods(t_class* c) {
    struct Entry {
        const char* name;
        method m;
    };
    static const Entry entries[] = {
        {"updatefind", VM(view_updatefind)},
        {"findtextchanged", VM(view_updatefind)},
        {"executefind", VM(view_executefind)},
        {"findnextclicked", VM(view_findnextclicked)},
        {"findprevclicked", VM(view_findprevclicked)},
        {"findselectallclicked", VM(view_findselectallclicked)},
        {"findreturnkeypressed", VM(view_findreturnkeypressed)},
        {"findresults1clicked", VM(view_findresults1clicked)},
        {"findresults2clicked", VM(view_findresults2clicked)},
        {"finddoneclicked", VM(view_finddoneclicked)},
        {"find_enableselectall", VM(view_find_enableselectall)},
        {"find_active", VM(view_find_active)},
        {"getfindtext", VM(view_getfindtext)},
        {"setfindtext", VM(view_setfindtext)},
        {"getfindflags", VM(view_getfindflags)},
        {"setfindflags", VM(view_setfindflags)},
        {"setfindresult1text", VM(view_setfindresult1text)},
        {"setfindresult2text", VM(view_setfindresult2text)},
        {"setfindenablement", VM(view_setfindenablement)},
    };
    // A_CANT marks a method with untyped C arguments, so these are reached from C through
    // object_method and not by messages typed in a patcher.
    for (const Entry& e : entries) class_addmethod(c, e.m, e.name, A_CANT, 0);
    patcherview_addcommand(c, cmd_find, enable_find, "find", 0);
}

} // namespace kelview

using namespace kelview;

// Shows the root frame's find bar for the view; a locked view searches only through a
// find master that answers "showfind".
KEL_API void patcherview_find(t_object* view) {
    if (!isView(view)) return;
    View* v = asView(view);
    kel::windows::PatcherFrameComponent* frame = patcherview_getpatcherframe(root_view(v));
    if (!frame) return;
    // An unlocked view is its own master, so the bar's messages reach the methods registered
    // above.
    t_object* master = (t_object*)v;
    if (v->locked) {
        master = nullptr;
        static t_symbol* const showfind = gensym("showfind");
        // zgetfn checks that the master has the method before it is called; component then stays
        // null if the master declines, and the bar is not shown.
        if (v->findmaster && zgetfn(v->findmaster, showfind)) {
            void* component = nullptr;
            object_method(v->findmaster, showfind, &component);
            if (component) master = v->findmaster;
        }
        if (!master) return;
    }
    // The view itself answers 1 here; another master decides for itself whether select all is
    // offered.
    long selectAll = (long)(intptr_t)object_method(master, gensym("find_enableselectall"));
    frame->setFindVisible(true, selectAll != 0);
    ViewFind& f = state(v);
    // Set in locked mode as well, so the bar still counts as shown after the view is unlocked.
    f.shownUnlocked = true;
    if (v->locked) f.shownLocked = true;
    frame->getFindComponent()->setFindMaster(master);
}
