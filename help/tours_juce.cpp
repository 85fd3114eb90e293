// Guided tours. The guide reads the tour file, makes the tour window and loads each stop's
// patcher into a layer over it; the layer dims the window except the stop's masks and
// slides stops in and out. The stop's boxes (masks, buttons, listeners) talk to the guide.
#include "help/kel_tours.h"
#include "help/kel_docs.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>

#include "data/atomarray.h"
#include "data/dictionary.h"
#include "files/kel_path.h"
#include "graphics/jgraphics.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "patcher/kel_fileload.h"
#include "prefs/kel_prefs_options.h"
#include "sched/kel_qelem.h"
#include "ui/view/kel_patcherview.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/menus/kel_menubar_juce.h"
#include "prefs/kel_translation.h"
#include "ui/windows/kel_toolbar_juce.h"
#include "ui/windows/kel_windows_juce.h"

using namespace kel::windows;

namespace {

t_symbol* sym(const char* s) { return gensym(s); }
// This symbol works in two ways. Its s_thing points at the guide while load_stop loads a patcher,
// and it is the key under which the loaded patcher then keeps the guide.
t_symbol* guidekey() { return gensym("__tourguide__"); }

// One entry of the tour file. notopaque is the reverse of the file's "opaque", so a stop that does
// not mention it lets the window's background show through.
struct TourStop {
    t_symbol* id;
    t_symbol* patcher;
    char locked, notopaque, lockedit;
};
// A hole in the layer. The rectangle is in the full layer's coordinates, not those of the sliding
// component; box is the tourmask object itself, which its patcher owns.
struct TourMask {
    t_rect rect;
    t_jbox* box;
};
// The guide's C++ containers, made with new in tourguide_new and deleted in guide_free. Apart from
// stops and byid it holds what belongs to the loaded stop, and unload_stop empties that.
struct TourData {
    std::vector<TourStop> stops;
    // From stop id to its place in stops. When two stops share an id, the later one is found.
    std::unordered_map<t_symbol*, size_t> byid;
    // The commands the loaded stop leaves to the menus: those its command masks stand for, and
    // those its pv_ buttons name.
    std::set<t_symbol*> maskcommands, allowed;
    std::vector<TourMask> masks;
    std::vector<t_object*> listeners;
};

// A tour while it runs. window and its view tourview last for the whole tour; stoppatcher,
// layerview and holder are replaced at each stop. A press on a stop's button comes in through
// guide_notify, is deferred to do_action and from there may lead through goto_index to the next
// stop.
struct t_tourguide {
    t_object ob;
    t_symbol* file;
    TourData* d;
    // Index of the stop being shown, -1 until the first one.
    long current;
    long width, height;
    t_symbol* title;
    char locked;
    t_object* window;
    t_object* tourview;
    t_object* layerview;
    t_object* stoppatcher;
    // Where the stop's patcher lies in the full layer, read from the holder by load_stop and added
    // to the places of masks that name no command.
    double px, py;
    t_object* holder;
    // Set before anything is torn down. Notices, deferred calls and the command filter then leave
    // the guide alone, and the layer hides without a slide.
    char freeing;
    char filtering;   // a stop is loaded with its masks: the guide answers for commands
    // direction is the previous index less the new one: negative going forward, positive going
    // back, 0 for the first stop.
    long direction, dirfrom;
    double overlay[4], bg[4];
};

class TourHolderComponent;
// The object that stands for the layer towards the kernel. It owns the component, which
// holder_free deletes.
struct t_tourholder {
    t_object ob;
    t_object* view;
    TourHolderComponent* component;
};

// The box comes first, so a pointer to the object is also one to its box; setup_masks relies on
// that in its casts. With an empty command the mask opens its own rectangle, with a command that
// of the toolbar item.
struct t_tourmask {
    t_jbox box;
    t_symbol* command;
    char clickenabled;
};
struct t_tourbutton {
    t_jbox box;
    t_symbol* identifier;
    char unlockedclick;
};
// Passes messages on to a thispatcher object of the tour window, which it makes and frees itself.
struct t_tourpatcher {
    t_object ob;
    t_object* thispatcher;
};
struct t_tourlistener {
    t_object ob;
    t_object* guide;
    void* outlet;
};

// Filled by tourguide_initclass. The classes are compared by pointer before an object is cast to
// one of the structs above.
t_class* s_guide = nullptr;
t_class* s_holder = nullptr;
t_class* s_mask = nullptr;
t_class* s_button = nullptr;
t_class* s_tpatcher = nullptr;
t_class* s_listener = nullptr;
// The guide made last, the one the command filter asks. guide_free clears it if it still points to
// that guide.
t_tourguide* s_current = nullptr;

// Tells whether a pointer is a live guide. Validity is tested before the class is read, as the
// pointer may outlast its guide; before the classes are set up the answer is false.
bool isguide(t_object* o) { return o && s_guide && object_valid(o) && object_class(o) == s_guide; }

// ---- the layer ----

class TourHolderComponent : public juce::Component {
public:
    explicit TourHolderComponent(t_object* view) : layerView(view) {
        juce::Component* pc = nullptr;
        object_method(view, sym("patchercomponent"), &pc);
        t_object* g = nullptr;
        // The guide is found through the stop's patcher, so load_stop has to store it there before
        // it makes the view.
        if (t_jpatcher* p = patcherview_get_patcher(view); p && object_obex_lookup(p, guidekey(), &g) == KEL_ERR_NONE)
            guide = isguide(g) ? (t_tourguide*)g : nullptr;
        setPatcherComponent(pc);
        setOpaque(false);
    }
    // The old canvas leaves before the new one comes in. The layer does not own it: the safe
    // pointer turns null if the canvas is deleted elsewhere.
    void setPatcherComponent(juce::Component* pc) {
        if (patcherComponent) removeChildComponent(patcherComponent.getComponent());
        patcherComponent = pc;
        if (pc) addAndMakeVisible(pc);
    }
    ~TourHolderComponent() override {
        // The animator must not go on moving a component that is being destroyed; false means it
        // does not jump to the end place first.
        juce::Desktop::getInstance().getAnimator().cancelAnimation(this, false);
        if (patcherComponent) removeChildComponent(patcherComponent.getComponent());
    }

    void mouseDown(const juce::MouseEvent& e) override {
        dragTarget = nullptr;
        if (!guide) return;
        // Works on a copy, because a press can reach the guide, which may change the masks while
        // this loop runs.
        std::vector<TourMask> masks = guide->d->masks;
        for (const TourMask& m : masks) {
            juce::Rectangle<double> r(m.rect.x, m.rect.y, m.rect.width, m.rect.height);
            // The pointer's place is brought into the full layer's coordinates, as the masks'
            // rectangles are.
            if (!r.contains((e.position - fullOffset().toFloat()).toDouble())) continue;
            auto* mask = (t_tourmask*)m.box;
            // A mask with a command hands the press to the toolbar control beneath. If there is
            // none, or the mask has no command, the mask box itself is told.
            juce::Component* under = mask && mask->command && mask->command != sym("") ? controlUnder(e) : nullptr;
            if (under) {
                // Remembered so that the drag and the release go to the control that got the
                // press, wherever the pointer is by then.
                dragTarget = under;
                under->mouseDown(e.getEventRelativeTo(under));
            } else if (m.box) {
                t_pt pt{e.position.x, e.position.y};
                object_method(m.box, sym("toolbarmousedown"), layerView, &pt);
            }
        }
    }
    void mouseDrag(const juce::MouseEvent& e) override {
        if (dragTarget) dragTarget->mouseDrag(e.getEventRelativeTo(dragTarget.getComponent()));
    }
    void mouseUp(const juce::MouseEvent& e) override {
        if (!dragTarget) return;
        juce::Component* t = dragTarget.getComponent();
        juce::MouseEvent local = e.getEventRelativeTo(t);
        t->mouseUp(local);
        // The button under the layer never sees the mouse over it, so the click is made here.
        if (auto* b = dynamic_cast<juce::Button*>(t); b && dragTarget && b->getLocalBounds().contains(local.getPosition()))
            b->triggerClick();
        dragTarget = nullptr;
    }
    void paint(juce::Graphics& g) override {
        if (!guide) return;
        // Starts from the whole component and cuts the masks out, so the fill dims the rest.
        // Rectangles are rounded outwards: left 10.4 and width 20.2 become a hole from 10 to 31.
        juce::RectangleList<int> clip(getLocalBounds());
        for (const TourMask& m : guide->d->masks)
            clip.subtract(juce::Rectangle<double>(m.rect.x, m.rect.y, m.rect.width, m.rect.height).getSmallestIntegerContainer() +
                          fullOffset());
        g.reduceClipRegion(clip);
        g.fillAll(juce::Colour::fromFloatRGBA((float)guide->overlay[0], (float)guide->overlay[1], (float)guide->overlay[2],
                                              (float)guide->overlay[3]));
    }
    // Where the full layer lies in this component while it slides (masks and the patcher keep their places).
    juce::Point<int> fullOffset() const { return fullBounds.isEmpty() ? juce::Point<int>() : fullBounds.getPosition() - getPosition(); }
    // A component's area in the full layer's coordinates (the masks').
    juce::Rectangle<int> fullAreaOf(juce::Component* c) const { return getLocalArea(c, c->getLocalBounds()) - fullOffset(); }
    void resized() override {
        if (!patcherComponent) return;
        // The canvas keeps its size and is centred in the full area, not in the sliding strip. For
        // a layer of 800 by 600 at the origin and a canvas of 400 by 300 it goes to (200, 150);
        // with the strip at x 799 its place inside becomes -599, so on screen it stands still.
        juce::Rectangle<int> full = fullBounds.isEmpty() ? getBounds() : fullBounds;
        juce::Rectangle<int> target = patcherComponent->getLocalBounds().withCentre(full.getCentre());
        patcherComponent->setBounds(target - getPosition());
        // Kept relative to the full layer, so it does not change as the component slides.
        // load_stop reads it through the holder.
        patcherBounds = target - full.getPosition();
    }

    void setOwnerView(t_object* view) {
        ownerView = view;
        juce::Component* frame = nullptr;
        if (view) object_method(view, sym("getframecomponent"), &frame);
        if (!frame) return;
        // Added hidden: the full area has to be worked out first, since the slide in vis starts
        // from it.
        frame->addChildComponent(this);
        updateOwnerRect();
        vis();
    }
    // Works out the area the layer covers: the frame less the drawer's width on the right and less
    // the menu bar at the top. Called on joining the frame, after the view is made and when the
    // window's view changes its rectangle.
    void updateOwnerRect() {
        juce::Component* frame = getParentComponent();
        if (!frame) return;
        long drawer = 0;
        if (ownerView) object_method(ownerView, sym("getdrawerwidth"), &drawer);
        juce::Rectangle<int> b = frame->getLocalBounds();
        b.setWidth(std::max(0, b.getWidth() - (int)drawer));
        // The window's menu bar lies inside its frame here: the layer leaves it usable.
        for (juce::Component* c : frame->getChildren())
            if (dynamic_cast<kel::menus::MenuBarHost*>(c) && c->isVisible() && c->getY() <= b.getY())
                b.setTop(std::max(b.getY(), c->getBottom()));
        fullBounds = b;
        // A slide under way keeps its bounds; it is only the full area that changes then.
        if (!juce::Desktop::getInstance().getAnimator().isAnimating(this)) setBounds(b);
        // Called outright, as setBounds does not report a change when the size stays the same and
        // is left out during a slide.
        resized();
        repaint();
    }
    // The flag makes a second call do nothing, so the slide is not started again for a layer
    // already up.
    void vis() {
        if (showing) return;
        showing = true;
        patcherview_set_visible(layerView, 1);
        resized();
        animateVisible();
    }
    void invis() {
        if (!showing) return;
        showing = false;
        // When the tour ends the layer just vanishes; a slide is for going from stop to stop.
        if (guide && guide->freeing) setVisible(false);
        else animateInvisible();
    }
    long direction() const { return guide ? guide->direction : 0; }
    void animateVisible() {
        long d = direction();
        juce::Rectangle<int> full = fullBounds.isEmpty() ? getBounds() : fullBounds;
        // Direction 0 means there was no stop before, so the layer appears in place.
        if (d == 0) {
            setBounds(full);
            setVisible(true);
            return;
        }
        if (!hasDisplay()) {
            setBounds(full);
            setVisible(true);
            return;
        }
        // Starts as a strip one pixel wide: at the right edge going forward, at the left going
        // back. For a full area from 0 to 800 the forward strip has its left at 799.
        setBounds(d < 0 ? full.withLeft(full.getRight() - 1) : full.withWidth(1));
        setVisible(true);
        // The slide takes 600 milliseconds, starting fast (3.0) and slowing to rest (0.0). It
        // moves the component itself, not a proxy, so the masks and the canvas are live while it
        // runs.
        juce::Desktop::getInstance().getAnimator().animateComponent(this, full, 1.0f, 600, false, 3.0, 0.0);
    }
    // The animator's slide needs a screen (its proxy is a picture of this one on the desktop).
    static bool hasDisplay() { return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr; }
    void animateInvisible() {
        if (!hasDisplay()) {
            setVisible(false);
            return;
        }
        juce::Rectangle<int> b = getBounds();
        // The reverse of the way in: going back it shrinks to the right edge, going forward to the
        // left one.
        juce::Rectangle<int> strip = direction() > 0 ? b.withLeft(b.getRight() - 1) : b.withWidth(1);
        // Here the animator moves a picture of the component. The picture has to be taken while
        // the component still shows, so hiding it comes after.
        juce::Desktop::getInstance().getAnimator().animateComponent(this, strip, 1.0f, 600, true, 3.0, 0.0);
        setVisible(false);
    }
    // A toolbar control (or a toolbar item that does something) lies under the point.
    static bool isToolbarControl(juce::Component* c) {
        // Climbs from the component through its parents. The first toolbar item met decides: one
        // with no item behind it gives false, and the climb ends there.
        for (; c; c = c->getParentComponent()) {
            if (dynamic_cast<ToolbarControlComponent*>(c)) return true;
            if (auto* item = dynamic_cast<PatcherToolbarItemComponent*>(c)) return item->getItem() != nullptr;
        }
        return false;
    }
    // The toolbar control below the pointer, or null when something else lies there.
    juce::Component* controlUnder(const juce::MouseEvent& e) {
        juce::Component* frame = getParentComponent();
        if (!frame) return nullptr;
        // Turned off for the layer and its children, or getComponentAt would find the layer
        // itself. It must be turned on again before any return, or the layer would stop taking
        // clicks.
        setInterceptsMouseClicks(false, false);
        juce::Component* under = frame->getComponentAt(e.getEventRelativeTo(frame).getPosition());
        setInterceptsMouseClicks(true, true);
        if (!isToolbarControl(under)) return nullptr;
        // The item itself takes the press (its button part).
        for (juce::Component* c = under; c; c = c->getParentComponent())
            if (dynamic_cast<PatcherToolbarItemComponent*>(c) || dynamic_cast<ToolbarControlComponent*>(c)) return c;
        return under;
    }

    // layerView is the view of the stop's patcher; ownerView is the tour window's own view, whose
    // frame the layer sits in.
    t_object* layerView = nullptr;
    t_object* ownerView = nullptr;
    t_tourguide* guide = nullptr;
    // Safe pointers, because both point at components this one does not own and that may be
    // deleted before it.
    juce::Component::SafePointer<juce::Component> patcherComponent, dragTarget;
    // patcherBounds is relative to the full layer, fullBounds to the window's frame.
    juce::Rectangle<int> patcherBounds, fullBounds;
    bool showing = false;
};

// Null for no holder as well as for a holder without a component, so the methods below need one
// test.
TourHolderComponent* hcomp(t_tourholder* x) { return x ? x->component : nullptr; }

void* holder_new(t_symbol*, long argc, t_atom* argv) {
    // The view is required, and as an object; without it nothing is made.
    if (argc < 1 || !argv || argv[0].a_type != A_OBJ || !argv[0].a_w.w_obj) return nullptr;
    auto* x = (t_tourholder*)object_alloc(s_holder);
    if (!x) return nullptr;
    x->view = argv[0].a_w.w_obj;
    x->component = new TourHolderComponent(x->view);
    // Comes last: an ownerview entry in the dictionary runs ownerview_set, which needs the
    // component and puts the layer into its frame.
    if (argc > 1 && argv[1].a_type == A_OBJ && argv[1].a_w.w_obj && object_isdictionary(argv[1].a_w.w_obj))
        attr_dictionary_process(x, (t_dictionary*)argv[1].a_w.w_obj);
    return x;
}
void holder_free(t_tourholder* x) {
    delete x->component;
    // Cleared so that hcomp gives null to a method called after this.
    x->component = nullptr;
}
void* holder_notify(t_tourholder*, t_symbol*, t_symbol*, void*, void*) { return nullptr; }
void* holder_vis(t_tourholder* x) {
    if (hcomp(x)) hcomp(x)->vis();
    return nullptr;
}
void* holder_invis(t_tourholder* x) {
    if (hcomp(x)) hcomp(x)->invis();
    return nullptr;
}
void put_rect(t_rect* r, juce::Rectangle<int> b) {
    if (r) *r = {(double)b.getX(), (double)b.getY(), (double)b.getWidth(), (double)b.getHeight()};
}
void* holder_getrect(t_tourholder* x, t_rect* r) {
    if (hcomp(x)) put_rect(r, hcomp(x)->getBounds());
    return (void*)1;
}
// In the full layer's coordinates, unlike getrect, which gives the component's place in its parent
// and changes during a slide.
void* holder_getpatcherrect(t_tourholder* x, t_rect* r) {
    if (hcomp(x)) put_rect(r, hcomp(x)->patcherBounds);
    return (void*)1;
}
void* holder_setrect(t_tourholder*, t_rect*) { return (void*)1; }
// Names the layer just when it wants the keyboard; otherwise the answer is null.
void* holder_getdefaultfocuscomponent(t_tourholder* x, juce::Component** out) {
    if (out) *out = hcomp(x) && hcomp(x)->getWantsKeyboardFocus() ? hcomp(x) : nullptr;
    return nullptr;
}
void* holder_getcomponentpeer(t_tourholder* x, juce::ComponentPeer** out) {
    if (out) *out = hcomp(x) ? hcomp(x)->getPeer() : nullptr;
    return nullptr;
}
void* holder_paintsbackground(t_tourholder*) { return (void*)1; }
void* holder_helpok(t_tourholder*, long* out) {
    if (out) *out = 0;
    return nullptr;
}
// Anything that is not a live guide clears the pointer; the layer then paints nothing and ignores
// presses.
void* holder_setguide(t_tourholder* x, t_object* g) {
    if (hcomp(x)) hcomp(x)->guide = isguide(g) ? (t_tourguide*)g : nullptr;
    return nullptr;
}
void* holder_updateownerrect(t_tourholder* x) {
    if (hcomp(x)) hcomp(x)->updateOwnerRect();
    return nullptr;
}
t_kel_err ownerview_get(t_tourholder* x, t_attr*, long* ac, t_atom** av) {
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc)) return KEL_ERR_OUTOFMEM;
    atom_setobj(*av, hcomp(x) ? hcomp(x)->ownerView : nullptr);
    return KEL_ERR_NONE;
}
// More than a setter: it puts the layer into the new view's frame and shows it. A value that is no
// object, or a holder without a component, is refused.
t_kel_err ownerview_set(t_tourholder* x, t_attr*, long ac, t_atom* av) {
    if (ac < 1 || !av || av->a_type != A_OBJ || !hcomp(x)) return -1;
    hcomp(x)->setOwnerView(av->a_w.w_obj);
    return KEL_ERR_NONE;
}

// ---- the guide ----

void unload_stop(t_tourguide* x);
void goto_stop(t_tourguide* x, t_symbol* id);

// Taken when the file gives exactly four numbers, else out keeps the default that tourguide_new
// put there.
void read_colour(t_dictionary* d, const char* key, double* out) {
    long ac = 0;
    t_atom* av = nullptr;
    if (dictionary_getatoms(d, sym(key), &ac, &av) == KEL_ERR_NONE && ac == 4)
        for (int i = 0; i < 4; ++i) out[i] = atom_getfloat(av + i);
}
long read_long(t_dictionary* d, const char* key, long dflt) {
    t_atom_long v = dflt;
    dictionary_getlong(d, sym(key), &v);
    return (long)v;
}

// Fills the guide from the tour file. A missing title, colour or size keeps the default from
// tourguide_new, and a file without stops leaves the list empty, so guide_bang opens nothing.
void read_tour(t_tourguide* x, t_dictionary* d) {
    t_symbol* s = nullptr;
    if (dictionary_getsym(d, sym("title"), &s) == KEL_ERR_NONE && s) x->title = s;
    x->locked = (char)(read_long(d, "locked", 1) != 0);
    read_colour(d, "overlaycolor", x->overlay);
    read_colour(d, "bgcolor", x->bg);
    long ac = 0;
    t_atom* av = nullptr;
    if (dictionary_getatoms(d, sym("size"), &ac, &av) == KEL_ERR_NONE && ac == 2) {
        x->width = (long)atom_getlong(av);
        x->height = (long)atom_getlong(av + 1);
    }
    t_object* arr = nullptr;
    if (dictionary_getatomarray(d, sym("stops"), &arr) != KEL_ERR_NONE || !arr) return;
    long n = 0;
    t_atom* items = nullptr;
    atomarray_getatoms((t_atomarray*)arr, &n, &items);
    for (long i = 0; i < n; ++i) {
        // Entries that are not dictionaries are passed over and take no index.
        if (items[i].a_type != A_OBJ || !object_isdictionary(items[i].a_w.w_obj)) continue;
        auto* sd = (t_dictionary*)items[i].a_w.w_obj;
        TourStop st{sym(""), sym(""), 1, 1, 0};
        dictionary_getsym(sd, sym("id"), &st.id);
        dictionary_getsym(sd, sym("patcher"), &st.patcher);
        st.locked = (char)(read_long(sd, "locked", 1) != 0);
        st.lockedit = (char)(read_long(sd, "lockedit", 0) != 0);
        st.notopaque = (char)(read_long(sd, "opaque", 0) == 0);
        // The size before push_back is the index the stop is about to get.
        x->d->byid[st.id] = x->d->stops.size();
        x->d->stops.push_back(st);
    }
}

t_kel_err set_rgba(t_object* o, const char* name, const double* c) {
    return object_attr_setdouble_array(o, sym(name), 4, const_cast<double*>(c));
}

// Opens the tour window and attaches the guide to it and to its first view. On failure window
// stays null, which guide_bang tests.
void make_window(t_tourguide* x) {
    std::string title = x->title ? x->title->s_name : "";
    // The text is parsed into atoms below, so a title with a space has to be quoted to stay one
    // value: First Steps would otherwise end after First.
    if (title.find(' ') != std::string::npos) title = "\"" + title + "\"";
    std::string a = "@defrect 0. 0. " + std::to_string(x->width) + " " + std::to_string(x->height) + " @title " + title +
                    " @presentation 0";
    long ac = 0;
    t_atom* av = nullptr;
    t_dictionary* d = dictionary_new();
    if (atom_setparse(&ac, &av, a.c_str()) == KEL_ERR_NONE) attr_args_dictionary(d, (short)ac, av);
    if (av) sysmem_freeptr(av);
    t_atom one;
    atom_setobj(&one, d);
    x->window = (t_object*)object_new_typed(sym("nobox"), sym("jpatcher"), 1, &one);
    object_free(d);
    if (!x->window) return;
    object_attr_setchar(x->window, sym("locked"), x->locked);
    t_atom w[2];
    // The window flag is set first, and exec then applies it, both before the window is shown.
    atom_setsym(w, sym("flags"));
    atom_setsym(w + 1, sym("nogrow"));
    object_method_typed(x->window, sym("window"), 2, w, nullptr);
    atom_setsym(w, sym("exec"));
    object_method_typed(x->window, sym("window"), 1, w, nullptr);
    // Attached so that guide_notify hears when the user closes the window.
    object_attach_byptr_register(x, x->window, sym("nobox"));
    object_method(x->window, sym("vis"));
    x->tourview = jpatcher_get_firstview((t_jpatcher*)x->window);
    if (!x->tourview) return;
    // As the view's owner, the guide is whom the view addresses; this has to be cleared before the
    // guide goes, or the view would call a freed object.
    object_attr_setobj(x->tourview, sym("owner"), x);
    object_attr_setchar(x->tourview, sym("drawer_cantresize"), 1);
    object_attach_byptr_register(x, x->tourview, sym("nobox"));
}

// Turns the stop's tourmask boxes into holes and attaches the guide to them so it hears their
// presses. It needs tourview, layerview, holder and the patcher's place, so load_stop calls it
// after all of these are set. It appends, so a caller that runs it again must empty the list
// first.
void setup_masks(t_tourguide* x) {
    t_jpatcher* p = (t_jpatcher*)x->stoppatcher;
    for (t_jbox* b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b)) {
        t_object* o = jbox_get_object(b);
        // Told by class, as the next line casts to the mask's struct.
        if (!o || object_class(o) != s_mask) continue;
        auto* m = (t_tourmask*)o;
        t_rect r{0, 0, 0, 0};
        if (m->command && m->command != sym("")) {
            juce::Component* frame = nullptr;
            object_method(x->tourview, sym("getframecomponent"), &frame);
            auto* f = dynamic_cast<PatcherFrameComponent*>(frame);
            PatcherToolbarItemComponent* item = f ? f->getToolbarItemForCommand(m->command) : nullptr;
            if (!item) continue;   // a command the window's toolbars do not show makes no hole
            TourHolderComponent* layer = hcomp((t_tourholder*)x->holder);
            juce::Rectangle<int> ib = layer ? layer->fullAreaOf(item) : frame->getLocalArea(item, item->getLocalBounds());
            r = {(double)ib.getX(), (double)ib.getY(), (double)ib.getWidth(), (double)ib.getHeight()};
            // The command is filed under its own name, under the message of the toolbar item and
            // under that of the registered command, because the filter may be asked for any of
            // them.
            x->d->maskcommands.insert(m->command);
            if (t_jtoolbaritem* ti = item->getItem(); ti && ti->command && ti->command->message)
                x->d->maskcommands.insert(ti->command->message);
            if (t_jcommand* c = jcommand_lookup(m->command); c && c->message) x->d->maskcommands.insert(c->message);
        } else {
            // The box's place in its view plus the patcher's place in the layer: a box at (30, 40)
            // in a patcher at (200, 150) opens a hole at (230, 190).
            jbox_get_rect_for_view(b, x->layerview, &r);
            r.x += x->px;
            r.y += x->py;
        }
        x->d->masks.push_back({r, (t_jbox*)o});
        object_attach_byptr_register(x, o, sym("box"));
    }
}

void collect_allowed(t_tourguide* x) {
    for (t_jbox* b = jpatcher_get_firstobject((t_jpatcher*)x->stoppatcher); b; b = jbox_get_nextobject(b)) {
        t_object* o = jbox_get_object(b);
        if (!o || object_class(o) != s_button) continue;
        object_attach_byptr_register(x, o, sym("box"));
        t_symbol* id = ((t_tourbutton*)o)->identifier;
        // A button pv_name makes do_action send name to the window's view, so that command has to
        // stay enabled. The bare prefix has no name after it and is left out.
        if (id && !std::strncmp(id->s_name, "pv_", 3) && id->s_name[3]) x->d->allowed.insert(sym(id->s_name + 3));
    }
}

// Loads a stop's patcher and puts its view in a layer over the window. It may return early with
// the patcher or the view missing; unload_stop copes with either, as it tests each pointer.
void load_stop(t_tourguide* x, const TourStop& st) {
    // Emptied before loading, since the listeners of the new patcher add themselves while it
    // loads.
    x->d->listeners.clear();
    char name[MAX_PATH_CHARS];
    std::strncpy(name, st.patcher->s_name, sizeof name - 1);
    // strncpy writes no end when the name fills the buffer, so it is set by hand.
    name[sizeof name - 1] = 0;
    short path = 0;
    t_fourcc type = 0;
    if (!name[0] || locatefile_extended(name, &path, &type, nullptr, 0) != 0) return;
    auto* before = guidekey()->s_thing;
    // For the time of the load the key's s_thing names the guide, which is how the stop's boxes
    // find it while being made. The old value is put back, so a box made later does not take this
    // guide for its own.
    guidekey()->s_thing = x;
    x->stoppatcher = fileload_type(name, path, 0);
    guidekey()->s_thing = before;
    if (!x->stoppatcher) return;
    if (st.notopaque) {
        double c[4] = {0, 0, 0, 0};
        // The stop's colour is read before it is cleared below: the window behind takes it over
        // and the stop's canvas turns transparent, so what the window holds shows through.
        if (object_attr_getdouble_array(x->stoppatcher, sym("locked_bgcolor"), 4, c) == 4) {
            set_rgba(x->window, "locked_bgcolor", c);
            set_rgba(x->window, "editing_bgcolor", c);
        }
        double clear[4] = {0, 0, 0, 0};
        set_rgba(x->stoppatcher, "locked_bgcolor", clear);
    } else {
        set_rgba(x->window, "locked_bgcolor", x->bg);
        set_rgba(x->window, "editing_bgcolor", x->bg);
    }
    // Stored before the view is made, as the layer component looks the guide up here when it is
    // built.
    object_obex_storeflags(x->stoppatcher, guidekey(), x, OBJ_FLAG_REF);
    // Locked before its view is made, so the view's clicks reach the tour's boxes.
    jpatcher_set_locked((t_jpatcher*)x->stoppatcher, st.locked);
    // Carries the tour window's view to the holder's ownerview attribute, which puts the layer
    // into that view's frame.
    t_dictionary* hd = dictionary_new();
    dictionary_appendobject_flags(hd, sym("ownerview"), x->tourview, OBJ_FLAG_REF);
    t_atom three[3];
    atom_setobj(three, x->stoppatcher);
    atom_setsym(three + 1, sym("tourholder"));
    atom_setobj(three + 2, hd);
    x->layerview = (t_object*)object_new_typed(sym("nobox"), sym("patcherview"), 3, three);
    object_free(hd);
    if (!x->layerview) return;
    object_attr_setobj(x->layerview, sym("owner"), x);
    object_attr_setchar(x->stoppatcher, sym("noedit"), st.lockedit);
    object_attr_setchar(x->tourview, sym("overridelockedcommandenable"), 1);
    // Cleared before the call, so a view that gives no holder does not leave the one of the stop
    // before.
    x->holder = nullptr;
    object_method(x->layerview, sym("getholder"), &x->holder);
    // The view gave its canvas the patcher's own place after the holder was made: centre it again.
    if (x->holder) object_method(x->holder, sym("updateownerrect"));
    t_rect pr{0, 0, 0, 0};
    if (x->holder) object_method(x->holder, sym("getpatcherrect"), &pr);
    // Set before setup_masks, which adds them to the masks' places.
    x->px = pr.x;
    x->py = pr.y;
    setup_masks(x);
    collect_allowed(x);
    object_attach_byptr_register(x, x->layerview, sym("nobox"));
    if (TourHolderComponent* c = hcomp((t_tourholder*)x->holder)) c->repaint();
    // From here on the command filter answers for this stop. The flag is set once masks and
    // buttons are gathered, and before the toolbar asks.
    x->filtering = 1;
    // The toolbar asks again which of its buttons the stop leaves enabled.
    object_method(x->tourview, sym("invalidatetoolbar"));
}

// Takes down whatever load_stop got done; calling it with nothing loaded does no harm, as the
// pointers are tested and the lists may be empty. The order counts: the guide detaches from
// objects while they still exist, and their owners are freed after.
void unload_stop(t_tourguide* x) {
    // First of all, so that a menu asking during the teardown is not judged by a half-emptied
    // stop.
    x->filtering = 0;
    if (x->layerview) {
        object_detach_byptr(x, x->layerview);
        // The holder must be told while its view lives, since it starts its slide from the
        // component.
        if (x->holder) object_method(x->holder, sym("invis"));
        object_free(x->layerview);
    }
    x->layerview = nullptr;
    x->holder = nullptr;
    // The masks belong to the stop's patcher, so this comes before that is freed.
    for (const TourMask& m : x->d->masks) object_detach_byptr(x, m.box);
    if (x->stoppatcher) {
        for (t_jbox* b = jpatcher_get_firstobject((t_jpatcher*)x->stoppatcher); b; b = jbox_get_nextobject(b))
            if (t_object* o = jbox_get_object(b); o && object_class(o) == s_button) object_detach_byptr(x, o);
        t_object* p = x->stoppatcher;
        // The field is cleared before the free, so code that runs during it finds no stop loaded.
        x->stoppatcher = nullptr;
        object_free(p);
    }
    x->d->masks.clear();
    x->d->maskcommands.clear();
    x->d->allowed.clear();
    // Freeing the patcher lets listeners take themselves off the list; what is left goes here.
    x->d->listeners.clear();
}

// Replaces the shown stop with another. The index must be within stops; the callers see to that.
void goto_index(t_tourguide* x, long index) {
    // A copy, so the stop's data stays whole while patchers are freed and loaded.
    const TourStop st = x->d->stops[(size_t)index];
    long previous = x->current;
    x->current = index;
    // From stop 2 to 3 gives -1, from 3 to 1 gives 2. It has to be set before unloading and
    // loading, because the old layer's slide out and the new one's slide in both read it.
    x->direction = previous < 0 ? 0 : previous - index;
    x->dirfrom = index;
    if (x->window) {
        object_attr_setchar(x->window, sym("locked"), st.locked);
        object_attr_setchar(x->window, sym("noedit"), st.locked);
    }
    unload_stop(x);
    load_stop(x, st);
    // The lock is set on the patcher and on both views once all exist, so the window and the layer
    // agree.
    if (x->stoppatcher) jpatcher_set_locked((t_jpatcher*)x->stoppatcher, st.locked);
    if (x->layerview) patcherview_set_locked(x->layerview, st.locked);
    if (x->tourview) patcherview_set_locked(x->tourview, st.locked);
    // The enabled commands differ from stop to stop, so the menus have to ask again.
    jmenu_command_invalidate(nullptr, nullptr, nullptr);
}

// An unknown id is reported and the tour stays where it is.
void goto_stop(t_tourguide* x, t_symbol* id) {
    auto it = x->d->byid.find(id);
    if (it == x->d->byid.end()) {
        object_error((t_object*)x, "no tour stop %s", id ? id->s_name : "");
        return;
    }
    goto_index(x, (long)it->second);
}

// Ends the tour from within. The guide itself is freed at the end, so a caller must not touch it
// afterwards.
void end_tour(t_tourguide* x) {
    // The stop goes first, without a slide, then the window, then the guide itself.
    x->freeing = 1;
    unload_stop(x);
    // The view may still speak to its owner while the window is freed, so the owner is taken off
    // it first.
    if (x->tourview) object_attr_setobj(x->tourview, sym("owner"), nullptr);
    x->tourview = nullptr;
    if (t_object* w = x->window) {
        // Detached before the free, or the window's free notice would reach guide_notify, which
        // frees the guide too.
        object_detach_byptr(x, w);
        x->window = nullptr;
        object_free(w);
    }
    object_free(x);
}

void send_plain(t_object* o, t_symbol* s) {
    if (o && s) object_method_typed(o, s, 0, nullptr, nullptr);
}

// Carries out the identifier of a button. The fixed words and the pv_ prefix are tried first, so a
// stop whose id is one of them cannot be reached by it here; anything else is taken as a stop id.
// After "end" the guide is gone.
void do_action(t_tourguide* x, t_symbol* a) {
    if (!a) return;
    const char* n = a->s_name;
    long count = (long)x->d->stops.size();
    if (!std::strcmp(n, "prev")) {
        if (x->current > 0) goto_index(x, x->current - 1);
    } else if (!std::strcmp(n, "next")) {
        // On the last stop nothing happens: with 3 stops and current 2, 2 + 1 < 3 is false.
        if (x->current + 1 < count) goto_index(x, x->current + 1);
    } else if (!std::strcmp(n, "end")) {
        end_tour(x);
    } else if (!std::strcmp(n, "unlock") || !std::strcmp(n, "lock")) {
        if (x->tourview) patcherview_set_locked(x->tourview, n[0] == 'l' ? 1 : 0);
    } else if (!std::strcmp(n, "presentation") || !std::strcmp(n, "patching")) {
        // Both words begin with p, so the second letter tells them apart.
        if (x->tourview) patcherview_set_presentation(x->tourview, n[0] == 'p' && n[1] == 'r' ? 1 : 0);
    } else if (!std::strcmp(n, "meta_lessons")) {
        if (auto* kel = (t_object*)sym("kel")->s_thing) send_plain(kel, sym("newpatcher"));
        // The new patcher's window is the active one now.
        if (t_object* top = interface_gettopwindow(); top && zgetfn(top, sym("getassoc")))
            if (auto* v = (t_object*)object_method(top, sym("getassoc")); v && zgetfn(v, sym("lessonbrowser")))
                send_plain(v, sym("lessonbrowser"));
    } else if (!std::strcmp(n, "meta_docs")) {
        if (auto* kel = (t_object*)sym("kel")->s_thing) send_plain(kel, sym("showunibrowser"));
    } else if (!std::strncmp(n, "pv_", 3)) {
        send_plain(x->tourview, sym(n + 3));
    } else {
        goto_stop(x, a);
    }
}

void deferred_action(t_tourguide* x, t_symbol* s, short, t_atom*) {
    // The tour may have begun to end between the press and this call.
    if (!x->freeing) do_action(x, s);
}
// Run after the tour window's view has changed its rectangle: the layer takes its new area, then
// the masks are gathered again.
void deferred_layout(t_tourguide* x, t_symbol*, short, t_atom*) {
    if (x->freeing || !x->holder) return;
    object_method(x->holder, sym("updateownerrect"));
    // Toolbar masks follow their items.
    x->d->masks.erase(std::remove_if(x->d->masks.begin(), x->d->masks.end(),
                                     [](const TourMask& m) { return ((t_tourmask*)m.box)->command != sym(""); }),
                      x->d->masks.end());
    std::vector<TourMask> plain = x->d->masks;
    for (const TourMask& m : plain) object_detach_byptr(x, m.box);
    // setup_masks goes through all the stop's boxes and appends, so the list and the commands
    // start empty; the guide was detached above from the masks it will attach to again.
    x->d->masks.clear();
    x->d->maskcommands.clear();
    setup_masks(x);
    if (TourHolderComponent* c = hcomp((t_tourholder*)x->holder)) c->repaint();
}
void deferred_listen(t_tourlistener* x, t_symbol* s, short ac, t_atom* av) {
    if (x->outlet) outlet_anything(x->outlet, s, ac, av);
}

// What the guide hears from the objects it is attached to: presses on the stop's boxes, the
// closing of the window, changes of the window's view and patch lines made in the layer. Once the
// guide is being freed it hears nothing.
void* guide_notify(t_tourguide* x, t_symbol*, t_symbol* msg, void* sender, void* data) {
    if (x->freeing) return nullptr;
    const char* m = msg ? msg->s_name : "";
    if (!std::strcmp(m, "tour_mouseup")) {
        // Put off, because the action may free the very button that is still sending this notice.
        defer_low(x, (method)deferred_action, (t_symbol*)data, 0, nullptr);
    } else if (!std::strcmp(m, "tourmask_mousedown")) {
        send_plain(x->tourview, (t_symbol*)data);
    } else if (!std::strcmp(m, "free") && sender == x->window) {
        // The window's views go after this notice; none may call the freed guide.
        if (x->tourview) object_attr_setobj(x->tourview, sym("owner"), nullptr);
        // Cleared before the guide is freed, so guide_free does not free a window that is already
        // going.
        x->window = nullptr;
        x->tourview = nullptr;
        object_free(x);
    } else if (!std::strcmp(m, "attr_modified") && sender == x->tourview) {
        t_symbol* name = data ? (t_symbol*)object_method(data, sym("getname")) : nullptr;
        // Changes of size can come many times and in the midst of layout, so the work waits for
        // the queue.
        if (name == sym("rect")) defer_low(x, (method)deferred_layout, nullptr, 0, nullptr);
        else if (name == sym("locked") && x->stoppatcher)
            jpatcher_set_locked((t_jpatcher*)x->stoppatcher, patcherview_get_locked(x->tourview));
    } else if ((!std::strcmp(m, "lineconnected") || !std::strcmp(m, "linedisconnected")) && sender == x->layerview) {
        auto* l = (t_jpatchline*)data;
        t_jbox* b1 = jpatchline_get_box1(l);
        t_jbox* b2 = jpatchline_get_box2(l);
        if (!b1 || !b2) return nullptr;
        // A copy, so the loop holds even if the list changes while the listeners are called.
        std::vector<t_object*> ls = x->d->listeners;
        for (t_object* o : ls) object_method(o, msg, b1, b2);
    }
    return nullptr;
}

// Starts the tour. It does nothing without stops or when the window is already open.
void guide_bang(t_tourguide* x) {
    if (x->d->stops.empty() || x->window) return;
    make_window(x);
    if (!x->window) return;
    goto_index(x, 0);
    // The tour has been shown, so the start-up preference is turned off and the next launch does
    // not open it.
    g_kel_startuptour = 0;
}

// Swaps the shown stop for a test patcher. current is left as it was, so next and prev go on from
// the stop that was showing.
void guide_dblclick(t_tourguide* x) {
    if (!x->window) return;
    unload_stop(x);
    TourStop st{sym("tourtester"), sym("tourtester.kelpat"), 0, 0, 0};
    load_stop(x, st);
}

void* guide_updatecommand(t_tourguide* x, t_symbol* cmd, long* handled) {
    long h = 0;
    long r = tourguide_commandenable((t_object*)x, cmd, &h);
    if (handled) *handled = h;
    // The answer may be -1, so it goes through intptr_t to keep its sign inside the pointer.
    return (void*)(intptr_t)r;
}

// Serves all the ways a guide goes. After end_tour or a closed window the pointers are null and
// the parts are skipped; freed directly, it closes the window itself.
void guide_free(t_tourguide* x) {
    x->freeing = 1;
    unload_stop(x);
    if (x->window) {
        object_detach_byptr(x, x->window);
        t_object* w = x->window;
        x->window = nullptr;
        if (x->tourview) object_attr_setobj(x->tourview, sym("owner"), nullptr);
        object_free(w);
    }
    if (s_current == x) s_current = nullptr;
    // Last, since unload_stop and the listeners freed by it still use the containers. The null
    // then tells listener_free that there is no list.
    delete x->d;
    x->d = nullptr;
}

// The commands a tour disabled, enabled again once no tour window is in front.
std::set<t_symbol*>& disabled_by_tours() {
    static std::set<t_symbol*> s;
    return s;
}

// Asked before every menu command: while the tour window is in front, the stop decides.
long command_filter(t_object* owner, t_symbol* name, long* handled) {
    t_tourguide* x = s_current;
    bool front = false;
    if (x && x->tourview && x->filtering && !x->freeing) {
        t_object* top = interface_gettopwindow();
        t_object* holder = nullptr;
        object_method(x->tourview, sym("getholder"), &holder);
        // The tour counts as in front when the asking owner is its view or that view's holder, or
        // when the top window is either one.
        front = owner == x->tourview || (owner && owner == holder) || (top && (top == holder || top == x->tourview));
    }
    if (front) {
        long r = tourguide_commandenable((t_object*)x, name, handled);
        if (*handled == 1) {
            // Noted so that the command can be given back once the tour is no longer in front.
            disabled_by_tours().insert(name);
            return r;
        }
    }
    // A command that the tour had disabled is reported once with 2, as erase finds it just the
    // first time; -1 leaves the decision to others.
    if (disabled_by_tours().erase(name)) *handled = 2;
    return -1;
}

// ---- the tour boxes ----

bool box_init(t_jbox* b, long argc, t_atom* argv) {
    t_dictionary* d = object_dictionaryarg(argc, argv);
    if (!d || jbox_new(b, 66, argc, argv) != KEL_ERR_NONE) return false;
    // The box is its own object, so jbox_get_object gives back the struct that setup_masks and
    // collect_allowed cast to.
    b->object = (t_object*)b;
    // The saved attributes go in after the box is set up and before it is declared ready.
    attr_dictionary_process(b, d);
    jbox_ready(b);
    return true;
}

void* mask_new(t_symbol*, long argc, t_atom* argv) {
    if (!object_dictionaryarg(argc, argv)) return nullptr;
    auto* x = (t_tourmask*)object_alloc(s_mask);
    if (!x) return nullptr;
    // Defaults come before box_init, as that reads the saved attributes, which would otherwise be
    // overwritten.
    x->command = sym("");
    x->clickenabled = 0;
    if (!box_init(&x->box, argc, argv)) {
        object_free(x);
        return nullptr;
    }
    return x;
}
void mask_free(t_tourmask* x) { jbox_free(&x->box); }

// Draws a dashed frame with a small text, so the tour's boxes can be seen while a patcher is
// edited.
void outline(t_jbox* b, t_object* view, double dash, t_symbol* text) {
    t_jgraphics* g = (t_jgraphics*)patcherview_get_jgraphics(view);
    if (!g) return;
    t_rect r{0, 0, 0, 0};
    jbox_get_rect_for_view(b, view, &r);
    double dashes[2] = {dash, dash};
    jgraphics_set_source_rgba(g, 0, 0, 0, 1);
    jgraphics_set_line_width(g, 1);
    jgraphics_set_dash(g, dashes, 2, 0);
    // The half pixel puts a line one unit wide on whole pixels: a box 40 wide is drawn from 0.5 to
    // 39.5.
    jgraphics_rectangle(g, 0.5, 0.5, r.width - 1, r.height - 1);
    jgraphics_stroke(g);
    jgraphics_set_dash(g, nullptr, 0, 0);
    if (!text || !text->s_name[0]) return;
    jgraphics_select_font_face(g, "Arial", 0, 0);
    jgraphics_set_font_size(g, 11);
    jgraphics_move_to(g, 4, 14);
    jgraphics_show_text(g, text->s_name);
}

void mask_paint(t_tourmask* x, t_object* view) {
    // Shown just in an unlocked view; during a locked stop the mask is a mere hole in the layer.
    if (!patcherview_get_locked(view)) outline(&x->box, view, 4, x->command);
}
void mask_tell(t_tourmask* x) {
    static t_symbol* const down = gensym("tourmask_mousedown");
    // Reaches guide_notify because setup_masks attached the guide to this box; the guide passes
    // the command to the window's view.
    object_notify(x, down, x->command);
}
void mask_mousedown(t_tourmask* x, t_object*, t_pt, long) {
    // A press on the box in its own patcher needs both the switch and a command.
    if (x->clickenabled && x->command && x->command != sym("")) mask_tell(x);
}
void mask_toolbarmousedown(t_tourmask* x, t_object*, t_pt*) {
    // A press that comes through the layer needs one of the two: a command is enough, or the
    // switch.
    if ((x->command && x->command != sym("")) || x->clickenabled) mask_tell(x);
}

void* button_new(t_symbol*, long argc, t_atom* argv) {
    if (!object_dictionaryarg(argc, argv)) return nullptr;
    auto* x = (t_tourbutton*)object_alloc(s_button);
    if (!x) return nullptr;
    x->identifier = sym("");
    x->unlockedclick = 0;
    if (!box_init(&x->box, argc, argv)) {
        object_free(x);
        return nullptr;
    }
    return x;
}
void button_free(t_tourbutton* x) {
    // Signs off before jbox_free, while the box can still name its patcher.
    if (x->unlockedclick) jpatcher_removeboxlistener(jbox_get_patcher(&x->box), (t_object*)x);
    jbox_free(&x->box);
}
t_kel_err button_set_unlockedclick(t_tourbutton* x, t_attr*, long ac, t_atom* av) {
    if (ac < 1 || !av) return KEL_ERR_NONE;
    char v = atom_getlong(av) != 0;
    // An unchanged value returns here, so the button is not entered as a listener twice or taken
    // off without having been entered.
    if (v == x->unlockedclick) return KEL_ERR_NONE;
    x->unlockedclick = v;
    if (t_jpatcher* p = jbox_get_patcher(&x->box)) {
        if (v) jpatcher_addboxlistener(p, (t_object*)x);
        else jpatcher_removeboxlistener(p, (t_object*)x);
    }
    return KEL_ERR_NONE;
}
void button_paint(t_tourbutton* x, t_object* view) {
    // A button that works unlocked draws no frame, as it is meant to be used in that state.
    if (!patcherview_get_locked(view) && !x->unlockedclick) outline(&x->box, view, 2, x->identifier);
}
void button_tell(t_tourbutton* x, const char* what) { object_notify(x, gensym(what), x->identifier); }
void button_mousedown(t_tourbutton* x, t_object*, t_pt, long) { button_tell(x, "tour_mousedown"); }
// The guide acts on the release; guide_notify has no case for tour_mousedown.
void button_mouseup(t_tourbutton* x, t_object*, t_pt, long) { button_tell(x, "tour_mouseup"); }
void button_mouseenter(t_tourbutton* x, t_object* view, t_pt, long) { jmouse_setcursor(view, (t_object*)x, 6); }
void button_mouseleave(t_tourbutton* x, t_object* view, t_pt, long) { jmouse_setcursor(view, (t_object*)x, 1); }
void button_boxmousedown(t_tourbutton* x, t_jbox* b, t_object*) {
    // The way in for presses while the patcher is unlocked: the button listens to the patcher's
    // boxes and answers for itself alone.
    if (x->unlockedclick && b == &x->box) button_tell(x, "tour_mousedown");
}
void button_boxmouseup(t_tourbutton* x, t_jbox* b, t_object*) {
    if (x->unlockedclick && b == &x->box) button_tell(x, "tour_mouseup");
}

void* box_notify(t_jbox* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    return jbox_notify(x, s, msg, sender, data);
}

// Finds the guide for a box being made, in two places. The patcher being built holds it once
// load_stop has stored it; while the stop is still loading, it is the key's s_thing that names it.
t_tourguide* guide_at_creation() {
    t_object* g = nullptr;
    if (auto* p = (t_object*)gensym("#P")->s_thing; p && object_obex_lookup(p, guidekey(), &g) == KEL_ERR_NONE && isguide(g))
        return (t_tourguide*)g;
    g = (t_object*)guidekey()->s_thing;
    return isguide(g) ? (t_tourguide*)g : nullptr;
}

void* tpatcher_new(t_symbol*, long, t_atom*) {
    auto* x = (t_tourpatcher*)object_alloc(s_tpatcher);
    if (!x) return nullptr;
    x->thispatcher = nullptr;
    t_tourguide* g = guide_at_creation();
    if (g && g->window) {
        t_symbol* cur = gensym("#P");
        auto* before = cur->s_thing;
        auto* q = gensym("#Q")->s_thing;
        // Makes the tour window the patcher under construction for a moment, so the inner
        // thispatcher binds to it and not to the stop. Both #P and #Q are put back, as the rest of
        // the stop is still being built with them.
        cur->s_thing = g->window;
        x->thispatcher = (t_object*)object_new(sym("box"), sym("thispatcher"));
        cur->s_thing = before;
        gensym("#Q")->s_thing = q;
    }
    return x;
}
void tpatcher_free(t_tourpatcher* x) {
    if (x->thispatcher) object_free(x->thispatcher);
}
void tpatcher_anything(t_tourpatcher* x, t_symbol* s, long ac, t_atom* av) {
    // Without a guide at creation there is no inner object, and messages are dropped.
    if (x->thispatcher) object_method_typed(x->thispatcher, s, ac, av, nullptr);
}

void* listener_new(t_symbol*, long, t_atom*) {
    auto* x = (t_tourlistener*)object_alloc(s_listener);
    if (!x) return nullptr;
    // Looks at the slot alone, which is set while a stop loads. A listener made at another time
    // gets no guide, is not on the list and stays silent.
    t_object* g = (t_object*)guidekey()->s_thing;
    x->guide = isguide(g) ? g : nullptr;
    x->outlet = outlet_new(x, nullptr);
    if (x->guide) ((t_tourguide*)x->guide)->d->listeners.push_back((t_object*)x);
    return x;
}
void listener_free(t_tourlistener* x) {
    // First of all, so that a deferred_listen still in the queue does not run on the freed object.
    defer_purge_target((t_object*)x);
    // The guide may be gone already, or be in its last step with its containers deleted; in both
    // cases there is no list to leave.
    if (!isguide(x->guide) || !((t_tourguide*)x->guide)->d) return;
    auto& ls = ((t_tourguide*)x->guide)->d->listeners;
    ls.erase(std::remove(ls.begin(), ls.end(), (t_object*)x), ls.end());
}
// The box's own name when it has one, else the class of its object, else an empty symbol.
t_symbol* box_name(t_jbox* b) {
    t_symbol* v = jbox_get_varname(b);
    if (v && v->s_name[0]) return v;
    t_object* o = jbox_get_object(b);
    return o ? object_classname(o) : sym("");
}
void listener_line(t_tourlistener* x, t_symbol* s, t_jbox* b1, t_jbox* b2) {
    if (!x->guide) return;
    t_atom a[2];
    // The names are taken at once, since the boxes may no longer exist when the deferred output
    // runs.
    atom_setsym(a, box_name(b1));
    atom_setsym(a + 1, box_name(b2));
    defer_low(x, (method)deferred_listen, s, 2, a);
}
void listener_connected(t_tourlistener* x, t_jbox* b1, t_jbox* b2) { listener_line(x, gensym("lineconnected"), b1, b2); }
void listener_disconnected(t_tourlistener* x, t_jbox* b1, t_jbox* b2) {
    listener_line(x, gensym("linedisconnected"), b1, b2);
}

// Marks an attribute as saved, and where asked as repainting. A null default or style leaves that
// mark out; type is the type of the default.
void attr_flags(t_class* c, const char* name, bool paint, const char* dflt, const char* type, const char* style) {
    class_attr_addattr_parse(c, name, "save", sym("long"), 0, "1");
    if (paint) class_attr_addattr_parse(c, name, "paint", sym("long"), 0, "1");
    if (dflt) class_attr_addattr_parse(c, name, "default", sym(type), 0, dflt);
    if (style) class_attr_addattr_parse(c, name, "style", sym("symbol"), 0, style);
}

// What the two visible tour boxes share. The caller adds its own methods and attributes and
// registers the class after that.
t_class* box_class(const char* name, method make, method release, long size) {
    t_class* c = class_new(name, make, release, size, nullptr, A_GIMME, 0);
    // The constructors refuse to work without a dictionary, so the class asks to be made with one.
    class_setflags(c, class_getflags(c) | CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0);
    class_addmethod(c, (method)box_notify, "notify", A_CANT, 0);
    class_attr_addattr_parse(c, "patching_rect", "default", sym("float64"), 0, "0. 0. 50. 50.");
    return c;
}

void init_boxes() {
    t_class* c = box_class("tourmask", (method)mask_new, (method)mask_free, sizeof(t_tourmask));
    class_addmethod(c, (method)mask_paint, "paint", A_CANT, 0);
    class_addmethod(c, (method)mask_mousedown, "mousedown", A_CANT, 0);
    class_addmethod(c, (method)mask_toolbarmousedown, "toolbarmousedown", A_CANT, 0);
    class_addattr(c, attr_offset_new("command", sym("symbol"), 0, nullptr, nullptr, offsetof(t_tourmask, command)));
    attr_flags(c, "command", true, nullptr, "symbol", nullptr);
    class_addattr(c, attr_offset_new("clickenabled", sym("char"), 0, nullptr, nullptr, offsetof(t_tourmask, clickenabled)));
    attr_flags(c, "clickenabled", false, nullptr, "char", "onoff");
    class_register(sym("box"), c);
    s_mask = c;

    c = box_class("tourbutton", (method)button_new, (method)button_free, sizeof(t_tourbutton));
    class_addmethod(c, (method)button_paint, "paint", A_CANT, 0);
    class_addmethod(c, (method)button_mousedown, "mousedown", A_CANT, 0);
    class_addmethod(c, (method)button_mouseup, "mouseup", A_CANT, 0);
    class_addmethod(c, (method)button_mouseenter, "mouseenter", A_CANT, 0);
    class_addmethod(c, (method)button_mouseleave, "mouseleave", A_CANT, 0);
    class_addmethod(c, (method)button_boxmousedown, "boxmousedown", A_CANT, 0);
    class_addmethod(c, (method)button_boxmouseup, "boxmouseup", A_CANT, 0);
    class_addattr(c, attr_offset_new("identifier", sym("symbol"), 0, nullptr, nullptr, offsetof(t_tourbutton, identifier)));
    attr_flags(c, "identifier", true, nullptr, "symbol", nullptr);
    // Has a setter of its own, because a change must also enter or remove the button as a listener
    // of its patcher.
    class_addattr(c, attr_offset_new("unlockedclick", sym("char"), 0, nullptr, (method)button_set_unlockedclick,
                                     offsetof(t_tourbutton, unlockedclick)));
    attr_flags(c, "unlockedclick", true, "0", "char", "onoff");
    class_attr_addattr_format(c, "unlockedclick", "label", sym("symbol"), 0, "s", gensym_tr("Unlocked Click"));
    class_register(sym("box"), c);
    s_button = c;

    c = class_new("tourpatcher", (method)tpatcher_new, (method)tpatcher_free, sizeof(t_tourpatcher), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)tpatcher_anything, "anything", A_GIMME, 0);
    class_register(sym("box"), c);
    s_tpatcher = c;

    c = class_new("tourlistener", (method)listener_new, (method)listener_free, sizeof(t_tourlistener), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)listener_connected, "lineconnected", A_CANT, 0);
    class_addmethod(c, (method)listener_disconnected, "linedisconnected", A_CANT, 0);
    class_register(sym("box"), c);
    s_listener = c;
}

void init_holder() {
    t_class* c = class_new("tourholder", (method)holder_new, (method)holder_free, sizeof(t_tourholder), nullptr, A_GIMME, 0);
    struct M {
        method fn;
        const char* name;
    } methods[] = {
        {(method)holder_notify, "notify"},
        {(method)holder_vis, "vis"},
        {(method)holder_invis, "invis"},
        {(method)holder_getrect, "getrect"},
        {(method)holder_getpatcherrect, "getpatcherrect"},
        {(method)holder_setrect, "setrect"},
        {(method)holder_getdefaultfocuscomponent, "getdefaultfocuscomponent"},
        {(method)holder_getcomponentpeer, "getcomponentpeer"},
        {(method)holder_paintsbackground, "paintsbackground"},
        {(method)holder_helpok, "helpok"},
        {(method)holder_setguide, "setguide"},
        {(method)holder_updateownerrect, "updateownerrect"},
    };
    // All are marked A_CANT, as they are called from code and take pointers a patcher message
    // could not give.
    for (const M& m : methods) class_addmethod(c, m.fn, m.name, A_CANT, 0);
    class_addattr(c, attribute_new("ownerview", sym("object"), 0, (method)ownerview_get, (method)ownerview_set));
    // Registered outside the box names: it is made for a view, by the name tourholder that
    // load_stop hands over, and is not typed into a patcher.
    class_register(sym("nobox"), c);
    s_holder = c;
}

} // namespace

// ---- exported ----

KEL_API t_object* tourguide_new(t_symbol* name) {
    // The class must exist before object_alloc uses it; after the first time this returns at once.
    tourguide_initclass();
    auto* x = (t_tourguide*)object_alloc(s_guide);
    if (!x) return nullptr;
    x->file = name ? name : sym("");
    x->d = new TourData();
    // Not a stop yet: goto_index takes a negative value as the start and shows the first stop
    // without a slide.
    x->current = -1;
    x->width = 800;
    x->height = 600;
    x->title = gensym_tr("Welcome");
    x->locked = 1;
    x->window = x->tourview = x->layerview = x->stoppatcher = x->holder = nullptr;
    x->px = x->py = 0;
    x->freeing = 0;
    x->filtering = 0;
    x->direction = x->dirfrom = 0;
    // Used unless the file sets its own: black at 0.4 opacity over the window, and an opaque dark
    // grey behind a stop.
    const double overlay[4] = {0, 0, 0, 0.4}, bg[4] = {0.33, 0.33, 0.31, 1.0};
    std::copy(overlay, overlay + 4, x->overlay);
    std::copy(bg, bg + 4, x->bg);
    char file[MAX_PATH_CHARS];
    std::strncpy(file, x->file->s_name, sizeof file - 1);
    file[sizeof file - 1] = 0;
    short path = 0;
    t_fourcc type = 0;
    t_dictionary* d = nullptr;
    // A file that is not found or not readable still gives a guide, one without stops, which
    // guide_bang does not open.
    if (file[0] && locatefile_extended(file, &path, &type, nullptr, 0) == 0 && dictionary_read(file, path, &d) == KEL_ERR_NONE &&
        d) {
        read_tour(x, d);
        object_free(d);
    }
    // The newest guide takes over the command filter.
    s_current = x;
    return (t_object*)x;
}

KEL_API t_object* tourguide_current(void) { return (t_object*)s_current; }

KEL_API void* kel_showtour(t_object*, t_symbol* name) {
    if (!name || !name->s_name[0]) return nullptr;
    if (t_object* g = tourguide_new(name)) {
        // The bang runs guide_bang, which opens the window before it returns, so the next test can
        // look at it.
        object_method(g, sym("bang"));
        // A tour without stops shows nothing and is not kept.
        if (!((t_tourguide*)g)->window) object_free(g);
    }
    return nullptr;
}

KEL_API void* kel_startuptour(t_object* x, t_symbol* s, long, t_atom*) {
    // Kel never runs as the partner host's edition, so only the preference decides.
    bool forced = s == gensym("forcestartuptour");
    if (forced || g_kel_startuptour) kel_showtour(x, gensym("kel_startuptour.keltour"));
    return nullptr;
}

// A snapshot of the guide's state: rectangles, commands and counts are copied, while the objects
// still belong to the guide. Returns false and leaves out untouched when g is no guide.
bool tourguide_info(t_object* g, TourGuideInfo* out) {
    if (!isguide(g) || !out) return false;
    auto* x = (t_tourguide*)g;
    *out = TourGuideInfo();
    out->stopcount = (long)x->d->stops.size();
    out->current = x->current;
    out->direction = x->direction;
    out->width = x->width;
    out->height = x->height;
    out->locked = x->locked;
    out->title = x->title;
    std::copy(x->overlay, x->overlay + 4, out->overlay);
    std::copy(x->bg, x->bg + 4, out->bg);
    out->window = x->window;
    out->tourview = x->tourview;
    out->layerview = x->layerview;
    out->stoppatcher = x->stoppatcher;
    for (const TourMask& m : x->d->masks) out->masks.push_back(m.rect);
    out->allowed.assign(x->d->allowed.begin(), x->d->allowed.end());
    out->maskcommands.assign(x->d->maskcommands.begin(), x->d->maskcommands.end());
    out->listeners = (long)x->d->listeners.size();
    return true;
}

void tourguide_action(t_object* g, t_symbol* action) {
    if (isguide(g)) do_action((t_tourguide*)g, action);
}

// Returns -1 with handled 0 when the tour has no say: g is no guide, the command is null, or the
// stop allows it. Otherwise it returns 0 with handled 1, which means disabled. handled may be
// null.
long tourguide_commandenable(t_object* g, t_symbol* command, long* handled) {
    if (handled) *handled = 0;
    if (!isguide(g) || !command) return -1;
    auto* x = (t_tourguide*)g;
    if (x->d->allowed.count(command) || x->d->maskcommands.count(command)) return -1;
    if (handled) *handled = 1;
    return 0;
}

KEL_API void tourguide_initclass(void) {
    // s_guide marks the work as done, so calling this before each use costs nothing.
    if (s_guide) return;
    t_class* c = class_new("tourguide", (method)tourguide_new, (method)guide_free, sizeof(t_tourguide), nullptr, A_SYM, 0);
    class_addmethod(c, (method)guide_bang, "bang", 0);
    class_addmethod(c, (method)guide_dblclick, "dblclick", 0);
    class_addmethod(c, (method)guide_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)guide_updatecommand, "updatecommand", A_CANT, 0);
    class_register(sym("box"), c);
    s_guide = c;
    init_holder();
    init_boxes();
    tourguide_installappmethods();
}

KEL_API void tourguide_installappmethods(void) {
    jcommand_setfilter(command_filter);
    // docs_addappmethods gets the address of this flag, so it has to outlive the call.
    static bool done = false;
    docs_addappmethods(&done, {{"showtour", (method)kel_showtour, A_SYM},
                               {"startuptour", (method)kel_startuptour, A_GIMME},
                               {"forcestartuptour", (method)kel_startuptour, A_GIMME}});
}

namespace {
void startup_later(void*, t_symbol*, short, t_atom*) {
    // Goes through the application's own message, so kel_startuptour looks at the preference again
    // when the deferred call runs.
    if (auto* kel = (t_object*)gensym("kel")->s_thing) object_method_typed(kel, gensym("startuptour"), 0, nullptr, nullptr);
}
} // namespace

// At launch, once the windows opened: the start-up tour while its preference is on.
KEL_API void tourguide_startup(void) {
    // Deferred, so the tour window opens after the work of the launch that is still going on.
    if (g_kel_startuptour) defer_low(nullptr, (method)startup_later, nullptr, 0, nullptr);
}
