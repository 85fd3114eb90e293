// The windowed run's set-up, and the stand-in view it registers while the canvas's own
// view class is missing: a "patcherview" that shows its patcher's boxes and cords at
// their rectangles in a plain canvas, so that windows, titles, closing and saving work.
#include "ui/windows/kel_windows_juce.h"

#include "app/kel_app.h"
#include "graphics/jgraphics.h"
#include "graphics/jgraphics_juce.h"
#include "kernel/kel_attr.h"
#include "ui/widgets/popups/kel_textfield.h"

#include <cmath>

using namespace kel::windows;

namespace {

// Gives a patcher a working view class on top of the kernel's object system and JUCE.
// kel_windows_install registers the class once; view_new then ties together the patcher, a
// StandInCanvas component that draws it, and the ViewWindow record that holds the title override,
// visibility and presentation state. Changes in the patcher come back as messages, which update
// the window and ask the canvas to repaint, and painting reads the patcher afresh instead of
// keeping a copy. The patcher pointer becomes null once the patcher is freed, so code that can run
// after that has to test it.
t_symbol* sym(const char* s) { return gensym(s); }

struct StandInView;

// Paints the patcher: the grid while unlocked, the boxes (through their own painting
// where they have one) and the cords.
class StandInCanvas : public juce::Component {
public:
    explicit StandInCanvas(StandInView* v) : view(v) { setWantsKeyboardFocus(true); }
    void paint(juce::Graphics& g) override;

private:
    void paintBox(juce::Graphics& g, t_jbox* b, const t_rect& r);
    StandInView* view;
};

// ob has to stay the first member: the kernel's pointer to the object and the StandInView pointer
// are then the same address, which the casts rely on. The view owns canvas and deletes it in
// view_free; the patcher is only linked to.
struct StandInView {
    t_object ob;
    t_jpatcher* patcher;
    t_object* owner;
    long viewownswindow;
    StandInCanvas* canvas;
};

t_class* s_view_class = nullptr;

// A view without a ViewWindow counts as not presenting, so callers need no check of their own.
bool presenting(StandInView* v) {
    ViewWindow* w = viewwindow_of(&v->ob);
    return w && w->presentation;
}

void StandInCanvas::paint(juce::Graphics& g) {
    t_jpatcher* p = view->patcher;
    g.fillAll(juce::Colours::white);
    // The white fill comes before this test, so a canvas that has lost its patcher still covers
    // its area.
    if (!p) return;
    bool locked = jpatcher_get_locked(p) != 0;
    if (!locked) {
        g.setColour(juce::Colour(0xffe4e4e4));
        // Starts at 15, not 0, so no line lies on the canvas's edge: a width of 100 gets lines at
        // 15, 30, 45, 60, 75 and 90.
        for (int x = 15; x < getWidth(); x += 15) g.drawVerticalLine(x, 0.0f, (float)getHeight());
        for (int y = 15; y < getHeight(); y += 15) g.drawHorizontalLine(y, 0.0f, (float)getWidth());
    }
    bool pres = presenting(view);
    for (t_jbox* b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b)) {
        // Hidden boxes are skipped only while locked; an unlocked patcher still shows them, so
        // that they can be edited.
        if (locked && jbox_get_hidden(b)) continue;
        if (pres && !jbox_get_presentation(b)) continue;
        t_rect r;
        // A return other than 0 means that r was not filled in, so the box is left out instead of
        // being painted at an uninitialised rectangle.
        if ((pres ? jbox_get_presentation_rect(b, &r) : jbox_get_patching_rect(b, &r)) != 0) continue;
        paintBox(g, b, r);
    }
    // Cords belong to the patching layout only. Drawn after the boxes, they lie over them.
    if (pres) return;
    juce::AffineTransform none;
    t_jgraphics* jg = jgraphics_create_internal(&g, &none, getWidth(), getHeight());
    // A cord's paint method gets only the view, so the drawing context has to be set on the view
    // before the loop.
    patcherview_set_jgraphics(&view->ob, jg);
    for (t_jpatchline* l = jpatcher_get_firstline(p); l; l = jpatchline_get_nextline(l)) {
        // Cords with a paint method draw themselves; the others get a straight segment between
        // their end points.
        if (zgetfn((t_object*)l, sym("paint"))) {
            object_method(l, sym("paint"), &view->ob, (void*)0, (void*)0);
            continue;
        }
        double x0, y0, x1, y1;
        jpatchline_get_startpoint(l, &x0, &y0);
        jpatchline_get_endpoint(l, &x1, &y1);
        g.setColour(juce::Colour(0xff303030));
        g.drawLine((float)x0, (float)y0, (float)x1, (float)y1, 1.5f);
    }
    // Cleared before the context is destroyed, so that the view never points at a dead one. The
    // context wraps g, which is good for this paint call only.
    patcherview_set_jgraphics(&view->ob, nullptr);
    jgraphics_destroy(jg);
}

void StandInCanvas::paintBox(juce::Graphics& g, t_jbox* b, const t_rect& r) {
    if (zgetfn((t_object*)b, sym("paint"))) {
        // Restores the clip region on leaving the block; without it each box would cut down the
        // area left for the next.
        juce::Graphics::ScopedSaveState keep(g);
        g.reduceClipRegion((int)r.x, (int)r.y, (int)std::ceil(r.width), (int)std::ceil(r.height));
        // Moves the origin to the box's corner, so the box paints from (0, 0): with r.x = 40, its
        // local x of 5 lands on canvas x 45.
        juce::AffineTransform at = juce::AffineTransform::translation((float)r.x, (float)r.y);
        t_jgraphics* jg = jgraphics_create_internal(&g, &at, r.width, r.height);
        patcherview_set_jgraphics(&view->ob, jg);
        object_method(b, sym("paint"), &view->ob);
        patcherview_set_jgraphics(&view->ob, nullptr);
        jgraphics_destroy(jg);
        return;
    }
    juce::Rectangle<float> box((float)r.x, (float)r.y, (float)r.width, (float)r.height);
    g.setColour(juce::Colour(0xffe8e8e8));
    g.fillRect(box);
    g.setColour(juce::Colour(0xff505050));
    g.drawRect(box, 1.0f);
    t_symbol* text = jbox_get_text(b);
    g.setColour(juce::Colours::black);
    g.setFont(juce::Font("DejaVu Sans", 12.0f, juce::Font::plain));
    g.drawText(juce::String::fromUTF8(text ? text->s_name : ""), box.reduced(4, 0), juce::Justification::centredLeft, true);
    auto ports = [&](long n, float y) {
        for (long i = 0; i < n; ++i) {
            // Spreads n ports 7 pixels wide from edge to edge. A box 107 wide with three ports
            // puts them at 0, 50 and 100, the last ending flush at 107. A single port sits at the
            // left, which also avoids dividing by n - 1 = 0.
            float x = n == 1 ? box.getX() : box.getX() + (box.getWidth() - 7.0f) * (float)i / (float)(n - 1);
            g.fillRect(x, y, 7.0f, 2.0f);
        }
    };
    g.setColour(juce::Colour(0xff303030));
    ports(jbox_numinlets(b), box.getY());
    ports(jbox_numoutlets(b), box.getBottom() - 2.0f);
}

// ---- the class ----

t_symbol* str_or_empty(t_symbol* s) { return s ? s : sym(""); }

// Answers an attribute getter with one symbol. The caller's array is used if it has room,
// otherwise a new one is allocated; a null symbol is sent as the empty one.
t_kel_err put_sym(long* ac, t_atom** av, t_symbol* s) {
    if (!*av || *ac < 1) *av = (t_atom*)sysmem_newptr((long)sizeof(t_atom));
    if (!*av) return -1;
    *ac = 1;
    atom_setsym(*av, str_or_empty(s));
    return 0;
}
t_kel_err put_long(long* ac, t_atom** av, long v) {
    if (!*av || *ac < 1) *av = (t_atom*)sysmem_newptr((long)sizeof(t_atom));
    if (!*av) return -1;
    *ac = 1;
    atom_setlong(*av, v);
    return 0;
}
t_kel_err put_rect(long* ac, t_atom** av, const t_rect& r) {
    // Four atoms are needed, so an array offered with a count of 1 to 3 is not written to; a new
    // one takes its place.
    if (!*av || *ac < 4) *av = (t_atom*)sysmem_newptr((long)sizeof(t_atom) * 4);
    if (!*av) return -1;
    *ac = 4;
    atom_setfloat(*av, r.x);
    atom_setfloat(*av + 1, r.y);
    atom_setfloat(*av + 2, r.width);
    atom_setfloat(*av + 3, r.height);
    return 0;
}
bool get_rect(long ac, t_atom* av, t_rect& r) {
    // A short or missing list leaves r untouched, and rect_attr_set then returns -1 without moving
    // anything.
    if (ac < 4 || !av) return false;
    r = t_rect{atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
    return true;
}

t_kel_err title_get(StandInView* v, t_attr*, long* ac, t_atom** av) { return put_sym(ac, av, patcherview_gettitle(&v->ob)); }
t_kel_err title_set(StandInView* v, t_attr*, long ac, t_atom* av) {
    ViewWindow* w = viewwindow_of(&v->ob);
    if (!w) return -1;
    // Anything but a symbol, an empty list included, removes the override. The title is updated
    // after this line because it depends on the new value.
    w->titleoverride = ac > 0 && atom_gettype(av) == A_SYM ? atom_getsym(av) : nullptr;
    patcherview_updatetitle(&v->ob);
    return 0;
}
t_kel_err titleoverride_get(StandInView* v, t_attr*, long* ac, t_atom** av) {
    return put_long(ac, av, patcherview_gettitleoverride(&v->ob));
}
t_kel_err visible_get(StandInView* v, t_attr*, long* ac, t_atom** av) {
    ViewWindow* w = viewwindow_of(&v->ob);
    return put_long(ac, av, w && w->visible ? 1 : 0);
}
t_kel_err visible_set(StandInView* v, t_attr*, long ac, t_atom* av) {
    if (ac < 1) return -1;
    if (atom_getlong(av)) patcherview_dovisible(&v->ob, 1);
    else patcherview_invis(&v->ob);
    return 0;
}
t_kel_err presentation_get(StandInView* v, t_attr*, long* ac, t_atom** av) { return put_long(ac, av, presenting(v) ? 1 : 0); }
t_kel_err presentation_set(StandInView* v, t_attr*, long ac, t_atom* av) {
    if (ac < 1) return -1;
    patcherview_setpresentation(&v->ob, atom_getlong(av));
    return 0;
}
// "rect" and "windowrect" read and set through the view's rectangle functions.
template <void (*Get)(t_object*, t_rect*)> t_kel_err rect_attr_get(StandInView* v, t_attr*, long* ac, t_atom** av) {
    t_rect r;
    // r starts uninitialised, so a function used as Get has to fill all four fields.
    Get(&v->ob, &r);
    return put_rect(ac, av, r);
}
template <void (*Set)(t_object*, t_rect*)> t_kel_err rect_attr_set(StandInView* v, t_attr*, long ac, t_atom* av) {
    t_rect r;
    if (!get_rect(ac, av, r)) return -1;
    Set(&v->ob, &r);
    return 0;
}
// Document attributes are the patcher's.
t_kel_err patcher_get(StandInView* v, t_attr* a, long* ac, t_atom** av) {
    if (!v->patcher) return -1;
    // One getter serves several attributes: it asks the attribute object for its own name and
    // reads the attribute of that name from the patcher. An entry in the table therefore needs the
    // same name in the patcher.
    return object_attr_getvalueof(v->patcher, (t_symbol*)object_method(a, sym("getname")), ac, av);
}
t_kel_err patcher_set(StandInView* v, t_attr* a, long ac, t_atom* av) {
    if (!v->patcher) return -1;
    return object_attr_setvalueof(v->patcher, (t_symbol*)object_method(a, sym("getname")), ac, av);
}
t_kel_err filename_get(StandInView* v, t_attr*, long* ac, t_atom** av) {
    return put_sym(ac, av, v->patcher ? jpatcher_get_filename(v->patcher) : nullptr);
}
t_kel_err name_get(StandInView* v, t_attr*, long* ac, t_atom** av) {
    return put_sym(ac, av, v->patcher ? jpatcher_get_name(v->patcher) : nullptr);
}

void* view_new(t_symbol*, long ac, t_atom* av) {
    // The first atom has to be the patcher object; otherwise no view is made and the caller gets
    // null.
    if (ac < 1 || atom_gettype(av) != A_OBJ) return nullptr;
    auto* v = (StandInView*)object_alloc(s_view_class);
    if (!v) return nullptr;
    object_register(sym("nobox"), symbol_unique(), v);
    v->patcher = (t_jpatcher*)atom_getobj(av);
    // A second atom that is a symbol asks for a view inside a box, without a window.
    bool window = ac < 2 || atom_gettype(av + 1) != A_SYM;
    // Only an object in second place becomes the owner. With the atoms patcher, symbol, object, as
    // a tab's view is made, owner stays null and no window is asked for.
    v->owner = ac > 1 && atom_gettype(av + 1) == A_OBJ ? (t_object*)atom_getobj(av + 1) : nullptr;
    jpatcher_linkview(v->patcher, &v->ob);
    // Attaching makes the patcher's notifications reach view_notify, which depends on them to
    // learn that the patcher is going.
    object_attach_byptr_register(v, v->patcher, sym("nobox"));
    // Made before viewwindow_attach, which is handed the canvas.
    v->canvas = new StandInCanvas(v);
    ViewWindow* w = viewwindow_attach(&v->ob, v->patcher, v->canvas, window);
    v->viewownswindow = w->wind ? 1 : 0;
    return v;
}

void view_free(StandInView* v) {
    // The window lets go of the canvas before the canvas is deleted.
    viewwindow_detach(&v->ob);
    delete v->canvas;
    v->canvas = nullptr;
    // Null when view_notify has already unlinked the view, so the unlinking is done once on either
    // path.
    if (v->patcher) {
        object_detach_byptr(v, v->patcher);
        jpatcher_unlinkview(v->patcher, &v->ob);
    }
}

void* view_notify(StandInView* v, t_symbol*, t_symbol* msg, void* sender, void*) {
    // The patcher going takes its views with it.
    if (msg == sym("free") && sender == v->patcher) {
        object_detach_byptr(v, v->patcher);
        jpatcher_unlinkview(v->patcher, &v->ob);
        // Has to be cleared before object_free, which leads to view_free: with the pointer still
        // set, the view would be detached and unlinked a second time.
        v->patcher = nullptr;
        object_free(v);
    }
    return nullptr;
}

void* view_patchernotify(StandInView* v, t_symbol*, long ac, t_atom* av) {
    // The second atom names what changed. Messages without a symbol there are ignored, without
    // even a repaint.
    t_symbol* what = ac > 1 && atom_gettype(av + 1) == A_SYM ? atom_getsym(av + 1) : nullptr;
    if (!what || !v->patcher) return nullptr;
    if (what == sym("vis")) patcherview_dovisible(&v->ob, 1);
    else if (what == sym("invis")) patcherview_invis(&v->ob);
    else if (what == sym("title") || what == sym("filepath") || what == sym("locked")) patcherview_updatetitle(&v->ob);
    if (v->canvas) v->canvas->repaint();
    return nullptr;
}
void* view_repaint(StandInView* v) {
    if (v->canvas) v->canvas->repaint();
    return nullptr;
}
void* view_getpatcher(StandInView* v) { return v->patcher; }
void* view_patchercomponent(StandInView* v, juce::Component** out) {
    if (out) *out = v->canvas;
    return nullptr;
}

void register_standin_view() {
    t_class* c = class_new("patcherview", (method)view_new, (method)view_free, sizeof(StandInView), nullptr, A_GIMME, 0);
    const long ro = ATTR_FLAG_READONLY;
    // Read-only, because view_new links and attaches the view to this patcher; a plain write to
    // the field would leave those ties on the old one.
    class_addattr(c, attr_offset_new("patcher", sym("object"), ro, nullptr, nullptr, (long)offsetof(StandInView, patcher)));
    class_addattr(c, attr_offset_new("owner", sym("object"), 0, nullptr, nullptr, (long)offsetof(StandInView, owner)));
    class_addattr(c, attr_offset_new("viewownswindow", sym("long"), ro, nullptr, nullptr,
                                     (long)offsetof(StandInView, viewownswindow)));
    struct Attr {
        const char* name;
        const char* type;
        method get, set;
    };
    const Attr attrs[] = {
        {"title", "symbol", (method)title_get, (method)title_set},
        {"titleoverride", "long", (method)titleoverride_get, nullptr},
        {"visible", "long", (method)visible_get, (method)visible_set},
        {"presentation", "char", (method)presentation_get, (method)presentation_set},
        {"rect", "float64", (method)rect_attr_get<patcherview_getrect>, (method)rect_attr_set<patcherview_setrect>},
        {"windowrect", "float64", (method)rect_attr_get<patcherview_getwindowrect>,
         (method)rect_attr_set<patcherview_setwindowrect>},
        {"dirty", "char", (method)patcher_get, (method)patcher_set},
        {"locked", "char", (method)patcher_get, (method)patcher_set},
        {"filepath", "symbol", (method)patcher_get, nullptr},
        {"filename", "symbol", (method)filename_get, nullptr},
        {"name", "symbol", (method)name_get, nullptr},
    };
    // An entry without a setter is registered as read-only, so leaving set null in the table is
    // enough.
    for (const Attr& a : attrs) class_addattr(c, attribute_new(a.name, sym(a.type), a.set ? 0 : ro, a.get, a.set));
    patcherview_window_addmethods(c);
    class_addmethod(c, (method)view_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)view_patchernotify, "patchernotify", A_GIMME, 0);
    class_addmethod(c, (method)view_repaint, "boxnotify", A_GIMME, 0);
    class_addmethod(c, (method)view_repaint, "linenotify", A_GIMME, 0);
    class_addmethod(c, (method)view_repaint, "redraw", 0);
    class_addmethod(c, (method)view_getpatcher, "getpatcher", A_CANT, 0);
    class_addmethod(c, (method)view_patchercomponent, "patchercomponent", A_CANT, 0);
    class_register(sym("nobox"), c);
    s_view_class = c;
}

// ctrl+N: a person starts a patcher.
void* kel_newpatcher(t_object*, t_symbol*, long, t_atom*) {
    jpatcher_newdefault();
    return nullptr;
}

} // namespace

KEL_API void kel_windows_install(void) {
    // Later calls return at once, so the classes are set up once per run.
    static bool done = false;
    if (done) return;
    done = true;
    jwind_initclass();
    if (!class_findbyname(sym("nobox"), sym("patcherview"))) register_standin_view();
    if (t_object* kel = kel_globalobject()) class_addmethod(object_class(kel), (method)kel_newpatcher, "newpatcher", A_GIMME, 0);
}
