// The stand-in top-level window of the console: a document window holding the
// application's menu bar and, below it, the event viewer of the stand-alone controller's
// viewer box.
#include "console/kel_consolewindow.h"
#include "console/kel_eventviewer.h"
#include "ui/platform/kel_platformui.h"
#include "kernel/kel_attr.h"
#include "ui/view/kel_tooltips.h"
#include "ui/windows/kel_framepace.h"
#include "ui/widgets/menus/kel_menubar_juce.h"

#include <cstdlib>
#include <map>

namespace kel {

namespace {

// The menu bar over the viewer: the console is a window a person starts from, so the
// application's menus and their keys are there as in every document window.
class ConsoleContent : public juce::Component {
public:
    explicit ConsoleContent(EventViewerComponent* v) : viewer(v) {
        addAndMakeVisible(menubar);
        addAndMakeVisible(viewer);
    }
    // The bar leaving (as a member, after this body) lays out again: the viewer is gone by then.
    ~ConsoleContent() override {
        EventViewerComponent* v = viewer;
        viewer = nullptr;
        delete v;
    }
    void resized() override {
        int bar = menubar.isVisible() ? kel::menus::MenuBarHost::height : 0;
        menubar.setBounds(0, 0, getWidth(), bar);
        if (viewer) viewer->setBounds(0, bar, getWidth(), getHeight() - bar);
    }
    void childrenChanged() override { resized(); }
    kel::menus::MenuBarHost menubar;
    EventViewerComponent* viewer;
};

// The console window as the application sees windows: it answers "getassoc" with its
// controller and nothing else.
struct ConsoleWind {
    t_object ob;
    t_kelwindowcontroller* controller;
};
void* console_wind_getassoc(ConsoleWind* x) { return x->controller; }
t_object* console_wind_new(t_kelwindowcontroller* c) {
    static t_class* cls = [] {
        t_class* k = class_new("kelconsolewind", nullptr, nullptr, sizeof(ConsoleWind), nullptr, 0);
        class_addmethod(k, (method)console_wind_getassoc, "getassoc", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    auto* x = (ConsoleWind*)object_alloc(cls);
    if (x) x->controller = c;
    return (t_object*)x;
}

// Hears the stand-alone window move or change size and tells its controller the
// rectangle: the view's (as its patcher window keeps it), or the stand-in window's own.
class KelWindowControllerComponentListener : public juce::ComponentListener {
public:
    KelWindowControllerComponentListener(t_kelwindowcontroller* c, t_object* v = nullptr) : controller(c), view(v) {}
    ~KelWindowControllerComponentListener() override {
        if (window) window->removeComponentListener(this);
    }
    void listen(juce::Component* w) {
        window = w;
        w->addComponentListener(this);
    }
    void componentMovedOrResized(juce::Component& component, bool, bool resized) override {
        juce::Rectangle<int> b = component.getBounds();
        double rect[4] = {double(b.getX()), double(b.getY()), double(b.getWidth()), double(b.getHeight())};
        long ac = 0;
        t_atom* av = nullptr;
        if (view && object_attr_getvalueof(view, gensym("rect"), &ac, &av) == KEL_ERR_NONE && ac >= 4)
            for (int i = 0; i < 4; ++i) rect[i] = atom_getfloat(av + i);
        if (av) sysmem_freeptr(av);
        kelwindowcontroller_updaterect(controller, resized, rect);
    }
    void componentBeingDeleted(juce::Component& c) override {
        c.removeComponentListener(this);
        window = nullptr;
    }
    t_kelwindowcontroller* controller;
    t_object* view;
    juce::Component::SafePointer<juce::Component> window;
};

class ConsoleWindow : public juce::DocumentWindow {
public:
    ConsoleWindow(t_kelwindowcontroller* c, const char* title)
        : juce::DocumentWindow(juce::String::fromUTF8(title), juce::Colours::white, juce::DocumentWindow::allButtons),
          controller(c) {
        setUsingNativeTitleBar(true);
        kelview::tooltips_follow_window(*this);
        t_kelviewerbox* box = kelwindowcontroller_viewerbox(c);
        viewer = new EventViewerComponent(kelviewerbox_model(box));
        kelviewerbox_setselection(box, viewer);
        content = new ConsoleContent(viewer);
        setContentOwned(content, false);
        content->menubar.watchKeys(this);
        setResizable(true, false);
        double r[4];
        kelwindowcontroller_getrect(r);
        juce::Rectangle<int> want{static_cast<int>(r[0]), static_cast<int>(r[1]), static_cast<int>(r[2]), static_cast<int>(r[3])};
        // Kept on the display it mostly lies on, so a saved place from a larger screen still shows.
        if (auto* d = juce::Desktop::getInstance().getDisplays().getDisplayForRect(want))
            want = want.constrainedWithin(d->userArea);
        setBounds(want);
        listener.listen(this);
        setVisible(true);
        kel::toolkit::pace_frames(*this);
        dump = rows_dump(kelviewerbox_model(box));
    }
    ~ConsoleWindow() override {
        kelviewerbox_setselection(kelwindowcontroller_viewerbox(controller), nullptr);
        t_object* kel = (t_object*)gensym("kel")->s_thing;
        if (kel && object_valid(kel) && object_attr_get(kel, gensym("activewindow")) &&
            object_attr_getobj(kel, gensym("activewindow")) == proxy)
            object_attr_setobj(kel, gensym("activewindow"), nullptr);
        object_free(proxy);
    }
    void closeButtonPressed() override;
    // While the console is in front its stand-in is the active window: commands for the
    // window's owner reach the controller, and no document window is the target of the
    // window commands (ctrl+W must not close the patcher behind it).
    void activeWindowStatusChanged() override {
        DocumentWindow::activeWindowStatusChanged();
        if (!isActiveWindow()) return;
        t_object* kel = (t_object*)gensym("kel")->s_thing;
        if (kel && object_valid(kel) && object_attr_get(kel, gensym("activewindow")))
            object_attr_setobj(kel, gensym("activewindow"), proxy);
    }

    t_kelwindowcontroller* controller;
    t_object* proxy = console_wind_new(controller);
    KelWindowControllerComponentListener listener{controller};
    EventViewerComponent* viewer;
    ConsoleContent* content;
    std::unique_ptr<juce::Timer> dump;
};

std::map<t_kelwindowcontroller*, std::unique_ptr<ConsoleWindow>>& windows() {
    static std::map<t_kelwindowcontroller*, std::unique_ptr<ConsoleWindow>> w;
    return w;
}

void ConsoleWindow::closeButtonPressed() {
    t_kelwindowcontroller* c = controller;
    auto node = windows().extract(c);
    node.mapped().reset();
    kelwindowcontroller_closed(c, 0);
}

void* open_window(t_kelwindowcontroller* c, const char* title) {
    auto& w = windows()[c];
    if (!w) w = std::make_unique<ConsoleWindow>(c, title);
    raise_above_others(w.get());
    return w.get();
}

} // namespace

static void* console_window_listen(t_kelwindowcontroller* c, t_object* view) {
    t_object* wind = nullptr;
    if (view && zgetfn(view, gensym("getwind"))) object_method(view, gensym("getwind"), &wind);
    juce::Component* window = nullptr;
    if (wind && zgetfn(wind, gensym("getcomponent"))) object_method(wind, gensym("getcomponent"), &window);
    if (!window) return nullptr;
    auto* l = new KelWindowControllerComponentListener(c, view);
    l->listen(window);
    return l;
}

static void console_window_unlisten(void* listener) { delete static_cast<KelWindowControllerComponentListener*>(listener); }

void console_window_startup() {
    viewer_set_default_measure(&JuceViewerMeasure::shared());
    kelwindowcontroller_setwindowseam(open_window);
    kelwindowcontroller_setlistenseam(console_window_listen, console_window_unlisten);
    kelwindowcontroller_setclipboard([](const char* text) {
        juce::SystemClipboard::copyTextToClipboard(juce::String::fromUTF8(text));
    });
    if (kelwindowcontroller_atstartup()) kelwindowcontroller_showstandalone();
}

EventViewerComponent* console_window_component(t_kelwindowcontroller* c) {
    auto it = windows().find(c);
    return it == windows().end() ? nullptr : it->second->viewer;
}

juce::Component* console_window(t_kelwindowcontroller* c) {
    auto it = windows().find(c);
    return it == windows().end() ? nullptr : it->second.get();
}

} // namespace kel

namespace kel {
void console_window_shutdown() {
    windows().clear();
    kelwindowcontroller_shutdown();
}
} // namespace kel
