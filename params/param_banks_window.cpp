// The Parameter Banks window: a locked patcher holding one table box, a row per bank,
// whose cells name a bank and pick the parameter of each of its eight places. Edits go
// back to the hub as whole bank records; the hub answers with the new list.
#include "params/param_hub_impl.h"
#include "params/param_windows.h"

#include "kernel/kel_attr.h"
#include "ui/widgets/interface/kel_interface.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace {

enum { kText = 2, kMenu = 5 };

// Owns its patcher and its rows, but only watches the hub. The view and table live in the patcher.
// window_notify clears each pointer when its object is freed, so the other functions test for null
// before using them.
struct t_banks_window {
    t_object ob;
    t_object* patcher;
    t_object* view;
    t_object* table;
    t_object* hub;
    // The rows: copies of the hub's records, replaced only after the table let go of the
    // old ones, so a row never points into a list the hub has changed since.
    std::vector<t_param_bank>* rows;
};

// The jbox must stay the first member, since the box is also passed around as a plain object. The
// owner is the window object; it is null until param_banks_window_new sets it after the patcher is
// made.
struct t_banks_windata {
    t_jbox box;
    t_object* owner;
    t_jdataview* dv;
    double selectcolor[4];
    double brgba[4];
    double frgba[4];
    double rowheight;
    char busy;   // a change is being sent: the cells' own echo is ignored
};

t_class *s_window_class, *s_windata_class;

// Where the next banks window opens; kept until the program quits.
double s_rect[4] = {50, 100, 1050, 300};

t_symbol* sym(const char* s) { return gensym(s); }
t_symbol* dash() { return gensym("-"); }

// The place a column stands for: "param1" ... "param8" give 0 ... 7, others -1.
long place_of(t_symbol* col) {
    // "param3" gives 2. "param9" is out of range, and text without a number reads as 0, so both
    // give -1.
    if (!col || std::strncmp(col->s_name, "param", 5) != 0) return -1;
    long n = std::atol(col->s_name + 5);
    return n >= 1 && n <= 8 ? n - 1 : -1;
}

// Goes through the owning window, so it gives null before the owner is set and after the hub has
// gone.
t_param_hub* hub_of(t_banks_windata* x) {
    auto* w = (t_banks_window*)x->owner;
    return w && w->hub ? (t_param_hub*)w->hub : nullptr;
}

// ---- the table box

void* windata_getcelltext(t_banks_windata*, t_symbol* col, t_param_bank* r, char* text, long maxlen) {
    if (!r || !text || maxlen <= 0) return nullptr;
    long place = place_of(col);
    if (col == sym("bankname")) {
        // A bank without a name is shown by its number counted from one: index 0 reads "Bank 1".
        // windata_getcellvalue returns the empty name instead, so this label is not taken for a
        // stored name.
        if (r->name && r->name->s_name[0]) std::snprintf(text, (size_t)maxlen, "%s", r->name->s_name);
        else std::snprintf(text, (size_t)maxlen, "Bank %ld", (long)r->index + 1);
    } else if (place >= 0) {
        std::snprintf(text, (size_t)maxlen, "%s", r->params[place] ? r->params[place]->s_name : "-");
    } else {
        std::snprintf(text, (size_t)maxlen, "INVALID");
    }
    return nullptr;
}

void* windata_getcellvalue(t_banks_windata* x, t_symbol* col, t_param_bank* r, long* argc, t_atom* argv) {
    if (!argc) return nullptr;
    // On entry argc holds the room in argv, on return the number of atoms written. It is set to 0
    // first, so every early return reports no value.
    long room = *argc;
    *argc = 0;
    if (!r || !argv || room < 1) return nullptr;
    long place = place_of(col);
    if (col == sym("bankname")) {
        atom_setsym(argv, r->name ? r->name : gensym(""));
    } else if (place >= 0) {
        atom_setsym(argv, r->params[place] ? r->params[place] : dash());
    } else {
        // A column that is neither the name nor a place gets a neutral value that suits its kind.
        t_jcolumn* c = jdataview_getnamedcolumn(x->dv, col);
        if (c && jcolumn_getnumeric(c)) atom_setlong(argv, 0);
        else atom_setsym(argv, sym("empty"));
    }
    *argc = 1;
    return nullptr;
}

void* windata_rowcomponent(t_banks_windata*, t_symbol* col, void*, long* kind, long* flags, t_symbol**) {
    // The name is typed as text, and the eight places are picked from a menu.
    if (kind) *kind = col == sym("bankname") ? kText : kMenu;
    if (flags) *flags = 0;
    return nullptr;
}

// "--" and the long names of the hub's current parameters, at most 511 of them.
void* windata_getcellmenu(t_banks_windata* x, t_symbol* col, t_param_bank*, long* argc, t_atom** argv, char** enabled,
                          long*) {
    if (!argc || !argv || place_of(col) < 0) return nullptr;
    // "--" comes first and empties the place; it is there even when the hub has gone.
    // windata_setvalue turns it back into "-".
    std::vector<t_symbol*> names{sym("--")};
    if (t_param_hub* h = hub_of(x)) {
        kelhub::ensure_gathered(h);
        if (h->current)
            for (t_param_object* d : h->current->gathered)
                if (kelhub::live(d) && d->longname && names.size() < 512) names.push_back(d->longname);
    }
    const long n = (long)names.size();
    *argv = (t_atom*)sysmem_newptr((long)sizeof(t_atom) * n);
    // Both arrays are allocated here and left to the caller. Each item is marked as enabled.
    if (enabled) *enabled = (char*)sysmem_newptr(n);
    for (long i = 0; i < n; ++i) {
        atom_setsym(*argv + i, names[(size_t)i]);
        if (enabled && *enabled) (*enabled)[i] = 1;
    }
    *argc = n;
    return nullptr;
}

void* windata_getcelltextcolor(t_banks_windata*, t_symbol*, t_param_bank* r, t_jrgba* c) {
    if (!c || !r) return nullptr;
    // Placeholders are drawn in half grey, which sets them apart from banks that were made or
    // edited.
    const double v = r->placeholder ? 0.5 : 1.0;
    *c = t_jrgba{v, v, v, 1.0};
    return nullptr;
}

void* windata_getcelleditable(t_banks_windata*, t_symbol*, void*) { return (void*)(intptr_t)1; }
void* windata_getrowobject(t_banks_windata*, void* row) { return row; }

// A copy of the row's bank, changed, goes to the window and from there to the hub.
void* windata_setvalue(t_banks_windata* x, t_symbol* col, t_param_bank* r, long ac, t_atom* av) {
    // A null row or a change arriving while another is being sent is dropped.
    if (!r || x->busy) return nullptr;
    t_param_bank copy = *r;
    // A value that is not a symbol counts as empty, which clears the name or the place.
    t_symbol* s = ac > 0 && atom_gettype(av) == A_SYM ? atom_getsym(av) : gensym("");
    long place = place_of(col);
    if (col == sym("bankname")) copy.name = s;
    else if (place >= 0) copy.params[place] = (s == gensym("") || s == sym("--")) ? dash() : s;
    else return nullptr;
    // Object notifications run before the call returns, so the flag covers all that the listeners
    // do. For the same reason a pointer to the local copy is enough, but a listener must copy the
    // record to keep it.
    x->busy = 1;
    object_notify(x, sym("bankschanged"), &copy);
    x->busy = 0;
    return nullptr;
}

void param_banks_windata_initdataview(t_banks_windata* x) {
    // The row height and selection colour are read here, so the box's attributes must have been
    // processed before.
    t_jdataview* dv = kelparamwin::newtable((t_object*)x, x->rowheight);
    t_jrgba sel{x->selectcolor[0], x->selectcolor[1], x->selectcolor[2], x->selectcolor[3]};
    jdataview_setselectcolor(dv, &sel);
    // Column 0 is the name and 1 to 8 are the places. The names made here are the ones place_of()
    // reads back.
    for (long i = 0; i <= 8; ++i) {
        char name[32], label[32];
        std::snprintf(name, sizeof name, i ? "param%ld" : "bankname", i);
        std::snprintf(label, sizeof label, i ? "%ld" : "Name", i);
        t_jcolumn* c = jdataview_addcolumn(dv, gensym(name), nullptr);
        // A column that can't be made is left out, and the others are still added.
        if (!c) continue;
        jcolumn_setlabel(c, gensym(label));
        jcolumn_setwidth(c, 100);
        jcolumn_setrowcomponentmsg(c, sym("banks_rowcomponent"));
        jcolumn_setvaluemsg(c, sym("banks_setvalue"), nullptr, nullptr);
        jcolumn_setcelltextcolormsg(c, sym("getcelltextcolor"));
        jcolumn_setvisible(c, 1);
        jcolumn_setsortable(c, 1);
        jcolumn_setdraggable(c, 0);
    }
    x->dv = dv;
    object_attach_byptr_register(x, dv, sym("nobox"));
}

void* param_banks_windata_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = nullptr;
    auto* x = kelparamwin::newbox<t_banks_windata>(s_windata_class, ac, av, &d);
    if (!x) return nullptr;
    // Cleared before the attributes are processed, since "owner" is itself an attribute of this
    // class.
    x->owner = nullptr;
    x->busy = 0;
    // These are the defaults, set first so that colours in the box's dictionary replace them.
    const double select[4] = {0.57, 0.54, 0.31, 1.}, white[4] = {1, 1, 1, 1}, grey[4] = {0.95, 0.95, 0.95, 1.};
    std::memcpy(x->selectcolor, select, sizeof select);
    std::memcpy(x->brgba, white, sizeof white);
    std::memcpy(x->frgba, grey, sizeof grey);
    attr_dictionary_process(x, d);
    param_banks_windata_initdataview(x);
    jbox_ready(&x->box);
    return x;
}

// The table is released while the box under it still exists.
void param_banks_windata_free(t_banks_windata* x) {
    kelparamwin::freetable(x);
    jbox_free(&x->box);
}

// ---- the window object

void* window_addsomerows(t_banks_window* w, t_param_banks* banks) {
    auto* t = (t_banks_windata*)w->table;
    if (!t || !t->dv) return nullptr;
    // The table must drop its row pointers before the copies they point to are replaced. Null
    // banks therefore leave an empty table.
    jdataview_clear(t->dv);
    if (!banks) return nullptr;
    *w->rows = banks->list;
    std::vector<void*> rows;
    // Addresses of the vector's elements, taken after the copy is complete; the vector must not
    // change size while the table holds them.
    for (t_param_bank& r : *w->rows) rows.push_back(&r);
    if (!rows.empty()) jdataview_addrows(t->dv, (long)rows.size(), rows.data());
    return nullptr;
}

void* window_clear(t_banks_window* w) {
    // Only the table is emptied. The copies stay until the next list or the end of the window,
    // with no row pointing to them.
    if (auto* t = (t_banks_windata*)w->table; t && t->dv) jdataview_clear(t->dv);
    return nullptr;
}

void* window_getviewer(t_banks_window* w, t_object** out) {
    if (out) *out = w->table;
    return w->table;
}
void* window_getpatcherview(t_banks_window* w) { return w->view; }

void* window_updatecommand(t_banks_window* w, t_symbol* cmd, long* handled) {
    if (handled) *handled = 1;
    return (void*)(intptr_t)object_commandenabled(w, cmd);
}

// The selected banks' indexes, in selection order.
std::vector<t_atom_long> selected_indexes(t_banks_window* w) {
    std::vector<t_atom_long> out;
    auto* t = (t_banks_windata*)w->table;
    if (!t || !t->dv) return out;
    // The array ends with a null pointer and is freed here. Indexes are returned instead of row
    // pointers because a new list replaces the rows.
    if (void** rows = jdataview_getselectedrows(t->dv)) {
        for (long i = 0; rows[i]; ++i) out.push_back(((t_param_bank*)rows[i])->index);
        sysmem_freeptr(rows);
    }
    return out;
}

long cmd_addbank(t_banks_window* w, t_symbol*, long, t_atom*, t_atom*) {
    if (!w->hub) return 0;
    std::vector<t_atom_long> sel = selected_indexes(w);
    // Without a selection a is -1, and -2 is sent, which "newbank" takes as 0. With bank 3
    // selected, 3 is sent: the new bank takes that index, and the selected one moves up. With bank
    // 0 selected, -1 is sent and again means 0.
    t_atom_long a = sel.empty() ? -1 : sel.front();
    t_param_banks* b = param_banks_getbanks(w->hub);
    const bool before = b && a - 1 >= 0 && a - 1 < (t_atom_long)b->list.size();
    object_method(w->hub, sym("newbank"), nullptr, (void*)(intptr_t)(before ? a : a - 1), gensym(""), (void*)0, nullptr);
    return 1;
}

long cmd_removebank(t_banks_window* w, t_symbol*, long, t_atom*, t_atom*) {
    if (!w->hub) return 0;
    // Later banks move down as earlier ones go: each index is the one its bank holds then.
    std::vector<t_atom_long> indexes = selected_indexes(w);
    long removed = 0;
    // With 1 and 3 selected, bank 1 goes first, the old 3 is then 2, and 2 is deleted next. A
    // refused deletion, such as that of bank 0, shifts nothing and is not counted.
    for (size_t i = 0; i < indexes.size(); ++i) {
            if ((long)(intptr_t)object_method(w->hub, sym("deletebank"), (t_object*)w, (void*)(intptr_t)indexes[i]) == 0) {
            ++removed;
            for (size_t k = i + 1; k < indexes.size(); ++k)
                if (indexes[k] > indexes[i]) --indexes[k];
        }
    }
    return removed;
}

long always(t_banks_window*, t_symbol*) { return 1; }

// Undo and redo belong to the owner patcher's window.
t_object* owner_view(t_banks_window* w) {
    t_object* owner = w->hub ? ((t_param_hub*)w->hub)->owner : nullptr;
    // Only a patcher has a view to pass commands to; for another kind of owner undo and redo are
    // disabled.
    if (!owner || object_classname(owner) != sym("jpatcher")) return nullptr;
    return jpatcher_get_firstview((t_jpatcher*)owner);
}
// Serves both undo and redo: the command's name is passed on and tells the view which one is
// meant.
long cmd_undo(t_banks_window* w, t_symbol* name, long ac, t_atom* av, t_atom* rv) {
    t_object* v = owner_view(w);
    return v ? object_handlecommand(v, name, ac, av, rv) : 0;
}
long enable_undo(t_banks_window* w, t_symbol* name) {
    t_object* v = owner_view(w);
    return v ? (long)(intptr_t)object_method(v, sym("updatecommand"), name, nullptr) : 0;
}

void window_keeprect(t_banks_window* w) { kelparamwin::keeprect(w->view, s_rect); }

void* window_patcherview_invis(t_banks_window* w, t_object* view) {
    // Saves the place of this window's own view only, for the next window to open there.
    if (view == w->view) window_keeprect(w);
    return nullptr;
}

void window_free(t_banks_window* w);

void* window_notify(t_banks_window* w, t_symbol*, t_symbol* msg, void* sender, void* data) {
    if (msg == sym("bankschanged")) {
        // Passes the table's edited record on under the window's own name. The hub receives it
        // because param_banks_showbankswindow attached it to this window.
        object_notify(w, msg, data);
    } else if (msg == sym("free")) {
        if (sender && sender == w->patcher) {
            // The rectangle is read from the view, so this must come before the view pointer is
            // cleared.
            window_keeprect(w);
            object_detach_byptr(w, w->patcher);
            // Cleared so that window_free neither frees the patcher a second time nor detaches
            // from a table that goes with it.
            w->patcher = nullptr;
            w->view = nullptr;
            w->table = nullptr;
            // Nothing may use w after this call.
            object_free(w);
        } else if (sender && sender == w->hub) {
            object_detach_byptr(w, w->hub);
            w->hub = nullptr;
            // Without its hub the window has nothing to edit. window_free then frees the patcher
            // too, which closes the window.
            object_free(w);
        } else if (sender && sender == w->table) {
            w->table = nullptr;
        } else if (sender && sender == w->view) {
            w->view = nullptr;
        }
    }
    return nullptr;
}

void window_free(t_banks_window* w) {
    if (w->hub) object_detach_byptr(w, w->hub);
    if (w->table) object_detach_byptr(w, w->table);
    object_unregister(w);
    if (w->patcher) {
        // Detached first, so that the patcher's own "free" message does not come back to
        // window_notify and free this object again.
        object_detach_byptr(w, w->patcher);
        object_free(std::exchange(w->patcher, nullptr));
    }
    // The rows go last because the table in the patcher points into them.
    delete std::exchange(w->rows, nullptr);
}

// The functions have differing signatures, so the cast goes through a plain function type on its
// way to method.
#define PM(fn) ((method)(void (*)(void))(fn))

} // namespace

t_object* param_banks_window_new(t_object* hub) {
    if (!hub) return nullptr;
    // Classes are made when the first window is needed; later calls return at once.
    param_banks_window_init();
    auto* w = (t_banks_window*)object_alloc(s_window_class);
    if (!w) return nullptr;
    w->patcher = w->view = w->table = nullptr;
    w->hub = hub;
    w->rows = new std::vector<t_param_bank>;
    auto* h = (t_param_hub*)hub;
    // The title uses the owner's name, then the device's if that is missing or empty, then
    // "[unknown]".
    t_symbol* name = h->owner ? object_attr_getsym(h->owner, sym("name")) : nullptr;
    if ((!name || !name->s_name[0]) && h->plugdevice) name = object_attr_getsym(h->plugdevice, sym("name"));
    std::string title = kelparamwin::title("Parameter Banks in %s", name && name->s_name[0] ? name->s_name : "[unknown]");
    object_register(sym("nobox"), symbol_unique(), w);
    kelparamwin::Made m = kelparamwin::makepatcher(&w->ob, title.c_str(), s_rect, "parameterbankswindow",
                                                   "param_banks_windata", {{"selectcolor", "0.57 0.54 0.31 1."}});
    w->patcher = m.patcher;
    w->view = m.view;
    w->table = m.table;
    // The box was created without an owner; from here on its menus can reach the hub through the
    // window.
    if (w->table) object_attr_setobj(w->table, sym("owner"), &w->ob);
    // Lets the window hear when the hub is freed, which is when it must close.
    object_attach_byptr_register(w, hub, sym("nobox"));
    return &w->ob;
}

void param_banks_showbankswindow(t_object* hub) {
    t_param_banks* banks = param_banks_getbanks(hub);
    if (!banks) return;
    auto* h = (t_param_hub*)hub;
    // A hub has one window at most; asking again brings the open one to the front.
    if (h->bankswindow) {
        kelparamwin::front((t_object*)object_method(h->bankswindow, sym("getpatcherview")));
        return;
    }
    h->bankswindow = param_banks_window_new(hub);
    if (!h->bankswindow) return;
    // The hub must be attached before edits can reach it, as they arrive as notifications from the
    // window.
    object_attach_byptr_register(hub, h->bankswindow, sym("nobox"));
    // A new window starts with an empty table, so the current list is sent once here; later lists
    // come through the hub's announcement.
    object_method(h->bankswindow, sym("addsomerows"), banks);
}

namespace {
void make_classes() {
    jdataview_initclass();
    t_class* c = class_new("param_banks_window", nullptr, PM(window_free), (long)sizeof(t_banks_window), nullptr, 0);
    class_addmethod(c, PM(window_addsomerows), "addsomerows", A_CANT, 0);
    class_addmethod(c, PM(window_notify), "notify", A_CANT, 0);
    class_addmethod(c, PM(window_getviewer), "getviewer", A_CANT, 0);
    class_addmethod(c, PM(window_getpatcherview), "getpatcherview", A_CANT, 0);
    class_addmethod(c, PM(window_updatecommand), "updatecommand", A_CANT, 0);
    // Registered without A_CANT because the hub sends "clear" as a typed message before it reads a
    // new list.
    class_addmethod(c, PM(window_clear), "clear", 0);
    class_addmethod(c, PM(window_patcherview_invis), "patcherview_invis", A_CANT, 0);
    class_addcommand(c, PM(cmd_addbank), PM(always), nullptr, "addbank");
    class_addcommand(c, PM(cmd_removebank), PM(always), nullptr, "removebank");
    // Undo and redo share their functions, which get the command name as an argument.
    class_addcommand(c, PM(cmd_undo), PM(enable_undo), nullptr, "undo");
    class_addcommand(c, PM(cmd_undo), PM(enable_undo), nullptr, "redo");
    class_register(sym("nobox"), c);
    s_window_class = c;

    c = kelparamwin::table_class<t_banks_windata>("param_banks_windata", PM(param_banks_windata_new),
                                                  PM(param_banks_windata_free));
    class_addmethod(c, PM(windata_getcelltext), "getcelltext", A_CANT, 0);
    class_addmethod(c, PM(windata_getcellmenu), "getcellmenu", A_CANT, 0);
    class_addmethod(c, PM(windata_getcellvalue), "getcellvalue", A_CANT, 0);
    class_addmethod(c, PM(windata_getcelleditable), "getcelleditable", A_CANT, 0);
    class_addmethod(c, PM(windata_getcelltextcolor), "getcelltextcolor", A_CANT, 0);
    class_addmethod(c, PM(windata_getrowobject), "getrowobject", A_CANT, 0);
    class_addmethod(c, PM(windata_rowcomponent), "banks_rowcomponent", A_CANT, 0);
    class_addmethod(c, PM(windata_setvalue), "banks_setvalue", A_CANT, 0);
    // param_banks_window_new uses this attribute to make itself known to the box.
    class_addattr(c, attr_offset_new("owner", sym("object"), 514, nullptr, nullptr, offsetof(t_banks_windata, owner)));
    class_addattr(c, attr_offset_new("dv", sym("object"), 514, nullptr, nullptr, offsetof(t_banks_windata, dv)));
    class_addattr(c, attr_offset_array_new("selectcolor", sym("float64"), 4, 0, nullptr, nullptr, 0,
                                           offsetof(t_banks_windata, selectcolor)));
    // Marks the colour as one that repaints the box when it is changed.
    class_attr_addattr_parse(c, "selectcolor", "paint", sym("long"), 0, "1");
    class_addattr(c, attr_offset_array_new("brgba", sym("float64"), 4, 0, nullptr, nullptr, 0, offsetof(t_banks_windata, brgba)));
    class_attr_addattr_parse(c, "brgba", "default", sym("float64"), 0, "1. 1. 1. 1.");
    class_addattr(c, attr_offset_array_new("frgba", sym("float64"), 4, 0, nullptr, nullptr, 0, offsetof(t_banks_windata, frgba)));
    class_attr_addattr_parse(c, "frgba", "default", sym("float64"), 0, "0.95 0.95 0.95 1.");
    s_windata_class = kelparamwin::register_table_class<t_banks_windata>(c);
}
} // namespace

void param_banks_window_init(void) {
    static std::once_flag once;
    // A class may be registered only once, while this function runs for every new window;
    // call_once also makes threads that arrive together wait for the first.
    std::call_once(once, make_classes);
}

void param_banks_window_record(void) {
    // The start-up function is passed along with the two class names and is not called here.
    kelparamwin::record_classes("param_banks_window", "param_banks_windata", param_banks_window_init);
}

void param_banks_init(void) { param_banks_window_record(); }
