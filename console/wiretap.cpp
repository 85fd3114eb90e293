// Watchpoints: numbering, recording, posting and the history ring. The connection's
// flag bits do the work in the outlet: bit 1 hands each message to "monitor", bit 2
// calls the debugger hook before delivery. Clearing both restores the outlet's
// one-load delivery, so unwatched cords cost nothing.
#include "console/kel_wiretap.h"

#include "console/kel_console.h"
#include "console/kel_reveal.h"
#include "console/kel_tapwindow.h"
#include "data/dictionary.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_hooks.h"
#include "kernel/kel_inout.h"
#include "kernel/kel_msgdebug.h"
#include "kernel/kel_obex.h"
#include "kernel/kel_post.h"
#include "patcher/jpatcher.h"
#include "prefs/kel_translation.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// A ring of single atoms, not of messages. start is the index of the oldest atom and count the
// number held; the history owns atoms.
struct _history {
    t_object ob;
    long capacity;
    long start;
    long count;
    t_atom* atoms;
};

// A message enters at wiretap_monitor, which sorts it by selector; record then stores it in last
// and history, and posts it if asked. The watchpoint owns last and history and frees both. Sender,
// receiver, patcher, cord and outlet are borrowed. next links all watchpoints in ascending id.
struct _wiretap {
    t_object ob;
    t_symbol* classname;
    t_object* patcher;
    t_object* sender;
    t_object* receiving;
    t_object* cord;
    void* outlet;
    long id;
    long lastcount;
    t_atom* last;
    void* receiver;
    long count;
    t_history* history;
    long historyon;
    int32_t kind;
    t_wiretap* next;
};

namespace {

t_class* s_wiretap_class = nullptr;
t_class* s_history_class = nullptr;
t_wiretap* s_wiretap_list = nullptr;
// Entry n - 1 is 1 while id n is taken.
unsigned char s_wiretap_ids[1000];
long s_wiretap_count = 0;

// Grants the requested id if it is in range and free, else the lowest free one: with 1 and 3
// taken, asking for 3 gives 2. Returns 0 once all 1000 are in use.
long wiretap_newid(long requested) {
    if (requested >= 1 && requested <= 1000 && !s_wiretap_ids[requested - 1]) {
        s_wiretap_ids[requested - 1] = 1;
        return requested;
    }
    for (long n = 1; n <= 1000; ++n)
        if (!s_wiretap_ids[n - 1]) {
            s_wiretap_ids[n - 1] = 1;
            return n;
        }
    return 0;
}

void install(t_wiretap* x, long kind) {
    // The outlet gets the watchpoint as its monitor only when the watch bit is set; with break
    // alone it gets the flag and a null monitor.
    outlet_setconnflags(x->outlet, x->receiver, kind & (WIRETAP_WATCH | WIRETAP_BREAK), kind & WIRETAP_WATCH ? &x->ob : nullptr);
}

void notify_cord(t_wiretap* x) {
    // The cord is not owned and may already be gone, so it is checked before being told to redraw.
    if (x->cord && object_valid(x->cord)) object_method(x->cord, gensym("notifychanged"));
}

void wiretap_post(t_wiretap* x, t_symbol* s, long ac, t_atom* av) {
    char* atoms = nullptr;
    long size = 0;
    t_dictionary* d = nullptr;
    // A dictionary message carries just a name, so the contents are posted instead. The lookup
    // retains the dictionary, and the release must match it. An unknown name falls through to the
    // plain text of the atoms.
    if (ac == 1 && s == gensym("dictionary") && atom_gettype(av) == A_SYM &&
        (d = dictobj_findregistered_retain(atom_getsym(av)))) {
        dictionary_stringify(d, &atoms);
        dictobj_release(d);
    } else if (ac > 0)
        atom_gettext(ac, av, &size, &atoms, 2);
    // Numbers and lists are shown without their selector; other messages keep it. "set 1 2" sent
    // to a print object reads "(to print) set 1 2".
    const char* sel = (!s || s == gensym("int") || s == gensym("float") || s == gensym("list")) ? "" : s->s_name;
    t_symbol* to = x->receiving ? object_classname(x->receiving) : gensym("");
    std::string line = std::string("(") + str_tr("to") + " " + (to ? to->s_name : "") + ") " + sel + " " +
                       (atoms ? atoms : "");
    object_poststring(&x->ob, 4, 7, line.c_str());
    if (atoms) sysmem_freeptr(atoms);
}

// Sizes the last-message buffer; kept while the length stays, so a stream of numbers allocates once.
void wiretap_freeatoms(t_wiretap* x, long n) {
    // The test on last makes a buffer that failed to allocate be tried again on the next message.
    if (n == x->lastcount && (x->last || !n)) return;
    if (x->last) sysmem_freeptr(x->last);
    x->last = n ? static_cast<t_atom*>(sysmem_newptr(n * long(sizeof(t_atom)))) : nullptr;
    // After a failed allocation the length is 0, so loops over last do nothing.
    x->lastcount = x->last ? n : 0;
}

// av is what gets stored; postsel, postac and postav are what gets printed. They differ where the
// stored form has the selector as its first atom, which would otherwise be printed twice.
void record(t_wiretap* x, long n, const t_atom* av, t_symbol* postsel, long postac, t_atom* postav) {
    wiretap_freeatoms(x, n);
    if (x->last) std::copy(av, av + n, x->last);
    ++x->count;
    // Each atom takes a slot of its own, so a list of three pushes out three old atoms once the
    // ring is full.
    if (x->historyon)
        for (long i = 0; i < x->lastcount; ++i) history_appendatom(x->history, x->last + i);
    // The setter behind this attribute discards the value, as last has been filled above; the call
    // changes nothing in the watchpoint itself.
    object_attr_setvalueof(&x->ob, gensym("lastmessage"), x->lastcount, x->last);
    if (x->kind & WIRETAP_PRINT) wiretap_post(x, postsel, postac, postav);
}

void wiretap_bang(t_wiretap* x) {
    t_atom a;
    atom_setsym(&a, gensym("bang"));
    // Stored as one symbol atom but posted with no atoms, so the line shows "bang" once.
    record(x, 1, &a, gensym("bang"), 0, nullptr);
}
void wiretap_int(t_wiretap* x, t_atom* a) { record(x, 1, a, gensym("int"), 1, a); }
void wiretap_float(t_wiretap* x, t_atom* a) { record(x, 1, a, gensym("float"), 1, a); }
void wiretap_list(t_wiretap* x, t_symbol* s, long ac, t_atom* av) { record(x, ac, av, s, ac, av); }
// A message with a selector keeps the selector as its first atom.
void wiretap_anything(t_wiretap* x, t_symbol* s, long ac, t_atom* av) {
    std::vector<t_atom> m(size_t(ac) + 1);
    atom_setsym(m.data(), s ? s : gensym(""));
    std::copy(av, av + ac, m.begin() + 1);
    // The stored form has ac + 1 atoms, while posting gets the selector and arguments apart. m is
    // local, which is fine because record copies it.
    record(x, ac + 1, m.data(), s, ac, av);
}

void* wiretap_monitor(t_wiretap* x, t_symbol* s, void* acp, t_atom* av) {
    // While tracing is off, messages are neither counted nor stored.
    if (!g_kel_trace.load(std::memory_order_relaxed)) return nullptr;
    // The atom count travels in the pointer argument itself, so it is converted, not dereferenced.
    long ac = long(reinterpret_cast<intptr_t>(acp));
    // An int or float without an atom, or a list that starts with a symbol, fails its own test and
    // ends in wiretap_anything, where the selector is kept as data.
    if (s == gensym("bang"))
        wiretap_bang(x);
    else if (s == gensym("int") && ac >= 1)
        wiretap_int(x, av);
    else if (s == gensym("float") && ac >= 1)
        wiretap_float(x, av);
    else if ((s == gensym("list") || s == gensym("")) && ac > 0 &&
             (atom_gettype(av) == A_LONG || atom_gettype(av) == A_FLOAT))
        wiretap_list(x, s, ac, av);
    else
        wiretap_anything(x, s, ac, av);
    return nullptr;
}

void* wiretap_info(t_wiretap* x, t_object** sender, t_atom_long* number) {
    // Either output may be null if the caller does not want it.
    if (sender) *sender = x->sender;
    if (number) *number = x->id;
    return nullptr;
}

// Hands out a copy, so the caller's array survives the next message.
t_kel_err wiretap_attr_getlastmessage(t_wiretap* x, t_attr*, long* ac, t_atom** av) {
    wiretap_get_lastmessage(x, ac, av);
    return KEL_ERR_NONE;
}
// Reports success but ignores the value: the last message comes from traffic alone, through
// record.
t_kel_err wiretap_attr_setlastmessage(t_wiretap*, t_attr*, long, t_atom*) { return KEL_ERR_NONE; }
// Goes through wiretap_setflags so that the outlet changes along with the field; writing the field
// alone would leave delivery as it was.
t_kel_err wiretap_attr_setflags(t_wiretap* x, t_attr*, long ac, t_atom* av) {
    if (ac >= 1) wiretap_setflags(x, long(atom_getlong(av)));
    return KEL_ERR_NONE;
}

// Does not touch the outlet, so the connection flags must be cleared first, as wiretap_removeall
// does by calling wiretap_remove before object_free.
void wiretap_free(t_wiretap* x) {
    // An id of 0 means none was free, and it has no slot to give back.
    if (x->id >= 1 && x->id <= 1000) s_wiretap_ids[x->id - 1] = 0;
    if (x->last) sysmem_freeptr(x->last);
    x->last = nullptr;
    x->lastcount = 0;
    // p points at the link that leads to each node, so removing the head needs no special case.
    for (t_wiretap** p = &s_wiretap_list; *p; p = &(*p)->next)
        if (*p == x) {
            *p = x->next;
            --s_wiretap_count;
            break;
        }
    if (x->history) object_free(&x->history->ob);
    // Tracing is switched off along with the last watchpoint.
    if (!s_wiretap_list) trace_enable(0);
}

void history_free(t_history* h) {
    if (h->atoms) sysmem_freeptr(h->atoms);
}

// Atom at age position i (0 the oldest).
const t_atom* history_at(t_history* h, long i) {
    // i must lie from 0 to count - 1. With capacity 4 and start 3, age 2 is at (3 + 2) % 4 = 1.
    return h->atoms + (h->start + i) % h->capacity;
}

} // namespace

namespace {
// The message debugger stops at these watchpoints and shows the held message's sender.
void install_debugger_hooks() {
    t_kel_hooks* k = kel_hooks();
    k->watchpoint_id = [](void* w) { return wiretap_get_id((t_wiretap*)w); };
    k->watchpoint_cord = [](void* w) { return wiretap_get_cord((t_wiretap*)w); };
    k->watchpoints_redraw = wiretap_redraw;
    k->debug_show_sender = [](t_object* sender) { object_show(1, &sender, nullptr); };
}
} // namespace

// Repeated calls return at once, which lets wiretap_new and history_new call it without checking.
// Both classes are registered before the hooks go in.
KEL_API void wiretap_initclass(void) {
    if (s_wiretap_class) return;
    t_class* c = class_new("wiretap", nullptr, (method)wiretap_free, sizeof(t_wiretap), nullptr, 0);
    class_addmethod(c, (method)wiretap_monitor, "monitor", A_CANT, 0);
    class_addmethod(c, (method)wiretap_remove, "remove", A_CANT, 0);
    class_addmethod(c, (method)wiretap_info, "info", A_CANT, 0);
    class_addattr(c, attribute_new("lastmessage", gensym("atom"), 512, (method)wiretap_attr_getlastmessage, (method)wiretap_attr_setlastmessage));
    class_addattr(c, attr_offset_new("id", gensym("long"), 512, nullptr, nullptr, offsetof(t_wiretap, id)));
    class_addattr(c, attr_offset_new("flags", gensym("int32"), 512, nullptr, (method)wiretap_attr_setflags, offsetof(t_wiretap, kind)));
    class_register(gensym("nobox"), c);
    s_wiretap_class = c;
    t_class* h = class_new("history", nullptr, (method)history_free, sizeof(t_history), nullptr, 0);
    class_register(gensym("nobox"), h);
    s_history_class = h;
    std::memset(s_wiretap_ids, 0, sizeof s_wiretap_ids);
    s_wiretap_list = nullptr;
    install_debugger_hooks();
    tapwindow_initclass();   // installs the window's own hooks
}

// Puts the hooks in place without registering the classes.
KEL_API void wiretap_installhooks(void) {
    install_debugger_hooks();
    tapwindow_installhooks();
}

// number is a wish, not a guarantee; read the id back with wiretap_get_id. Returns null if the
// object cannot be allocated.
KEL_API t_wiretap* wiretap_new(void* outlet, t_object* sender, t_object* receiving, void* receiver, t_object* patcher,
                               t_object* cord, long number, long kind) {
    wiretap_initclass();
    auto* x = static_cast<t_wiretap*>(object_alloc(s_wiretap_class));
    if (!x) return nullptr;
    x->id = wiretap_newid(number);
    x->outlet = outlet;
    x->patcher = patcher;
    x->sender = sender;
    x->receiving = receiving;
    x->cord = cord;
    x->receiver = receiver;
    x->classname = sender ? object_classname(sender) : gensym("");
    x->count = 0;
    x->last = nullptr;
    x->lastcount = 0;
    x->historyon = 1;
    x->history = history_new(2048);
    install(x, kind);
    object_register(gensym("nobox"), symbol_unique(), x);
    // Keeps the list in ascending id: 2 goes between 1 and 3. A watchpoint with id 0 sorts ahead
    // of the numbered ones.
    t_wiretap** p = &s_wiretap_list;
    while (*p && (*p)->id <= x->id) p = &(*p)->next;
    x->next = *p;
    *p = x;
    ++s_wiretap_count;
    x->kind = int32_t(kind);
    // Comes last, so the viewer receives a watchpoint that is numbered, linked and has its flags
    // set.
    tapviewer_addwiretap(&x->ob, nullptr);
    return x;
}

KEL_API void wiretap_setflags(t_wiretap* x, long kind) {
    if (!x) return;
    // The outlet and the field are both updated before anyone is notified, so a listener that
    // reads the flags back sees the new ones.
    install(x, kind);
    x->kind = int32_t(kind);
    notify_cord(x);
    object_notify(x, gensym("attr_modified"), class_attr_get(s_wiretap_class, gensym("flags")));
}

KEL_API void wiretap_set_flags(t_wiretap* x, long kind) { wiretap_setflags(x, kind); }

// Detaches the watchpoint from the outlet but does not free it, and its own flags stay as they
// were.
KEL_API void wiretap_remove(t_wiretap* x) {
    if (x) outlet_setconnflags(x->outlet, x->receiver, 0, nullptr);
}

KEL_API long wiretap_count(void) { return s_wiretap_count; }
KEL_API long wiretap_get_id(t_wiretap* x) { return x ? x->id : 0; }
KEL_API long wiretap_get_flags(t_wiretap* x) { return x ? x->kind : 0; }
KEL_API long wiretap_get_count(t_wiretap* x) { return x ? x->count : 0; }
KEL_API t_history* wiretap_get_history(t_wiretap* x) { return x ? x->history : nullptr; }

// The caller owns the copy and releases it with sysmem_freeptr. With no watchpoint, no message yet
// or no memory, the result is zero atoms and a null pointer.
KEL_API void wiretap_get_lastmessage(t_wiretap* x, long* ac, t_atom** av) {
    *ac = 0;
    *av = nullptr;
    if (!x || !x->lastcount) return;
    *av = static_cast<t_atom*>(sysmem_newptr(x->lastcount * long(sizeof(t_atom))));
    if (!*av) return;
    std::copy(x->last, x->last + x->lastcount, *av);
    *ac = x->lastcount;
}

KEL_API void wiretap_removeall(void) {
    // The cord frees its watchpoint, which unlinks it: take the head each time.
    while (t_wiretap* x = s_wiretap_list) {
        t_object* cord = x->cord;
        // The cord is asked to clean up only if it is valid and still holds this very watchpoint.
        // Otherwise x would stay at the head and the loop would not end, so it is detached and
        // freed directly.
        if (cord && object_valid(cord) && jpatchline_get_wiretap((t_jpatchline*)cord) == &x->ob)
            jpatchline_addwiretap((t_jpatchline*)cord, 0, 0);
        else {
            wiretap_remove(x);
            object_free(x);
        }
    }
}

KEL_API void wiretap_redraw(void) {
    for (t_wiretap* x = s_wiretap_list; x; x = x->next) notify_cord(x);
    tapcontroller_redraw();
}

// Null starts the walk at the lowest id. Fetch the next one before freeing the current, since the
// link lives inside it.
KEL_API t_wiretap* wiretap_next(t_wiretap* x) { return x ? x->next : s_wiretap_list; }
KEL_API t_object* wiretap_get_patcher(t_wiretap* x) { return x ? x->patcher : nullptr; }
KEL_API t_object* wiretap_get_cord(t_wiretap* x) { return x ? x->cord : nullptr; }
KEL_API t_symbol* wiretap_get_classname(t_wiretap* x) { return x && x->classname ? x->classname : gensym(""); }
KEL_API long wiretap_get_historyenabled(t_wiretap* x) { return x ? x->historyon : 0; }
// Turning history off stops new atoms from being added; those already held remain.
KEL_API void wiretap_set_historyenabled(t_wiretap* x, long on) {
    if (x) x->historyon = on ? 1 : 0;
}
KEL_API void wiretap_resetcount(t_wiretap* x) {
    if (x) x->count = 0;
}

KEL_API t_history* history_new(long capacity) {
    wiretap_initclass();
    auto* h = static_cast<t_history*>(object_alloc(s_history_class));
    if (!h) return nullptr;
    // A capacity of zero or less becomes 2048, which also keeps the modulo in history_at from
    // dividing by zero.
    h->capacity = capacity > 0 ? capacity : 2048;
    h->start = 0;
    h->count = 0;
    h->atoms = static_cast<t_atom*>(sysmem_newptrclear(h->capacity * long(sizeof(t_atom))));
    return h;
}

KEL_API void history_appendatom(t_history* h, const t_atom* a) {
    if (!h || !h->atoms || !a) return;
    // start stays 0 until the ring is full, so this sum reaches capacity only when no slot is
    // free. From then on the oldest atom is overwritten: with capacity 4, the fifth goes to index
    // 0 and start becomes 1, while count stays 4.
    if (h->start + h->count < h->capacity) {
        h->atoms[h->count++] = *a;
    } else {
        h->atoms[h->start] = *a;
        h->start = (h->start + 1) % h->capacity;
    }
}

KEL_API long history_count(t_history* h) { return h ? h->count : 0; }
KEL_API void history_clear(t_history* h) {
    // The storage is kept for reuse; resetting start as well lets the ring fill from index 0
    // again.
    if (h) h->count = h->start = 0;
}

// Writes earlier atoms, newest first, leaving out the very latest. After 10 20 30 40, n = 3 takes
// 30, 20 and 10. With fewer than two atoms the buffer is an empty string.
KEL_API void history_textrecent(t_history* h, long n, long size, char* buffer) {
    if (!buffer || size <= 0) return;
    buffer[0] = 0;
    if (!h || h->count <= 1) return;
    // Zero asks for the default of 3, and 16 is the size of the array below.
    n = std::min(n == 0 ? 3L : n, 16L);
    long k = std::min(n, h->count - 1);
    t_atom a[16];
    for (long i = 0; i < k; ++i) a[i] = *history_at(h, h->count - 2 - i);
    char* text = nullptr;
    long ts = 0;
    atom_gettext(k, a, &ts, &text, 1);
    if (text) {
        std::strncpy(buffer, text, size_t(size - 1));
        // strncpy adds no terminator when the text fills the space, so one is set here.
        buffer[size - 1] = 0;
        sysmem_freeptr(text);
    }
}

// Starts from the oldest atom, unlike history_textrecent: after 10 20 30 40, n = 2 gives 10 and
// 20. The caller frees the text; with nothing to convert it is null and the size 0.
KEL_API void history_totext_count(t_history* h, long n, long flags, long* size, char** text) {
    *text = nullptr;
    *size = 0;
    if (!h) return;
    long k = std::min(n, h->count);
    std::vector<t_atom> v;
    for (long i = 0; i < k; ++i) v.push_back(*history_at(h, i));
    if (v.empty()) return;
    atom_gettext(long(v.size()), v.data(), size, text, flags + 1);
    // The size reported is the length of the string without its terminator.
    if (*text) *size = long(std::strlen(*text));
}
