// The console's search rows and the controller's share of them: each row is eleven boxes
// in the controller's patcher (a class a build lacks leaves its box out), laid out by the
// toolkit's stretchable resizer; the rows become the viewer model's filter lists.
#include "console/kel_searchrow.h"

#include "console/controller_impl.h"
#include "console/kel_console.h"
#include "console/kel_consolemenu.h"
#include "console/kel_viewermodel.h"
#include "data/dictionary.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_boxtext.h"
#include "sched/kel_qelem.h"
#include "prefs/kel_translation.h"
#include "ui/widgets/dataview/kel_tablewindow.h"
#include "ui/widgets/interface/kel_interface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

// The layout of the toolkit, linked when the build has it.
extern "C" {
// These are null when the toolkit layer isn't linked in, so they are tested before use and a
// fallback takes over.
__attribute__((weak)) void kel_stretch_layout(const double* sizes, long count, double total, double* out);
__attribute__((weak)) void patcherview_canvas_to_screen(t_object* view, double x, double y, long* sx, long* sy);
__attribute__((weak)) t_jfont* jfont_create(const char* family, long slant, long weight, double size);
__attribute__((weak)) void jfont_destroy(t_jfont* f);
__attribute__((weak)) void jfont_text_measure(t_jfont* f, const char* utf8, double* width, double* height);
__attribute__((weak)) t_kel_err textfield_get_textmargins(t_object* x, double* left, double* top, double* right, double* bottom);
}

// The memory comes from object_alloc, which runs no C++ constructors, so the strings hang off a
// pointer that searchrow_new allocates and row_free deletes. A box pointer is null when its class
// is lacking, the controller has no patcher, or the box is gone.
struct _searchrow {
    t_object ob;
    t_object* criterionlabel;
    t_object* criterionbutton;
    t_object* islabel;
    t_object* valuelabel;
    t_object* valuebutton;
    t_object* minusicon;
    t_object* minusbutton;
    t_object* plusicon;
    t_object* plusbutton;
    t_object* background;
    t_object* separator;
    t_atom_long criterion;
    t_atom value;
    // 1 while the value follows the active patcher: updateactivepatcher then overwrites value.
    // Choosing another criterion or "Any" clears it.
    char thispatcher;
    t_kelwindowcontroller* controller;
    std::string* labels;   // criterion and value texts as set last
    double iswidth;        // the "is" label's width: its bold word on one line
};

namespace {

t_class* s_searchrow_class = nullptr;
t_symbol* sym(const char* s) { return gensym(s); }

// The list is made on first use, so callers never see a null one. controller_freesearchrows
// deletes it, and a reference taken before that must not be used afterwards.
std::vector<t_searchrow*>& rows_of(t_kelwindowcontroller* c) {
    if (!c->searchrows) c->searchrows = new std::vector<t_searchrow*>();
    return *c->searchrows;
}

// A class this build lacks leaves its box out (no stand-in box, no error in the console).
t_object* make(t_searchrow* x, const char* text) {
    t_object* p = x->controller ? x->controller->patcher : nullptr;
    char cls[64] = "";
    // The text must begin with "@kelclass" and the class name, as the name is read from there. The
    // 63 in the format leaves room in cls for the closing zero.
    if (!p || std::sscanf(text, "@kelclass %63s", cls) != 1 || !class_findbyname(sym("box"), sym(cls))) return nullptr;
    // Passing the text through "%s" keeps a percent sign in it from being read as a format.
    return newobject_sprintf((t_jpatcher*)p, "%s", text);
}

// Ignores a null box, so the layout code can place a row's boxes without testing for those left
// out.
void set_rect(t_object* box, double x, double y, double w, double h) {
    if (!box) return;
    t_rect r{x, y, w, h};
    jbox_set_patching_rect((t_jbox*)box, &r);
}

// The label cuts the text to its width and ends it with the menu's triangle.
void truncate_label(t_object* box, const std::string& text) {
    if (!box) return;
    t_rect r{};
    jbox_get_patching_rect((t_jbox*)box, &r);
    t_atom a[3];
    atom_setsym(a, sym(text.c_str()));
    // The cut follows the box's present width, so the rectangle must be set before this runs. A
    // label 100 wide asks for 96.
    atom_setlong(a + 1, std::lround(r.width - 4));
    atom_setsym(a + 2, sym("  \u25be"));
    object_method_typed(box, sym("setwithtruncation"), 3, a, nullptr);
}

void set_label(t_object* box, std::string& kept, const std::string& text) {
    // The uncut text is kept, so searchrow_resized can cut it afresh when the row gets wider
    // again.
    kept = text;
    truncate_label(box, text);
}

// The label's word "is" in its bold font fills 12 pixels and more, and the field keeps
// margins on both sides: narrower, the word breaks over two lines and the second is cut off.
double is_width(t_object* box) {
    constexpr double least = 12;
    t_jbox* b = (t_jbox*)box;
    t_symbol* font = b ? jbox_get_fontname(b) : nullptr;
    if (!font || !jfont_create || !jfont_text_measure || !jfont_destroy) return least;
    t_jfont* f = jfont_create(font->s_name, 0, 1, jbox_get_fontsize(b));
    if (!f) return least;
    double w = 0, h = 0;
    jfont_text_measure(f, "is", &w, &h);
    jfont_destroy(f);
    double left = 0, top = 0, right = 0, bottom = 0;
    if (t_object* tf = jbox_get_textfield(b); tf && textfield_get_textmargins)
        textfield_get_textmargins(tf, &left, &top, &right, &bottom);
    // The word is rounded up, then both margins and one spare pixel are added. A word 11.2 wide
    // with margins of 3 gives 12 + 3 + 3 + 1 = 19; one 8 wide without margins gives 9, and the
    // minimum of 12 wins.
    return std::max(least, std::ceil(w) + left + right + 1);
}

// Nine items, each (size, minimum, maximum), over the width: the toolkit's resizer when
// linked, else the sizes themselves clamped into the width from the right.
void stretch(double total, double iswidth, double* out) {
    // From left to right: criterion label, gap, "is", gap, value label, spacer, minus, gap, plus.
    // searchrow_resized reads the results by these positions, so a change of order must be made in
    // both places.
    double items[27] = {100, 50, 150, 5, 5, 5, 12, 12, 12, 5, 5, 5, 100, 50, 150, 25, 4, 32768, 14, 14, 14, 8, 8, 8, 14, 14, 14};
    items[6] = items[7] = items[8] = iswidth;
    if (kel_stretch_layout) {
        kel_stretch_layout(items, 9, total, out);
        return;
    }
    double used = 0;
    for (int i = 0; i < 9; ++i) used += out[i] = items[i * 3];
    // The spacer takes up the difference and never falls below 4; the other items keep their
    // sizes. With "is" 12 wide the sizes add up to 283, so a total of 490 makes the spacer 25 +
    // 490 - 283 = 232.
    out[5] = std::max(4.0, out[5] + total - used);
}

void* row_mouseup(t_searchrow* x, t_object* button, t_object*, t_pt, long) {
    t_kelwindowcontroller* c = x->controller;
    if (!c) return nullptr;
    // A left-out button is a null pointer here, so the test for a null button keeps it from
    // matching one.
    if (button && button == x->minusbutton) {
        // Not freed inside its own mouse handler.
        t_atom a;
        atom_setobj(&a, x);
        // The unary plus turns the lambda into a plain function pointer, which the cast needs. The
        // controller looks the row up in its list when the call runs, so a second queued delete of
        // a row already gone finds nothing to free.
        defer_low(c, (method) + [](t_kelwindowcontroller* cc, t_symbol*, short, t_atom* av) {
            object_method(cc, sym("deletesearchrow"), atom_getobj(av));
        }, nullptr, 1, &a);
    } else if (button && button == x->plusbutton) {
        object_method(c, sym("insertsearchrow"), x);
    }
    return nullptr;
}

// The menu below a label, in the standard style; the chosen item's id, 0 for none.
int pop_below(t_object* label, t_object* view, const std::vector<std::string>& items) {
    if (!label) return 0;
    t_rect r{};
    jbox_get_patching_rect((t_jbox*)label, &r);
    // The patcher coordinates serve as they are when there is no view or no conversion function.
    long sx = (long)r.x, sy = (long)r.y;
    if (view && patcherview_canvas_to_screen) patcherview_canvas_to_screen(view, r.x, r.y, &sx, &sy);
    return kel::console_popupmenu(items, t_rect{double(sx), double(sy), r.width, r.height});
}

void* row_mousedown(t_searchrow* x, t_object* button, t_object* view, t_pt, long) {
    t_kelwindowcontroller* c = x->controller;
    if (!c || c->menuopen || !button) return nullptr;
    // Blocks a second menu on any of the controller's rows while this one is up. The flag must be
    // cleared on the way out: a return added before that point would keep the menus shut from then
    // on.
    c->menuopen = 1;
    if (button == x->criterionbutton) {
        int choice = pop_below(x->criterionlabel, view, {str_tr("Class"), str_tr("Patcher"), str_tr("Object")});
        // A menu closed without a choice gives 0, which searchrow_choosecriterion ignores.
        searchrow_choosecriterion(x, choice);
    } else if (button == x->valuebutton && x->criterion != -1) {
        std::vector<std::string> items{str_tr("Any")};
        for (std::string& t : kel::searchrow_valuemenu(x)) items.push_back(t);
        int choice = pop_below(x->valuelabel, view, items);
        if (choice > 0) searchrow_choosevalue(x, choice);
    }
    c->menuopen = 0;
    return nullptr;
}

// Runs as the class's free function. The boxes belong to the controller's patcher, so that patcher
// must still exist, or controller_patchergone must have cleared the pointers.
void row_free(t_searchrow* x) {
    searchrow_freeobjects(x);
    delete[] x->labels;
}

t_object* active_patcher(t_kelwindowcontroller* c) {
    // The stored pointer can outlast its patcher, so it is checked at each use.
    return c && c->activepatcher && object_valid(c->activepatcher) ? c->activepatcher : nullptr;
}

std::string patcher_name(t_object* p) {
    t_symbol* s = p ? jpatcher_get_name((t_jpatcher*)p) : nullptr;
    return s ? s->s_name : "";
}

// The value list behind the value menu, in the console indexes' order (by name).
std::vector<t_atom> value_list(t_searchrow* x, std::vector<std::string>* texts) {
    std::vector<t_atom> out;
    // Values and texts are pushed together, so entry i of one list matches entry i of the other.
    // texts is null when just the values are wanted.
    auto push = [&](const t_atom& a, const std::string& t) {
        out.push_back(a);
        if (texts) texts->push_back(t);
    };
    t_atom a;
    if (x->criterion == SEARCHROW_CLASS) {
        for (t_symbol* s : kelwindow_classlist()) {
            atom_setsym(&a, s);
            push(a, s->s_name);
        }
    } else if (x->criterion == SEARCHROW_OBJECT) {
        for (t_object* o : kelwindow_objectlist()) {
            if (!object_valid(o)) continue;
            t_symbol* name = nullptr;
            if (object_classname(o) == sym("print") && zgetfn(o, sym("postname"))) object_method(o, sym("postname"), &name);
            std::string n = name ? name->s_name : "";
            // The name and its blank drop out together: a print named "foo" in "main" reads "print
            // foo (in main)", while an unnamed metro reads "metro (in main)". Longer texts are cut
            // at 1023 bytes.
            char buf[1024];
            std::snprintf(buf, sizeof buf, "%s %s%s(in %s)", object_classname(o)->s_name, n.c_str(), n.empty() ? "" : " ",
                          patcher_name(object_patcher(o)).c_str());
            atom_setobj(&a, o);
            push(a, buf);
        }
    } else if (x->criterion == SEARCHROW_PATCHER) {
        t_object* active = active_patcher(x->controller);
        // The active patcher goes first, and the loop below skips it so it isn't listed twice.
        // searchrow_choosevalue relies on this place: choice 2 means "this patcher" when there is
        // an active one.
        if (active) {
            char buf[1024];
            // The translated text is itself the format, so a translation must keep exactly one %s.
            std::snprintf(buf, sizeof buf, str_tr("%s (this patcher)"), patcher_name(active).c_str());
            atom_setobj(&a, active);
            push(a, buf);
        }
        for (t_object* p : kelwindow_patcherlist())
            if (p != active && object_valid(p)) {
                atom_setobj(&a, p);
                push(a, patcher_name(p));
            }
    }
    return out;
}

} // namespace

// Makes the row and its boxes but doesn't put it in the controller's list or place it;
// controller_insertsearchrow does both. The class is registered when the first row is made.
KEL_API t_searchrow* searchrow_new(t_kelwindowcontroller* controller) {
    if (!s_searchrow_class) {
        t_class* c = class_new("searchrow", nullptr, (method)row_free, sizeof(t_searchrow), nullptr, 0);
        class_addmethod(c, (method)row_mousedown, "clickscreen_mousedown", A_CANT, 0);
        class_addmethod(c, (method)row_mouseup, "clickscreen_mouseup", A_CANT, 0);
        class_register(sym("nobox"), c);
        s_searchrow_class = c;
    }
    auto* x = (t_searchrow*)object_alloc(s_searchrow_class);
    if (!x) return nullptr;
    // Set before any box is made, because make() reads the patcher through it.
    x->controller = controller;
    x->criterion = SEARCHROW_CLASS;
    atom_setlong(&x->value, -1);
    x->thispatcher = 0;
    x->labels = new std::string[2];
    const char* font = systemfontname();
    char label[512];
    std::snprintf(label, sizeof label,
                  "@kelclass comment @patching_rect 0. 0. 100. 100. @fontname %s @fontsize %.2f @textcolor 0.9 0.9 0.9 1 "
                  "@bgcolor 0.8 0. 0. 0. 1 @fontface 1",
                  font, 12.0);
    const char* screen = "@kelclass clickscreen @patching_rect 0. 0. 100. 100.";
    auto button = [&]() {
        t_object* b = make(x, screen);
        // The row is the button's listener, and its class carries the clickscreen_mousedown and
        // clickscreen_mouseup methods.
        if (b) object_attr_setobj(jbox_get_object((t_jbox*)b), sym("listener"), x);
        return b;
    };
    auto linked = [&](t_object* box, const char* attr, const char* theme) {
        if (box) jcolor_linkcolor(jbox_get_object((t_jbox*)box), sym(theme), sym(attr));
    };
    x->criterionbutton = button();
    x->criterionlabel = make(x, label);
    linked(x->criterionlabel, "textcolor", "kelwindow_posttext");
    x->islabel = make(x, (std::string(label) + " @text is").c_str());
    // Measured once and kept for the layout; without the label it is the minimum of 12.
    x->iswidth = is_width(x->islabel);
    linked(x->islabel, "textcolor", "kelwindow_posttext");
    x->valuebutton = button();
    x->valuelabel = make(x, label);
    linked(x->valuelabel, "textcolor", "kelwindow_posttext");
    x->minusbutton = button();
    x->minusicon = make(x, "@kelclass svgcolor @patching_rect -100 -100 1 1 @filename minus.svg @draggable 0");
    x->plusbutton = button();
    x->plusicon = make(x, "@kelclass svgcolor @patching_rect -100 -100 1 1 @filename plus.svg @draggable 0");
    char line[256];
    std::snprintf(line, sizeof line, "@kelclass rovi.line @patching_rect 0 0 100. 100. @linecolor %.2f %.2f %.2f %.2f", 0.5, 0.5, 0.5, 1.0);
    x->separator = make(x, line);
    std::snprintf(line, sizeof line, "@kelclass panel @patching_rect 0. 0. 100. 100. @rounded 0 @bgcolor %.2f %.2f %.2f %.2f", 0.37, 0.38, 0.39, 1.0);
    x->background = make(x, line);
    linked(x->background, "bgcolor", "inspector_background");
    for (t_object* icon : {x->minusicon, x->plusicon}) {
        if (!icon) continue;
        t_object* o = jbox_get_object((t_jbox*)icon);
        t_atom c[8];
        // Eight atoms are sent whatever the list's length, so a list must hold exactly eight
        // values: fewer would send stale ones, more would run past c.
        auto colours = [&](const char* msg, std::initializer_list<double> v) {
            long i = 0;
            for (double d : v) atom_setfloat(c + i++, d);
            object_method_typed(o, sym(msg), 8, c, nullptr);
        };
        colours("remap_global", {1, 1, 1, 1, 1, 1, 1, 0});
        colours("remap_off", {0, 0, 0, 1, 0.9, 0.9, 0.9, 1});
        colours("remap_mouseover", {0, 0, 0, 1, 0.9, 0.9, 0.9, 1});
        jcolor_linkcolor(o, sym("kelwindow_posttext"), sym("off_remap"));
        jcolor_linkcolor(o, sym("kelwindow_posttext"), sym("mouseover_remap"));
    }
    return x;
}

// Takes the boxes out of their patcher and clears the pointers, so a second call does nothing. The
// row itself stays.
KEL_API void searchrow_freeobjects(t_searchrow* x) {
    t_object** boxes[] = {&x->criterionlabel, &x->criterionbutton, &x->islabel,    &x->valuelabel,
                          &x->valuebutton,    &x->minusicon,       &x->minusbutton, &x->plusicon,
                          &x->plusbutton,     &x->background,      &x->separator};
    for (t_object** b : boxes)
        if (*b) {
            jpatcher_deleteobj((t_jpatcher*)jbox_get_patcher((t_jbox*)*b), (t_jbox*)*b);
            *b = nullptr;
        }
}

KEL_API void searchrow_update(t_searchrow* x) {
    if (!x) return;
    // The list is filtered anew first; the labels follow and don't affect it.
    if (x->controller) object_method(x->controller, sym("searchchanged"));
    const char* crit = x->criterion == SEARCHROW_PATCHER ? "Patcher" : x->criterion == SEARCHROW_CLASS ? "Class" : "Object";
    set_label(x->criterionlabel, x->labels[0], str_tr(crit));
    std::string value;
    // An object that is no longer valid leaves the text empty. A patcher shows its name, another
    // object its class name.
    if (atom_gettype(&x->value) == A_LONG && atom_getlong(&x->value) == -1) value = str_tr("Any");
    else if (atom_gettype(&x->value) == A_OBJ) {
        auto* o = (t_object*)atom_getobj(&x->value);
        if (o && object_valid(o)) value = object_classname(o) == sym("jpatcher") ? patcher_name(o) : object_classname(o)->s_name;
    } else if (atom_gettype(&x->value) == A_SYM)
        value = atom_getsym(&x->value)->s_name;
    set_label(x->valuelabel, x->labels[1], value);
}

KEL_API void searchrow_resized(t_searchrow* x) {
    t_kelwindowcontroller* c = x ? x->controller : nullptr;
    if (!c) return;
    auto& rows = rows_of(c);
    // The place in the list gives the height: the third row has i = 2, so it starts at 60 and its
    // separator lies at 89. A row not in the list would land below the last one.
    long i = long(std::find(rows.begin(), rows.end(), x) - rows.begin());
    double w = c->viewwidth, y = 30.0 * double(i);
    set_rect(x->background, 0, y, w, 30);
    set_rect(x->separator, 0, y + 29, w, 1);
    double s[9];
    // The 10 taken off are margins of 5 at each end.
    stretch(w - 10, x->iswidth, s);
    set_rect(x->criterionlabel, 5, y + 4, s[0], 20);
    set_rect(x->criterionbutton, 5, y + 4, s[0], 20);
    // Cut again only after the new rectangle is set, since truncate_label reads the width back
    // from the box.
    truncate_label(x->criterionlabel, x->labels[0]);
    set_rect(x->islabel, 5 + s[0] + s[1], y + 4, s[2], 20);
    // Each x adds the sizes to its left. At width 500 with the fallback sizes and "is" 12 wide,
    // the value starts at 127, minus at 459 and plus at 481, ending at 495.
    double vx = 5 + s[0] + s[1] + s[2] + s[3];
    set_rect(x->valuelabel, vx, y + 4, s[4], 20);
    truncate_label(x->valuelabel, x->labels[1]);
    set_rect(x->valuebutton, vx, y + 4, s[4], 20);
    double mx = vx + s[4] + s[5];
    set_rect(x->minusicon, mx, y + 8, s[6], 14);
    set_rect(x->minusbutton, mx, y + 8, s[6], 14);
    double px = mx + s[6] + s[7];
    set_rect(x->plusicon, px, y + 8, s[8], 14);
    set_rect(x->plusbutton, px, y + 8, s[8], 14);
}

KEL_API long searchrow_getcriterion(t_searchrow* x) { return x ? (long)x->criterion : 0; }
// A null row answers as "Any".
KEL_API t_atom searchrow_getvalue(t_searchrow* x) {
    t_atom a;
    atom_setlong(&a, -1);
    return x ? x->value : a;
}
KEL_API char searchrow_getthispatcher(t_searchrow* x) { return x ? x->thispatcher : 0; }

KEL_API void searchrow_choosecriterion(t_searchrow* x, long choice) {
    // Choosing the present criterion again changes nothing, so the row keeps its value.
    if (!x || choice < SEARCHROW_CLASS || choice > SEARCHROW_OBJECT || choice == x->criterion) return;
    x->criterion = choice;
    // A value of the old kind can't serve the new criterion, so the row goes back to "Any".
    atom_setlong(&x->value, -1);
    x->thispatcher = 0;
    searchrow_update(x);
}

KEL_API void searchrow_choosevalue(t_searchrow* x, long choice) {
    if (!x || choice < 1) return;
    if (choice == 1) {
        atom_setlong(&x->value, -1);
        x->thispatcher = 0;
    } else {
        // The list is built again rather than kept from the menu, so value_list must give the
        // entries in the same order both times. Choice 3 takes entry 1.
        std::vector<t_atom> list = value_list(x, nullptr);
        if (size_t(choice - 2) >= list.size()) return;
        x->value = list[size_t(choice - 2)];
        if (x->criterion == SEARCHROW_OBJECT) x->thispatcher = 0;
        // Without an active patcher, choice 2 is an ordinary entry and the row stays fixed on that
        // patcher.
        if (x->criterion == SEARCHROW_PATCHER) x->thispatcher = choice == 2 && active_patcher(x->controller) ? 1 : 0;
    }
    searchrow_update(x);
}

std::vector<std::string> kel::searchrow_valuemenu(t_searchrow* x) {
    std::vector<std::string> texts;
    if (x) value_list(x, &texts);
    return texts;
}

// Gives the uncut text, not what the label shows after truncation.
std::string kel::searchrow_labeltext(t_searchrow* x, bool value) { return x ? x->labels[value ? 1 : 0] : ""; }

t_object* kel::searchrow_box(t_searchrow* x, const char* field) {
    if (!x) return nullptr;
    const std::string f = field;
    if (f == "background") return x->background;
    if (f == "separator") return x->separator;
    if (f == "criterionlabel") return x->criterionlabel;
    if (f == "valuelabel") return x->valuelabel;
    if (f == "islabel") return x->islabel;
    // The buttons and icons can't be asked for by name and give null, like an unknown name.
    return nullptr;
}

// ---- the controller's share ----

namespace {

void controller_resized(t_kelwindowcontroller* x) {
    for (t_searchrow* r : rows_of(x)) searchrow_resized(r);
}

// Rebuilds the filter lists from the rows each time, so a row needn't tell what it held before.
// Rows with the same criterion add to the same list.
void* controller_searchchanged(t_kelwindowcontroller* x) {
    kel::KelWindowEventViewerModel* m = kel::kelviewerbox_model(x->viewerbox);
    if (!m) return nullptr;
    m->clearFilterList();
    for (t_searchrow* r : rows_of(x)) {
        const t_atom& v = r->value;
        // "Any" adds nothing, so such a row doesn't narrow the list.
        if (atom_gettype(&v) == A_LONG && atom_getlong(&v) == -1) continue;
        if (r->criterion == SEARCHROW_OBJECT && atom_gettype(&v) == A_OBJ && atom_getobj(&v))
            m->objectfilter.push_back((t_object*)atom_getobj(&v));
        else if (r->criterion == SEARCHROW_PATCHER && atom_gettype(&v) == A_OBJ && atom_getobj(&v))
            m->patcherfilter.push_back((t_object*)atom_getobj(&v));
        else if (r->criterion == SEARCHROW_CLASS && atom_gettype(&v) == A_SYM && atom_getsym(&v) != sym(""))
            m->classfilter.push_back(atom_getsym(&v));
    }
    // Runs once the lists are complete; the on-screen list, if there is one, is refreshed after
    // it.
    m->filterChanged();
    if (kel::ViewerSelection* s = kel::kelviewerbox_selection(x->viewerbox)) s->refresh();
    return nullptr;
}

void* controller_insertsearchrow_method(t_kelwindowcontroller* x, t_searchrow* after) {
    kel::controller_insertsearchrow(x, after);
    return nullptr;
}

void* controller_deletesearchrow(t_kelwindowcontroller* x, t_searchrow* row) {
    auto& rows = rows_of(x);
    auto it = std::find(rows.begin(), rows.end(), row);
    // A row that isn't in the list is left alone and not freed.
    if (it == rows.end()) return (void*)-1;
    // Taken out before it is freed, because the layout and the filtering below walk the list.
    rows.erase(it);
    object_free(row);
    kel::controller_layout(x);
    controller_searchchanged(x);
    return nullptr;
}

} // namespace

void kel::controller_insertsearchrow(t_kelwindowcontroller* x, t_searchrow* after) {
    t_searchrow* r = searchrow_new(x);
    if (!r) return;
    auto& rows = rows_of(x);
    auto it = std::find(rows.begin(), rows.end(), after);
    // The new row goes just below after, or to the top when after is null or unknown. With rows A
    // and B, inserting after A gives A, new, B.
    rows.insert(after && it != rows.end() ? it + 1 : rows.begin(), r);
    // The layout comes before searchrow_update, whose labels are cut to the widths set here.
    controller_layout(x);
    controller_searchchanged(x);
    searchrow_update(r);
}

void kel::controller_filterbyobject(t_kelwindowcontroller* x, t_object* obj) {
    while (!rows_of(x).empty()) controller_deletesearchrow(x, rows_of(x).front());
    controller_insertsearchrow(x, nullptr);
    t_searchrow* r = rows_of(x).front();
    r->criterion = SEARCHROW_OBJECT;
    // A new row's value is "Any", so a null object leaves the list unfiltered.
    if (obj) atom_setobj(&r->value, obj);
    searchrow_update(r);
}

void kel::controller_makepatcher(t_kelwindowcontroller* x, t_symbol* font, double fontsize, bool sidebar) {
    double r[4];
    kelwindowcontroller_getrect(r);
    std::string title = str_tr("Kel Console");
    // Only ASCII letters change: a translated title's other bytes stay whole.
    if (sidebar)
        for (char& ch : title)
            if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    char text[512];
    std::snprintf(text, sizeof text,
                  "@defrect %.6f %.6f %.6f %.6f @title \"%s\" @bgcolor %.6f %.6f %.6f %.6f @presentation 0 @noedit 1 "
                  "@toolbarid %s @defaultfocusbox thekelviewer",
                  r[0], r[1], r[2], r[3], title.c_str(), 0.999, 0.999, 0.999, 1., sidebar ? "sidebarkelwindow" : "standalonekelwindow");
    x->patcher = kel::tablewindow::makepatcher(text, r);
    x->viewwidth = r[2];
    x->viewheight = r[3];
    if (!x->patcher) return;
    // The box class must be registered before the box below is made from it.
    kelviewerbox_initclass();
    t_object* box = newobject_sprintf((t_jpatcher*)x->patcher,
                                      "@kelclass kelviewerbox @patching_rect %.6f %.6f %.6f %.6f @fontname \"%s\" "
                                      "@fontsize %.2f @varname thekelviewer",
                                      0., 0., r[2], r[3], font ? font->s_name : "Arial", fontsize);
    t_object* o = box ? jbox_get_object((t_jbox*)box) : nullptr;
    // The pointer is taken only after the class name is checked, since the cast itself checks
    // nothing.
    if (o && object_classname(o) == sym("kelviewerbox")) x->viewerbox = (t_kelviewerbox*)o;
    // Done last, so that adding the box doesn't leave the patcher marked as changed.
    jpatcher_set_dirty((t_jpatcher*)x->patcher, 0);
}

void kel::controller_layout(t_kelwindowcontroller* x) {
    controller_resized(x);
    // A viewer marked by ownsviewer is not placed here; the search rows are laid out either way.
    if (!x->viewerbox || x->ownsviewer) return;
    // Two rows put the list at 60, so a view 400 high leaves it 340. A view shorter than its rows
    // gives height 0, not a negative one.
    double top = 30.0 * double(rows_of(x).size());
    set_rect((t_object*)x->viewerbox, 0, top, x->viewwidth, std::max(0.0, x->viewheight - top));
}

// Forgets the boxes without deleting them. The list must name every box field of the row: one left
// set would later be handed to jpatcher_deleteobj by searchrow_freeobjects.
void kel::controller_patchergone(t_kelwindowcontroller* x) {
    for (t_searchrow* r : rows_of(x))
        for (t_object** b : {&r->criterionlabel, &r->criterionbutton, &r->islabel, &r->valuelabel, &r->valuebutton,
                             &r->minusicon, &r->minusbutton, &r->plusicon, &r->plusbutton, &r->background, &r->separator})
            *b = nullptr;
    x->patcher = nullptr;
}

void kel::controller_freesearchrows(t_kelwindowcontroller* x) {
    if (x->searchrows) {
        // The rows go before the patcher, because freeing a row deletes its boxes from that
        // patcher.
        for (t_searchrow* r : *x->searchrows) object_free(r);
        delete x->searchrows;
        x->searchrows = nullptr;
    }
    if (x->patcher) object_free(x->patcher);
    x->patcher = nullptr;
}

void kel::controller_addsearchmethods(t_class* c) {
    // searchrow_update and row_mouseup reach the controller by these names, so a renamed message
    // must change there too.
    class_addmethod(c, (method)controller_searchchanged, "searchchanged", A_CANT, 0);
    class_addmethod(c, (method)controller_insertsearchrow_method, "insertsearchrow", A_CANT, 0);
    class_addmethod(c, (method)controller_deletesearchrow, "deletesearchrow", A_CANT, 0);
}

KEL_API long kelwindowcontroller_searchrowcount(t_kelwindowcontroller* c) { return c ? (long)rows_of(c).size() : 0; }
KEL_API t_searchrow* kelwindowcontroller_getsearchrow(t_kelwindowcontroller* c, long i) {
    if (!c || i < 0 || i >= (long)rows_of(c).size()) return nullptr;
    return rows_of(c)[size_t(i)];
}
KEL_API void kelwindowcontroller_setviewwidth(t_kelwindowcontroller* c, double width, double height) {
    if (!c) return;
    c->viewwidth = width;
    // Both sizes are stored before the layout, which reads them for the rows and the list.
    c->viewheight = height;
    kel::controller_layout(c);
}
// Rows marked "this patcher" follow the patcher the console serves.
void kel::updateactivepatcher(t_kelwindowcontroller* c, t_object* patcher) {
    if (!c) return;
    c->activepatcher = patcher;
    bool changed = false;
    for (t_searchrow* r : rows_of(c))
        if (r->thispatcher) {
            // With a null patcher the row holds a null object, which controller_searchchanged
            // passes over, so the row filters nothing.
            atom_setobj(&r->value, patcher);
            changed = true;
        }
    if (c->patcheronly && patcher) {
        // A null patcher leaves the earlier restriction in place.
        if (kel::KelWindowEventViewerModel* m = kel::kelviewerbox_model(c->viewerbox)) m->onlypatcher = patcher;
    }
    // Filters once after all rows are set, and not at all when nothing follows the active patcher.
    if (c->patcheronly || changed) controller_searchchanged(c);
}
KEL_API void kelwindowcontroller_updateactivepatcher(t_kelwindowcontroller* c, t_object* patcher) {
    kel::updateactivepatcher(c, patcher);
}
