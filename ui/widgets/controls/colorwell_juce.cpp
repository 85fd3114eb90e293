// The colour well box: a swatch of a colour or a fill. A click opens the colour pop-up
// below it (a second click closes it), "picker" opens the colour panel through a colour
// proxy, hovering shows its caption, and with "draggable" the swatch can be dragged out.
#include "ui/widgets/controls/kel_colorwidgets.h"

#include "data/dictionary.h"
#include "graphics/jgraphics.h"
#include "ui/widgets/colour/kel_colorpanel.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "prefs/kel_style.h"
#include "sched/kel_systime.h"
#include "ui/view/kel_patcherview.h"
#include "ui/view/kel_uievent.h"
#include "patcher/kel_jdrag.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/look/kel_lookandfeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <cstdio>
#include <memory>

// Declared ahead because t_colorwell points to the component, while the component's inline methods
// need the full struct.
class ColorWellComponent;

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// The box has to come first, since the object is used both as a t_jbox and as a t_object.
// Attributes reach the other fields by offset, so a field's type must match the one named in
// colorwell_initclass.
struct t_colorwell {
    t_jbox box;
    // Null while no view shows the box, so it is tested before use.
    ColorWellComponent* component;
    t_object* view;
    // Exists while the colour panel is tied to this well. It can end by itself, in which case
    // proxy_changed clears the pointer.
    t_colorproxy* proxy;
    t_fillspec fill;        // "color" is its solid colour
    // The attribute writes here and not to fill.gradient; well_get and well_updatecolor copy it
    // across, and well_set keeps the two equal when it stores.
    char filltype;
    t_object* caption;
    // Non-null exactly while the well counts its pop-up as open.
    t_object* popup;
    // In milliseconds of wall clock time, compared with now_ms on mouse release. It starts at 0,
    // so the first click is never taken for a closing one.
    double popupclosetime;
    t_rect lastrect;        // the rectangle last sent to the pop-up
    t_symbol* colorattrname;
    long popupoffset;
    t_symbol* preview;
    t_jrgba bgcolor;
    char draggable;
    t_symbol* dragrole;
    char isfillattr;
    t_jrgba pickercolor;
    t_symbol* captiontext;
    // Handed to both the caption and the pop-up when they are shown.
    t_object* captionview;
    t_symbol* stylemapname;
};

t_class* s_class = nullptr;

juce::Colour jcol(const t_jrgba& c) {
    return juce::Colour::fromFloatRGBA((float)c.red, (float)c.green, (float)c.blue, (float)c.alpha);
}

double now_ms() { return (double)juce::Time::currentTimeMillis(); }

// The pointer is cleared first, so a callback that arrives while the proxy is disabled or freed
// finds none and cannot release it twice.
void free_proxy(t_colorwell* x) {
    if (!x->proxy) return;
    t_colorproxy* p = x->proxy;
    x->proxy = nullptr;
    colorproxy_enable(p, nullptr, 0);
    object_free(p);
}

// The box's rectangle in the view, its corner on the screen.
bool screen_rect(t_colorwell* x, t_object* view, t_rect* r) {
    // On false the rectangle must not be used; a null view ends here too.
    if (!view || jbox_get_rect_for_view(&x->box, view, r) != 0) return false;
    long sx = 0, sy = 0;
    patcherview_canvas_to_screen(view, r->x, r->y, &sx, &sy);
    // Just the corner is converted. Width and height stay as the view gave them.
    r->x = (double)sx;
    r->y = (double)sy;
    return true;
}

// Defined after ColorWellComponent, because its body calls a method of that class.
void set_open(t_colorwell* x, bool open);

} // namespace

// Paints the swatch and turns mouse events into messages sent to the box by name. It keeps its own
// copy of the fill for gradients, but reads the plain colour from the box at each paint. The box
// pointer is not owned and has to stay valid as long as the component.
class ColorWellComponent : public juce::Component {
public:
    explicit ColorWellComponent(t_colorwell* b) : box(b), background(jcol(b->bgcolor)) {
        setOpaque(false);
        fill = b->fill;
        loadPreview();
    }
    ~ColorWellComponent() override = default;

    void mouseEnter(const juce::MouseEvent&) override {
        KEL_UI_EVENT(Mouse);
        object_method(box, sym("showcaption"));
        repaint();
    }
    void mouseExit(const juce::MouseEvent&) override {
        KEL_UI_EVENT(Mouse);
        object_method(box, sym("hidecaption"));
        repaint();
    }
    // pressX is kept for paint, which darkens the swatch for presses on its left part. Clearing
    // dragging makes the coming release count as a click unless a drag starts.
    void mouseDown(const juce::MouseEvent& e) override {
        KEL_UI_EVENT(Mouse);
        pressX = e.x;
        dragging = false;
        object_method(box, sym("hidecaption"));
        repaint();
    }
    void mouseDrag(const juce::MouseEvent& e) override {
        KEL_UI_EVENT(Mouse);
        // A press without movement must stay a click, and a well that is not draggable never
        // starts a drag.
        if (!e.mouseWasDraggedSinceMouseDown() || !box->draggable) return;
        auto* container = juce::DragAndDropContainer::findParentDragContainerFor(this);
        // Without a parent container there is nowhere to drag, and a drag already under way must
        // not be started again by further mouse moves.
        if (!container || container->isDragAndDropActive()) return;
        t_jdrag* d = jdrag_new();
        if (!d) return;
        jdrag_addsource(d, (t_object*)box, nullptr);
        const char* text = jdrag_tostring(d);
        // The image is a square of the box's height, which holds the swatch; at least 1, so that a
        // box without height still gives a valid image.
        int side = std::max(1, getHeight());
        juce::Image image(juce::Image::ARGB, side, side, true);
        {
            juce::Graphics g(image);
            g.fillAll(juce::Colour::fromRGB(83, 88, 95));
            // Runs this component's own paint, so the dragged image looks like the swatch at this
            // moment.
            paintEntireComponent(g, false);
        }
        image.multiplyAllAlphas(0.9f);
        // Set before the drag begins, so the release that ends it is not mistaken for a click that
        // opens the pop-up.
        dragging = true;
        container->startDragging(juce::String::fromUTF8(text ? text : ""), this, juce::ScaledImage(image), true);
    }
    void mouseUp(const juce::MouseEvent&) override {
        KEL_UI_EVENT(Mouse);
        repaint();
        if (dragging) {
            dragging = false;
            return;
        }
        object_method(box, sym("hidecaption"));
        // The release of the click that closed the pop-up does not open it again.
        if (now_ms() - box->popupclosetime > 500) object_method(box, sym("showpopup"));
    }
    // Without a preview drawing the swatch is a circle; with one, the drawing is recoloured, its
    // black taking the colour or fill and its white a tone that contrasts with the background.
    void paint(juce::Graphics& g) override {
        KEL_UI_EVENT(Paint);
        // The swatch is a square with a margin of 3: a height of 22 gives 16 by 16 at (3, 3).
        const float H = (float)getHeight(), S = H - 6;
        t_jrgba c = box->fill.solid;
        // In a box 30 wide the limit is 20.1, so a press at 20 darkens the colour while the button
        // is held and one at 21 does not. The box's stored colour is not changed.
        if (isMouseButtonDown() && pressX <= 0.67 * getWidth()) c = jgraphics_jrgba_darker(&c, 0.5);
        if (!previewDrawable) {
            juce::Rectangle<float> r(3, 3, S, S);
            if (box->isfillattr && fill.gradient) {
                t_jrgba a = fill.color1, b = fill.color2;
                g.setGradientFill(juce::ColourGradient(jcol(a), r.getX(), r.getY(), jcol(b), r.getRight(), r.getBottom(), false));
            } else {
                g.setColour(jcol(c));
            }
            g.fillEllipse(r);
            return;
        }
        // The dark square marking an open pop-up lies behind the preview drawing; the plain circle
        // has already returned and shows no such mark.
        if (open) {
            t_jrgba bg = box->bgcolor;
            t_jrgba dark = jgraphics_jrgba_darker(&bg, 0.4);
            g.setColour(jcol(dark));
            g.fillRect(0.0f, 0.0f, H, H);
        }
        DrawableRemapper remap(previewDrawable);
        t_dictionary* d = nullptr;
        // An opaque plain colour needs no dictionary. Translucency takes precedence over a fill,
        // since its test comes first inside.
        if (box->isfillattr || c.alpha != 1) {
            d = dictionary_new();
            if (c.alpha != 1) {
                // Shows a translucent colour as it would look over black and over white. Red 1,
                // green 0, alpha 0.25 gives 0.25 and 0 over black, 1 and 0.75 over white.
                t_jrgba over_black{c.red * c.alpha, c.green * c.alpha, c.blue * c.alpha, 1};
                t_jrgba over_white{c.red * c.alpha + (1 - c.alpha), c.green * c.alpha + (1 - c.alpha), c.blue * c.alpha + (1 - c.alpha), 1};
                char text[512];
                // Both results go into one gradient whose end points are just 0.02 apart, at 0.49
                // and 0.51, so they meet in a nearly hard edge at mid-height.
                std::snprintf(text, sizeof text,
                              "@type gradient @color1 %.2f %.2f %.2f 1. @color2 %.2f %.2f %.2f 1. @angle 270 @proportion 0.5 @pt1 0.5 0.49 "
                              "@pt2 0.5 0.51",
                              over_black.red, over_black.green, over_black.blue, over_white.red, over_white.green, over_white.blue);
                // The empty dictionary made above is released before the parsed one takes its
                // place, or it would leak.
                object_free(d);
                d = dictionary_sprintf("%s", text);
            } else {
                fillspec_setdictionary(&fill, d);
            }
            if (d) remap.setMapDictionary(juce::Colours::black, d, S, S);
        } else {
            remap.setMapColor(juce::Colours::black, jcol(c));
        }
        t_jrgba bg = box->bgcolor;
        remap.setMapColor(juce::Colours::white, jcol(jgraphics_jrgba_contrasting(&bg, 0.6)));
        // A recoloured copy is drawn, which leaves the loaded drawing as it is for the next paint.
        if (auto copy = remap.createRemappedCopy())
            copy->drawWithin(g, {3, 3, S, S}, juce::RectanglePlacement::centred, 1.0f);
        // The dictionary belongs to this method in either case and is released after the drawing
        // is done.
        if (d) object_free(d);
    }

    void setOpen(bool o) {
        // Several paths report the same state when a pop-up closes; returning here spares the
        // extra repaints.
        if (open == o) return;
        open = o;
        repaint();
    }
    void setFill(const t_fillspec& f) {
        fill = f;
        repaint();
    }
    // Runs when the component is made. A preview of "fill" loads "cp_fill.svg"; a null or empty
    // symbol leaves the pointer null, which selects the circle in paint. The drawing is held by a
    // plain pointer and not deleted here.
    void loadPreview() {
        previewDrawable = nullptr;
        if (!box->preview || !*box->preview->s_name) return;
        char name[512];
        std::snprintf(name, sizeof name, "cp_%s.svg", box->preview->s_name);
        void* d = nullptr;
        jsvg_load_drawable(name, &d);
        previewDrawable = (const juce::Drawable*)d;
    }
    bool isOpen() const { return open; }
    bool hasPreview() const { return previewDrawable != nullptr; }

private:
    t_colorwell* box;
    bool open = false;
    bool dragging = false;
    int pressX = 0;
    const juce::Drawable* previewDrawable = nullptr;
    juce::Colour background;
    t_fillspec fill{};
};

namespace {

void set_open(t_colorwell* x, bool open) {
    if (x->component) x->component->setOpen(open);
}

void notify_clients(t_colorwell* x, const char* msg, void* data = nullptr) { object_notify(x, sym(msg), data); }

// Receives the colour panel's edits. Phase 1 opens a transaction for the clients, phase 3 ends it
// and phase 4 means the proxy is finished; other phases just carry a colour.
void proxy_changed(t_object* arg, long phase, t_jrgba* colour) {
    auto* x = (t_colorwell*)arg;
    if (phase == 4) {
        notify_clients(x, "colorwell_stop");
        set_open(x, false);
        x->proxy = nullptr;   // the proxy is going by itself
        return;
    }
    if (phase == 1) notify_clients(x, "colorwell_begintransaction");
    if (phase == 3) notify_clients(x, "colorwell_endtransaction");
    if (colour) {
        t_atom a[4];
        atom_setfloat(a, colour->red);
        atom_setfloat(a + 1, colour->green);
        atom_setfloat(a + 2, colour->blue);
        atom_setfloat(a + 3, colour->alpha);
        // The colour goes through the pickercolor attribute and leaves x->fill alone.
        object_attr_setvalueof(x, sym("pickercolor"), 4, a);
    }
}

// Reuses a live proxy or makes one, then enables it with the given colour, or with the well's
// solid colour when that is null. If no proxy can be made, the well is not marked open.
void* well_picker(t_colorwell* x, long mode, t_jrgba* colour) {
    if (!x->proxy) x->proxy = colorproxy_new(proxy_changed, (t_object*)x);
    if (!x->proxy) return nullptr;
    t_jrgba c = colour ? *colour : x->fill.solid;
    colorproxy_enable(x->proxy, &c, mode);
    set_open(x, true);
    return nullptr;
}

// Brings the fill's gradient flag in line with filltype, refreshes the component, sends the
// clients a pointer to the fill and points the panel at the new colour. That last step makes a
// proxy if there is none.
void* well_updatecolor(t_colorwell* x, t_jrgba* colour) {
    x->fill.gradient = x->filltype;
    if (x->component) x->component->setFill(x->fill);
    notify_clients(x, "colorchange", &x->fill);
    well_picker(x, 0, colour);
    return nullptr;
}

// Without store, the new fill reaches the component's copy alone and the box keeps its own. Since
// paint takes the plain colour from the box, such a call can show a changed gradient but not a
// changed solid colour.
void* well_set(t_colorwell* x, t_fillspec* f, long store, long notify) {
    if (!f) return nullptr;
    if (x->component) x->component->setFill(*f);
    if (store) {
        x->fill = *f;
        // Keeps the attribute's copy in step, otherwise well_get would return the old type with
        // the new colours.
        x->filltype = f->gradient;
    }
    jbox_redraw(&x->box);
    if (notify) notify_clients(x, "colorchanged");
    return nullptr;
}

void* well_get(t_colorwell* x, t_fillspec* f) {
    if (f) {
        *f = x->fill;
        // filltype may have been set through its attribute, which does not touch the stored fill.
        f->gradient = x->filltype;
    }
    return nullptr;
}

// Passes the given symbol on to the well's clients as a notification without data.
void* well_colornotify(t_colorwell* x, t_symbol* s) {
    if (s) object_notify(x, s, nullptr);
    return nullptr;
}

// Brings the well back to its closed state: no pop-up, closing time noted, proxy released, mark
// removed. It does not free the pop-up, which is either going by itself or freed by the caller.
void popup_closed(t_colorwell* x) {
    x->popup = nullptr;
    x->popupclosetime = now_ms();
    free_proxy(x);
    set_open(x, false);
}

// Works as a switch: an open pop-up is freed and the call ends there, otherwise a new one is made
// and shown below the well.
void* well_showpopup(t_colorwell* x) {
    if (x->popup) {
        t_object* p = x->popup;
        // Cleared before the free, so that a notification sent by the dying pop-up no longer
        // matches in well_notify and closing is handled once.
        x->popup = nullptr;
        object_free(p);
        popup_closed(x);
        return nullptr;
    }
    colorpopup_initclass();
    t_atom a[3];
    atom_setobj(a, x);
    atom_setlong(a + 1, x->popupoffset);
    atom_setlong(a + 2, x->isfillattr ? 11 : 3);
    t_object* popup = (t_object*)object_new_typed(sym("nobox"), sym("colorpopup"), 3, a);
    if (!popup) return nullptr;
    t_jpatcher* p = jbox_get_patcher(&x->box);
    // The position comes from the patcher's first view, not from x->view.
    t_object* view = p ? jpatcher_get_firstview(p) : nullptr;
    t_rect r{};
    // Without a usable rectangle the new pop-up is discarded before the well records it, so the
    // state stays closed.
    if (!screen_rect(x, view, &r)) {
        object_free(popup);
        return nullptr;
    }
    // well_notify compares later positions with this one to see whether the pop-up has to follow.
    x->lastrect = r;
    x->popup = popup;
    object_method(popup, sym("show"), view, x->captionview, &r);
    notify_clients(x, "popupshowing");
    set_open(x, true);
    return nullptr;
}

// Does nothing unless there is a caption object, some text and a visible view. The box's rectangle
// is shifted by the view's origin before it is passed on.
void* well_showcaption(t_colorwell* x) {
    if (!x->caption || !x->captiontext || !*x->captiontext->s_name || !x->view) return nullptr;
    t_rect box{}, view{};
    jbox_get_rect_for_view(&x->box, x->view, &box);
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof(x->view, sym("rect"), &ac, &av) == 0 && ac >= 4)
        view = {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
    // The atoms were allocated by the attribute call, since av went in as null; their values have
    // been copied by now.
    sysmem_freeptr(av);
    box.x += view.x;
    box.y += view.y;
    box.height = view.height - box.y;
    t_jrgba bg{0, 0, 0, 1}, off{0, 0, 0, 1};
    jcolor_getcolor(sym("formatpalette_background"), &bg, &off);
    object_method(x->caption, sym("show"), x->captionview, &box, x->captiontext->s_name, nullptr, &bg, (void*)1, (void*)1);
    return nullptr;
}

void* well_hidecaption(t_colorwell* x) {
    if (x->caption) object_method(x->caption, sym("hide"));
    return nullptr;
}

// Watches the pop-up and the views the well is attached to. Apart from the pop-up's own free
// notice, which ends here, messages are passed on to jbox_notify afterwards.
void* well_notify(t_colorwell* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    if (msg == sym("free")) {
        set_open(x, false);
        if (sender && sender == x->popup) {
            popup_closed(x);
            return nullptr;
        }
    } else if (msg == sym("popuphiding") && sender == x->popup) {
        // The sender test keeps a pop-up that was already replaced or released from closing the
        // current one.
        popup_closed(x);
        jbox_redraw(&x->box);
    } else if (msg == sym("attr_modified") && x->popup && data) {
        // For attr_modified the data is the attribute object, so it is asked for its name. This
        // happens just while a pop-up is open, as the position has no other use.
        t_symbol* name = (t_symbol*)object_method((t_object*)data, sym("getname"));
        if ((name == sym("rect") || name == sym("visiblecanvasrect")) && sender) {
            t_rect r{};
            // A view that moved up or down only leaves the pop-up where it is.
            if (screen_rect(x, (t_object*)sender, &r) && r.x != x->lastrect.x) {
                x->lastrect = r;
                object_method(x->popup, sym("updateviewrect"), &r);
            }
        } else if (name == sym("color") && sender == (void*)x) {
            notify_clients(x, "colorchanged");
        }
    }
    return jbox_notify(&x->box, s, msg, sender, data);
}

void* well_vis(t_colorwell* x, t_object* view) {
    if (!view) return nullptr;
    // The attachment brings the view's rectangle changes to well_notify, which moves the pop-up
    // with them.
    object_attach_byptr_register(x, view, sym("nobox"));
    x->view = view;
    return nullptr;
}
void* well_invis(t_colorwell* x, t_object* view) {
    if (view) object_detach_byptr(x, view);
    if (x->view == view) x->view = nullptr;
    return nullptr;
}
// Makes the component and offers it to the view. The well keeps a plain pointer and does not
// delete the component itself.
void* well_newpatcherview(t_colorwell* x, t_object* view) {
    auto* c = new ColorWellComponent(x);
    c->setVisible(true);
    static t_symbol* const setcontained = gensym("setcontainedcomponent");
    if (view && zgetfn(view, setcontained)) object_method(view, setcontained, x, (juce::Component*)c);
    x->component = c;
    return (void*)1;
}
void* well_freepatcherview(t_colorwell* x, t_object*) {
    // From here on set_open and the fill updates skip the component, which may no longer exist.
    x->component = nullptr;
    return nullptr;
}

// The setter writes the solid colour into x->fill by the attribute's offset; the component holds
// its own copy and needs the new one.
t_kel_err well_setcolor(t_colorwell* x, t_attr* a, long ac, t_atom* av) {
    t_kel_err e = jgraphics_attr_setrgba((t_object*)x, a, ac, av);
    if (x->component) x->component->setFill(x->fill);
    return e;
}

// All fields get their defaults before attr_dictionary_process, so that saved attributes win and
// no setter meets an unset pointer.
void* well_new(t_symbol*, long argc, t_atom* argv) {
    t_dictionary* d = object_dictionaryarg(argc, argv);
    if (!s_class || !d) return nullptr;
    auto* x = (t_colorwell*)object_alloc(s_class);
    if (!x) return nullptr;
    x->component = nullptr;
    x->view = nullptr;
    x->proxy = nullptr;
    x->fill = t_fillspec{};
    // Fully transparent until the dictionary or a client sets a colour.
    x->fill.solid = {0, 0, 0, 0};
    x->filltype = 0;
    x->popup = nullptr;
    x->popupclosetime = 0;
    x->lastrect = {};
    x->colorattrname = sym("color");
    x->popupoffset = 4;
    x->preview = sym("");
    x->bgcolor = {0, 0, 0, 0};
    x->draggable = 0;
    x->dragrole = sym("");
    x->isfillattr = 0;
    x->pickercolor = {0, 0, 0, 0};
    x->captiontext = sym("");
    x->captionview = nullptr;
    x->stylemapname = nullptr;
    x->caption = (t_object*)object_new(sym("nobox"), sym("caption"));
    if (jbox_new(&x->box, 0, argc, argv) != KEL_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    if (!dictionary_hasentry(d, sym("patching_rect"))) x->box.patching_rect.width = x->box.patching_rect.height = 200;
    attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    return x;
}

// The proxy goes first, because its callback carries this object as its argument. The pop-up
// pointer is again cleared before the free, so its notifications match nothing, and the box itself
// goes last.
void well_free(t_colorwell* x) {
    free_proxy(x);
    if (x->view) object_detach_byptr(x, x->view);
    x->view = nullptr;
    if (t_object* p = x->popup) {
        x->popup = nullptr;
        object_free(p);
    }
    if (x->caption) object_free(x->caption);
    x->caption = nullptr;
    jbox_free(&x->box);
}

} // namespace

// A second call returns at once. s_class is set at the end, and well_new makes no objects before
// that.
KEL_API void colorwell_initclass(void) {
    if (s_class) return;
    t_class* c = class_new("colorwell", (method)well_new, (method)well_free, (long)sizeof(t_colorwell), nullptr, A_GIMME, 0);
    class_setflags(c, class_getflags(c) | CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0);
    // These methods are registered with A_CANT; the ones below the loop take no argument or a
    // single symbol.
    struct M {
        method fn;
        const char* name;
    } cant[] = {{(method)well_notify, "notify"},           {(method)well_vis, "patcherview_vis"},
                {(method)well_invis, "patcherview_invis"}, {(method)well_newpatcherview, "newpatcherview"},
                {(method)well_freepatcherview, "freepatcherview"}, {(method)well_picker, "picker"},
                {(method)well_updatecolor, "updatecolor"}, {(method)well_set, "set"},
                {(method)well_get, "get"}};
    for (const M& m : cant) class_addmethod(c, m.fn, m.name, A_CANT, 0);
    class_addmethod(c, (method)well_showpopup, "showpopup", 0);
    class_addmethod(c, (method)well_colornotify, "colornotify", A_SYM, 0);
    class_addmethod(c, (method)well_showcaption, "showcaption", 0);
    class_addmethod(c, (method)well_hidecaption, "hidecaption", 0);
    class_attr_addattr_parse(c, "patching_rect", "default", sym("float64"), 0, "0. 0. 200. 200.");
    // Registers a colour as four float64 values at the given offset, so the field has to be a
    // t_jrgba. The setter is passed in because "color" needs well_setcolor to refresh the
    // component.
    auto rgba = [&](const char* name, long offset, method setter, bool save) {
        class_addattr(c, attr_offset_array_new(name, sym("float64"), 4, 0, nullptr, setter, 0, offset));
        class_attr_addattr_parse(c, name, "style", sym("symbol"), 0, "rgba");
        class_attr_addattr_parse(c, name, "paint", sym("long"), 0, "1");
        if (save) class_attr_addattr_parse(c, name, "save", sym("long"), 0, "1");
    };
    // The attribute lies directly over the fill's solid colour, so there is no second copy to keep
    // in step.
    rgba("color", (long)offsetof(t_colorwell, fill.solid), (method)well_setcolor, true);
    rgba("color1", (long)offsetof(t_colorwell, fill.color1), (method)jgraphics_attr_setrgba, true);
    rgba("color2", (long)offsetof(t_colorwell, fill.color2), (method)jgraphics_attr_setrgba, true);
    rgba("bgcolor", (long)offsetof(t_colorwell, bgcolor), (method)jgraphics_attr_setrgba, true);
    // Not saved, as it just carries the panel's current colour to the clients.
    rgba("pickercolor", (long)offsetof(t_colorwell, pickercolor), (method)jgraphics_attr_setrgba, false);
    // The type name tells the attribute how to read the field at the offset, so changing a field's
    // type means changing it here as well.
    struct A {
        const char* name;
        const char* type;
        long offset;
        // False for values that have meaning in a running program alone: the closing time and the
        // object pointers.
        bool save;
    } attrs[] = {
        {"colorattrname", "symbol", (long)offsetof(t_colorwell, colorattrname), true},
        {"popupoffset", "long", (long)offsetof(t_colorwell, popupoffset), true},
        {"popupclosetime", "float64", (long)offsetof(t_colorwell, popupclosetime), false},
        {"preview", "symbol", (long)offsetof(t_colorwell, preview), true},
        {"draggable", "char", (long)offsetof(t_colorwell, draggable), true},
        {"dragrole", "symbol", (long)offsetof(t_colorwell, dragrole), true},
        {"filltype", "char", (long)offsetof(t_colorwell, filltype), true},
        {"angle", "float64", (long)offsetof(t_colorwell, fill.angle), true},
        {"proportion", "float64", (long)offsetof(t_colorwell, fill.proportion), true},
        {"isfillattr", "char", (long)offsetof(t_colorwell, isfillattr), true},
        {"captiontext", "symbol", (long)offsetof(t_colorwell, captiontext), true},
        {"captionview", "object", (long)offsetof(t_colorwell, captionview), false},
        {"popup", "object", (long)offsetof(t_colorwell, popup), false},
        {"stylemapname", "symbol", (long)offsetof(t_colorwell, stylemapname), true},
    };
    for (const A& a : attrs) {
        class_addattr(c, attr_offset_new(a.name, sym(a.type), 0, nullptr, nullptr, a.offset));
        if (a.save) class_attr_addattr_parse(c, a.name, "save", sym("long"), 0, "1");
    }
    // A second name for the colorattrname field: setting either one changes both. It is not saved,
    // so the value is written once, under colorattrname.
    class_addattr(c, attr_offset_new("label", sym("symbol"), 0, nullptr, nullptr, (long)offsetof(t_colorwell, colorattrname)));
    class_register(sym("box"), c);
    s_class = c;
}
