// The "chooser" box: items kept as string objects in a list and shown as the rows of a
// one-column table view whose client the box is. Outlets 0-3 send the picked index and item
// (single click, double click), outlet 5 the counts of "count" and of a fill.
#include "browser/kel_chooser.h"

#include "browser/kel_collection.h"
#include "browser/kel_search.h"
#include "data/atomarray.h"
#include "data/dictionary.h"
#include "data/linklist.h"
#include "files/kel_fileformat.h"
#include "kernel/kel_attr.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"
#include "params/kel_preset.h"
#include "prefs/kel_style.h"
#include "prefs/kel_translation.h"
#include "ui/view/kel_patcherview.h"
#include "files/kel_folderwalk.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Keeps a list of texts in step with a table view and turns clicks and messages into outlet
// output. Each item is one string object whose pointer serves both as list element and as row
// handle, so additions, removals and reordering must reach the list and the view together.
// Messages select a row quietly and then call the output code, while a user's click arrives
// through the view's client methods and ends in the same output code. Attribute setters store a
// source or a filter and, with autopopulate on, refill the list from a folder walk or a database
// search. A linked player is driven from the play button in a row, and its state comes back by
// notification or by a clock that queues a poll.
t_class* s_chooser = nullptr;
t_symbol* sym(const char* s) { return gensym(s); }
t_symbol* empty() { return gensym(""); }
// True for a non-null symbol with at least one character; attributes use the empty symbol to mean
// that nothing is chosen.
bool is_set(t_symbol* s) { return s && s->s_name[0]; }

// Symbols are interned, so one lookup gives a pointer that stays good for later calls. The view's
// single column is created under this name and found again by it.
t_symbol* listcol() {
    static t_symbol* const s = gensym("list");
    return s;
}

// Returns null for a missing list or an index out of range, so callers use it as the range check
// as well. That matters for selindex, which may point past the end after items were removed.
t_string* item_at(t_chooser* x, long i) {
    if (!x->items || i < 0 || i >= (long)linklist_getsize(x->items)) return nullptr;
    return (t_string*)linklist_getindex(x->items, i);
}
// Maps a row handle from the view back to its position. Callers treat a negative result as a row
// that is not in the list and must not read the string behind it.
long index_of(t_chooser* x, void* row) {
    return row && x->items ? (long)linklist_objptr2index(x->items, row) : -1;
}
void redraw(t_chooser* x) {
    if (x->dv) jdataview_redrawcolumn(x->dv, listcol());
    jbox_redraw(&x->box);
}

// Atoms to one item text, symbols unquoted.
std::string atoms_text(long ac, t_atom* av) {
    // Symbols are copied by name because atom_gettext could add quotes, and those would become
    // part of the item. The symbol kick followed by the integer 3 gives "kick 3"; no atoms give an
    // empty text.
    std::string out;
    for (long i = 0; i < ac; ++i) {
        if (i) out += ' ';
        if (av[i].a_type == A_SYM) {
            out += atom_getsym(av + i)->s_name;
            continue;
        }
        long size = 0;
        char* t = nullptr;
        // The null pointer and zero size ask for a buffer to be allocated, so it is released below
        // even when the call reports an error.
        if (atom_gettext(1, av + i, &size, &t, 0) == KEL_ERR_NONE && t) out += t;
        if (t) sysmem_freeptr(t);
    }
    return out;
}

// Adds one text to the list and the same pointer to the view. A negative position, or one at or
// past the end, appends: with 3 items, 3 appends and 1 puts the new item before the present second
// one.
void add_item(t_chooser* x, const std::string& text, long at = -1) {
    t_string* s = string_new(text.c_str());
    if (!s) return;
    long n = (long)linklist_getsize(x->items);
    if (at < 0 || at >= n) {
        linklist_append(x->items, s);
        if (x->dv) jdataview_addrow(x->dv, s);
    } else {
        linklist_insertindex(x->items, s, at);
        if (x->dv) jdataview_insertrow(x->dv, at, s);
    }
}

// The table view forgets its rows before the list frees them.
void clear_items(t_chooser* x) {
    if (x->dv) jdataview_clear(x->dv);
    if (x->items) linklist_clear(x->items);
}

// Selects a row for the chooser's own reasons: the view's callback gives no output.
void select_quietly(t_chooser* x, long i) {
    // Records the index even when there is no view. The flag is up only during the call to the
    // view, where chooser_selectedrow sees it and returns before it sends anything.
    x->selindex = i;
    if (!x->dv) return;
    x->suppress = 1;
    jdataview_selectrow(x->dv, item_at(x, i), 1);
    x->suppress = 0;
}

// ---- output ----

bool prefix_folder(t_chooser* x) { return x->prefixpath != 0 && is_set(x->prefix); }

// Plain concatenation, which relies on set_prefix having ended the prefix with a slash: "/snd/"
// and "a.wav" give "/snd/a.wav". Check prefix_folder before calling, since a prefix that did not
// resolve to a folder may lack the slash.
std::string full_path(t_chooser* x, const char* text) { return std::string(x->prefix->s_name) + text; }

// Sends one item and then its index. With prefix "/snd/" and item "a.wav", mode 0 sends the single
// symbol "/snd/a.wav", mode 1 sends the message "/snd/" with the argument "a.wav", and mode 2
// sends "a.wav". Without a usable folder the mode does not matter and the bare text goes out.
void output_one(t_chooser* x, long i, bool dbl) {
    t_string* s = item_at(x, i);
    if (!s) return;
    const char* text = string_getptr(s);
    void* itemout = x->outlets[dbl ? 3 : 1];
    if (!prefix_folder(x) || x->prefix_mode == 2) {
        outlet_anything(itemout, gensym(text), 0, nullptr);
    } else if (x->prefix_mode == 0) {
        outlet_anything(itemout, gensym(full_path(x, text).c_str()), 0, nullptr);
    } else {
        t_atom a;
        atom_setsym(&a, gensym(text));
        outlet_anything(itemout, x->prefix, 1, &a);
    }
    // The index leaves after the item, so a receiver that acts on the index already holds the
    // matching text. Only plain numbers are used from here on, because the receiver of the item
    // may have changed the list.
    outlet_int(x->outlets[dbl ? 2 : 0], i);
}

// Asks the view for its selected row handles and returns their list positions in ascending order,
// whatever order the view gave. Handles that are no longer in the list are dropped.
std::vector<long> selected_indices(t_chooser* x) {
    std::vector<long> out;
    if (!x->dv) return out;
    long n = jdataview_selectedrowcount(x->dv);
    void** rows = n > 0 ? jdataview_getselectedrows(x->dv) : nullptr;
    if (!rows) return out;
    // The limit also keeps the result small enough for the short counts that output_many passes to
    // the outlets.
    for (long k = 0; k < n && k < 4096; ++k)
        if (long i = index_of(x, rows[k]); i >= 0) out.push_back(i);
    sysmem_freeptr(rows);
    std::sort(out.begin(), out.end());
    return out;
}

// Sends the whole selection as two messages, names first and then indices, with matching positions
// in both. If rows 4 and 1 are selected, the names of items 1 and 4 go out, followed by
// "selectedindices 1 4". An empty selection sends nothing.
void output_many(t_chooser* x, bool dbl) {
    std::vector<long> sel = selected_indices(x);
    if (sel.empty()) return;
    std::vector<t_atom> names(sel.size()), indices(sel.size());
    // Mode 1 needs no branch here, because set_multiselect and set_prefix_mode keep it from being
    // combined with multiple selection.
    const bool full = prefix_folder(x) && x->prefix_mode == 0;
    for (size_t k = 0; k < sel.size(); ++k) {
        const char* text = string_getptr(item_at(x, sel[k]));
        atom_setsym(&names[k], gensym(full ? full_path(x, text).c_str() : text));
        atom_setlong(&indices[k], sel[k]);
    }
    outlet_anything(x->outlets[dbl ? 3 : 1], sym("selecteditems"), (short)names.size(), names.data());
    outlet_anything(x->outlets[dbl ? 2 : 0], sym("selectedindices"), (short)indices.size(), indices.data());
}

// With multiselect on, the index is ignored and the view's own selection is sent. Callers that
// want a certain row sent must therefore select it first.
void output(t_chooser* x, long i, bool dbl) {
    if (x->multiselect) output_many(x, dbl);
    else output_one(x, i, dbl);
}

void send_count(t_chooser* x, const char* what, long n) {
    t_atom a;
    atom_setlong(&a, n);
    outlet_anything(x->outlets[5], gensym(what), 1, &a);
}

// ---- messages ----

void chooser_clear(t_chooser* x) { clear_items(x); }

// The arguments are joined into one item, so a text with spaces needs no quotes. Without arguments
// an empty item is added.
void chooser_append(t_chooser* x, t_symbol*, long ac, t_atom* av) {
    add_item(x, atoms_text(ac, av));
    redraw(x);
}

// Needs an index and at least one atom of text. An index equal to the number of items appends.
void chooser_insert(t_chooser* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 2 || !av) return;
    long at = (long)atom_getlong(av);
    // The range is checked here because add_item would quietly append an item whose index is out
    // of range.
    if (at < 0 || at > (long)linklist_getsize(x->items)) return;
    add_item(x, atoms_text(ac - 1, av + 1), at);
    redraw(x);
}

// The indices all refer to the list as it was when the message came, so they are turned into
// pointers before anything is removed. Deleting 0 and 1 from a, b, c leaves c; removing by index
// one after the other would take a and then c. Repeated indices are dropped, since the second one
// would name a freed string.
void chooser_delete(t_chooser* x, t_symbol*, long ac, t_atom* av) {
    std::vector<t_string*> gone;
    for (long k = 0; k < ac; ++k)
        if (t_string* s = item_at(x, (long)atom_getlong(av + k)); s && std::find(gone.begin(), gone.end(), s) == gone.end())
            gone.push_back(s);
    for (t_string* s : gone) {
        // The view must let go of the row while the string still exists; deleting the index from
        // the list then frees it.
        if (x->dv) jdataview_deleterow(x->dv, s);
        linklist_deleteindex(x->items, (long)linklist_objptr2index(x->items, s));
    }
    if (!gone.empty()) redraw(x);
}

// Selects and sends an item, as a click would; an index out of range is ignored. The selection
// comes first because output reads it from the view when multiselect is on.
void chooser_int(t_chooser* x, long n) {
    if (!item_at(x, n)) return;
    select_quietly(x, n);
    output(x, n, false);
}
// The cast drops the fraction toward zero, so 2.9 picks item 2 and -0.5 picks item 0.
void chooser_float(t_chooser* x, double f) { chooser_int(x, (long)f); }
// Sends the current item again without touching the selection. The test covers a selindex left
// over from a longer list.
void chooser_bang(t_chooser* x) {
    if (item_at(x, x->selindex)) output(x, x->selindex, false);
}
void chooser_set(t_chooser* x, long n) {
    if (item_at(x, n)) select_quietly(x, n);
}
// Moves the selection by one and stops at both ends: from the last item a step forward finds no
// item, and selindex keeps its value. The four messages below differ in direction and in whether
// the item is sent.
void step(t_chooser* x, long by, bool out) {
    long n = x->selindex + by;
    if (!item_at(x, n)) return;
    select_quietly(x, n);
    if (out) output(x, n, false);
}
void chooser_setnext(t_chooser* x) { step(x, 1, false); }
void chooser_setprev(t_chooser* x) { step(x, -1, false); }
void chooser_next(t_chooser* x) { step(x, 1, true); }
void chooser_prev(t_chooser* x) { step(x, -1, true); }

// Treats a message with no method of its own as the text of an item: the selector and its
// arguments are joined with spaces and compared exactly, with case. The first match is picked as
// if its index had been sent, and without a match nothing happens.
void chooser_anything(t_chooser* x, t_symbol* s, long ac, t_atom* av) {
    std::string text = s->s_name;
    if (ac > 0) text += " " + atoms_text(ac, av);
    long n = (long)linklist_getsize(x->items);
    for (long i = 0; i < n; ++i)
        if (text == string_getptr(item_at(x, i))) {
            chooser_int(x, i);
            return;
        }
}

int compare_nocase(const char* a, const char* b) { return strcasecmp(a, b); }

// Sorts without regard to case, ascending for a positive argument and descending for zero, a
// negative one or none. Being stable, the sort keeps the relative order of texts that differ only
// in case.
void chooser_sort(t_chooser* x, t_symbol*, long ac, t_atom* av) {
    long d = ac > 0 && av ? (long)atom_getlong(av) : 0;
    long n = (long)linklist_getsize(x->items);
    std::vector<t_string*> order;
    for (long i = 0; i < n; ++i) order.push_back(item_at(x, i));
    // The selection has to be read before the view loses its rows, and it is kept as a pointer
    // because the index of the item changes with the sort. Only the first of several selected rows
    // is selected again.
    std::vector<long> was = selected_indices(x);
    t_string* first = !was.empty() ? item_at(x, was.front()) : nullptr;
    std::stable_sort(order.begin(), order.end(), [d](t_string* a, t_string* b) {
        int c = compare_nocase(string_getptr(a), string_getptr(b));
        // Both directions use a strict comparison, which std::stable_sort requires; equal texts
        // must give false either way.
        return d > 0 ? c < 0 : c > 0;
    });
    // The list keeps its objects: only their order changes.
    long flags = linklist_getflags(x->items);
    // With the reference flag set, clearing the list drops the pointers without freeing the
    // strings that `order` still holds. The old flags go back at once, so that later clears free
    // their items again.
    linklist_flags(x->items, OBJ_FLAG_REF);
    linklist_clear(x->items);
    linklist_flags(x->items, flags);
    if (x->dv) jdataview_clear(x->dv);
    for (t_string* s : order) {
        linklist_append(x->items, s);
        if (x->dv) jdataview_addrow(x->dv, s);
    }
    if (first) select_quietly(x, index_of(x, first));
    redraw(x);
}

void chooser_count(t_chooser* x) { send_count(x, "count", (long)linklist_getsize(x->items)); }

void chooser_preset(t_chooser* x) { preset_int((t_object*)x, x->selindex); }

t_kel_err chooser_getvalueof(t_chooser* x, long* ac, t_atom** av) {
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != KEL_ERR_NONE) return KEL_ERR_OUTOFMEM;
    atom_setlong(*av, x->selindex);
    *ac = 1;
    return KEL_ERR_NONE;
}
// Restoring a value goes through chooser_int, so the item is sent as well as selected, and an
// index beyond the present items is ignored.
t_kel_err chooser_setvalueof(t_chooser* x, long ac, t_atom* av) {
    if (ac > 0 && av) chooser_int(x, (long)atom_getlong(av));
    return KEL_ERR_NONE;
}

void chooser_assist(t_chooser* x, void*, long io, long a, char* s) {
    static const char* const single[] = {"Index (Message or Single-Click)", "Item (Message or Single-Click)",
                                         "Index (Double-Click)", "Item (Double-Click)", "Preview Control",
                                         "Dump Outlet"};
    static const char* const many[] = {"selectedindices Message (Message or Single-Click)",
                                       "selecteditems Message (Message or Single-Click)",
                                       "selectedindices Message (Double-Click)", "selecteditems Message (Double-Click)",
                                       "Preview Control", "Dump Outlet"};
    if (!s) return;
    // An io of 1 asks about the inlet; otherwise `a` is the outlet number and must be 0 to 5 to
    // index the tables. The outlet texts follow multiselect because the messages sent from outlets
    // 0 to 3 change with it.
    if (io == 1) std::snprintf(s, 512, "%s", "Messages");
    else if (a >= 0 && a < 6) std::snprintf(s, 512, "%s", x->multiselect ? many[a] : single[a]);
}

// ---- the preview ----

bool player_class(t_object* o, t_symbol** cls) {
    // Tells whether an object can be driven by the preview, by its class name. Comparing pointers
    // is enough because symbols are interned.
    if (!o) return false;
    t_symbol* c = object_classname(o);
    for (const char* n : {"sfplay~", "movie", "imovie", "plk.movie", "plk.movie~"})
        if (c == gensym(n)) {
            if (cls) *cls = c;
            return true;
        }
    return false;
}

// Pending ticks and polls are cancelled before the player is let go, so that none starts on its
// behalf afterwards. Callers redraw, since the button is drawn dimmed without a player.
void unlink_player(t_chooser* x) {
    clock_unset((t_clock*)x->clock);
    qelem_unset((t_qelem*)x->qelem);
    if (x->player) object_detach_byptr(x, x->player);
    x->player = nullptr;
    x->progress = 0;
    x->playing = 0;
}

// A play state from the player: polling follows playing for a matrix player.
void apply_playstate(t_chooser* x, long p, double pos) {
    // Compares the reported state with the stored one and redraws once if the play state or the
    // position differs. A poll that brings nothing new costs no redraw, which matters at about 30
    // polls a second.
    const char playing = p ? 1 : 0;
    const bool changed = playing != x->playing;
    if (changed) {
        x->playing = playing;
        // Only a player of kind 1 is followed by the clock; for the others a state is fetched when
        // their update notification arrives.
        if (x->playerkind == 1) {
            if (playing) clock_fdelay((t_clock*)x->clock, 1000.0 / 30);
            else clock_unset((t_clock*)x->clock);
        }
        // A poll already queued would otherwise still run after playing has stopped.
        if (!playing) qelem_unset((t_qelem*)x->qelem);
    }
    if (pos != x->progress) {
        x->progress = pos;
        redraw(x);
    } else if (changed) {
        redraw(x);
    }
}

void ask_playstate(t_chooser* x) {
    if (!x->player) return;
    long p = 0, third = 0;
    double pos = 0;
    // The method is given three places to write to, and the last value is not used. All start at
    // zero, so a player that writes nothing counts as stopped at position 0.
    object_method(x->player, gensym("getplaystate"), &p, &pos, &third);
    apply_playstate(x, p, pos);
}

// The clock function only queues the poll and sets the next tick, about 33 ms ahead while playing
// and 200 ms otherwise. The work on the player is left to chooser_poll, which the queue element
// runs.
void chooser_tick(t_chooser* x) {
    qelem_set((t_qelem*)x->qelem);
    clock_fdelay((t_clock*)x->clock, x->playing ? 1000.0 / 30 : 200);
}

void chooser_play(t_chooser* x, long n) {
    if (!item_at(x, 0) || !x->player) return;
    chooser_playrow(x, 0, n);
}

void chooser_progress(t_chooser* x, double f) {
    // Stored as it comes; draw_playbutton skips values of zero or less and cuts larger ones off at
    // a full circle.
    x->progress = f;
    redraw(x);
}

// Reacts only to cords from outlet 4 of this box to an object that player_class accepts. Kind 1
// offers this box to the player, and kind 0 lets the player go if it is the linked one.
void* chooser_patchlineupdate(t_chooser* x, void*, long kind, t_object* src, long outlet, t_object* dst, long) {
    if (src != (t_object*)x || outlet != 4 || !player_class(dst, nullptr)) return nullptr;
    if (kind == 1) {
        static t_symbol* const controller = gensym("__controller__");
        // The symbol's s_thing carries this box to the player: the message of the same name has no
        // arguments, so the pointer must be in place before the call.
        controller->s_thing = (t_object*)x;
        object_method(dst, controller);
        t_symbol* cls = object_classname(dst);
        if (cls == gensym("plk.movie") || cls == gensym("plk.movie~")) qelem_set((t_qelem*)x->qelem);
    } else if (kind == 0 && dst == x->player) {
        unlink_player(x);
        redraw(x);
    }
    return nullptr;
}

// The play button drawn in a row, at the margin, the row height its size.
void draw_playbutton(t_chooser* x, t_jgraphics* g, long row, double h, const t_jrgba& ink) {
    // All sizes are fractions of the row height. With margin 10 and height 20 the ring is 16
    // across and centred at (20, 10), and the symbol is a 6 by 6 area starting at (17, 7), so both
    // share one centre. chooser_click repeats this geometry, and a change here has to be made
    // there too.
    const double x0 = (double)x->margin;
    t_jrgba c = ink;
    if (!x->player) c.alpha = 0.5;
    jgraphics_set_source_jrgba(g, &c);
    const double left = x0 + 0.35 * h, top = 0.35 * h, side = 0.3 * h;
    // Only the row being previewed shows the two pause bars; the other rows keep the triangle even
    // while something plays.
    if (row == x->previewrow && x->playing) {
        jgraphics_rectangle(g, left, top, 0.4 * side, side);
        jgraphics_rectangle(g, left + 0.6 * side, top, 0.4 * side, side);
    } else {
        jgraphics_move_to(g, left + 0.1 * side, top);
        jgraphics_line_to(g, left + side, top + side / 2);
        jgraphics_line_to(g, left + 0.1 * side, top + side);
        jgraphics_close_path(g);
    }
    jgraphics_fill(g);
    const double ring = 0.8 * h, cx = x0 + 0.1 * h + ring / 2, cy = 0.1 * h + ring / 2;
    jgraphics_set_line_width(g, 0.12 * h);
    // The previewed row gets a faint full ring with the progress drawn over it, so a progress of
    // 0.25 covers a quarter of the circle. The other rows have a plain ring.
    if (row == x->previewrow && x->player) {
        t_jrgba half = c;
        half.alpha = 0.5;
        jgraphics_set_source_jrgba(g, &half);
        jgraphics_arc(g, cx, cy, ring / 2, 0, 2 * M_PI);
        jgraphics_stroke(g);
        if (x->progress > 0) {
            c.alpha = 1;
            jgraphics_set_source_jrgba(g, &c);
            jgraphics_arc(g, cx, cy, ring / 2, 0, 2 * M_PI * std::min(1.0, x->progress));
            jgraphics_stroke(g);
        }
    } else {
        jgraphics_arc(g, cx, cy, ring / 2, 0, 2 * M_PI);
        jgraphics_stroke(g);
    }
}

// ---- a row dragged out ----

struct t_chooserdrag {
    t_object ob;
    // Borrowed from the chooser's list, like the chooser pointer below; chooserdrag_free releases
    // neither.
    t_string* item;
    t_chooser* chooser;
    // The file kind found by chooser_getrowobject, readable from outside as the attribute
    // "dragrole".
    t_symbol* dragrole;
};
t_class* s_chooserdrag = nullptr;

void* chooserdrag_new(t_string* item, t_chooser* from) {
    auto* d = (t_chooserdrag*)object_alloc(s_chooserdrag);
    if (!d) return nullptr;
    d->item = item;
    d->chooser = from;
    d->dragrole = empty();
    return d;
}
void chooserdrag_free(t_chooserdrag*) {}
void* chooserdrag_dropaction(t_chooserdrag*) { return nullptr; }
// The row as a file name: inside the prefix folder while one is set.
t_symbol* chooserdrag_getname(t_chooserdrag* d) {
    if (!d->item || !d->chooser) return empty();
    const char* text = string_getptr(d->item);
    // The prefix mode plays no part here: with a usable folder the full path is given even when
    // the outlets send the bare name.
    return prefix_folder(d->chooser) ? gensym(full_path(d->chooser, text).c_str()) : gensym(text);
}

// Makes the object that stands for a row while it is dragged. It returns null when the row is not
// in the list or no file kind is found for it.
void* chooser_getrowobject(t_chooser* x, void* row) {
    if (index_of(x, row) < 0) return nullptr;
    t_symbol* kind = nullptr;
    const char* text = string_getptr((t_string*)row);
    // The kind by the file itself inside the prefix folder, else by its name alone.
    if ((!x->prefixpath || filekind_getname(text, x->prefixpath, &kind) != 0) &&
        filekind_getname_fromfilename(text, 0, &kind) != 0)
        return nullptr;
    if (!is_set(kind)) return nullptr;
    auto* d = (t_chooserdrag*)chooserdrag_new((t_string*)row, x);
    if (d) d->dragrole = kind;
    return d;
}

// The inspector's choices: the empty symbol, then every name; made again when the number of
// names changed.
long s_kinds_seen = 0, s_collections_seen = 0;

// Writes the choices to the class, so they are shared by all choosers. Slot 0 holds the empty
// symbol, which is why the array is one longer than the names and each name moves up by one.
void set_enum(t_symbol* attr, std::vector<t_symbol*> names) {
    std::vector<t_atom> av(names.size() + 1);
    atom_setsym(&av[0], empty());
    for (size_t k = 0; k < names.size(); ++k) atom_setsym(&av[k + 1], names[k]);
    class_attr_addattr_atoms(s_chooser, attr->s_name, "enumvals", sym("atom"), 0, (long)av.size(), av.data());
}

void rebuild_kinds() {
    long count = 0;
    t_symbol** names = nullptr;
    // A failed query counts as no names, so the range below is empty and a null array is not read.
    if (filekind_getnames(&count, &names) != 0) count = 0;
    if (count != s_kinds_seen) {
        set_enum(sym("filekind"), std::vector<t_symbol*>(names, names + count));
        s_kinds_seen = count;
    }
    if (names) sysmem_freeptr(names);
}

void rebuild_collections() {
    t_atomarray* arr = nullptr;
    collection_getallnames(&arr, 1 | 4);
    long ac = 0;
    t_atom* av = nullptr;
    std::vector<t_symbol*> names;
    if (arr && atomarray_getatoms(arr, &ac, &av) == KEL_ERR_NONE)
        for (long k = 0; k < ac; ++k)
            if (av[k].a_type == A_SYM) names.push_back(atom_getsym(av + k));
    // The symbols have been copied out by now and outlive the array, but `av` must not be used
    // after this.
    if (arr) object_free(arr);
    if ((long)names.size() != s_collections_seen) {
        // Byte order, so capital letters sort before small ones.
        std::sort(names.begin(), names.end(), [](t_symbol* a, t_symbol* b) { return std::strcmp(a->s_name, b->s_name) < 0; });
        s_collections_seen = (long)names.size();
        set_enum(sym("collection"), names);
    }
}

// ---- the table view's client ----

void* chooser_getcelltext(t_chooser* x, t_symbol*, void* row, char* text, long maxlen) {
    if (text && maxlen > 0 && index_of(x, row) >= 0) std::snprintf(text, (size_t)maxlen, "%s", string_getptr((t_string*)row));
    return nullptr;
}

void* chooser_selectedrow(t_chooser* x, void* row) {
    long i = index_of(x, row);
    // Stops here for selections made by select_quietly, so a message that sets the selection does
    // not send the item a second time or when it should stay silent.
    if (i < 0 || x->suppress) return nullptr;
    x->selindex = i;
    output(x, i, false);
    return nullptr;
}

void* chooser_doubleclick(t_chooser* x, t_symbol*, void* row) {
    long i = index_of(x, row);
    if (i < 0) return nullptr;
    // selindex is updated as for a single click, so that a later bang or next starts from this
    // row.
    x->selindex = i;
    output(x, i, true);
    return nullptr;
}

void* chooser_getrowcolor(t_chooser* x, void*, long flag, t_jrgba* c) {
    if (c) *c = flag ? x->bgcolor : x->stripecolor;
    return nullptr;
}

void* chooser_paintitem(t_chooser* x, t_object* pv, t_symbol*, void* row, int selected, int rowindex, double width,
                        double height) {
    t_jgraphics* g = pv ? patcherview_get_jgraphics(pv) : nullptr;
    if (!g || index_of(x, row) < 0) return nullptr;
    // Kept for chooser_click, which receives a position inside the row but not the row's height.
    x->rowheight = height;
    // A selected row without a custom colour gets a fully transparent fill, so whatever the view
    // has already painted there stays visible. Rows that are not selected alternate, even ones in
    // stripecolor and odd ones in bgcolor.
    t_jrgba fill = selected ? (x->useselectioncolor ? x->selectioncolor : t_jrgba{0, 0, 0, 0})
                            : ((rowindex % 2) ? x->bgcolor : x->stripecolor);
    jgraphics_set_source_jrgba(g, &fill);
    jgraphics_rectangle(g, 0, 0, width, height);
    jgraphics_fill(g);
    t_jfont* f = jbox_createfont((t_object*)x);
    t_jtextlayout* l = jtextlayout_create();
    if (f && l) {
        long just = (long)object_attr_getlong(x, sym("textjustification"));
        // Maps the attribute values 0, 1 and 2 to the flags 1, 4 and 2; any other value falls back
        // to the first entry.
        static const long h[] = {1, 4, 2};
        long flags = 32 | h[just >= 0 && just <= 2 ? just : 0];
        double m = (double)x->margin, off = 0;
        if (x->preview) {
            draw_playbutton(x, g, index_of(x, row), height, x->textcolor);
            // Shifts the text past the button. With width 200, height 20 and margin 10 the text
            // starts at 34 and is 156 wide, which leaves the same margin of 10 on the right;
            // without the preview it starts at 10 and is 180 wide.
            off = 1.2 * height;
        }
        jtextlayout_set(l, string_getptr((t_string*)row), f, m + off, 0, width - (2 * m + off), height, flags,
                        JGRAPHICS_TEXTLAYOUT_USEELLIPSIS);
        jtextlayout_settextcolor(l, &x->textcolor);
        jtextlayout_draw(l, g);
    }
    // Either of the two may have failed to be created while the other exists, so each is released
    // on its own.
    if (l) jtextlayout_destroy(l);
    if (f) jfont_destroy(f);
    return nullptr;
}

void* chooser_paint(t_chooser* x, t_object* view) {
    t_jgraphics* g = view ? patcherview_get_jgraphics(view) : nullptr;
    t_rect r{};
    if (!g || jbox_get_rect_for_view(&x->box, view, &r) != KEL_ERR_NONE) return nullptr;
    jgraphics_set_source_jrgba(g, &x->bgcolor);
    jgraphics_rectangle(g, 0, 0, r.width, r.height);
    // Only the background is painted here; the rows come from the view, which calls
    // chooser_paintitem for each cell.
    jgraphics_fill(g);
    return nullptr;
}

void* chooser_newpatcherview(t_chooser* x, t_object* pv) {
    jdataview_patchervis(x->dv, pv, (t_object*)x);
    return nullptr;
}
void* chooser_freepatcherview(t_chooser* x, t_object* pv) {
    jdataview_patcherinvis(x->dv, pv);
    return nullptr;
}
// Registered for both focus gained and focus lost, since either way the rows are simply painted
// again.
void* chooser_focus(t_chooser* x, t_object* pv) {
    jdataview_repaintforview(x->dv, pv);
    return nullptr;
}
void* chooser_nothing(t_chooser*) { return nullptr; }

long chooser_oksize(t_chooser* x, t_jbox*, t_rect* r, t_symbol*) {
    // The single column is kept as wide as the box. Returning 1 accepts the size unchanged.
    if (r) jcolumn_setwidth(jdataview_getnamedcolumn(x->dv, listcol()), (long)r->width);
    return 1;
}

// The row height and text inset follow the box's font.
void fit_font(t_chooser* x) {
    t_jfont* f = jbox_createfont((t_object*)x);
    if (!f) return;
    double w = 0, h = 0;
    jfont_text_measure(f, "", &w, &h);
    jfont_destroy(f);
    // A height that could not be measured leaves the old row height and margin in place. Otherwise
    // a font height of 15 gives rows of 24 and a margin of 12.
    if (h <= 0) return;
    jdataview_setheight(x->dv, (long)(1.6 * h));
    x->margin = (long)(0.8 * h);
}

void* chooser_notify(t_chooser* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    static t_symbol* const modified = gensym("attr_modified");
    // Changes to this box's own font attributes alter the text height, so the row height and
    // margin are worked out again.
    if (msg == modified && sender == x) {
        t_symbol* name = (t_symbol*)object_method((t_object*)data, gensym("getname"));
        if (name == sym("fontname") || name == sym("fontsize") || name == sym("fontface")) fit_font(x);
    }
    if (sender && sender == x->player) {
        // The player is going away, so the pointer has to be dropped now; later polls and clicks
        // test x->player and then do nothing.
        if (msg == gensym("free")) {
            unlink_player(x);
            redraw(x);
        } else if (msg == gensym("update")) {
            ask_playstate(x);
        }
    }
    // Each notification is passed on to the box, including those handled above.
    return jbox_notify(&x->box, s, msg, sender, data);
}

// ---- filling ----

bool type_passes(t_chooser* x, t_fourcc type) {
    // An empty type list means no restriction, not that nothing passes.
    if (x->ntypes == 0) return true;
    for (long k = 0; k < x->ntypes; ++k)
        if (x->types[k] == type) return true;
    return false;
}

// `w` enters each folder once: a folder reached twice (a link loop) is not walked again.
long walk(t_chooser* x, const std::string& text, long level, short path, kelfiles::FolderWalk& w) {
    // Level 0 is the prefix folder itself, so a depth of 0 lists only that folder and a depth of 1
    // also lists its direct subfolders. The depth is tested first, so a folder that lies too deep
    // is not recorded as visited.
    if (x->depth < level || !w.enter(path, int(level))) return 0;
    t_folderstate* f = path_openfolder(path);
    if (!f) {
        object_error((t_object*)x, "%s", "no folder");
        return 0;
    }
    long count = 0;
    t_fourcc type = 0;
    char name[MAX_FILENAME_CHARS];
    // Used to cut the prefix from names found in subfolders, which makes items relative to it.
    // With prefix "/snd/", the file a.wav in "/snd/kit/" becomes "kit/a.wav", and full_path puts
    // the two together again.
    const size_t prefixlen = std::strlen(x->prefix->s_name);
    t_fileref ref;
    // A file's type is read from its contents only when file types are set: without them
    // only folders matter, and the folder listing knows those already.
    while (path_foldernextfileref(f, &ref)) {
        std::snprintf(name, sizeof name, "%s", ref.name ? ref.name->s_name : "");
        type = (ref.flags & 1) ? KEL_FOURCC_FOLDER : x->ntypes ? fileref_getfiletype(&ref, 0) : 0;
        const bool dot = name[0] == '.';
        bool passes = type_passes(x, type);
        // When types are set but none was recognised, the file is looked up once more with the
        // wanted types as a guide. The lookup takes writable arguments, so it works on copies and
        // leaves `name` and `path` intact for the code below.
        if (!passes && x->ntypes && type == 0) {
            t_fourcc t = 0;
            char n2[MAX_FILENAME_CHARS];
            std::snprintf(n2, sizeof n2, "%s", name);
            short p2 = path;
            if (locatefile_extended(n2, &p2, &t, x->types, (short)x->ntypes) == 0) passes = type_passes(x, t);
        }
        if ((x->showdotfiles || !dot) && passes && (!is_set(x->filtertext) || chooser_filtermatch(x->filtertext->s_name, name))) {
            std::string item = level == 0 ? std::string(name)
                                          : (text.size() > prefixlen ? text.substr(prefixlen) : std::string()) + name;
            add_item(x, item);
            ++count;
        }
        // A subfolder is entered whether or not it was listed itself, so a type or text filter
        // that rejects the folder's name can still find files inside it. With a depth of 0 the
        // path is not even resolved.
        if (type == KEL_FOURCC_FOLDER && x->depth != 0) {
            std::string sub = text;
            // Makes sure there is exactly one added separator before the name, and the slash after
            // it lets the next level append file names directly.
            if (sub.empty() || sub.back() != '/') sub += '/';
            sub += name;
            sub += '/';
            short subpath = 0;
            char file[MAX_FILENAME_CHARS] = "";
            if (path_frompathname(sub.c_str(), &subpath, file) == 0) count += walk(x, sub, level + 1, subpath, w);
        }
    }
    path_closefolder(f);
    return count;
}

// Packs up to four characters into a code, first character highest, and fills short names with
// spaces: "AB" becomes 0x41422020. Characters after the fourth are ignored. The casts through
// unsigned char keep a byte above 127 from spreading its sign over the others.
t_fourcc type_code(const char* t) {
    char four[4] = {' ', ' ', ' ', ' '};
    for (int k = 0; k < 4 && t[k]; ++k) four[k] = t[k];
    return ((t_fourcc)(unsigned char)four[0] << 24) | ((t_fourcc)(unsigned char)four[1] << 16) |
           ((t_fourcc)(unsigned char)four[2] << 8) | (t_fourcc)(unsigned char)four[3];
}

// Searches with the text from chooser_searchtext and adds the file names of the rows that pass the
// filters. A failed search still empties the list and returns 0, not the -1 that chooser_populate
// uses for having no source.
long fill_from_database(t_chooser* x) {
    char text[2048];
    chooser_searchtext(x, text, sizeof text);
    t_dictionary* d = dictionary_new();
    t_object* rows = nullptr;
    bool found = d && unibrowser_search_dosearch(text, d) == KEL_ERR_NONE &&
                 dictionary_getatomarray(d, sym("sqlresult"), &rows) == KEL_ERR_NONE && rows;
    clear_items(x);
    long count = 0;
    long ac = 0;
    t_atom* av = nullptr;
    if (found && atomarray_getatoms((t_atomarray*)rows, &ac, &av) == KEL_ERR_NONE) {
        for (long k = 0; k < ac; ++k) {
            auto* row = (t_dictionary*)atom_getobj(av + k);
            const char *file = nullptr, *path = nullptr, *type = nullptr;
            if (!row || dictionary_getstring(row, sym("_filename"), &file) != KEL_ERR_NONE ||
                dictionary_getstring(row, sym("_path"), &path) != KEL_ERR_NONE ||
                dictionary_getstring(row, sym("_type"), &type) != KEL_ERR_NONE || !file || !path || !type || !*file ||
                !*path || !*type)
                continue;   // an empty column is as good as none
            if (!x->showdotfiles && file[0] == '.') continue;
            if (!type_passes(x, type_code(type))) continue;
            if (is_set(x->filtertext) && !chooser_filtermatch(x->filtertext->s_name, file)) continue;
            add_item(x, file);
            ++count;
        }
    }
    // The result rows are reached through this dictionary, so it is released only after the loop
    // has finished with them.
    if (d) object_free(d);
    return count;
}

void fill_and_report(t_chooser* x) {
    long n = chooser_populate(x);
    // A negative count means that no source is set, and then nothing is sent; a fill that finds no
    // files still reports 0.
    if (n < 0) return;
    send_count(x, "populate", n);
    redraw(x);
}
// Called by the setters after they have stored their value. With autopopulate off, a new source or
// filter waits for the next fill.
void refill(t_chooser* x) {
    if (x->autopopulate) fill_and_report(x);
}

// ---- attributes ----

t_kel_err set_prefix(t_chooser* x, void*, long ac, t_atom* av) {
    x->prefix = empty();
    x->prefixpath = 0;
    t_symbol* s = ac > 0 && av ? atom_getsym(av) : empty();
    if (!is_set(s)) return KEL_ERR_NONE;
    char name[MAX_PATH_CHARS];
    std::snprintf(name, sizeof name, "%s", s->s_name);
    short found = 0;
    t_fourcc outtype = 0, fold = KEL_FOURCC_FOLDER;
    char full[MAX_PATH_CHARS];
    // Looks for a folder of that name and stores its absolute path; if it is not found, the text
    // is kept as given and still tried as a path below.
    if (locatefile_extended(name, &found, &outtype, &fold, 1) == 0 && path_toabsolutesystempath(found, name, full) == 0)
        x->prefix = gensym(full);
    else
        x->prefix = s;
    short path = 0;
    char file[MAX_FILENAME_CHARS] = "";
    std::string text = x->prefix->s_name;
    if (path_frompathname(text.c_str(), &path, file) != 0) return KEL_ERR_NONE;
    // The closing slash is what full_path and the name cutting in walk depend on. The path is
    // resolved again with it, because prefixpath has to belong to the final text.
    if (text.back() != '/') {
        text += '/';
        x->prefix = gensym(text.c_str());
        if (path_frompathname(text.c_str(), &path, file) != 0) return KEL_ERR_NONE;
    }
    x->prefixpath = path;
    // chooser_populate prefers a collection to a folder, so one left in place would hide the new
    // prefix. The field is written directly, which avoids a second refill, and the touch tells
    // listeners about the change.
    if (is_set(x->collection)) {
        x->collection = empty();
        object_attr_touch(x, sym("collection"));
    }
    refill(x);
    return KEL_ERR_NONE;
}

// The atoms are joined, so a collection name with spaces works without quotes. Choosing the same
// name again does nothing and does not refill.
t_kel_err set_collection(t_chooser* x, void*, long ac, t_atom* av) {
    t_symbol* c = gensym(atoms_text(ac, av).c_str());
    if (c == x->collection) return KEL_ERR_NONE;
    // Goes through set_prefix with the empty symbol, which clears the folder and returns without a
    // refill; the one refill happens below, after the collection is stored.
    if (x->prefixpath) object_attr_setsym(x, sym("prefix"), empty());
    if (is_set(c) && is_set(x->filekind)) {
        x->filekind = empty();
        object_attr_touch(x, sym("filekind"));
    }
    x->collection = c;
    refill(x);
    return KEL_ERR_NONE;
}

t_kel_err get_collection(t_chooser* x, void*, long* ac, t_atom** av) {
    // Reading the attribute also brings the choices of the inspector up to date.
    rebuild_collections();
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != KEL_ERR_NONE) return KEL_ERR_OUTOFMEM;
    atom_setsym(*av, x->collection);
    *ac = 1;
    return KEL_ERR_NONE;
}

t_kel_err set_filekind(t_chooser* x, void*, long ac, t_atom* av) {
    rebuild_kinds();
    // Cleared before the argument is looked at, so an empty value simply removes the kind and
    // leaves the items as they are.
    x->filekind = empty();
    t_symbol* k = ac > 0 && av ? atom_getsym(av) : empty();
    if (!is_set(k)) return KEL_ERR_NONE;
    x->filekind = k;
    if (is_set(x->collection)) {
        x->collection = empty();
        object_attr_touch(x, sym("collection"));
    }
    if (x->prefixpath) object_attr_setsym(x, sym("prefix"), empty());
    refill(x);
    return KEL_ERR_NONE;
}

t_kel_err set_types(t_chooser* x, void*, long ac, t_atom* av) {
    x->ntypes = 0;
    // Limiting the atoms that are read also limits ntypes, so the array cannot overflow. Atoms
    // that are not symbols, and empty symbols, are skipped without leaving a gap.
    for (long k = 0; k < ac && k < CHOOSER_MAXTYPES; ++k)
        if (av[k].a_type == A_SYM && atom_getsym(av + k)->s_name[0]) x->types[x->ntypes++] = type_code(atom_getsym(av + k)->s_name);
    refill(x);
    return KEL_ERR_NONE;
}
t_kel_err get_types(t_chooser* x, void*, long* ac, t_atom** av) {
    char alloc = 0;
    // Room for at least one atom is requested even with no types set; the count returned is then
    // 0.
    if (atom_alloc_array(x->ntypes > 0 ? x->ntypes : 1, ac, av, &alloc) != KEL_ERR_NONE) return KEL_ERR_OUTOFMEM;
    for (long k = 0; k < x->ntypes; ++k) {
        // Undoes type_code, highest byte first. The spaces that filled up a short name remain in
        // the result.
        char four[5] = {(char)(x->types[k] >> 24), (char)(x->types[k] >> 16), (char)(x->types[k] >> 8), (char)x->types[k], 0};
        atom_setsym(*av + k, gensym(four));
    }
    *ac = x->ntypes;
    return KEL_ERR_NONE;
}

// Stores a value only if it differs, so setting an attribute to what it already holds does not
// walk the folder again. The field is written before the refill, which reads it.
template <typename T>
t_kel_err store_and_refill(t_chooser* x, T* field, T v) {
    if (*field == v) return KEL_ERR_NONE;
    *field = v;
    refill(x);
    return KEL_ERR_NONE;
}
t_kel_err set_depth(t_chooser* x, void*, long ac, t_atom* av) {
    long d = ac > 0 && av ? (long)atom_getlong(av) : 0;
    // A negative depth is ignored and the old one stays.
    if (d < 0) return KEL_ERR_NONE;
    return store_and_refill(x, &x->depth, d);
}
t_kel_err set_showdotfiles(t_chooser* x, void*, long ac, t_atom* av) {
    return store_and_refill(x, &x->showdotfiles, (char)(ac > 0 && av && atom_getlong(av) ? 1 : 0));
}
t_kel_err set_factorycontent(t_chooser* x, void*, long ac, t_atom* av) {
    return store_and_refill(x, &x->factorycontent, (char)(ac > 0 && av && atom_getlong(av) ? 1 : 0));
}
t_kel_err set_filtertext(t_chooser* x, void*, long ac, t_atom* av) {
    return store_and_refill(x, &x->filtertext, ac > 0 && av ? atom_getsym(av) : empty());
}
t_kel_err set_autopopulate(t_chooser* x, void*, long ac, t_atom* av) {
    char v = ac > 0 && av && atom_getlong(av) ? 1 : 0;
    if (v == x->autopopulate) return KEL_ERR_NONE;
    x->autopopulate = v;
    // Switching it on fills at once, because changes made while it was off did not. Switching it
    // off leaves the items alone.
    if (v) fill_and_report(x);
    return KEL_ERR_NONE;
}

t_kel_err set_multiselect(t_chooser* x, void*, long ac, t_atom* av) {
    x->multiselect = ac > 0 && av && atom_getlong(av) ? 1 : 0;
    jdataview_setcanselectmultiple(x->dv, x->multiselect);
    // A message with the prefix as its selector has room for one item as argument, not for a
    // selection, so mode 1 falls back to 0 here. set_prefix_mode refuses the same pair from the
    // other side.
    if (x->multiselect && x->prefix_mode == 1) {
        object_warn((t_object*)x, "%s", "multiple selection disables prefix mode 1");
        x->prefix_mode = 0;
    }
    return KEL_ERR_NONE;
}

t_kel_err set_prefix_mode(t_chooser* x, void*, long ac, t_atom* av) {
    long m = ac > 0 && av ? (long)atom_getlong(av) : 0;
    if (m == 1 && x->multiselect) {
        object_error((t_object*)x, "%s", "cannot use prefix mode 1 with multiple selection");
        return KEL_ERR_GENERIC;
    }
    // Other numbers are pulled into range, so 7 becomes 2 and -1 becomes 0.
    x->prefix_mode = std::clamp(m, 0L, 2L);
    return KEL_ERR_NONE;
}

t_kel_err set_headerheight(t_chooser* x, void*, long ac, t_atom* av) {
    long h = ac > 0 && av ? (long)atom_getlong(av) : 0;
    if (h < 0 || h > 99) return KEL_ERR_NONE;
    x->headerheight = h;
    jdataview_setcolumnheaderheight(x->dv, (double)h);
    return KEL_ERR_NONE;
}

t_kel_err set_headerlabel(t_chooser* x, void*, long ac, t_atom* av) {
    t_symbol* s = ac > 0 && av ? atom_getsym(av) : empty();
    if (s == x->headerlabel) return KEL_ERR_NONE;
    x->headerlabel = s;
    jcolumn_setlabel(jdataview_getnamedcolumn(x->dv, listcol()), s);
    return KEL_ERR_NONE;
}

t_kel_err set_enabledrag(t_chooser* x, void*, long ac, t_atom* av) {
    x->enabledrag = ac > 0 && av && atom_getlong(av) ? 1 : 0;
    jdataview_setdragenabled(x->dv, x->enabledrag);
    return KEL_ERR_NONE;
}

// Replaces the items with the texts between commas: the atoms a b , c give "a b" and "c". Two
// commas in a row give an empty item, while a comma at the very end adds nothing after it.
t_kel_err set_items(t_chooser* x, void*, long ac, t_atom* av) {
    clear_items(x);
    // The marker that get_items writes for an empty list, so it must not turn into an item.
    if (ac == 1 && av && av[0].a_type == A_SYM && atom_getsym(av) == sym("<empty>")) return KEL_ERR_NONE;
    // A saved patcher holds the commas as the symbol ",".
    auto comma = [](const t_atom& a) { return a.a_type == A_COMMA || (a.a_type == A_SYM && atom_getsym(&a) == gensym(",")); };
    long start = 0;
    // Runs one step past the last atom, because the last item has no comma after it. The test for
    // the end comes first and keeps av[ac] from being read.
    for (long k = 0; k <= ac; ++k)
        if (k == ac || comma(av[k])) {
            if (k > start || k < ac) add_item(x, atoms_text(k - start, av + start));
            start = k + 1;
        }
    redraw(x);
    return KEL_ERR_NONE;
}

// The reverse of set_items: each text is parsed back into atoms, with a comma atom between items.
// When there are no atoms at all, the marker "<empty>" is returned instead.
t_kel_err get_items(t_chooser* x, void*, long* ac, t_atom** av) {
    std::vector<t_atom> out;
    long n = (long)linklist_getsize(x->items);
    for (long i = 0; i < n; ++i) {
        if (i) {
            t_atom comma{};
            comma.a_type = A_COMMA;
            out.push_back(comma);
        }
        long pac = 0;
        t_atom* pav = nullptr;
        if (atom_setparse(&pac, &pav, string_getptr(item_at(x, i))) == KEL_ERR_NONE)
            out.insert(out.end(), pav, pav + pac);
        if (pav) sysmem_freeptr(pav);
    }
    if (out.empty()) {
        t_atom e;
        atom_setsym(&e, sym("<empty>"));
        out.push_back(e);
    }
    char alloc = 0;
    if (atom_alloc_array((long)out.size(), ac, av, &alloc) != KEL_ERR_NONE) return KEL_ERR_OUTOFMEM;
    std::copy(out.begin(), out.end(), *av);
    *ac = (long)out.size();
    return KEL_ERR_NONE;
}

// ---- life ----

void* chooser_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d || !s_chooser) return nullptr;
    auto* x = (t_chooser*)object_alloc(s_chooser);
    if (!x) return nullptr;
    // Several methods, chooser_oksize and the patcher view ones among them, use the view without a
    // null test, so it is made before the box is set up.
    x->dv = jdataview_new();
    jdataview_setclient(x->dv, (t_object*)x);
    jdataview_setcolumnheaderheight(x->dv, 0);
    t_jcolumn* col = jdataview_addcolumn(x->dv, listcol(), nullptr);
    jcolumn_setlabel(col, empty());
    // These strings are message names: the view sends them to this box, and they must match the
    // names under which chooser_paintitem and chooser_click are registered.
    jcolumn_setcustompaint(col, sym("paintitem"));
    jcolumn_setmaxwidth(col, 8000);
    jcolumn_setcellclickmsg(col, sym("click"));
    jdataview_setsearchcolumn(x->dv, col);
    jdataview_setautosizerightcolumn(x->dv, 1);
    if (jbox_new(&x->box, 327, ac, av) != KEL_ERR_NONE) {
        object_free(x->dv);
        // Set to null so that chooser_free, which skips a null view, does not release it a second
        // time.
        x->dv = nullptr;
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    // A box typed into a patcher comes with no size of its own.
    if (x->box.patching_rect.width <= 0) x->box.patching_rect.width = 100;
    if (x->box.patching_rect.height <= 0) x->box.patching_rect.height = 100;
    // The fields get their defaults before attr_dictionary_process runs, so that saved attribute
    // values replace them and not the other way round.
    x->ntypes = 0;
    x->collection = x->prefix = x->filekind = x->filtertext = x->headerlabel = empty();
    x->prefixpath = 0;
    x->factorycontent = 0;
    for (int k = 5; k >= 0; --k) x->outlets[k] = outlet_new(x, nullptr);
    x->headerheight = 0;
    x->selindex = 0;
    x->suppress = 0;
    x->enabledrag = 1;
    x->bgcolor = {1, 1, 1, 1};
    x->stripecolor = {0.93, 0.93, 0.93, 1};
    x->textcolor = {0, 0, 0, 1};
    x->selectioncolor = {0.6, 0.75, 0.95, 1};
    // Has to exist before the attributes are applied, because the setters for items and for a
    // source write to it.
    x->items = linklist_new();
    x->playing = 0;
    x->playerkind = 0;
    x->progress = 0;
    // No row is being previewed; -1 matches no row index when the buttons are drawn.
    x->previewrow = -1;
    x->player = nullptr;
    x->loadsel = sym("open");
    x->clock = clock_new(x, (method)chooser_tick);
    x->qelem = qelem_new(x, (method)chooser_poll);
    // Runs the setters, which may already fill the list if autopopulate is saved as on. The row
    // height is fitted afterwards, when the box has its final font.
    attr_dictionary_process(x, d);
    fit_font(x);
    jbox_ready(&x->box);
    return x;
}

// The clock and the queue element go first, so that no tick or poll can run on a box being taken
// apart. The view then drops its rows before the list frees the strings they point to, and the
// view itself goes last.
void chooser_free(t_chooser* x) {
    if (x->clock) {
        clock_unset((t_clock*)x->clock);
        clock_free((t_clock*)x->clock);
    }
    if (x->qelem) qelem_free((t_qelem*)x->qelem);
    x->clock = x->qelem = nullptr;
    if (x->player) object_detach_byptr(x, x->player);
    x->player = nullptr;
    jbox_free(&x->box);
    if (x->dv) jdataview_clear(x->dv);
    if (x->items) object_free(x->items);
    if (x->dv) object_free(x->dv);
    x->items = nullptr;
    x->dv = nullptr;
}

} // namespace

// The returned text belongs to the item and is good only until that item is removed or the list is
// refilled. A null box or a bad index gives null.
KEL_API const char* chooser_itemtext(t_chooser* x, long index) {
    t_string* s = x ? item_at(x, index) : nullptr;
    return s ? string_getptr(s) : nullptr;
}

KEL_API long chooser_itemcount(t_chooser* x) { return x && x->items ? (long)linklist_getsize(x->items) : 0; }

// A filter of one character must match the first character of the name, and a longer one may match
// anywhere, both with case. So "a" accepts "apple" but not "banana", while "an" accepts "banana".
// Callers skip the test when no filter is set.
KEL_API long chooser_filtermatch(const char* filter, const char* name) {
    if (!filter || !name) return 0;
    if (std::strlen(filter) < 2) return name[0] == filter[0];
    return std::strstr(name, filter) != nullptr;
}

// Builds the search term from the collection if one is set, otherwise from the file kind. The
// buffer is terminated first, so the caller gets an empty string when neither is set, and a longer
// text is cut to fit.
KEL_API void chooser_searchtext(t_chooser* x, char* out, long size) {
    if (!out || size <= 0) return;
    out[0] = 0;
    const bool coll = is_set(x->collection);
    t_symbol* v = coll ? x->collection : x->filekind;
    if (!is_set(v)) return;
    std::string term = kel::browser::keyed_term(coll ? "collection" : "kind", v->s_name);
    std::snprintf(out, (size_t)std::min(size, 2048L), "%s%s", term.c_str(), x->factorycontent ? " factory:true" : "");
}

// Empties the list and fills it from the database or else from the prefix folder. It returns the
// number of items added, or -1 when there is no source, in which case the list is already empty.
KEL_API long chooser_populate(t_chooser* x) {
    if (!x) return -1;
    if (is_set(x->collection) || is_set(x->filekind)) return fill_from_database(x);
    clear_items(x);
    if (!x->prefixpath) return -1;
    // A new record of visited folders for each fill; one kept from the last fill would make walk
    // skip every folder it had seen.
    kelfiles::FolderWalk w("chooser", CHOOSER_MAXDEPTH);
    return walk(x, x->prefix->s_name, 0, x->prefixpath, w);
}

// Starts the preview of a row or, with play at 0, stops the present one, where the row number is
// not used. The player gets its load message first, then loop off, then the toggle that sets it
// going.
KEL_API void chooser_playrow(t_chooser* x, long r, long play) {
    if (!x || !x->player) return;
    if (play) {
        t_string* s = item_at(x, r);
        if (!s) return;
        x->previewrow = r;
        x->playing = 1;
        t_atom a;
        atom_setsym(&a, gensym(string_getptr(s)));
        object_method_typed(x->player, x->loadsel, 1, &a, nullptr);
        atom_setlong(&a, 0);
        object_method_typed(x->player, gensym("loop"), 1, &a, nullptr);
        object_method_typed(x->player, gensym("toggleplay"), 0, nullptr, nullptr);
    } else {
        x->playing = 0;
        object_method_typed(x->player, gensym("toggleplay"), 0, nullptr, nullptr);
    }
    redraw(x);
}

KEL_API void chooser_click(t_chooser* x, t_symbol*, void* row, double px, double py) {
    if (!x || !x->preview || !x->player) return;
    long r = index_of(x, row);
    const double h = x->rowheight, left = (double)x->margin + 0.2 * h, top = 0.2 * h, side = 0.6 * h;
    // The clickable square lies inside the ring and shares its centre: with margin 10 and height
    // 20 it runs from 14 to 26 across and 4 to 16 down. The right and lower edges are excluded.
    if (r < 0 || px < left || px >= left + side || py < top || py >= top + side) return;
    // A preview that has already moved on is paused or resumed without loading the file again. The
    // stored play state is left alone here and follows from the player's next report.
    if (r == x->previewrow && x->progress != 0) {
        object_method_typed(x->player, gensym("toggleplay"), 0, nullptr, nullptr);
        redraw(x);
        return;
    }
    // Stopping the old row sets playing to 0, and the next line depends on that. If row 2 plays
    // and row 5 is clicked, row 2 is stopped first and row 5 then starts; without this step the
    // click would only stop.
    if (r != x->previewrow && x->playing) chooser_playrow(x, x->previewrow, 0);
    chooser_playrow(x, r, x->playing ? 0 : 1);
}

KEL_API void chooser_link(t_chooser* x, t_object* player) {
    if (!x || !player || player == x->player) return;
    if (x->player) object_detach_byptr(x, x->player);
    x->player = player;
    t_symbol* cls = object_classname(player);
    const bool matrix = cls == gensym("plk.movie") || cls == gensym("plk.movie~");
    const bool movie = cls == gensym("movie") || cls == gensym("imovie");
    // The classes differ in the message that loads a file, so it is chosen once here and used by
    // chooser_playrow.
    x->loadsel = sym(matrix || movie ? "read" : "open");
    x->playerkind = matrix ? 1 : movie ? 2 : 3;
    t_symbol *ns = nullptr, *name = nullptr;
    // Attaching needs a registered object, so a player without a registered name gets a unique one
    // first. The attachment is what brings its "free" and "update" notifications to
    // chooser_notify.
    if (object_findregisteredbyptr(&ns, &name, player) != KEL_ERR_NONE || !name)
        object_register(sym("box"), symbol_unique(), player);
    object_attach_byptr(x, player);
}

KEL_API void chooser_poll(t_chooser* x) {
    if (!x || !x->player) return;
    ask_playstate(x);
    // The state was refreshed just above, so a player that has stopped gets no further bang. One
    // whose "automatic" is 0 gets a bang with each poll while it plays.
    if (x->playing && object_attr_getlong(x->player, sym("automatic")) == 0)
        object_method_typed(x->player, gensym("bang"), 0, nullptr, nullptr);
}

// Casting through a plain function type drops the signature, so the compiler cannot check a
// handler against its message. The type given in the table below has to match the handler's
// parameters.
#define CH(fn) ((method)(void (*)(void))(fn))

KEL_API void chooser_initclass(void) {
    static std::once_flag once;
    // The classes are registered once, however often and from whichever thread this is called.
    std::call_once(once, [] {
        jdataview_initclass();
        t_class* c = class_new("chooser", CH(chooser_new), CH(chooser_free), (long)sizeof(t_chooser), nullptr, A_GIMME, 0);
        class_setflags(c, class_getflags(c) | CLASS_FLAG_NEWDICTIONARY);
        jbox_initclass(c, BOXFLAG_FONTATTR | BOXFLAG_TEXTJUSTIFICATIONATTR);
        struct M {
            method fn;
            const char* name;
            long type;
        } const ms[] = {
            {CH(chooser_clear), "clear", A_NOTHING},       {CH(chooser_append), "append", A_GIMME},
            {CH(chooser_insert), "insert", A_GIMME},       {CH(chooser_delete), "delete", A_GIMME},
            {CH(chooser_int), "int", A_LONG},              {CH(chooser_float), "float", A_FLOAT},
            {CH(chooser_bang), "bang", A_NOTHING},         {CH(chooser_set), "set", A_LONG},
            {CH(chooser_setnext), "setnext", A_NOTHING},   {CH(chooser_setprev), "setprev", A_NOTHING},
            {CH(chooser_next), "next", A_NOTHING},         {CH(chooser_prev), "prev", A_NOTHING},
            {CH(chooser_anything), "anything", A_GIMME},   {CH(chooser_sort), "sort", A_GIMME},
            {CH(chooser_count), "count", A_NOTHING},       {CH(chooser_preset), "preset", A_NOTHING},
            {CH(chooser_getvalueof), "getvalueof", A_CANT}, {CH(chooser_setvalueof), "setvalueof", A_CANT},
            {CH(chooser_assist), "assist", A_CANT},        {CH(chooser_newpatcherview), "newpatcherview", A_CANT},
            {CH(chooser_freepatcherview), "freepatcherview", A_CANT}, {CH(chooser_paint), "paint", A_CANT},
            {CH(chooser_paintitem), "paintitem", A_CANT},  {CH(chooser_oksize), "oksize", A_CANT},
            {CH(chooser_notify), "notify", A_CANT},        {CH(chooser_selectedrow), "selectedrow", A_CANT},
            {CH(chooser_doubleclick), "doubleclick", A_CANT}, {CH(chooser_getcelltext), "getcelltext", A_CANT},
            {CH(chooser_getrowcolor), "getrowcolor", A_CANT}, {CH(chooser_focus), "focusgained", A_CANT},
            {CH(chooser_focus), "focuslost", A_CANT},      {CH(chooser_nothing), "mousedown", A_CANT},
            {CH(chooser_play), "play", A_LONG},            {CH(chooser_progress), "progress", A_FLOAT},
            {CH(chooser_link), "link", A_CANT},            {CH(chooser_click), "click", A_CANT},
            {CH(chooser_patchlineupdate), "patchlineupdate", A_CANT},
            {CH(chooser_getrowobject), "getrowobject", A_CANT},
        };
        for (const M& m : ms) {
            // A message without arguments has an empty type list; the others have one type
            // followed by the closing 0.
            if (m.type == A_NOTHING) class_addmethod(c, m.fn, m.name, 0);
            else class_addmethod(c, m.fn, m.name, m.type, 0);
        }
        class_attr_addattr_parse(c, "patching_rect", "default", sym("float64"), 0, "0 0 100 100");

        struct Colour {
            const char* name;
            const char* label;
            long offset;
            const char* preview;
            // The same numbers as the colours set in chooser_new; a change to one needs the other
            // changed as well.
            const char* deflt;
        } const colours[] = {
            {"bgcolor", "Background Color", (long)offsetof(t_chooser, bgcolor), "rect_fill", "1. 1. 1. 1."},
            {"stripecolor", "Background Color 2", (long)offsetof(t_chooser, stripecolor), "rect_fill", "0.93 0.93 0.93 1."},
            {"textcolor", "Text Color", (long)offsetof(t_chooser, textcolor), "text_letter", "0. 0. 0. 1."},
            {"selectioncolor", "Selection Color", (long)offsetof(t_chooser, selectioncolor), "rect_fill", "0.6 0.75 0.95 1."},
        };
        for (const Colour& k : colours) {
            class_addattr(c, attr_offset_array_new(k.name, sym("float64"), 4, 0, nullptr, (method)jgraphics_attr_setrgba, 0,
                                                   k.offset));
            class_attr_addattr_format(c, k.name, "label", sym("symbol"), 0, "s", gensym_tr(k.label));
            class_attr_addattr_parse(c, k.name, "category", sym("symbol"), 0, "Color");
            class_attr_addattr_parse(c, k.name, "style", sym("symbol"), 0, "rgba");
            class_attr_addattr_parse(c, k.name, "preview", sym("symbol"), 0, k.preview);
            class_attr_addattr_parse(c, k.name, "default", sym("float64"), 0, k.deflt);
            class_attr_addattr_parse(c, k.name, "save", sym("long"), 0, "1");
            class_attr_addattr_parse(c, k.name, "paint", sym("long"), 0, "1");
            class_attr_setstyle(c, k.name);
        }
        struct A {
            const char* name;
            const char* type;
            long offset;
            method set;
            method get;
            const char* label;
            const char* category;
            const char* style;
            const char* deflt;
        } const as[] = {
            {"useselectioncolor", "char", (long)offsetof(t_chooser, useselectioncolor), nullptr, nullptr,
             "Use Custom Selection Color", "Color", "onoff", "0"},
            {"margin", "long", (long)offsetof(t_chooser, margin), nullptr, nullptr, "Text Margin", "Appearance", nullptr, nullptr},
            {"headerheight", "long", (long)offsetof(t_chooser, headerheight), CH(set_headerheight), nullptr, "Header Height",
             "Appearance", nullptr, "0"},
            {"headerlabel", "symbol", (long)offsetof(t_chooser, headerlabel), CH(set_headerlabel), nullptr, "Header Label",
             "Appearance", "text_onesymbol", nullptr},
            {"preview", "char", (long)offsetof(t_chooser, preview), nullptr, nullptr, "Show Preview", "Appearance", "onoff", "0"},
            {"enabledrag", "char", (long)offsetof(t_chooser, enabledrag), CH(set_enabledrag), nullptr, "Enable Drag",
             "Behavior", "onoff", "1"},
            {"multiselect", "char", (long)offsetof(t_chooser, multiselect), CH(set_multiselect), nullptr,
             "Multiple Selection", "Files", "onoff", nullptr},
            {"items", "atom", 0, CH(set_items), CH(get_items), "Items", "Items", "text_large", nullptr},
            {"autopopulate", "char", (long)offsetof(t_chooser, autopopulate), CH(set_autopopulate), nullptr,
             " Auto-Populate", "Files", "onoff", "0"},
            {"prefix_mode", "long", (long)offsetof(t_chooser, prefix_mode), CH(set_prefix_mode), nullptr, "Prefix Mode",
             "Files", "enumindex", "0"},
            {"prefix", "symbol", (long)offsetof(t_chooser, prefix), CH(set_prefix), nullptr, "Prefix or Folder", "Files",
             "filefolder", nullptr},
            {"collection", "atom", (long)offsetof(t_chooser, collection), CH(set_collection), CH(get_collection), "Collection Name",
             "Files", "enum", nullptr},
            {"types", "atom", 0, CH(set_types), CH(get_types), "File Types", "Files", "text_large", nullptr},
            {"filekind", "symbol", (long)offsetof(t_chooser, filekind), CH(set_filekind), nullptr, "File Kind", "Files",
             "enum", nullptr},
            {"depth", "long", (long)offsetof(t_chooser, depth), CH(set_depth), nullptr, "Folder Depth", "Files", nullptr, "0"},
            {"showdotfiles", "char", (long)offsetof(t_chooser, showdotfiles), CH(set_showdotfiles), nullptr,
             "Show Dot Files", "Files", "onoff", "0"},
            {"factorycontent", "char", (long)offsetof(t_chooser, factorycontent), CH(set_factorycontent), nullptr,
             "Include Factory Content", "Files", "onoff", "0"},
            {"filtertext", "symbol", (long)offsetof(t_chooser, filtertext), CH(set_filtertext), nullptr, "Filter Text",
             "Files", "text_onesymbol", nullptr},
        };
        for (const A& a : as) {
            // An attribute with a getter of its own, or of type "atom", is made without an offset,
            // so the offset in its table row is not used and its methods do the storing. The
            // others live in the field at their offset, and a null setter means the value is
            // simply written there.
            t_attr* at = a.get || std::strcmp(a.type, "atom") == 0
                             ? attribute_new(a.name, sym(a.type), 0, a.get, a.set)
                             : attr_offset_new(a.name, sym(a.type), 0, nullptr, a.set, a.offset);
            class_addattr(c, at);
            class_attr_addattr_format(c, a.name, "label", sym("symbol"), 0, "s", gensym_tr(a.label));
            class_attr_addattr_format(c, a.name, "category", sym("symbol"), 0, "s", gensym_tr(a.category));
            if (a.style) class_attr_addattr_parse(c, a.name, "style", sym("symbol"), 0, a.style);
            if (a.deflt) class_attr_addattr_parse(c, a.name, "default", sym(a.type), 0, a.deflt);
            class_attr_addattr_parse(c, a.name, "save", sym("long"), 0, "1");
        }
        class_attr_addattr_parse(c, "items", "paint", sym("long"), 0, "1");
        class_attr_addattr_parse(c, "items", "basic", sym("long"), 0, "1");
        // The position in this list is the stored mode, so the order must match the tests for 0, 1
        // and 2 in output_one.
        class_attr_addattr_format(c, "prefix_mode", "enumvals", sym("atom"), 0, "sss", gensym_tr("Concatenate"),
                                  gensym_tr("Prepend"), gensym_tr("Ignore"));
        for (const char* p : {"useselectioncolor", "margin", "headerheight", "headerlabel", "preview"})
            class_attr_addattr_parse(c, p, "paint", sym("long"), 0, "1");
        class_register(sym("box"), c);
        // chooser_new refuses to make a box while this is null, so no box exists before its
        // attributes are in place.
        s_chooser = c;
        t_class* d = class_new("chooserdrag", CH(chooserdrag_new), CH(chooserdrag_free), (long)sizeof(t_chooserdrag),
                               nullptr, A_CANT, 0);
        class_addmethod(d, CH(chooserdrag_dropaction), "dropaction", A_CANT, 0);
        class_addmethod(d, CH(chooserdrag_getname), "getname", A_CANT, 0);
        class_addattr(d, attr_offset_new("dragrole", sym("symbol"), 0, nullptr, nullptr, (long)offsetof(t_chooserdrag, dragrole)));
        class_register(sym("nobox"), d);
        s_chooserdrag = d;
    });
}
