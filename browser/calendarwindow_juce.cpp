// "calendarwindow": the pop-up over a patcher view that shows the calendar as a month grid
// or as the stream of events; a day's menu opens what was worked on that day.
#include "browser/kel_calendar.h"
#include "browser/screen_popup.h"

#include "data/dictionary.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_fileload.h"
#include "prefs/kel_prefs.h"
#include "sched/kel_qelem.h"
#include "ui/view/kel_patcherview.h"
#include "ui/widgets/interaction/kel_popupmenu.h"
#include "ui/widgets/interface/kel_interface.h"
#include "prefs/kel_translation.h"

#include <cstdio>
#include <map>
#include <vector>

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// One pop-up and the boxes in its patcher. In the two-element arrays index 0 belongs to the grid
// and 1 to the stream.
struct t_calendarwindow {
    t_object ob;
    t_object* owner;   // the patcher view it belongs to
    t_object* patcher;
    t_object* view;    // the pop-up holder view
    t_object* grid;
    t_object* stream;
    t_object* areas[2];
    t_object* captions[2];
    t_object* icons[2];
    std::vector<t_calendarevent*>* items;   // menu item number - 1 to event
    // While this is non-zero, cw_notify ignores its messages, so closing is not started again by
    // the objects being taken down.
    char closing;
};

t_class* s_class = nullptr;
// Holds at most one window per owner view, which lets calendarwindow_show work as a toggle.
std::map<t_object*, t_calendarwindow*> s_windows;   // by owner view
bool s_streammode = false;                            // the run's view type, grid first

// Gives the name of the attribute behind an "attr_modified" message. Null or invalid data gives
// null, which matches no name in cw_notify.
t_symbol* attr_name(void* data) {
    return data && object_valid(data) ? (t_symbol*)object_method((t_object*)data, sym("getname")) : nullptr;
}

t_object* obj_of(t_object* box) { return box ? jbox_get_object((t_jbox*)box) : nullptr; }

t_jrgba theme(const char* id) {
    // Both colours start as opaque black, so the result is defined even if the lookup writes
    // nothing.
    t_jrgba on{0, 0, 0, 1}, off{0, 0, 0, 1};
    jcolor_getcolor(sym(id), &on, &off);
    return on;
}

void set_rect(t_object* box, double x, double y, double w, double h) {
    if (!box) return;
    t_rect r{x, y, w, h};
    jbox_set_patching_rect((t_jbox*)box, &r);
}

void remap_icon(t_object* icon, bool on) {
    t_object* o = obj_of(icon);
    if (!o) return;
    t_jrgba c = theme(on ? "toolbar_active_unique" : "kelwindow_posttext");
    t_atom a[8];
    // The eight atoms form two RGBA colours: opaque black, then the theme colour that is to take
    // its place.
    atom_setfloat(a, 0), atom_setfloat(a + 1, 0), atom_setfloat(a + 2, 0), atom_setfloat(a + 3, 1);
    atom_setfloat(a + 4, c.red), atom_setfloat(a + 5, c.green), atom_setfloat(a + 6, c.blue), atom_setfloat(a + 7, c.alpha);
    object_method_typed(o, sym("clear"), 0, nullptr, nullptr);
    object_method_typed(o, sym("remap_global"), 8, a, nullptr);
    object_method_long(o, sym("int"), on ? 1 : 0, nullptr);
}

// Hidden and shown at once in the window's view.
void set_hidden(t_object* box, bool hidden) {
    auto* b = (t_jbox*)box;
    if (!b) return;
    jbox_set_hidden(b, hidden ? 1 : 0);
    if (t_jpatcher* p = jbox_get_patcher(b)) jpatcher_boxnotify(p, b, sym("hidden"));
}

// Brings all the boxes into line with s_streammode. It runs once after the boxes are made and
// again at each switch, so it sets both sides every time.
void apply_mode(t_calendarwindow* x) {
    bool stream = s_streammode;
    set_hidden(x->grid, stream);
    set_hidden(x->stream, !stream);
    remap_icon(x->icons[0], !stream);
    remap_icon(x->icons[1], stream);
    for (int i = 0; i < 2; ++i) {
        t_object* o = obj_of(x->captions[i]);
        if (!o) continue;
        // With stream false, i = 0 gives false == false, so the grid caption is active, and i = 1
        // gives true == false, so the other is not. With stream true it is the reverse.
        bool active = (i == 1) == stream;
        if (active) {
            t_jrgba c = theme("toolbar_active_unique");
            object_attr_setcolor(o, sym("textcolor"), &c);
        } else {
            // The inactive caption is linked to the theme colour by name, whereas the active one
            // gets a fixed value.
            jcolor_linkcolor(o, sym("kelwindow_posttext"), sym("textcolor"));
        }
    }
}

t_object* make(t_calendarwindow* x, t_dictionary* d) { return kelpopup::make_box(x->patcher, d); }

void close_window(t_calendarwindow* x) { kelpopup::close(x, s_windows); }

// The owner is null if it was freed first, as cw_notify has then already removed the map entry.
void* cw_free(t_calendarwindow* x) {
    if (x->owner) {
        object_detach_byptr(x, x->owner);
        s_windows.erase(x->owner);
    }
    if (t_object* v = x->view) {
        // The field is cleared and the view detached before it is freed, so its "free" message
        // does not come back to this window. The view goes before the patcher it displays.
        x->view = nullptr;
        object_detach_byptr(x, v);
        object_free(v);
    }
    if (t_object* p = x->patcher) {
        x->patcher = nullptr;
        object_free(p);
    }
    delete x->items;
    x->items = nullptr;
    return nullptr;
}

void* cw_getdaystate(t_calendarwindow*, long year, long month, long day, long* state) {
    long s = kel::calendar::day_state(calendar_get(), year, month, day);
    if (state) *state = s;
    return nullptr;
}

// Builds the menu for one day and leaves it in out, or null when there is nothing to show. Item
// numbers are positions in items plus 1: lesson A, document B and lesson C are listed as A, C, B
// with numbers 1, 2, 3.
void* cw_calendarmenu(t_calendarwindow* x, int32_t* date, t_jpopupmenu** out) {
    if (out) *out = nullptr;
    if (!date || !out) return nullptr;
    std::vector<t_calendarevent*> events = kel::calendar::day_events(calendar_get(), date[0], date[1], date[2]);
    // Cleared before the early return too, so a later menu result can't pick an event from the
    // previous day's menu.
    x->items->clear();
    if (events.empty()) return nullptr;
    static const char* const groups[5][2] = {{"completed_lesson", "Completed Lessons"},
                                             {"lesson", "Lessons"},
                                             {"document", "Documents"},
                                             {"project", "Projects"},
                                             {"helpfile", "Help Files"}};
    t_jpopupmenu* menu = jpopupmenu_create();
    jpopupmenu_setstandardstyle(menu, 1, 0, 0);
    t_jrgba header = theme("calendar_menu_header"), success = theme("calendar_success");
    jpopupmenu_setheadercolor(menu, &header);
    for (const auto& g : groups) {
        bool first = true;
        for (t_calendarevent* e : events) {
            // Events whose kind is in none of the five groups are left out. A group's header is
            // added with its first event, so an empty group leaves no header.
            if (e->kind != sym(g[0])) continue;
            if (first) jpopupmenu_addheader(menu, str_tr(g[1]));
            first = false;
            x->items->push_back(e);
            // Among the five group names only "completed_lesson" begins with 'c', so only those
            // items get the success colour.
            bool done = g[0][0] == 'c';
            jpopupmenu_additem(menu, (int)x->items->size(), e->name.c_str(), done ? &success : nullptr, 0, 0, nullptr);
        }
    }
    // Reached when the day has events but none of a listed kind. The menu is destroyed here
    // because the caller gets null and could not do it.
    if (x->items->empty()) {
        jpopupmenu_destroy(menu);
        return nullptr;
    }
    *out = menu;
    return nullptr;
}

void* cw_menuresult(t_calendarwindow* x, long item) {
    // Numbers start at 1, so 0 and anything past the list is ignored; item 2 reads items[1].
    if (item < 1 || item > (long)x->items->size()) return nullptr;
    t_calendarevent* e = (*x->items)[(size_t)item - 1];
    short path = 0;
    char name[MAX_PATH_CHARS] = {};
    if (path_frompathname(e->pathname.c_str(), &path, name) != 0) {
        error("calendar: %s is not there any more", e->pathname.c_str());
        return nullptr;
    }
    recent_openfile(name, path, fileformat_symtofiletype(e->type));
    return nullptr;
}

void* cw_clickscreen_mousedown(t_calendarwindow* x, t_object* area, t_object*, t_pt, long) {
    // Area 1 selects the stream and area 0 the grid. A click on the side already showing returns
    // before apply_mode, so nothing is redrawn.
    bool stream = area == obj_of(x->areas[1]);
    if (area != obj_of(x->areas[0]) && !stream) return nullptr;
    if (stream == s_streammode) return nullptr;
    s_streammode = stream;
    apply_mode(x);
    return nullptr;
}
void* cw_clickscreen_mouseup(t_calendarwindow*, t_object*, t_object*, t_pt, long) { return nullptr; }

void* cw_clickinscreen(t_calendarwindow* x) {
    close_window(x);
    return nullptr;
}

void* cw_notify(t_calendarwindow* x, t_symbol*, t_symbol* msg, void* sender, void* data) {
    if (x->closing) return nullptr;
    if (sender == x->owner && msg == sym("free")) {
        s_windows.erase(x->owner);
        // Cleared at once so that cw_free does not detach from a view that no longer exists.
        x->owner = nullptr;
        // Closing is put off because this runs inside the sender's notification, and closing here
        // would take objects down while the sender is still working through it.
        defer_low(x, (method)close_window, nullptr, 0, nullptr);
    } else if (sender == x->owner && msg == sym("attr_modified") && attr_name(data) == sym("locked")) {
        defer_low(x, (method)close_window, nullptr, 0, nullptr);
    } else if (sender == x->view && msg == sym("free")) {
        x->view = nullptr;
        defer_low(x, (method)close_window, nullptr, 0, nullptr);
    }
    return nullptr;
}

// Makes the boxes at placeholder positions and places them at the end. A box that could not be
// made stays null, which obj_of, set_rect and set_hidden accept.
void make_boxes(t_calendarwindow* x) {
    t_symbol* font = preferences_getsystemfontname();
    const char* fontname = font && *font->s_name ? font->s_name : "Arial";
    for (int i = 0; i < 2; ++i) {
        x->areas[i] = make(x, dictionary_sprintf("@kelclass clickscreen @patching_rect -100 -100 1 1"));
        // Being the listener is what brings this window the clicks handled in
        // cw_clickscreen_mousedown.
        if (t_object* o = obj_of(x->areas[i])) object_attr_setobj(o, sym("listener"), x);
    }
    const char* captions[2] = {str_tr("Grid View"), str_tr("Stream View")};
    for (int i = 0; i < 2; ++i) {
        x->captions[i] = make(x, dictionary_sprintf("@kelclass comment @patching_rect -100 -100 1 1 @ignoreclick 1 @fontsize 11 @fontname \"%s\" @text \"%s\"",
                                                    fontname, captions[i]));
        if (t_object* o = obj_of(x->captions[i])) jcolor_linkcolor(o, sym("kelwindow_posttext"), sym("textcolor"));
    }
    const char* icons[2] = {"viewbygrid.svg", "viewbylist.svg"};
    for (int i = 0; i < 2; ++i)
        x->icons[i] = make(x, dictionary_sprintf("@kelclass svgcolor @patching_rect -100 -100 1 1 @ignoreclick 1 @filename %s @draggable 0 @togglemode 1",
                                                 icons[i]));
    x->grid = make(x, dictionary_sprintf("@kelclass calendargrid @patching_rect -10 -10 100 100 @fontname \"%s\"", fontname));
    // The grid gets this window as its model, which is why the class has methods for day states,
    // the day menu and its result.
    if (t_object* o = obj_of(x->grid)) object_attr_setobj(o, sym("model"), x);
    t_calendar* cal = calendar_get();
    // Must come before the stream box is made: its data model reads the calendar from this symbol
    // while it is being created.
    sym("##calhack##")->s_thing = (t_object*)cal;
    x->stream = make(x, dictionary_sprintf("@kelclass calendarstream @patching_rect -10 -10 100 100"));
    if (t_object* o = obj_of(x->stream)) object_attr_setobj(o, sym("calendar"), cal);
    // Grid and stream share one rectangle, as apply_mode hides one of them. The 30 pixels above
    // hold the switch, which makes up the window's height of 270.
    set_rect(x->grid, 0, 30, 240, 240);
    set_rect(x->stream, 0, 30, 240, 240);
    set_rect(x->captions[0], 22, 6, 98, 24);
    // The right half repeats the left one shifted by 120: captions at 22 and 142, icons at 7 and
    // 127, click areas at 0 and 120.
    set_rect(x->captions[1], 142, 6, 98, 24);
    set_rect(x->icons[0], 7, 10, 12, 12);
    set_rect(x->icons[1], 127, 10, 12, 12);
    set_rect(x->areas[0], 0, 0, 120, 30);
    set_rect(x->areas[1], 120, 0, 120, 30);
    // The captions and icons sit over the click areas and leave the clicks to them.
    apply_mode(x);
}

t_calendarwindow* open_window(t_object* owner) {
    auto* x = (t_calendarwindow*)object_alloc(s_class);
    if (!x) return nullptr;
    // The list must exist before the boxes do, because the menu methods use it without a test.
    x->items = new std::vector<t_calendarevent*>();
    x->owner = owner;
    long sx = 0, sy = 0;
    kelpopup::screen_place(owner, 240, 35, &sx, &sy);
    return kelpopup::open(
        x, s_windows, sx, sy, 240.0, 270.0, str_tr("Palette"), theme("browser_background"),
        "@followownerview 1 @bordercolor 0.85 0.85 0.85 1.0 @borderthickness 0 @bordercornersize 0 @candragbackground 0 @toolbaroffset 0 "
        "@animationtime 500 @animationgrowpos 1 @positioninsidetoolbar 1 @followedges 6",
        make_boxes, [](t_calendarwindow*) {});
}

} // namespace

KEL_API long calendarwindow_isshowing(t_object* view) { return view && s_windows.count(view) ? 1 : 0; }

// Toggles the pop-up of a view. It returns 1 only if a window was opened, and 0 if one was closed,
// the view is null or opening failed.
KEL_API long calendarwindow_show(t_object* view) {
    calendarwindow_initclass();   // made at its first use
    if (!view || !s_class) return 0;
    auto it = s_windows.find(view);
    if (it != s_windows.end()) {
        close_window(it->second);
        return 0;
    }
    return open_window(view) ? 1 : 0;
}

KEL_API void calendarwindow_initclass(void) {
    if (s_class) return;
    // The calendar is set up before the class exists, so it is there by the time a window asks for
    // it.
    calendar_init();
    t_class* c = class_new("calendarwindow", nullptr, (method)cw_free, (long)sizeof(t_calendarwindow), nullptr, 0, 0);
    struct M {
        const char* name;
        method fn;
    } methods[] = {{"getdaystate", (method)cw_getdaystate},
                   {"calendarmenu", (method)cw_calendarmenu},
                   {"menuresult", (method)cw_menuresult},
                   {"clickscreen_mousedown", (method)cw_clickscreen_mousedown},
                   {"clickscreen_mouseup", (method)cw_clickscreen_mouseup},
                   {"clickinscreen", (method)cw_clickinscreen},
                   {"notify", (method)cw_notify}};
    for (const M& m : methods) class_addmethod(c, m.fn, m.name, A_CANT, 0);
    class_register(sym("box"), c);
    s_class = c;
}

// Test access: the window of a view and its parts.
KEL_API t_object* calendarwindow_get(t_object* view, t_object** patcher, t_object** grid, t_object** stream) {
    auto it = s_windows.find(view);
    // A view without a window gives null for the result and for each output asked for.
    t_calendarwindow* x = it == s_windows.end() ? nullptr : it->second;
    if (patcher) *patcher = x ? x->patcher : nullptr;
    if (grid) *grid = x ? x->grid : nullptr;
    if (stream) *stream = x ? x->stream : nullptr;
    return (t_object*)x;
}
KEL_API long calendarwindow_streammode(void) { return s_streammode ? 1 : 0; }
