// Two small boxes of the lesson browser: a level bar (one rectangle per lesson, coloured
// by its state; hovering reports "rectbar_track", a click "rectbar_click", both with the
// index under the mouse in "mouseover") and the topic menu (a pop-up of texts whose
// "activename" is the chosen one; a choice notifies "modified").
#include "help/kel_lesson.h"
#include "help/lesson_views.h"

#include "graphics/jgraphics.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "ui/view/kel_patcherview.h"
#include "ui/widgets/interaction/kel_popupmenu.h"
#include "ui/widgets/interface/kel_interface.h"

#include <string>
#include <vector>

namespace {

// Keeps a list of items per box, draws it and turns mouse input into a changed field followed by a
// notification. The field is written before the notification goes out, so a listener can read the
// new value at once. Both boxes are made through kellesson::new_box, which returns null until
// lessonbrowser_boxes_initclass has registered their classes. Their lists sit behind pointers
// because object_alloc runs no C++ constructors, so each is created in the init step and deleted
// in the free method.
t_symbol* sym(const char* s) { return gensym(s); }

// Covers x1 up to but not including x2, in the box's own coordinates. "set" finds the rectangle by
// name, and value is -1 until a state is given.
struct BarRect {
    t_symbol* name;
    double x1, x2;
    long value;
};

struct t_levelbar {
    t_jbox box;
    std::vector<BarRect>* rects;
    // Index into rects, or -1 when the mouse is over none of them.
    long mouseover;
};
t_class* s_bar = nullptr;

void* bar_new(t_symbol*, long ac, t_atom* av) {
    return kellesson::new_box<t_levelbar>(s_bar, BOXFLAG_NOBORDER, ac, av, [](t_levelbar* x) {
        x->rects = new std::vector<BarRect>();
        x->mouseover = -1;
    });
}
void bar_free(t_levelbar* x) {
    // The box is torn down while rects still exists, because the paint and mouse methods use it
    // without a null check.
    jbox_free(&x->box);
    delete x->rects;
    x->rects = nullptr;
}
void bar_clear(t_levelbar* x) {
    x->rects->clear();
    // The old index would refer to a rectangle that is gone. No "rectbar_track" is sent for this
    // reset.
    x->mouseover = -1;
    jbox_redraw(&x->box);
}
// "addrect" name x1 x2 value
void bar_addrect(t_levelbar* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 3 || atom_gettype(av) != A_SYM) return;
    // The value may be left out. "addrect intro 0 20 3" stores 3, which is state 2 and draws as
    // completed; without the 3 it stores -1 and draws as not started.
    x->rects->push_back({atom_getsym(av), atom_getfloat(av + 1), atom_getfloat(av + 2), ac > 3 ? atom_getlong(av + 3) : -1});
    jbox_redraw(&x->box);
}
// "set" name value
void bar_set(t_levelbar* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 2 || atom_gettype(av) != A_SYM) return;
    // There is no early exit, so rectangles sharing a name all take the value; an unknown name
    // changes none.
    for (BarRect& r : *x->rects)
        if (r.name == atom_getsym(av)) r.value = atom_getlong(av + 1);
    jbox_redraw(&x->box);
}
// Gives the first rectangle under the point, or -1 in a gap or outside the height. With rectangles
// 0 to 20 and 22 to 42, x = 20 gives -1 and x = 22 gives 1. b starts zeroed, so a box without a
// rectangle in this view never matches.
long index_at(t_levelbar* x, t_object* view, t_pt pt) {
    t_rect b{};
    jbox_get_rect_for_view(&x->box, view, &b);
    if (pt.y < 0 || pt.y >= b.height) return -1;
    for (size_t i = 0; i < x->rects->size(); ++i)
        if (pt.x >= (*x->rects)[i].x1 && pt.x < (*x->rects)[i].x2) return (long)i;
    return -1;
}
// Moves within one rectangle stop at the first test, so listeners hear only of changes, including
// the change to -1 on leaving.
void track(t_levelbar* x, long index) {
    if (index == x->mouseover) return;
    x->mouseover = index;
    jbox_redraw(&x->box);
    object_notify(x, sym("rectbar_track"), nullptr);
}
void bar_mousemove(t_levelbar* x, t_object* view, t_pt pt, long) { track(x, index_at(x, view, pt)); }
void bar_mouseleave(t_levelbar* x, t_object*, t_pt, long) { track(x, -1); }
void bar_mousedown(t_levelbar* x, t_object* view, t_pt pt, long) {
    // Tracking comes first, so mouseover is right for the click even if no move preceded it; a
    // listener may then get "rectbar_track" just before "rectbar_click". A click in a gap sends no
    // click message.
    track(x, index_at(x, view, pt));
    if (x->mouseover != -1) object_notify(x, sym("rectbar_click"), nullptr);
}
void bar_paint(t_levelbar* x, t_object* view) {
    t_jgraphics* g = patcherview_get_jgraphics(view);
    t_rect b{};
    if (!g || jbox_get_rect_for_view(&x->box, view, &b) != KEL_ERR_NONE) return;
    for (size_t i = 0; i < x->rects->size(); ++i) {
        const BarRect& r = (*x->rects)[i];
        // A value is the lesson's state plus 1; unset ones draw as not started.
        t_jrgba c{};
        lesson_colorforstate(r.value > 0 ? r.value - 1 : 0, &c);
        jgraphics_set_source_jrgba(g, &c);
        jgraphics_rectangle(g, r.x1, 0, r.x2 - r.x1, b.height);
        jgraphics_fill(g);
        if ((long)i == x->mouseover) {
            t_jrgba white{1, 1, 1, 1};
            jgraphics_set_source_jrgba(g, &white);
            jgraphics_set_line_width(g, 2);
            // The path is inset by 1 to keep the line of width 2 inside the rectangle: from 10 to
            // 30 it runs at 11 and 29, covering 10 to 12 and 28 to 30.
            jgraphics_rectangle(g, r.x1 + 1, 1, r.x2 - r.x1 - 2, b.height - 2);
            jgraphics_stroke(g);
        }
    }
}
void* bar_notify(t_levelbar* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    return jbox_notify(&x->box, s, msg, sender, data);
}
void bar_count(t_levelbar* x, long* n) {
    if (n) *n = (long)x->rects->size();
}

struct t_topicmenu {
    t_jbox box;
    std::vector<t_symbol*>* items;
    // The choice is kept as text, not as an index, so it survives clearing and reordering of the
    // items.
    t_symbol* activename;
};
t_class* s_menu = nullptr;

void* menu_new(t_symbol*, long ac, t_atom* av) {
    return kellesson::new_box<t_topicmenu>(s_menu, BOXFLAG_NOBORDER, ac, av, [](t_topicmenu* x) {
        x->items = new std::vector<t_symbol*>();
        x->activename = gensym("");
    });
}
void menu_free(t_topicmenu* x) {
    jbox_free(&x->box);
    delete x->items;
    x->items = nullptr;
}
// The active item stays when its text is appended again, so a refill keeps the choice.
void menu_clear(t_topicmenu* x) { x->items->clear(); }
void menu_append(t_topicmenu* x, t_symbol* s) {
    x->items->push_back(s);
    // The first text appended becomes the choice if there is none yet, without a "modified"
    // notification.
    if (x->activename == gensym("")) x->activename = s;
    jbox_redraw(&x->box);
}
// The index counts from 0, and one out of range is ignored. Choosing the item that is already
// active still sends "modified".
void menu_choose(t_topicmenu* x, long index) {
    if (index < 0 || index >= (long)x->items->size()) return;
    x->activename = (*x->items)[(size_t)index];
    jbox_redraw(&x->box);
    object_notify(x, sym("modified"), nullptr);
}
void menu_mousedown(t_topicmenu* x, t_object* view, t_pt, long) {
    if (x->items->empty()) return;
    t_jpopupmenu* m = jpopupmenu_create();
    for (size_t i = 0; i < x->items->size(); ++i)
        jpopupmenu_additem(m, (int)i + 1, (*x->items)[i]->s_name, nullptr, (*x->items)[i] == x->activename, 0, nullptr);
    int chosen = jpopupmenu_popup_nearbox(m, (t_object*)x, view, 0);
    // The pop-up is destroyed before menu_choose notifies, so it is already gone while listeners
    // react.
    jpopupmenu_destroy(m);
    if (chosen > 0) menu_choose(x, chosen - 1);
}
void menu_paint(t_topicmenu* x, t_object* view) {
    t_jgraphics* g = patcherview_get_jgraphics(view);
    t_rect b{};
    if (!g || jbox_get_rect_for_view(&x->box, view, &b) != KEL_ERR_NONE) return;
    t_jrgba bg{0.33, 0.33, 0.33, 1}, fg{0.9, 0.9, 0.9, 1}, off{};
    jcolor_getcolor(sym("toolbar_background_inactive"), &bg, &off);
    jcolor_getcolor(sym("kelwindow_posttext"), &fg, &off);
    jgraphics_set_source_jrgba(g, &bg);
    jgraphics_rectangle_rounded(g, 0, 0, b.width, b.height, 6, 6);
    jgraphics_fill(g);
    jgraphics_set_source_jrgba(g, &fg);
    jgraphics_select_font_face(g, "DejaVu Sans", 0, 0);
    jgraphics_set_font_size(g, 12);
    double tw = 0, th = 0;
    jgraphics_text_measure(g, x->activename->s_name, &tw, &th);
    // Sets the text's baseline from its measured height: a box 20 high with text 14 high puts it
    // at 17 - 3 = 14.
    jgraphics_move_to(g, 6, (b.height + th) / 2 - 3);
    jgraphics_show_text(g, x->activename->s_name);
    // The menu's arrow at the right.
    jgraphics_move_to(g, b.width - 14, b.height / 2 - 2);
    jgraphics_line_to(g, b.width - 6, b.height / 2 - 2);
    jgraphics_line_to(g, b.width - 10, b.height / 2 + 3);
    jgraphics_close_path(g);
    jgraphics_fill(g);
}
void* menu_notify(t_topicmenu* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    return jbox_notify(&x->box, s, msg, sender, data);
}
void menu_count(t_topicmenu* x, long* n) {
    if (n) *n = (long)x->items->size();
}
// atom_alloc works with memory the caller supplied or provides it when there is none, so the
// symbol is written through *av in both cases.
t_kel_err menu_getactive(t_topicmenu* x, void*, long* ac, t_atom** av) {
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) == KEL_ERR_NONE) atom_setsym(*av, x->activename);
    return KEL_ERR_NONE;
}
// Unlike menu_choose, this does not check that the text is among the items and sends no "modified"
// itself. A choice can therefore be set before the menu is filled, and menu_append then leaves it
// alone.
t_kel_err menu_setactive(t_topicmenu* x, void*, long ac, t_atom* av) {
    if (ac > 0 && atom_gettype(av) == A_SYM) x->activename = atom_getsym(av);
    jbox_redraw(&x->box);
    return KEL_ERR_NONE;
}

#define WM(fn) ((method)(void (*)(void))(fn))

} // namespace

void lessonbrowser_boxes_initclass() {
    // One test covers both classes, since they are registered together.
    if (s_bar) return;
    t_class* c = class_new("lessonlevelbar", WM(bar_new), WM(bar_free), (long)sizeof(t_levelbar), nullptr, A_GIMME, 0);
    // With this flag the constructor receives its arguments as a dictionary, which new_box
    // requires; without one it returns null.
    class_setflags(c, class_getflags(c) | CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0);
    class_addmethod(c, WM(bar_clear), "clear", 0);
    class_addmethod(c, WM(bar_addrect), "addrect", A_GIMME, 0);
    class_addmethod(c, WM(bar_set), "set", A_GIMME, 0);
    class_addmethod(c, WM(bar_mousemove), "mousemove", A_CANT, 0);
    class_addmethod(c, WM(bar_mouseleave), "mouseleave", A_CANT, 0);
    class_addmethod(c, WM(bar_mousedown), "mousedown", A_CANT, 0);
    class_addmethod(c, WM(bar_paint), "paint", A_CANT, 0);
    class_addmethod(c, WM(bar_notify), "notify", A_CANT, 0);
    class_addmethod(c, WM(bar_count), "getcount", A_CANT, 0);
    // Listeners read the index here after a notification. The flag closes it to setting by users,
    // so it changes through track and bar_clear.
    class_addattr(c, attr_offset_new("mouseover", sym("long"), ATTR_SET_OPAQUE_USER, nullptr, nullptr, offsetof(t_levelbar, mouseover)));
    class_attr_addattr_parse(c, "patching_rect", "default", sym("float64"), 0, "0. 0. 200. 16.");
    class_register(sym("box"), c);
    s_bar = c;

    t_class* m = class_new("lessontopicmenu", WM(menu_new), WM(menu_free), (long)sizeof(t_topicmenu), nullptr, A_GIMME, 0);
    class_setflags(m, class_getflags(m) | CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(m, 0);
    class_addmethod(m, WM(menu_clear), "clear", 0);
    class_addmethod(m, WM(menu_append), "append", A_SYM, 0);
    class_addmethod(m, WM(menu_choose), "choose", A_LONG, 0);
    class_addmethod(m, WM(menu_mousedown), "mousedown", A_CANT, 0);
    class_addmethod(m, WM(menu_paint), "paint", A_CANT, 0);
    class_addmethod(m, WM(menu_notify), "notify", A_CANT, 0);
    class_addmethod(m, WM(menu_count), "getcount", A_CANT, 0);
    // Both accessors are supplied, so the field is reached through them and the offset of 0 does
    // not point at it.
    class_addattr(m, attr_offset_new("activename", sym("symbol"), 0, (method)menu_getactive, (method)menu_setactive, 0));
    class_attr_addattr_parse(m, "patching_rect", "default", sym("float64"), 0, "0. 0. 150. 20.");
    class_register(sym("box"), m);
    s_menu = m;
}
