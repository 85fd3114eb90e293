// The web view box's component in one patcher view: the engine's page (when one could be
// made) and the bridge that reports to the box.
#pragma once

#include "help/kel_web.h"

#include <juce_gui_basics/juce_gui_basics.h>

class MyWebComponent : public juce::Component {
public:
    MyWebComponent(t_jweb* box, t_object* view, juce::Component* viewComponent);
    ~MyWebComponent() override;
    void resized() override;
    void visibilityChanged() override;
    // The engine's page: shown only while the component is visible (an embedded window
    // would stay on screen otherwise).
    void setPage(juce::Component* page);

    // Attaches the box to the view, detached from a former one first.
    void setView(t_object* v);
    void navigate(t_symbol* address);
    void refresh();
    void searchNext(const char* text);
    void searchPrev(const char* text);
    void attachViews();
    void takeMargins();
    void boxScreenRectChanged();
    void killItAll();

    t_jweb* box;
    t_object* view;
    char* lastSearch = nullptr;
    KelWeb* bridge = nullptr;
    std::unique_ptr<kelweb::WebEngine> engine;
    char scrollbars = 0;   // kept; the page view shows its own scroll bars

private:
    juce::Component* page = nullptr;
    bool rects(t_rect& canvas, t_rect& r) const;
    void search(const char* text, bool forward);
};

void jweb_titlecallback(void* box, const char* title);
void jweb_resourcecallback(void* box, int requested, int finished, int failed);
void jweb_historycallback(void* box, const char* address);
void jweb_errorcallback(void* box, const char* description);
// walk: a load of the history's back or forward, which leaves the back stack as it is.
void jweb_doread(t_jweb* x, t_symbol* address, bool walk = false);
void jweb_doread_msg(t_jweb* x, t_symbol* s, long ac, t_atom* av);
void jweb_patcher_title(t_jweb* x);
t_jweb_enginefactory jweb_getenginefactory(void);
// The application's "openweb": a new patcher window holding a web view; the patcher.
void* kel_openweb(void* app, t_symbol* s, long ac, t_atom* av);

// The application's engine: the "kel-webview" program beside the application, its page
// embedded in the component; null when the program is missing or cannot start.
std::unique_ptr<kelweb::WebEngine> kelweb_process_engine(MyWebComponent& component);
