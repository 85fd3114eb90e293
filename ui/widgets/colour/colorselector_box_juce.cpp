// The "colorselector" box: a swatches selector inside a patcher box whose "color" follows
// what the user picks; a colour set from outside shows without a change coming back.
#include "ui/widgets/colour/kel_colourselector.h"
#include "ui/view/kel_uievent.h"

#include "data/dictionary.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "kernel/kel_typedcalls.h"
#include "patcher/jpatcher.h"

#include <atomic>
#include <memory>
#include <vector>

void colorselector_initclass();

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

struct ColorSelectorListener;

struct t_colorselector {
    t_jbox box;
    // Points at the newest selector and owns nothing; the vector below owns them. It becomes null
    // when that selector's view is freed.
    kelcolour::ColourSelectorWithSwatches* selector;
    ColorSelectorListener* listener;
    t_jrgba color;
    t_object* panel;
    // One selector per view that shows the box; the views only point at them.
    std::vector<std::pair<t_object*, std::unique_ptr<kelcolour::ColourSelectorWithSwatches>>>* made;
};

// Made at the first naming of the box, on any thread: known before it can be found.
std::atomic<t_class*> s_class{nullptr};

struct ColorSelectorListener final : juce::ChangeListener {
    explicit ColorSelectorListener(t_colorselector* b) : box(b) {}
    void changeListenerCallback(juce::ChangeBroadcaster* from) override {
        KEL_UI_EVENT(Async);
        // The callback delivers a general broadcaster, so the cast finds the selector or gives
        // null for some other sender.
        auto* s = dynamic_cast<kelcolour::ColourSelectorWithSwatches*>(from);
        if (!s) return;
        juce::Colour c = s->getCurrentColour();
        t_atom av[4];
        atom_setfloat(av, c.getFloatRed());
        atom_setfloat(av + 1, c.getFloatGreen());
        atom_setfloat(av + 2, c.getFloatBlue());
        atom_setfloat(av + 3, c.getFloatAlpha());
        // Goes through the attribute and not straight to x->color, so color_set updates the
        // selectors in all views and the change notification reaches colorselector_notify.
        object_attr_setvalueof(box, sym("color"), 4, av);
    }
    t_colorselector* box;
};

void show_colour(t_colorselector* x) {
    const t_jrgba& c = x->color;
    for (auto& [view, s] : *x->made) s->setCurrentColour(kelcolour::toColour(c.red, c.green, c.blue, c.alpha), true);
}

void set_colour(t_colorselector* x, long ac, t_atom* av) {
    // A list with fewer than four values is dropped whole: three numbers leave the colour as it
    // was. Values past the fourth are ignored.
    if (ac < 4 || !av) return;
    x->color = {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
    show_colour(x);
}

void colorselector_list(t_colorselector* x, t_symbol*, long ac, t_atom* av) { set_colour(x, ac, av); }

t_kel_err color_get(t_colorselector* x, t_attr*, long* ac, t_atom** av) {
    char alloc = 0;
    // A failed allocation returns its error before anything is written to the caller's atoms.
    if (t_kel_err e = atom_alloc_array(4, ac, av, &alloc)) return e;
    const double c[4] = {x->color.red, x->color.green, x->color.blue, x->color.alpha};
    return atom_setdouble_array(4, *av, 4, c);
}

t_kel_err color_set(t_colorselector* x, t_attr*, long ac, t_atom* av) {
    set_colour(x, ac, av);
    return KEL_ERR_NONE;
}

void* colorselector_new(t_symbol*, long argc, t_atom* argv) {
    t_dictionary* d = object_dictionaryarg(argc, argv);
    if (!d || !s_class) return nullptr;
    auto* x = (t_colorselector*)object_alloc(s_class);
    if (!x) return nullptr;
    x->selector = nullptr;
    // The listener and the vector have to exist before jbox_new, because its failure path frees
    // the object and colorselector_free walks the vector and uses the listener.
    x->listener = new ColorSelectorListener(x);
    x->color = {0, 0, 0, 1};
    x->panel = nullptr;
    x->made = new std::vector<std::pair<t_object*, std::unique_ptr<kelcolour::ColourSelectorWithSwatches>>>();
    if (jbox_new(&x->box, 0x43, argc, argv) != KEL_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    // Its own notify hears its attribute changes, so the panel learns of each new colour.
    object_obex_autostimulate_set(x, 1);
    attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    return x;
}

void colorselector_free(t_colorselector* x) {
    jbox_free(&x->box);
    // The listener comes off each selector first, then the selectors are deleted, then the
    // listener, so no selector is left holding a pointer to a deleted listener.
    for (auto& [view, s] : *x->made) s->removeChangeListener(x->listener);
    delete x->made;
    x->made = nullptr;
    x->selector = nullptr;
    delete x->listener;
    x->listener = nullptr;
}

void* colorselector_newpatcherview(t_colorselector* x, t_object* view) {
    auto s = std::make_unique<kelcolour::ColourSelectorWithSwatches>(31, 4, 7);
    s->setEmbedded(true);
    s->setVisible(true);
    static t_symbol* const setcontained = gensym("setcontainedcomponent");
    if (view && zgetfn(view, setcontained)) object_method(view, setcontained, x, (juce::Component*)s.get());
    const t_jrgba& c = x->color;
    // The stored colour is set before the listener is added, so opening a view does not count as
    // the user picking a colour.
    s->setCurrentColour(kelcolour::toColour(c.red, c.green, c.blue, c.alpha), true);
    s->addChangeListener(x->listener);
    // The plain pointer is taken before the move on the next line, which leaves s empty.
    x->selector = s.get();
    x->made->emplace_back(view, std::move(s));
    return nullptr;
}

// Removes the selector made for this view. A view with no entry changes nothing.
void* colorselector_freepatcherview(t_colorselector* x, t_object* view) {
    auto& made = *x->made;
    for (size_t i = 0; i < made.size(); ++i)
        if (made[i].first == view) {
            made[i].second->removeChangeListener(x->listener);
            if (x->selector == made[i].second.get()) x->selector = nullptr;
            made.erase(made.begin() + (long)i);
            // The loop has to end here or be rewritten, since erase shifts the later entries down
            // by one and the next index would skip one.
            break;
        }
    return nullptr;
}

void* colorselector_nothing(t_colorselector*, t_object*) { return nullptr; }

// The pointer is kept without attaching to the panel. Passing null ends the reports sent from
// colorselector_notify.
void colorselector_setpanel(t_colorselector* x, t_object* panel) { x->panel = panel; }

t_kel_err colorselector_notify(t_colorselector* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    static t_symbol* const modified = gensym("attr_modified");
    // Reacts to the box's own "color" attribute alone. By then x->color holds the new value, so
    // the panel can be given its address. Other messages, and changes of other attributes, go to
    // jbox_notify.
    if (msg == modified && sender == x && data && object_method(data, sym("getname")) == sym("color")) {
        if (x->panel) object_method(x->panel, sym("colorchanged"), &x->color);
        return KEL_ERR_NONE;
    }
    return (t_kel_err)(intptr_t)jbox_notify(&x->box, s, msg, sender, data);
}

}   // namespace

// For tests: the selector a view shows for the box.
kelcolour::ColourSelectorWithSwatches* colorselector_component(t_object* box, t_object* view) {
    if (!box || object_classname(box) != sym("colorselector")) return nullptr;
    for (auto& [v, s] : *((t_colorselector*)box)->made)
        if (v == view || !view) return s.get();
    return nullptr;
}

void colorselector_initclass() {
    if (s_class.load()) return;
    t_class* c = class_new("colorselector", (method)colorselector_new, (method)colorselector_free,
                           (long)sizeof(t_colorselector), nullptr, A_GIMME, 0);
    // Makes the constructor receive a dictionary; colorselector_new returns null without one.
    class_setflags(c, class_getflags(c) | CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0);
    class_addmethod(c, (method)colorselector_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)colorselector_nothing, "patcherview_vis", A_CANT, 0);
    class_addmethod(c, (method)colorselector_nothing, "patcherview_invis", A_CANT, 0);
    class_addmethod(c, (method)colorselector_newpatcherview, "newpatcherview", A_CANT, 0);
    class_addmethod(c, (method)colorselector_freepatcherview, "freepatcherview", A_CANT, 0);
    class_addmethod(c, (method)colorselector_setpanel, "setpanel", A_CANT, 0);
    class_addmethod(c, (method)colorselector_list, "list", A_GIMME, 0);
    // Reads and writes pass through color_get and color_set, so a write from a message, a saved
    // patcher or the listener updates the selectors in the same way.
    class_addattr(c, attr_offset_array_new("color", gensym("float64"), 4, 0, (method)color_get, (method)color_set, 0,
                                           (long)offsetof(t_colorselector, color)));
    class_attr_addattr_parse(c, "color", "paint", gensym("long"), 0, "1");
    // Kept with the patcher, so a saved patcher holds the colour picked in it.
    class_attr_addattr_parse(c, "color", "save", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 200. 200.");
    // Stored before registration because colorselector_new returns null while s_class is empty:
    // another thread could find the registered class and fail to make a box.
    s_class.store(c);
    class_register(gensym("box"), c);
}
