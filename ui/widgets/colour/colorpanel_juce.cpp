// The colour panel's owner and its proxy clients (see kel_colorpanel.h).
#include "ui/widgets/colour/kel_colorpanel.h"
#include "ui/view/kel_uievent.h"

#include "ui/platform/kel_panels.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_class_lazy.h"
#include "kernel/kel_obex.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_controller.h"
#include "prefs/kel_style.h"
#include "ui/view/view_impl.h"
#include "ui/widgets/dialogs/kel_jdialog.h"
#include "ui/widgets/interface/kel_interface.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

void colorselector_initclass();

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// When set, these hooks stand in for the real timer and mouse button, so a test decides when a
// tick comes and whether the button is down.
const t_colorpanel_testing* s_testing = nullptr;

struct t_colorpanel;
void mousetrack_tick(t_colorpanel* x);

struct ColorPanelMouseTrackTimer final : juce::Timer {
    explicit ColorPanelMouseTrackTimer(t_colorpanel* p) : panel(p) {}
    void timerCallback() override { KEL_UI_EVENT(Async); mousetrack_tick(panel); }
    t_colorpanel* panel;
    // Separate from whether the timer runs: it is set when tracking starts and cleared at the
    // release, so one start gives at most one colormouseup.
    bool armed = false;
};

struct t_colorpanel {
    t_object ob;
    t_object* client;
    t_jrgba color;
    char shown;
    char timerrunning;
    ColorPanelMouseTrackTimer* timer;
    t_symbol* name;   // where it is registered
};

// The state is also the phase handed to the callback: 1 for the first change of a drag, 2 for
// later ones, 3 for its end. Phase 4, the panel letting go, is passed but not stored. Three
// changes and a release arrive as 1, 2, 2, 3, and the next change begins at 1 again.
struct t_colorproxy_impl {
    t_object ob;
    t_colorproxy_callback callback;
    t_object* arg;
    long state;
};

t_class* s_panel_class = nullptr;
t_class* s_proxy_class = nullptr;
t_colorpanel* s_panel = nullptr;

// Polls every 100 milliseconds. Outside tests x->timer must already exist, which
// colorpanel_startmousetracktimer sees to.
void timer_start(t_colorpanel* x) {
    if (s_testing) s_testing->start(100);
    else x->timer->startTimer(100);
    x->timerrunning = 1;
}

void timer_stop(t_colorpanel* x) {
    if (!x->timerrunning) return;
    if (s_testing) s_testing->stop();
    else if (x->timer) x->timer->stopTimer();
    x->timerrunning = 0;
}

bool left_button_down() {
    if (s_testing) return s_testing->leftbuttondown();
    // Asks for the button's state at this moment. The ordinary modifiers reflect the last event
    // JUCE handled, which can be out of date while the mouse is in a window that is not JUCE's.
    return juce::ModifierKeys::getCurrentModifiersRealtime().isLeftButtonDown();
}

// The client hears the panel directly: a client being freed is no longer attached anywhere.
void tell(t_colorpanel* x, const char* msg, void* data) {
    t_object* c = x->client;
    if (c && zgetfn(c, sym("notify"))) object_method(c, sym("notify"), x->name, sym(msg), x, data);
}

void mousetrack_tick(t_colorpanel* x) {
    if (!x->timer || !x->timer->armed || left_button_down()) return;
    // Disarmed before the client is told, so a client that starts tracking again from its notify
    // stays armed. The timer itself keeps running, and its unarmed ticks return at once.
    x->timer->armed = false;
    tell(x, "colormouseup", nullptr);
}

void detach_client(t_colorpanel* x, bool notify) {
    t_object* old = x->client;
    if (!old) return;
    // Must come before the pointer is cleared, because tell sends to x->client.
    if (notify) tell(x, "paneldetaching", nullptr);
    object_detach_byptr(x, old);
    x->client = nullptr;
}

void* colorpanel_new_instance() {
    auto* x = (t_colorpanel*)object_alloc(s_panel_class);
    x->client = nullptr;
    x->color = {0, 0, 0, 1};
    x->shown = 0;
    x->timerrunning = 0;
    x->timer = nullptr;
    x->name = symbol_unique();
    return x;
}

void colorpanel_free(t_colorpanel* x) {
    timer_stop(x);
    delete x->timer;
    x->timer = nullptr;
    if (s_panel == x) s_panel = nullptr;
}

void panel_closing(t_colorpanel* x) {
    // A panel that is not shown has nothing to close, so a repeated closing message does not
    // notify a client twice.
    if (!x->shown) return;
    cocoa_utils_colorpanel_init(nullptr);
    timer_stop(x);
    detach_client(x, true);
    x->shown = 0;
}

// Why a box or cord is recoloured through its own colour attribute, else the one its style
// maps "color" to.
t_symbol* colour_attr_of(t_object* o) {
    t_symbol* name = object_attr_get(o, sym("colorattrname")) ? object_attr_getsym(o, sym("colorattrname")) : nullptr;
    if (!name || !*name->s_name) name = sym("color");
    // The style map is consulted only if the object lacks the attribute named so far. An empty
    // mapped name is ignored and the earlier name stays.
    if (!object_attr_get(o, name))
        if (t_symbol* mapped = object_attr_attrname_forstylemap(o, sym("color")); mapped && *mapped->s_name) name = mapped;
    return name;
}

// Appends to out without clearing it, which lets the caller gather boxes and cords in one list.
// The atoms are allocated by the attribute call, as ac and av start empty, and are freed here.
void objects_of(t_object* view, const char* attr, std::vector<t_object*>& out) {
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof(view, sym(attr), &ac, &av) == KEL_ERR_NONE)
        for (long i = 0; i < ac; ++i)
            if (atom_gettype(av + i) == A_OBJ && atom_getobj(av + i)) out.push_back((t_object*)atom_getobj(av + i));
    if (av) sysmem_freeptr(av);
}

void recolour_selection(const t_jrgba* c) {
    t_object* wind = interface_gettopnonfloatingwindow();
    // The class names are checked before the pointers are used as a window and a patcher view.
    // Every early return comes before the transaction opens, so its begin and end stay paired.
    if (!wind || !object_valid(wind) || object_classname(wind) != sym("jwind") || !zgetfn(wind, sym("getowner"))) return;
    auto* view = (t_object*)object_method(wind, sym("getowner"));
    if (!view || !object_valid(view) || object_classname(view) != sym("patcherview")) return;
    std::vector<t_object*> objs;
    objects_of(view, "selectedboxes", objs);
    objects_of(view, "selectedlines", objs);
    t_jpatcher* p = patcherview_get_patcher(view);
    t_object* ctl = p ? jpatcher_get_controller(p) : nullptr;
    if (objs.empty() || !ctl) return;
    for (t_object* o : objs) object_attr_setchar(o, sym("editactive"), 1);
    jpatchercontroller_begintransaction_localized(ctl, sym("colorchange"));
    t_atom av[4];
    atom_setfloat(av, c->red);
    atom_setfloat(av + 1, c->green);
    atom_setfloat(av + 2, c->blue);
    atom_setfloat(av + 3, c->alpha);
    // The objects share one colour but may differ in the attribute that holds it, so the name is
    // worked out for each. All the changes fall within one transaction.
    for (t_object* o : objs) jpatchercontroller_setattr(ctl, (t_jbox*)o, colour_attr_of(o), 4, av);
    for (t_object* o : objs) object_attr_setchar(o, sym("editactive"), 0);
    jpatchercontroller_endtransaction(ctl);
}

void panel_colorchanged(t_colorpanel* x, t_jrgba* c) {
    if (!c) return;
    // A client takes the colour for itself; the selection in the top window is recoloured only
    // when there is none.
    if (x->client) tell(x, "colorchanged", c);
    else recolour_selection(c);
}

t_kel_err panel_notify(t_colorpanel* x, t_symbol*, t_symbol* msg, void* sender, void*) {
    if (msg != sym("free")) return KEL_ERR_NONE;
    // The client is told before its own free runs; it must not stay behind as the client,
    // shown or not.
    if (sender && sender == x->client) {
        timer_stop(x);
        detach_client(x, true);
    }
    // If the client was detached just above, this finds none left, so paneldetaching is not sent
    // to it a second time.
    panel_closing(x);
    return KEL_ERR_NONE;
}

void proxy_call(t_colorproxy_impl* x, long phase, t_jrgba* c) {
    if (x->callback) x->callback(x->arg, phase, c);
}

t_kel_err colorproxy_notify(t_colorproxy_impl* x, t_symbol*, t_symbol* msg, void*, void* data) {
    if (msg == sym("panelattaching")) {
        x->state = 1;
    } else if (msg == sym("colorchanged")) {
        // A change after a finished drag starts a new one: state 3 goes back to 1 before the
        // callback hears of it.
        if (x->state > 2) x->state = 1;
        proxy_call(x, x->state, (t_jrgba*)data);
        if (x->state == 1) {
            // Tracking starts with the first change of a drag, since the release is found by
            // polling the mouse button and not through an event.
            colorpanel_startmousetracktimer(colorpanel_get());
            x->state = 2;
        }
    } else if (msg == sym("colormouseup")) {
        if (x->state == 1 || x->state == 2) {
            proxy_call(x, 3, nullptr);
            x->state = 3;
        }
    } else if (msg == sym("paneldetaching")) {
        // A drag cut short still gets its phase 3, so the callback sees 3 and then 4. From state 1
        // or 3 it sees 4 alone.
        if (x->state == 2) {
            proxy_call(x, 3, nullptr);
            x->state = 3;
        }
        proxy_call(x, 4, nullptr);
    }
    return KEL_ERR_NONE;
}

void proxy_enable_method(t_colorproxy_impl* x, t_jrgba* c, long show) { colorproxy_enable((t_colorproxy*)x, c, show); }

// A null colour means letting go: if this proxy is still the client it is detached before its
// memory goes.
void proxy_free(t_colorproxy_impl* x) { colorpanel_enable((t_object*)x, nullptr, 0); }

}   // namespace

KEL_API t_object* colorpanel_get(void) { return (t_object*)s_panel; }

// Takes over the panel for a client. The old client is detached before the new one is attached and
// told. A null client with a colour is allowed and leaves the panel working on the selection. With
// show at 0 the colour is set but the panel is not brought up.
KEL_API void colorpanel_enable(t_object* client, const t_jrgba* color, long show) {
    t_colorpanel* x = s_panel;
    if (!x) return;
    if (!color) {
        timer_stop(x);
        if (client && client == x->client) detach_client(x, true);
        return;
    }
    if (client != x->client) {
        detach_client(x, true);
        x->client = client;
        if (client) {
            object_attach_byptr_register(x, client, sym("nobox"));
            tell(x, "panelattaching", nullptr);
        }
    }
    x->color = *color;
    if (!show) {
        cocoa_utils_colorpanel_setcolor(&x->color);
        return;
    }
    cocoa_utils_colorpanel_init((t_object*)x);
    cocoa_utils_colorpanel_show(&x->color, 1);
    x->shown = 1;
}

KEL_API void colorpanel_startmousetracktimer(t_object* panel) {
    auto* x = (t_colorpanel*)panel;
    if (!x) return;
    if (!x->timer) x->timer = new ColorPanelMouseTrackTimer(x);
    x->timer->armed = true;
    timer_start(x);
}

KEL_API void colorpanel_notify_selection_changed(void* patchercomponent) {
    t_colorpanel* x = s_panel;
    // The panel follows the selection only while it is shown without a client; otherwise a click
    // in a patcher would replace the client's colour.
    if (!x || !x->shown || x->client || !patchercomponent) return;
    t_jrgba c;
    if (!static_cast<kelview::PatcherComponent*>(patchercomponent)->getColorOfSelection(&c)) return;
    x->color = c;
    cocoa_utils_colorpanel_setcolor(&c);
}

KEL_API t_colorproxy* colorproxy_new(t_colorproxy_callback callback, t_object* arg) {
    if (!s_proxy_class) return nullptr;
    auto* x = (t_colorproxy_impl*)object_alloc(s_proxy_class);
    x->callback = callback;
    x->arg = arg;
    x->state = 1;
    return (t_colorproxy*)x;
}

KEL_API void colorproxy_enable(t_colorproxy* x, const t_jrgba* color, long show) {
    if (!x || g_kel_testing_dialogsuppress) return;
    colorpanel_enable((t_object*)x, color, show);
}

KEL_API void colorproxy_setcolor(t_colorproxy* x, const t_jrgba* color) {
    // A proxy that has lost the panel to another client must not change the colour shown there.
    if (!x || !color || !s_panel || s_panel->client != (t_object*)x) return;
    s_panel->color = *color;
    cocoa_utils_colorpanel_setcolor(color);
}

KEL_API void colorpanel_initclass(void) {
    if (s_panel_class) return;
    for (const char* s : {"colorchanged", "paneldetaching", "panelattaching", "colormouseup"}) gensym(s);
    t_class* c = class_new("colorpanel", nullptr, (method)colorpanel_free, sizeof(t_colorpanel), nullptr, 0);
    class_addmethod(c, (method)panel_colorchanged, "colorchanged", A_CANT, 0);
    class_addmethod(c, (method)panel_closing, "panelclosing", A_CANT, 0);
    class_addmethod(c, (method)panel_notify, "notify", A_CANT, 0);
    class_register(sym("nobox"), c);
    s_panel_class = c;
    c = class_new("colorproxy", nullptr, (method)proxy_free, sizeof(t_colorproxy_impl), nullptr, 0);
    class_addmethod(c, (method)colorproxy_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)proxy_enable_method, "enable", A_CANT, 0);
    class_register(sym("nobox"), c);
    s_proxy_class = c;
    // The selector box is made the first time a patcher or a listing names it.
    class_lazy_record("box", {"colorselector"}, colorselector_initclass);
    // The instance is allocated from s_panel_class, so the class has to be registered and stored
    // before this. Until this line has run, colorpanel_get returns null and colorpanel_enable does
    // nothing.
    s_panel = (t_colorpanel*)colorpanel_new_instance();
    object_register(sym("nobox"), s_panel->name, s_panel);
}

void colorpanel_testing_set(const t_colorpanel_testing* t) { s_testing = t; }

// Runs one tick by hand. It has no effect until tracking has been started once, because the timer
// object also holds the armed flag.
void colorpanel_testing_tick() {
    if (s_panel) mousetrack_tick(s_panel);
}
