// The "svgcolor" box and its component (see kel_svgcolor.h).
#include "ui/widgets/controls/kel_svgcolor.h"
#include "ui/view/kel_uievent.h"

#include "data/dictionary.h"
#include "graphics/jgraphics.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "kernel/kel_typedcalls.h"
#include "patcher/kel_jdrag.h"
#include "ui/widgets/look/kel_lookandfeel.h"
#include "prefs/kel_translation.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// The first five index both kKindNames and the tables array, so names and kinds must keep the same
// order. kPairs limits each table, and getAndApplyRemaps receives a table in arrays of 8, which
// must grow with it.
enum { kGlobal = 0, kMouseOver = 1, kMouseDown = 2, kOn = 3, kOff = 4, kKinds = 5, kPairs = 8 };
const char* const kKindNames[kKinds] = {"remap_global", "remap_mouseover", "remap_mousedown", "remap_on", "remap_off"};

struct RemapTable {
    t_jrgba sources[kPairs];
    t_jrgba targets[kPairs];
    long count;
};

// The settings live here so that they outlast a single component: setters store a value and pass
// it on if a component exists, and svgcolor_newpatcherview copies stored values into each new one.
// The struct comes from object_alloc with no C++ constructors run, so the vector is held by
// pointer.
struct t_svgcolor {
    t_jbox box;
    t_symbol* filename;
    t_symbol* dataname;
    t_atom_long dataindex;
    char togglemode;
    t_symbol* dragrole;
    char draggable;
    char freesize;
    char visible;
    t_atom_long bordersize;
    char drawcontentarea;
    double remapvalue[4];   // storage the remap attributes never read back
    t_atom_long toggle;
    char pulsate;
    t_object* view;
    // The component made last, or null after a view is freed; made owns it and keeps it until the
    // box itself is freed.
    kelsvg::SvgButtonComponent* component;
    t_dictionary* dict;
    RemapTable tables[kKinds];
    std::vector<std::unique_ptr<kelsvg::SvgButtonComponent>>* made;
};

t_class* s_class = nullptr;

long kind_of(t_symbol* s) {
    for (long k = 0; k < kKinds; ++k)
        if (s == sym(kKindNames[k])) return k;
    return -1;
}

bool same(const t_jrgba& a, const t_jrgba& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

// A source already present gets the new target and uses no further room, so a full table still
// accepts changes to its existing pairs.
void add_pair(t_svgcolor* x, long kind, const t_jrgba& src, const t_jrgba& dst) {
    RemapTable& t = x->tables[kind];
    for (long i = 0; i < t.count; ++i)
        if (same(t.sources[i], src)) {
            t.targets[i] = dst;
            return;
        }
    if (t.count >= kPairs) return;   // beyond eight pairs: dropped without a word
    t.sources[t.count] = src;
    t.targets[t.count] = dst;
    ++t.count;
}

t_jrgba colour_at(t_atom* av) { return {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)}; }

// Serves all five remap messages and tells them apart by the message name s. For example, remap_on
// 1 0 0 1 0 0 1 1 turns opaque red into opaque blue while the on colours apply.
void svgcolor_remap(t_svgcolor* x, t_symbol* s, long ac, t_atom* av) {
    long kind = kind_of(s);
    if (kind < 0) return;
    if (ac < 8 || !av) {
        object_error((t_object*)x, "%s requires 8 arguments", s->s_name);
        return;
    }
    add_pair(x, kind, colour_at(av), colour_at(av + 4));
    if (x->component) x->component->repaint();
}

// A symbol clears the one kind it names, and an unknown symbol clears nothing; no argument, or a
// number first, clears all five tables.
void svgcolor_clear(t_svgcolor* x, t_symbol*, long ac, t_atom* av) {
    if (ac >= 1 && atom_gettype(av) == A_SYM) {
        long kind = kind_of(atom_getsym(av));
        if (kind < 0) return;
        x->tables[kind].count = 0;
    } else {
        for (RemapTable& t : x->tables) t.count = 0;
    }
    if (x->component) x->component->repaint();
}

// count is zeroed before the kind is checked, so a bad kind reads as an empty table. The arrays
// may be null; otherwise they need room for kPairs entries.
void svgcolor_getremap(t_svgcolor* x, long kind, long* count, t_jrgba* sources, t_jrgba* targets) {
    if (!count) return;
    *count = 0;
    if (kind < 0 || kind >= kKinds) return;
    const RemapTable& t = x->tables[kind];
    *count = t.count;
    for (long i = 0; i < t.count; ++i) {
        if (sources) sources[i] = t.sources[i];
        if (targets) targets[i] = t.targets[i];
    }
}

// The value is kept even with no component, for the next view to pick up, and togglemode is not
// consulted.
void svgcolor_int(t_svgcolor* x, long n) {
    x->toggle = n;
    if (x->component && x->component->toggleState != (int)n) {
        x->component->toggleState = (int)n;
        x->component->repaint();
    }
    jbox_redraw(&x->box);
}

void svgcolor_getname(t_svgcolor* x, t_symbol** out) {
    if (out) *out = x->dataname;
}

void svgcolor_dictionary(t_svgcolor* x, t_symbol* name) {
    // The lookup below takes a reference, so the one held for the previous dictionary is given
    // back first. A null name stops after that and leaves dataname as it was.
    if (x->dict) dictobj_release(x->dict);
    x->dict = nullptr;
    if (!name) return;
    x->dict = dictobj_findregistered_retain(name);
    x->dataname = name;
    x->dragrole = sym("patcherdictionary");
    if (!x->dict && *name->s_name) object_error((t_object*)x, "no dictionary named %s", name->s_name);
}

void svgcolor_pulsate(t_svgcolor* x, long n) {
    char on = n ? 1 : 0;
    // A repeated value must stop here, as SvgButtonComponent::pulsate sets the opacity back to
    // full and would restart the fade.
    if (on == x->pulsate) return;
    x->pulsate = on;
    if (x->component) x->component->pulsate(on);
}

void svgcolor_reload(t_svgcolor* x) {
    if (x->component) x->component->reload();
}

void* svgcolor_vis(t_svgcolor* x, t_object* view) {
    if (!view) return nullptr;
    object_attach_byptr_register(x, view, sym("nobox"));
    // Remembered so that svgcolor_free can detach from a view that is still attached.
    x->view = view;
    return nullptr;
}

void* svgcolor_invis(t_svgcolor* x, t_object* view) {
    if (view) object_detach_byptr(x, view);
    if (x->view == view) x->view = nullptr;
    return nullptr;
}

void* svgcolor_newpatcherview(t_svgcolor* x, t_object* view) {
    auto c = std::make_unique<kelsvg::SvgButtonComponent>((t_object*)x, view, x->filename);
    c->setVisible(x->visible != 0);
    static t_symbol* const setcontained = gensym("setcontainedcomponent");
    // The call passes its arguments untyped, so the cast to juce::Component* matters: the receiver
    // gets the address of that base, which can differ from the address of the whole object.
    if (view && zgetfn(view, setcontained)) object_method(view, setcontained, x, (juce::Component*)c.get());
    x->component = c.get();
    x->made->push_back(std::move(c));
    x->component->toggleMode = x->togglemode != 0;
    if (x->component->toggleState != (int)x->toggle) x->component->toggleState = (int)x->toggle;
    x->component->square = !x->freesize;
    x->component->drawContentArea = x->drawcontentarea != 0;
    if (x->pulsate) x->component->pulsate(true);
    x->component->repaint();
    return nullptr;
}

void* svgcolor_freepatcherview(t_svgcolor* x, t_object*) {
    x->component = nullptr;
    return nullptr;
}

void* svgcolor_notify(t_svgcolor* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    return jbox_notify(&x->box, s, msg, sender, data);
}

void* svgcolor_new(t_symbol*, long argc, t_atom* argv) {
    t_dictionary* d = object_dictionaryarg(argc, argv);
    if (!d || !s_class) return nullptr;
    auto* x = (t_svgcolor*)object_alloc(s_class);
    if (!x) return nullptr;
    x->filename = x->dataname = sym("");
    x->dragrole = sym("object");
    x->draggable = 1;
    x->visible = 1;
    x->made = new std::vector<std::unique_ptr<kelsvg::SvgButtonComponent>>();
    if (jbox_new(&x->box, 67, argc, argv) != KEL_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    // The attribute setters run here with no component yet, so they work on the stored values
    // alone. The defaults above come first to let the dictionary override them.
    attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    return x;
}

void svgcolor_free(t_svgcolor* x) {
    if (x->view) object_detach_byptr(x, x->view);
    x->view = nullptr;
    if (x->dict) dictobj_release(x->dict);
    x->dict = nullptr;
    jbox_free(&x->box);
    x->component = nullptr;
    delete x->made;
    x->made = nullptr;
}

// ---- attribute setters

t_kel_err set_filename(t_svgcolor* x, t_attr*, long ac, t_atom* av) {
    x->filename = ac && av && atom_gettype(av) == A_SYM ? atom_getsym(av) : sym("");
    if (x->component) x->component->setFilename(x->filename);
    jbox_redraw(&x->box);
    return KEL_ERR_NONE;
}

t_kel_err set_togglemode(t_svgcolor* x, t_attr*, long ac, t_atom* av) {
    x->togglemode = ac && av ? (char)(atom_getlong(av) != 0) : 0;
    if (x->component) x->component->toggleMode = x->togglemode != 0;
    return KEL_ERR_NONE;
}

t_kel_err set_visible(t_svgcolor* x, t_attr*, long ac, t_atom* av) {
    x->visible = ac && av ? (char)(atom_getlong(av) != 0) : 1;
    if (x->component) x->component->setVisible(x->visible != 0);
    return KEL_ERR_NONE;
}

t_kel_err set_drawcontentarea(t_svgcolor* x, t_attr*, long ac, t_atom* av) {
    x->drawcontentarea = ac && av ? (char)(atom_getlong(av) != 0) : 0;
    if (x->component) {
        x->component->drawContentArea = x->drawcontentarea != 0;
        x->component->repaint();
    }
    return KEL_ERR_NONE;
}

// The answer is four zeros whatever the tables hold: a remap target cannot be read back through
// its attribute, and getremap is the way to see the pairs.
t_kel_err get_remap(t_svgcolor*, t_attr*, long* ac, t_atom** av) {
    char alloc = 0;
    if (t_kel_err e = atom_alloc_array(4, ac, av, &alloc)) return e;
    const double none[4] = {0, 0, 0, 0};
    return atom_setdouble_array(4, *av, 4, none);
}

// The attribute replaces the target of the kind's first pair.
t_kel_err set_remap(t_svgcolor* x, t_attr* a, long ac, t_atom* av) {
    if (ac != 4 || !av) return KEL_ERR_NONE;
    t_symbol* name = (t_symbol*)object_method(a, sym("getname"));
    // A name not matched by the three tests counts as on, so an attribute added to the list in
    // svgcolor_initclass needs a case here.
    long kind = name == sym("off_remap") ? kOff : name == sym("mouseover_remap") ? kMouseOver
              : name == sym("mousedown_remap") ? kMouseDown : kOn;
    // With an empty table the source is transparent black, and the call adds a first pair.
    // Otherwise add_pair finds the existing source and swaps its target: with red to blue stored
    // first, 0 1 0 1 makes it red to green.
    t_jrgba src = x->tables[kind].count ? x->tables[kind].sources[0] : t_jrgba{0, 0, 0, 0};
    t_atom args[8];
    atom_setfloat(args, src.red);
    atom_setfloat(args + 1, src.green);
    atom_setfloat(args + 2, src.blue);
    atom_setfloat(args + 3, src.alpha);
    for (int i = 0; i < 4; ++i) args[4 + i] = av[i];
    svgcolor_remap(x, sym(kKindNames[kind]), 8, args);
    return KEL_ERR_NONE;
}

void attr(t_class* c, const char* name, const char* type, long offset, method set, bool save) {
    class_addattr(c, attr_offset_new(name, sym(type), 0, nullptr, set, offset));
    if (save) class_attr_addattr_parse(c, name, "save", sym("long"), 0, "1");
}

}   // namespace

KEL_API void svgcolor_initclass(void) {
    if (s_class) return;
    t_class* c = class_new("svgcolor", (method)svgcolor_new, (method)svgcolor_free, (long)sizeof(t_svgcolor), nullptr,
                           A_GIMME, 0);
    class_setflags(c, class_getflags(c) | CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0);
    class_addmethod(c, (method)svgcolor_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)svgcolor_vis, "patcherview_vis", A_CANT, 0);
    class_addmethod(c, (method)svgcolor_invis, "patcherview_invis", A_CANT, 0);
    class_addmethod(c, (method)svgcolor_newpatcherview, "newpatcherview", A_CANT, 0);
    class_addmethod(c, (method)svgcolor_freepatcherview, "freepatcherview", A_CANT, 0);
    for (const char* k : kKindNames) class_addmethod(c, (method)svgcolor_remap, k, A_GIMME, 0);
    class_addmethod(c, (method)svgcolor_clear, "clear", A_GIMME, 0);
    class_addmethod(c, (method)svgcolor_getremap, "getremap", A_CANT, 0);
    class_addmethod(c, (method)svgcolor_int, "int", A_LONG, 0);
    class_addmethod(c, (method)svgcolor_getname, "getname", A_CANT, 0);
    class_addmethod(c, (method)svgcolor_dictionary, "dictionary", A_SYM, 0);
    class_addmethod(c, (method)svgcolor_pulsate, "pulsate", A_LONG, 0);
    class_addmethod(c, (method)svgcolor_reload, "reload", 0);
    class_attr_addattr_parse(c, "patching_rect", "default", sym("float64"), 0, "0. 0. 200. 200.");
    attr(c, "filename", "symbol", (long)offsetof(t_svgcolor, filename), (method)set_filename, true);
    class_attr_addattr_parse(c, "filename", "paint", sym("long"), 0, "1");
    attr(c, "dataname", "symbol", (long)offsetof(t_svgcolor, dataname), nullptr, true);
    attr(c, "dataindex", "long", (long)offsetof(t_svgcolor, dataindex), nullptr, true);
    attr(c, "togglemode", "char", (long)offsetof(t_svgcolor, togglemode), (method)set_togglemode, true);
    attr(c, "dragrole", "symbol", (long)offsetof(t_svgcolor, dragrole), nullptr, false);
    attr(c, "draggable", "char", (long)offsetof(t_svgcolor, draggable), nullptr, true);
    class_attr_addattr_parse(c, "draggable", "style", sym("symbol"), 0, "onoff");
    class_attr_addattr_format(c, "draggable", "label", sym("symbol"), 0, "s", gensym_tr("Draggable"));
    attr(c, "freesize", "char", (long)offsetof(t_svgcolor, freesize), nullptr, false);
    attr(c, "visible", "char", (long)offsetof(t_svgcolor, visible), (method)set_visible, false);
    attr(c, "bordersize", "long", (long)offsetof(t_svgcolor, bordersize), nullptr, false);
    attr(c, "drawcontentarea", "char", (long)offsetof(t_svgcolor, drawcontentarea), (method)set_drawcontentarea, false);
    for (const char* r : {"off_remap", "mouseover_remap", "mousedown_remap", "on_remap"}) {
        // All four share one offset, which works because get_remap and set_remap do not use that
        // memory.
        class_addattr(c, attr_offset_array_new(r, sym("float64"), 4, 0, (method)get_remap, (method)set_remap, 0,
                                               (long)offsetof(t_svgcolor, remapvalue)));
        class_attr_addattr_parse(c, r, "paint", sym("long"), 0, "1");
    }
    class_register(sym("box"), c);
    s_class = c;
}

namespace kelsvg {

namespace {
// juce::Colour holds 8 bits a channel, so sources that differ as doubles can still become the same
// colour here.
juce::Colour to_colour(const t_jrgba& c) {
    return juce::Colour::fromFloatRGBA((float)c.red, (float)c.green, (float)c.blue, (float)c.alpha);
}
// A plain cast: the pointer must be an svgcolor box, which svgcolor_component checks before
// calling.
t_svgcolor* self(t_object* b) { return (t_svgcolor*)b; }
}   // namespace

// image is borrowed: the component does not delete it and paints from a copy. If the load yields
// nothing, image and remapper stay null and paint draws nothing.
SvgButtonComponent::SvgButtonComponent(t_object* b, t_object* v, t_symbol* name) : box(b), view(v), filename(name) {
    setMouseClickGrabsKeyboardFocus(false);
    void* d = nullptr;
    if (filename && *filename->s_name) jsvg_load_drawable(filename->s_name, &d);
    image = (const juce::Drawable*)d;
    if (image) remapper = std::make_unique<DrawableRemapper>(image);
}

SvgButtonComponent::~SvgButtonComponent() { stopTimer(); }

void SvgButtonComponent::setFilename(t_symbol* name) {
    filename = name;
    void* d = nullptr;
    if (name && *name->s_name) jsvg_load_drawable(name->s_name, &d);
    // A failed load keeps the picture already shown, though filename has changed.
    if (d) {
        image = (const juce::Drawable*)d;
        if (remapper) remapper->setDrawable(image);
        else remapper = std::make_unique<DrawableRemapper>(image);
    }
    repaint();
}

void SvgButtonComponent::reload() {
    if (image && filename) {
        // Uncached first so that the load does not just return the cached drawable. The remapper
        // is then rebuilt because it was made for the old one. If the load yields nothing, both
        // become null and paint draws nothing.
        jsvg_uncache_drawable(filename->s_name);
        void* d = nullptr;
        jsvg_load_drawable(filename->s_name, &d);
        image = (const juce::Drawable*)d;
        remapper = image ? std::make_unique<DrawableRemapper>(image) : nullptr;
    }
    repaint();
}

void SvgButtonComponent::applyRemap(long count, const t_jrgba* sources, const t_jrgba* targets) {
    for (long i = 0; i < count; ++i) remap(sources[i], targets[i]);
}

void SvgButtonComponent::remap(const t_jrgba& source, const t_jrgba& target) {
    if (remapper) remapper->setMapColor(to_colour(source), to_colour(target));
}

// Applies two layers: the global pairs, then those of one state. The states are tried in the order
// down, over, on, off, and an empty table passes the turn to the next. For example, hovered and
// toggled on with an empty mouseover table and two on pairs: kMouseOver gives count 0, kOn gives
// 2, and kOff is not asked.
void SvgButtonComponent::getAndApplyRemaps() {
    t_jrgba src[8], dst[8];
    long count = 0;
    auto ask = [&](long kind) {
        svgcolor_getremap(self(box), kind, &count, src, dst);
        lastKind = kind;
    };
    ask(kGlobal);
    if (remapper) remapper->clear();
    applyRemap(count, src, dst);
    count = 0;
    lastKind = -1;
    const bool down = isMouseButtonDown(), over = isMouseOver();
    if (down) ask(kMouseDown);
    if ((count == 0 || !down) && over) ask(kMouseOver);
    if ((count == 0 || !over) && toggleState) ask(kOn);
    if (count == 0) ask(kOff);
    applyRemap(count, src, dst);
}

// The border is taken off both sides, and a square area stays at the top left instead of being
// centred. With 200 by 100 and a border of 10, 180 by 80 remains and the square is 80 by 80 at
// (10, 10).
juce::Rectangle<float> SvgButtonComponent::targetArea() const {
    const float b = (float)self(box)->bordersize;
    float w = (float)getWidth() - 2 * b, h = (float)getHeight() - 2 * b;
    if (square) w = h = std::min(w, h);
    return {b, b, w, h};
}

void SvgButtonComponent::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    if (!image) return;
    juce::Rectangle<float> source = image->getDrawableBounds();
    auto* composite = dynamic_cast<const juce::DrawableComposite*>(image);
    if (composite && drawContentArea) source = composite->getContentArea().toFloat();
    getAndApplyRemaps();
    std::unique_ptr<juce::Drawable> copy = remapper ? remapper->createRemappedCopy() : image->createCopy();
    if (!copy) return;
    juce::Rectangle<float> target = targetArea();
    const auto placement = juce::RectanglePlacement(36);
    if (drawContentArea) {
        g.saveState();
        // The clip is set after the transform, so it is in the picture's own coordinates and cuts
        // off whatever lies outside the content area. Saving and restoring keeps both from
        // reaching later drawing.
        g.addTransform(placement.getTransformToFit(source, target));
        g.reduceClipRegion(source.toNearestInt());
        copy->draw(g, opacity);
        g.restoreState();
        return;
    }
    copy->drawWithin(g, target, placement, opacity);
}

juce::Component* SvgButtonComponent::boxComponent() const {
    return getParentComponent();
}

void SvgButtonComponent::tell(const char* msg) { object_notify(box, sym(msg), nullptr); }

void SvgButtonComponent::mouseEnter(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    tell("mouseenter");
    // The hover and press colours are chosen inside paint, so a mouse change needs a repaint to
    // show.
    repaint();
    if (juce::Component* b = boxComponent()) b->mouseEnter(e.getEventRelativeTo(b));
}

void SvgButtonComponent::mouseExit(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    repaint();
    tell("mouseleave");
    if (juce::Component* b = boxComponent()) b->mouseExit(e.getEventRelativeTo(b));
}

void SvgButtonComponent::mouseDown(const juce::MouseEvent&) {
    KEL_UI_EVENT(Mouse);
    dragged = false;
    repaint();
    tell("mousedown");
}

void SvgButtonComponent::mouseUp(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    if (toggleMode) {
        // The toggle flips even at the end of a drag, while mouseup is told only for a press
        // without one. The box's copy is updated so that a view made later starts with the same
        // state.
        toggleState = toggleState == 0 ? 1 : 0;
        self(box)->toggle = toggleState;
    }
    repaint();
    if (!dragged && !e.mouseWasDraggedSinceMouseDown()) tell("mouseup");
}

// An empty string means that no drag should start, which mouseDrag tests.
juce::String SvgButtonComponent::getDragSourceDescription() const {
    if (!self(box)->draggable) return {};
    t_jdrag* d = jdrag_new();
    if (!d) return {};
    jdrag_addsource(d, box, nullptr);
    const char* text = jdrag_tostring(d);
    juce::String out = juce::String::fromUTF8(text ? text : "");
    object_free(d);
    return out;
}

void SvgButtonComponent::mouseDrag(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    if (!e.mouseWasDraggedSinceMouseDown()) return;
    dragged = true;
    juce::String description = getDragSourceDescription();
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor(this);
    // Drag events keep coming while the pointer moves; without the active test each would try to
    // start another drag.
    if (description.isEmpty() || !container || container->isDragAndDropActive()) return;
    juce::Image img(juce::Image::ARGB, std::max(1, getWidth()), std::max(1, getHeight()), true);
    {
        juce::Graphics g(img);
        g.fillAll(juce::Colour((juce::uint8)83, (juce::uint8)88, (juce::uint8)95));
        paintEntireComponent(g, false);
    }
    img.multiplyAllAlphas(0.9f);
    // The negative grab point keeps the picture where it was under the pointer: grabbed at (10,
    // 4), its corner lies 10 left of and 4 above the pointer.
    juce::Point<int> offset(-e.x, -e.y);
    container->startDragging(description, this, juce::ScaledImage(img), true, &offset);
}

juce::String SvgButtonComponent::getTooltip() {
    if (auto* t = dynamic_cast<juce::TooltipClient*>(boxComponent())) return t->getTooltip();
    return {};
}

void SvgButtonComponent::pulsate(bool on) {
    opacity = 1.0f;
    opacityStep = 0.05f;
    if (on) startTimer(50);
    else stopTimer();
}

void SvgButtonComponent::timerCallback() {
    KEL_UI_EVENT(Async);
    // Ticks come every 50 ms and move the opacity by 0.05, so it falls from 1 to about 0.5 in some
    // ten ticks, half a second, and then rises again at the same rate.
    opacity -= opacityStep;
    if (opacity <= 0.5f || opacity >= 1.0f) opacityStep = -opacityStep;
    repaint();
}

// Null for a null box, a box of another class, or a box with no current component.
SvgButtonComponent* svgcolor_component(t_object* b) {
    return b && object_classname(b) == sym("svgcolor") ? self(b)->component : nullptr;
}

}   // namespace kelsvg
