// The "jweb" box: a web page in every locked view of its patcher, a grey placeholder with
// the address and title in unlocked ones. Loads addresses and files, walks its own history,
// finds through the find bar, serves the clipboard and reports what the page does.
#include "help/kel_web.h"
#include "help/kel_webcomponent.h"

#include "help/kel_docs.h"

#include "data/dictionary.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "graphics/jgraphics.h"
#include "kernel/kel_attr.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"
#include "sched/kel_systhread.h"
#include "ui/view/kel_patcherview.h"
#include "ui/view/kel_uievent.h"
#include "patcher/kel_jdrag.h"
#include "prefs/kel_translation.h"

#include <algorithm>
#include <cstring>

namespace {
// Null until jweb_initclass has registered the class. jweb_new creates nothing while it is null,
// and a second jweb_initclass returns at once when it is set.
t_class* s_jweb = nullptr;
// Makes the engine for a new MyWebComponent. Changing it affects components built afterwards;
// existing ones keep the engine they have.
t_jweb_enginefactory s_factory = nullptr;
t_symbol* sym(const char* s) { return gensym(s); }
// Symbols are compared with this one by pointer, which works because gensym gives the same symbol
// for the same text.
t_symbol* empty() { return gensym(""); }

// The lock state is read from the top view, not from the view passed in. A null view, or one
// without a top view, counts as unlocked and so gets the placeholder.
bool locked(t_object* view) {
    t_object* top = view ? patcherview_get_topview(view) : nullptr;
    return top && patcherview_get_locked(top);
}

juce::Component* view_component(t_object* view) {
    juce::Component* c = nullptr;
    static t_symbol* const get = gensym("getcomponent");
    if (view && zgetfn(view, get)) object_method(view, get, &c);
    return c;
}

// Null when the view has no component here. jweb_freepatcherview relies on null being harmless to
// both std::remove and delete.
MyWebComponent* component_for(t_jweb* x, t_object* view) {
    for (MyWebComponent* c : *x->components)
        if (c->view == view) return c;
    return nullptr;
}

// Keeps at most n bytes, terminator not counted, and turns null into an empty string. A title of
// 1500 bytes clipped to 1023 keeps its first 1023.
std::string clip(const char* s, size_t n) {
    std::string t = s ? s : "";
    return t.size() > n ? t.substr(0, n) : t;
}

void outlet_sym(t_jweb* x, const char* selector, const char* text) {
    t_atom a;
    atom_setsym(&a, gensym(text));
    outlet_anything(x->outlet, gensym(selector), 1, &a);
}
} // namespace

// ---- the web component ----

MyWebComponent::MyWebComponent(t_jweb* b, t_object* v, juce::Component* viewComponent) : box(b), view(nullptr) {
    juce::ignoreUnused(viewComponent);
    setOpaque(false);
    // view starts as null in the initialiser list so that setView sees a change and attaches the
    // box; setting the member directly would skip the attachment.
    setView(v);
    // The engine comes before the bridge because the bridge is built on its pointer. Without a
    // factory that pointer is null.
    if (s_factory) engine = s_factory(*this);
    bridge = NewKelWebInstance(engine.get(), box);
    // A component without a bridge still exists and is listed by its box. navigate, search and
    // attachViews therefore test the bridge, and jweb_paint draws the placeholder for it.
    if (!bridge) {
        object_error((t_object*)box, "error loading instance of cocoa bundle");
        return;
    }
    // The callbacks cast their first argument back to t_jweb, so the pointer given to
    // NewKelWebInstance has to be the box and not this component.
    SetTitleCallback(bridge, jweb_titlecallback);
    SetResourceCallback(bridge, jweb_resourcecallback);
    SetHistoryCallback(bridge, jweb_historycallback);
    SetErrorCallback(bridge, jweb_errorcallback);
    SetKelUrlCallback(bridge, jweb_kelurlcallback);
}

MyWebComponent::~MyWebComponent() { killItAll(); }

// Moves the box's attachment from the old view to the new one. While attached, the box hears of
// the view's changes to "locked" and "visiblecanvasrect" in jweb_notify. Null only detaches.
void MyWebComponent::setView(t_object* v) {
    if (view == v) return;
    if (view) object_detach_byptr(box, view);
    view = v;
    if (view) object_attach_byptr_register(box, view, gensym("nobox"));
}

// Takes everything down in dependency order: the bridge goes while the engine it was built on
// still exists, and the page leaves this component before the engine is destroyed. Each pointer is
// cleared, so a second call finds nothing to free.
void MyWebComponent::killItAll() {
    setView(nullptr);
    if (bridge) FreeKelWebInstance(bridge);
    bridge = nullptr;
    setPage(nullptr);
    engine.reset();
    if (lastSearch) sysmem_freeptr(lastSearch);
    lastSearch = nullptr;
}

void MyWebComponent::resized() {
    KEL_UI_EVENT(Paint);
    for (juce::Component* c : getChildren()) c->setBounds(getLocalBounds());
}

// Swaps the page without deleting the old one; this component does not own it. visibilityChanged
// is called by hand because a new page must be added even though the visibility itself stayed the
// same.
void MyWebComponent::setPage(juce::Component* p) {
    if (page && page != p) removeChildComponent(page);
    page = p;
    visibilityChanged();
}

void MyWebComponent::visibilityChanged() {
    KEL_UI_EVENT(Paint);
    if (!page) return;
    // The page is a child only while this component is visible. The parent test keeps repeated
    // calls from adding or removing it twice.
    if (isVisible() && page->getParentComponent() != this) {
        addAndMakeVisible(page);
        page->setBounds(getLocalBounds());
    } else if (!isVisible() && page->getParentComponent() == this) removeChildComponent(page);
}

void MyWebComponent::navigate(t_symbol* address) {
    if (address && bridge) bridge->connectURL(address->s_name);
}

void MyWebComponent::refresh() {
    if (engine) engine->reload();
}

// Tells the bridge whether the text differs from the last search. Searching "cat", "cat", "dog"
// passes true, false, true. Changing direction with the same text does not make it new.
void MyWebComponent::search(const char* text, bool forward) {
    if (!text || !bridge) return;
    bool isNew = !lastSearch || std::strcmp(lastSearch, text);
    if (forward) SearchForward(bridge, text, isNew);
    else SearchBackward(bridge, text, isNew);
    // Returning here for a repeated text also protects a caller that passes lastSearch itself,
    // since the old copy is freed just below, before text is read again.
    if (!isNew) return;
    if (lastSearch) sysmem_freeptr(lastSearch);
    size_t n = std::strlen(text);
    lastSearch = (char*)sysmem_newptr((long)n + 1);
    if (lastSearch) std::memcpy(lastSearch, text, n + 1);
}
void MyWebComponent::searchNext(const char* text) { search(text, true); }
void MyWebComponent::searchPrev(const char* text) { search(text, false); }

// Does nothing until the component has a peer, that is, until it is in a native window. Once the
// bridge is in the host window, further calls return early.
void MyWebComponent::attachViews() {
    if (!bridge || IsInHostWindow(bridge)) return;
    if (auto* peer = getPeer()) PutInHostWindow(bridge, (unsigned long)(uintptr_t)peer->getNativeHandle());
}

// The view's visible canvas and the box's rectangle in it; false without a view that tells.
bool MyWebComponent::rects(t_rect& canvas, t_rect& r) const {
    static t_symbol* const visible = gensym("getvisiblecanvasrect");
    if (!view || !zgetfn(view, visible)) return false;
    object_method(view, visible, &canvas);
    jbox_get_rect_for_view(&box->box, view, &r);
    return true;
}

// Records how far the box's right and bottom edges are from the canvas size, for
// boxScreenRectChanged to restore. With a canvas 800 wide starting at 0 and a box at x 20, 300
// wide, margin_right is 800 - 320 = 480.
void MyWebComponent::takeMargins() {
    t_rect canvas{}, r{};
    if (!rects(canvas, r)) return;
    box->margin_right = canvas.width - (r.x + r.width);
    box->margin_bottom = canvas.height - (r.y + r.height);
}

void MyWebComponent::boxScreenRectChanged() {
    t_rect canvas{}, r{};
    if (!box->autosize || !rects(canvas, r)) return;
    // Continuing that example, a canvas grown to 1000 gives 1000 - 20 - 480 = 500. One shrunk to
    // 500 gives 0, which the lower limit raises to 80, so the box cannot vanish or get a negative
    // size.
    r.width = std::max(80.0, canvas.width - (r.x - canvas.x) - box->margin_right);
    r.height = std::max(60.0, canvas.height - (r.y - canvas.y) - box->margin_bottom);
    jbox_set_rect_for_view(&box->box, view, &r);
}

void jweb_setenginefactory(t_jweb_enginefactory f) { s_factory = f; }
t_jweb_enginefactory jweb_getenginefactory(void) { return s_factory; }
// Returns a copy of the list, empty for a null box. The pointers still belong to the box and are
// deleted when their view is freed, so they should not be kept.
std::vector<MyWebComponent*> jweb_components(t_jweb* x) { return x && x->components ? *x->components : std::vector<MyWebComponent*>(); }
kelweb::WebEngine* jweb_component_engine(MyWebComponent* c) { return c ? c->engine.get() : nullptr; }
KelWeb* jweb_component_bridge(MyWebComponent* c) { return c ? c->bridge : nullptr; }

// ---- loading ----

void jweb_do(t_jweb* x, MyWebComponent* c) {
    // The action codes are 1 load, 2 back, 3 forward, 4 reload, 6 hide, 7 find next and 8 find
    // previous. jweb_pass sets the code for the duration of its loop; other values do nothing.
    switch (x->action) {
    case 1:
        c->navigate(x->url);
        // Marks the address as handed to the page, so that jweb_paint reloads it later instead of
        // treating it as a changed address.
        x->lastpainted = x->url;
        break;
    case 2:
    case 3:
        // A null symbol from the history means there is nowhere to go, and no load is queued.
        if (t_symbol* s = x->action == 2 ? jweb_history_back(x) : jweb_history_forward(x)) {
            t_atom a;
            atom_setsym(&a, s);
            // Named, because from another thread the load runs after the pass has ended.
            defer(x, (method)jweb_doread_msg, gensym("historywalk"), 1, &a);
        }
        break;
    case 4: c->refresh(); break;
    case 6: c->setVisible(false); break;
    case 7: c->searchNext(x->findtext); break;
    case 8: c->searchPrev(x->findtext); break;
    default: break;
    }
}

// Runs one action over the box's components. Back, forward and reload ask for the critical region;
// loading, hiding and finding run without it.
void jweb_pass(t_jweb* x, char action, bool critical) {
    if (critical) critical_enter(nullptr);
    x->action = action;
    // The loop runs over a copy because an action can lead to calls that change the box's own
    // list, which would invalidate its iterators.
    std::vector<MyWebComponent*> all = *x->components;
    for (MyWebComponent* c : all) jweb_do(x, c);
    // Must return to 0, or jweb_doread would take a later load for a history step. When a back or
    // forward step runs its load at once, the inner pass clears the code too, and the outer loop
    // does nothing for its remaining components.
    x->action = 0;
    if (critical) critical_exit(nullptr);
}

void jweb_doread(t_jweb* x, t_symbol* address, bool walk) {
    if (address && address != empty()) {
        // A fresh address sets push; a step through the history clears it. Both tests are needed:
        // action covers a load run inside the pass, walk covers one that runs after the pass has
        // reset action.
        x->history.push = (walk || x->action == 2 || x->action == 3) ? 0 : 1;
        // The old address and title are kept so that jweb_errorcallback can put them back if the
        // load fails.
        x->prevurl = x->url;
        x->prevtitle = x->title;
    }
    x->url = address ? address : empty();
    x->title = empty();
    // With no view there is no page to load into. The address waits in pending until
    // jweb_patcherview_vis picks it up; a later one replaces it.
    if (x->components->empty()) {
        x->pending = address;
        return;
    }
    // An empty address clears the stored address and title but leaves the page as it is.
    if (address && address != empty()) jweb_pass(x, 1, false);
}

// A deferred load; one named "historywalk" is back's or forward's.
void jweb_doread_msg(t_jweb* x, t_symbol* how, long ac, t_atom* av) {
    t_symbol* s = ac > 0 && atom_gettype(av) == A_SYM ? atom_getsym(av) : empty();
    jweb_doread(x, s, how == gensym("historywalk"));
}

namespace {
// Hands the load to defer. The selector travels along as the "how" argument, so a plain "read" is
// not mistaken for "historywalk". A missing or non-symbol argument becomes the empty address.
void* jweb_read(t_jweb* x, t_symbol* s, long ac, t_atom* av) {
    t_atom a;
    atom_setsym(&a, ac > 0 && atom_gettype(av) == A_SYM ? atom_getsym(av) : empty());
    defer(x, (method)jweb_doread_msg, s, 1, &a);
    return nullptr;
}

void jweb_doreadfile(t_jweb* x, t_symbol*, long ac, t_atom* av) {
    char name[MAX_PATH_CHARS] = "";
    t_symbol* s = ac > 0 && atom_gettype(av) == A_SYM ? atom_getsym(av) : empty();
    std::string path = s->s_name;
    // No name given: ask the user. A nonzero result from the dialog or from a path conversion ends
    // the call without touching the current page.
    if (s == empty()) {
        short folder = 0;
        t_fourcc type = 0;
        if (open_dialog(name, &folder, &type, nullptr, 0)) return;
        char full[MAX_PATH_CHARS];
        if (path_topathname(folder, name, full)) return;
        path = full;
    }
    // Percent-encoding can turn one byte into three characters, as a space becomes %20, hence
    // three times the path length.
    char url[MAX_PATH_CHARS * 3];
    if (path_tourl(path.c_str(), url)) return;
    t_atom a;
    atom_setsym(&a, gensym(url));
    defer(x, (method)jweb_doread_msg, nullptr, 1, &a);
}

void* jweb_readfile(t_jweb* x, t_symbol* s, long ac, t_atom* av) {
    defer(x, (method)jweb_doreadfile, s, (short)std::min<long>(ac, 1), av);
    return nullptr;
}

void* jweb_back(t_jweb* x) {
    jweb_pass(x, 2, true);
    return nullptr;
}
void* jweb_forward(t_jweb* x) {
    jweb_pass(x, 3, true);
    return nullptr;
}
void* jweb_reload(t_jweb* x) {
    jweb_pass(x, 4, true);
    return nullptr;
}

// Does not store a new address itself. It goes through jweb_read, so that jweb_doread can still
// save the old one in prevurl before replacing it. An empty value is stored directly and loads
// nothing.
t_kel_err jweb_url_set(t_jweb* x, void*, long ac, t_atom* av) {
    t_symbol* s = ac > 0 && atom_gettype(av) == A_SYM ? atom_getsym(av) : empty();
    if (s && s != empty()) jweb_read(x, nullptr, 1, av);
    else x->url = empty();
    return KEL_ERR_NONE;
}

// Switching on measures the current margins, so the box keeps its present distance from the edges.
// They are stored in the box, not per view: with several views, the last one measured counts.
t_kel_err jweb_autosize_set(t_jweb* x, void*, long ac, t_atom* av) {
    x->autosize = ac > 0 && atom_getlong(av) ? 1 : 0;
    if (x->autosize)
        for (MyWebComponent* c : *x->components) c->takeMargins();
    return KEL_ERR_NONE;
}

t_kel_err jweb_scrollbars_set(t_jweb* x, void*, long ac, t_atom* av) {
    x->scrollbars = ac > 0 && atom_getlong(av) ? 1 : 0;
    for (MyWebComponent* c : *x->components) c->scrollbars = x->scrollbars;
    return KEL_ERR_NONE;
}

// ---- views ----

void* jweb_newpatcherview(t_jweb* x, t_object* view) {
    auto* c = new MyWebComponent(x, view, view_component(view));
    static t_symbol* const setcontained = gensym("setcontainedcomponent");
    if (zgetfn(view, setcontained)) object_method(view, setcontained, x, (juce::Component*)c);
    // Listed before anything below can cause a paint or a load, since component_for and
    // jweb_doread look for components in this list.
    x->components->push_back(c);
    c->setVisible(locked(view));
    // Margins have to be measured before boxScreenRectChanged uses them. In the other order a
    // fresh box, whose margins are 0, would be stretched to the canvas edges first.
    if (x->autosize) c->takeMargins();
    c->boxScreenRectChanged();
    object_method(x, sym("patcherview_vis"), view);
    return (void*)1;
}

void* jweb_patcherview_vis(t_jweb* x, t_object* view) {
    juce::Component* held = nullptr;
    static t_symbol* const get = gensym("getcontainedcomponent");
    if (zgetfn(view, get)) object_method(view, get, x, &held);
    if (held && locked(view)) held->setVisible(true);
    // pending is cleared before the load is scheduled, so another view appearing during the 500 ms
    // delay does not schedule it again.
    if (x->pending) {
        t_atom a;
        atom_setsym(&a, x->pending);
        x->pending = nullptr;
        schedule_defer(x, (method)jweb_read, 500, sym("read"), 1, &a);
    }
    // The view that became visible last is the one whose find bar jweb_findtextchanged reads.
    if (x->enablefind) {
        object_attr_setobj(view, sym("findmaster"), (t_object*)x);
        x->findview = view;
    }
    return nullptr;
}

void* jweb_patcherview_invis(t_jweb* x, t_object* view) {
    if (MyWebComponent* c = component_for(x, view)) c->setVisible(false);
    return nullptr;
}

void* jweb_freepatcherview(t_jweb* x, t_object* view) {
    MyWebComponent* c = component_for(x, view);
    auto& v = *x->components;
    // Taken out of the list before it is deleted, so that no later pass reaches a freed component.
    v.erase(std::remove(v.begin(), v.end(), c), v.end());
    // jweb_free sets an attribute on findview, so it must not keep pointing at a view that is
    // going away.
    if (x->findview == view) x->findview = nullptr;
    delete c;
    return nullptr;
}

void jweb_placeholder(t_jweb* x, t_object* view) {
    t_jgraphics* g = patcherview_get_jgraphics(view);
    t_rect r{};
    if (!g || jbox_get_rect_for_view(&x->box, view, &r)) return;
    const double grey = 0.8667;
    jgraphics_set_source_rgba(g, grey, grey, grey, 1);
    jgraphics_rectangle(g, 1, 1, r.width - 2, r.height - 2);
    jgraphics_fill(g);
    t_jrgba bg{grey, grey, grey, 1}, ink{0, 0, 0, 1};
    t_jfont* font = jfont_create(jbox_get_fontname(&x->box)->s_name, 0, 0, 10);
    t_jtextlayout* l = jtextlayout_withbgcolor(g, &bg);
    // Either of the two may have failed alone, so each is released separately.
    if (!l || !font) {
        if (l) jtextlayout_destroy(l);
        if (font) jfont_destroy(font);
        return;
    }
    jtextlayout_settextcolor(l, &ink);
    const char* address = x->url && x->url != empty() ? x->url->s_name : "jweb";
    jtextlayout_set(l, address, font, 0, 10, r.width, 10, 36, 3);
    jtextlayout_draw(l, g);
    jtextlayout_set(l, x->title ? x->title->s_name : "", font, 0, 20, r.width, 10, 36, 3);
    jtextlayout_draw(l, g);
    jtextlayout_destroy(l);
    jfont_destroy(font);
}

void* jweb_paint(t_jweb* x, t_object* view) {
    MyWebComponent* c = component_for(x, view);
    // A view whose page could not be made keeps the placeholder.
    if (c && c->bridge && locked(view)) {
        // A visible page draws itself, and a hidden box shows nothing. Returning here also stops
        // ordinary repaints from reloading the page.
        if (object_attr_getlong(x, sym("hidden")) || c->isVisible()) return nullptr;
        c->setVisible(true);
        // A page shown again reloads; one whose address changed loads that address instead.
        if (x->url != x->lastpainted) {
            c->navigate(x->url);
            x->lastpainted = x->url;
        } else c->refresh();
        return nullptr;
    }
    // Reached when the view is unlocked or has no usable page. The component is hidden first, as
    // it would otherwise cover the placeholder.
    if (c && c->isVisible()) c->setVisible(false);
    jweb_placeholder(x, view);
    return nullptr;
}

void* jweb_notify(t_jweb* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    if (msg == sym("attr_modified")) {
        t_symbol* name = (t_symbol*)object_method(data, sym("getname"));
        // The sender test limits this to the box's own "hidden" attribute. Only hiding is done
        // here; jweb_paint shows the page again when the box is next painted.
        if (name == sym("hidden") && sender == x) {
            if (object_attr_getlong(x, sym("hidden")) && !x->components->empty()) jweb_pass(x, 6, false);
        } else if (name == sym("locked")) {
            for (MyWebComponent* c : *x->components) c->boxScreenRectChanged();
            // The repaint is what swaps page and placeholder after a lock change, because
            // jweb_paint chooses between them.
            jbox_redraw(&x->box);
        } else if (name == sym("visiblecanvasrect") && locked((t_object*)sender)) {
            // Scrolling or resizing an unlocked view leaves the box alone, so autosize does not
            // move its edges while the patcher is being edited.
            for (MyWebComponent* c : *x->components) c->boxScreenRectChanged();
        }
    }
    return jbox_notify(&x->box, s, msg, sender, data);
}

// ---- drops ----

long jweb_candropfiles(t_jweb*) { return 1; }

// Takes exactly one item, given as a symbol, and returns 0 to decline anything else.
long jweb_dropfiles(t_jweb* x, t_object*, t_pt, long ac, t_atom* av) {
    if (ac != 1 || atom_gettype(av) != A_SYM) return 0;
    defer(x, (method)jweb_doreadfile, nullptr, 1, av);
    return 1;
}

// Refuses the listed roles before adding anything to the drag. For the rest it offers a
// "drag_drag" action, which jweb_drag_drag carries out.
long jweb_acceptsdrag(t_jweb* x, t_jdrag* d, t_object*) {
    for (const char* refused : {"patcher", "helpfile", "object", "prototype", "clipping"})
        if (jdrag_matchdragrole(d, sym(refused), 0)) return 0;
    const char* first = jdrag_getitemstring(d, 0, 0, 0);
    // The extra 64 bytes leave room for the words around the file name.
    char text[MAX_PATH_CHARS + 64];
    sprintf_tr(text, "Load %s in web browser", first ? first : "");
    jdrag_add(d, (t_object*)x, sym("drag_drag"), text, nullptr);
    return 1;
}

void* jweb_drag_drag(t_jweb* x, t_jdrag* d) {
    bool tutorial = jdrag_matchdragrole(d, sym("tutorial"), 0), vignette = jdrag_matchdragrole(d, sym("vignette"), 0);
    for (long i = 0; i < jdrag_itemcount(d); i++) {
        const char* item = jdrag_getitemstring(d, i, 0, 0);
        if (!item) continue;
        std::string file = item;
        // Tutorials and vignettes arrive without their file ending: a tutorial item "intro"
        // becomes "intro.keltut.xml". The tutorial role wins if both match.
        if (tutorial) file += ".keltut.xml";
        else if (vignette) file += ".kelvig.xml";
        t_atom a;
        atom_setsym(&a, gensym(file.c_str()));
        defer(x, (method)jweb_doreadfile, nullptr, 1, &a);
    }
    return nullptr;
}

// ---- command answers, clipboard and find ----

void* jweb_canback(t_jweb* x, char* answer) {
    if (answer) jweb_history_canback(x, answer);
    return nullptr;
}
void* jweb_canforward(t_jweb* x, char* answer) {
    if (answer) jweb_history_canforward(x, answer);
    return nullptr;
}

// Clipboard commands and their can-questions go to the first view's page only. Null when the box
// has no view or that view's bridge could not be made.
KelWeb* first_bridge(t_jweb* x) { return x->components->empty() ? nullptr : x->components->front()->bridge; }

void* jweb_can(t_jweb* x, char* answer, bool (*ask)(KelWeb*)) {
    KelWeb* web = first_bridge(x);
    if (answer) *answer = web && ask(web) ? 1 : 0;
    return nullptr;
}
void* jweb_cancut(t_jweb* x, char* a) { return jweb_can(x, a, CanCut); }
void* jweb_cancopy(t_jweb* x, char* a) { return jweb_can(x, a, CanCopy); }
void* jweb_canpaste(t_jweb* x, char* a) { return jweb_can(x, a, CanPaste); }
void* jweb_canselectall(t_jweb* x, char* a) { return jweb_can(x, a, CanSelectAll); }

void* jweb_edit(t_jweb* x, t_symbol* s, long, t_atom*) {
    KelWeb* web = first_bridge(x);
    if (!web) return nullptr;
    if (s == sym("bcut")) CutSelected(web);
    else if (s == sym("bcopy")) CopySelected(web);
    else if (s == sym("bpaste")) PasteSelected(web);
    else if (s == sym("selectall")) SelectAll(web);
    return nullptr;
}

// Answers with the box itself as find target, or null when finding is off. Old search text is
// dropped, so find next and previous do nothing until jweb_findtextchanged supplies a new one.
void* jweb_showfind(t_jweb* x, void** answer) {
    if (answer) *answer = x->enablefind ? (void*)x : nullptr;
    if (x->findtext) sysmem_freeptr(x->findtext);
    x->findtext = nullptr;
    return nullptr;
}
void* jweb_findtextchanged(t_jweb* x) {
    if (!x->findview) return nullptr;
    char* text = nullptr;
    object_method(x->findview, sym("getfindtext"), &text);
    if (x->findtext) sysmem_freeptr(x->findtext);
    // The box takes over the text and frees it with sysmem_freeptr, so the view has to hand out a
    // block of its own from that allocator.
    x->findtext = text;
    return nullptr;
}
void* jweb_findnext(t_jweb* x) {
    if (x->findtext) jweb_pass(x, 7, false);
    return nullptr;
}
void* jweb_findprev(t_jweb* x) {
    if (x->findtext) jweb_pass(x, 8, false);
    return nullptr;
}
void* jweb_finddone(t_jweb* x) {
    if (x->findview) object_method(x->findview, sym("finddoneclicked"));
    return nullptr;
}
long jweb_find_enableselectall(t_jweb*) { return 0; }

void* jweb_gethistory_msg(t_jweb* x) {
    jweb_gethistory(x);
    return nullptr;
}

// ---- life ----

void* jweb_new(t_symbol*, long argc, t_atom* argv) {
    t_dictionary* d = object_dictionaryarg(argc, argv);
    if (!s_jweb || !d) return nullptr;
    auto* x = (t_jweb*)object_alloc(s_jweb);
    if (!x) return nullptr;
    // These must point at a symbol before the attributes are processed, because code such as
    // jweb_patcher_title reads the title's text without a null test.
    x->url = x->title = x->prevurl = x->prevtitle = x->patcher_title_prefix = empty();
    x->lastpainted = x->pending = nullptr;
    // Needed before attr_dictionary_process, whose autosize and scrollbars setters loop over the
    // list.
    x->components = new std::vector<MyWebComponent*>();
    x->action = 0;
    x->scrollbars = x->res_report = x->autosize = x->patcher_title = x->enablefind = 0;
    x->margin_right = x->margin_bottom = 0;
    x->history = t_jweb_histstate{};
    x->findview = nullptr;
    x->findtext = nullptr;
    t_kel_err made = jbox_new(&x->box, 323, argc, argv);
    x->outlet = outlet_new(x, nullptr);
    x->box.object = (t_object*)x;
    // The box listens to itself; this is how a change to its own "hidden" attribute reaches
    // jweb_notify.
    object_attach_byptr_register(x, x, sym("box"));
    // Runs after the fields have their starting values, which would otherwise overwrite the saved
    // ones. A saved address starts loading from here through jweb_url_set.
    attr_dictionary_process(x, d);
    if (made == KEL_ERR_NONE) jbox_ready(&x->box);
    return x;
}

void jweb_free(t_jweb* x) {
    object_detach_byptr(x, x);
    // Components go while the box is still whole, since each one detaches the box from its view as
    // it is destroyed. jbox_free comes last for the same reason.
    for (MyWebComponent* c : *x->components) delete c;
    delete x->components;
    x->components = nullptr;
    jweb_history_free(x);
    // Clears the view's find target, which would otherwise still be the freed box.
    if (x->findview) object_attr_setobj(x->findview, sym("findmaster"), nullptr);
    if (x->findtext) sysmem_freeptr(x->findtext);
    jbox_free(&x->box);
}
} // namespace

// ---- the engine's reports ----

void jweb_patcher_title(t_jweb* x) {
    if (!x->patcher_title) return;
    t_jpatcher* p = jbox_get_patcher(&x->box);
    t_object* view = p ? jpatcher_get_firstview(p) : nullptr;
    if (!view) return;
    std::string t = x->title->s_name;
    // A prefix "Help" with the page title "Index" gives "Help: Index"; without a prefix the page
    // title stands alone.
    if (x->patcher_title_prefix && x->patcher_title_prefix != empty())
        t = std::string(x->patcher_title_prefix->s_name) + ": " + t;
    jpatcher_set_title(p, gensym(t.c_str()));
    object_attr_setsym(view, sym("title"), gensym(t.c_str()));
}

void jweb_titlecallback(void* box, const char* title) {
    auto* x = (t_jweb*)box;
    std::string t = clip(title, 1023);
    // Stored before jweb_patcher_title is called, which builds the window title from x->title.
    x->title = gensym(t.c_str());
    outlet_sym(x, "title", t.c_str());
    jweb_patcher_title(x);
}

// Sends "resource" with requested, finished and failed in that order, such as "resource 10 7 1".
// Nothing is sent while res_report is off.
void jweb_resourcecallback(void* box, int requested, int finished, int failed) {
    auto* x = (t_jweb*)box;
    if (!x->res_report) return;
    t_atom a[3];
    atom_setlong(a, requested);
    atom_setlong(a + 1, finished);
    atom_setlong(a + 2, failed);
    outlet_anything(x->outlet, sym("resource"), 3, a);
}

void jweb_historycallback(void* box, const char* address) {
    auto* x = (t_jweb*)box;
    // clip leaves at most 2047 bytes, so the text and its terminator fit.
    char text[2048 + 2];
    std::string a = clip(address, 2047);
    std::memcpy(text, a.c_str(), a.size() + 1);
    jweb_history_add(x, text, x->title);
    // The page has moved by itself, for instance through a followed link, so the box adopts the
    // address. Setting lastpainted as well keeps jweb_paint from loading it a second time.
    x->url = gensym(text);
    x->lastpainted = x->url;
    outlet_sym(x, "url", text);
    jbox_redraw(&x->box);
}

void jweb_errorcallback(void* box, const char* description) {
    auto* x = (t_jweb*)box;
    std::string d = clip(description, 1023);
    // A failed load goes back to the address and title saved by jweb_doread. lastpainted follows,
    // so the next paint sees no changed address.
    x->url = x->prevurl;
    x->title = x->prevtitle;
    x->lastpainted = x->url;
    jbox_redraw(&x->box);
    outlet_sym(x, "error", d.c_str());
}

// The application's "openweb": a window of its own holding one web view, locked so the
// page shows, its title the page's; the address given loads at once.
void* kel_openweb(void*, t_symbol*, long ac, t_atom* av) {
    if (ac < 1 || atom_gettype(av) != A_SYM) {
        error("kel showweb needs URL/filename");
        return nullptr;
    }
    auto* p = (t_jpatcher*)docs_makepatcher("@toolbarvisible 0");
    if (!p) return nullptr;
    t_rect r{100, 100, 640, 480};
    jpatcher_set_rect(p, &r);
    // The box has the same size as the window, and autosize keeps its margins when the window is
    // resized.
    t_object* b = newobject_sprintf(p, "@kelclass jweb @patching_rect 0 0 640 480 @patcher_title 1 @autosize 1");
    // Set before the window is shown. If the box has no view when the load runs, the address waits
    // in pending until the view appears.
    if (b) object_attr_setsym(jbox_get_object((t_jbox*)b), sym("url"), atom_getsym(av));
    // Locked before "vis", so that the new view opens with the page and not the placeholder.
    object_attr_setchar(p, sym("locked"), 1);
    object_method(p, sym("vis"));
    return p;
}

KEL_API void jweb_initclass(void) {
    if (s_jweb) return;
    // A factory installed before this call stays in place.
    if (!s_factory) s_factory = kelweb_process_engine;
    t_class* c = class_new("jweb", (method)jweb_new, (method)jweb_free, (long)sizeof(t_jweb), nullptr, A_GIMME, 0);
    // Makes the creation arguments arrive as a dictionary, which jweb_new requires; it returns
    // null without one.
    class_setflags(c, class_getflags(c) | CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0x102800);
    struct Direct {
        const char* name;
        method m;
    } direct[] = {
        {"notify", (method)jweb_notify},
        {"patcherview_vis", (method)jweb_patcherview_vis},
        {"patcherview_invis", (method)jweb_patcherview_invis},
        {"newpatcherview", (method)jweb_newpatcherview},
        {"freepatcherview", (method)jweb_freepatcherview},
        {"paint", (method)jweb_paint},
        {"candropfiles", (method)jweb_candropfiles},
        {"dropfiles", (method)jweb_dropfiles},
        {"acceptsdrag_locked", (method)jweb_acceptsdrag},
        {"acceptsdrag_unlocked", (method)jweb_acceptsdrag},
        {"drag_drag", (method)jweb_drag_drag},
        {"canback", (method)jweb_canback},
        {"canforward", (method)jweb_canforward},
        {"cancut", (method)jweb_cancut},
        {"cancopy", (method)jweb_cancopy},
        {"canpaste", (method)jweb_canpaste},
        {"canselectall", (method)jweb_canselectall},
        {"showfind", (method)jweb_showfind},
        {"findtextchanged", (method)jweb_findtextchanged},
        {"findnextclicked", (method)jweb_findnext},
        {"findreturnkeypressed", (method)jweb_findnext},
        {"findprevclicked", (method)jweb_findprev},
        {"finddoneclicked", (method)jweb_finddone},
        {"find_enableselectall", (method)jweb_find_enableselectall},
    };
    // A_CANT keeps these from being sent as ordinary patcher messages; they are called by the
    // program with typed arguments such as a view or an answer pointer.
    for (const Direct& d : direct) class_addmethod(c, d.m, d.name, A_CANT, 0);
    class_addmethod(c, (method)jweb_read, "read", A_GIMME, 0);
    class_addmethod(c, (method)jweb_readfile, "readfile", A_GIMME, 0);
    class_addmethod(c, (method)jweb_back, "back", 0);
    class_addmethod(c, (method)jweb_forward, "forward", 0);
    class_addmethod(c, (method)jweb_reload, "reload", 0);
    class_addmethod(c, (method)jweb_gethistory_msg, "gethistory", 0);
    class_addmethod(c, (method)jweb_writehistory, "writehistory", A_GIMME, 0);
    // One method serves all four; it tells them apart by the selector it receives.
    for (const char* e : {"bcut", "bcopy", "bpaste", "selectall"}) class_addmethod(c, (method)jweb_edit, e, A_GIMME, 0);

    struct Flag {
        const char* name;
        size_t offset;
        method set;
        const char* label;   // null: invisible
        bool basic;
    } flags[] = {
        {"autosize", offsetof(t_jweb, autosize), (method)jweb_autosize_set, "Autosize to Containing View", true},
        {"scrollbars", offsetof(t_jweb, scrollbars), (method)jweb_scrollbars_set, "Enable Scrollbars", true},
        {"patcher_title", offsetof(t_jweb, patcher_title), nullptr, nullptr, false},
        {"res_report", offsetof(t_jweb, res_report), nullptr, "Report Resource Loading", false},
        {"enablefind", offsetof(t_jweb, enablefind), nullptr, nullptr, false},
    };
    for (const Flag& f : flags) {
        // With a null setter the value is written straight to the field at the offset. Those
        // fields are simply read when needed, while autosize and scrollbars must also update the
        // components.
        class_addattr(c, attr_offset_new(f.name, sym("char"), 0, nullptr, f.set, (long)f.offset));
        // Unlabelled flags are hidden and skip the rest of the loop, so they get neither the
        // "save" nor the "default" attribute set below.
        if (!f.label) {
            class_attr_addattr_parse(c, f.name, "invisible", sym("long"), 0, "1");
            continue;
        }
        class_attr_addattr_parse(c, f.name, "style", sym("symbol"), 0, "onoff");
        class_attr_addattr_format(c, f.name, "label", sym("symbol"), 0, "s", gensym_tr(f.label));
        class_attr_addattr_parse(c, f.name, "save", sym("long"), 0, "1");
        class_attr_addattr_parse(c, f.name, "default", sym("char"), 0, "0");
        if (f.basic) class_attr_addattr_parse(c, f.name, "basic", sym("long"), 0, "1");
        if (f.basic) class_attr_addattr_format(c, f.name, "category", sym("symbol"), 0, "s", gensym_tr("Appearance"));
    }
    class_addattr(c, attr_offset_new("patcher_title_prefix", sym("symbol"), 0, nullptr, nullptr,
                                     offsetof(t_jweb, patcher_title_prefix)));
    class_attr_addattr_parse(c, "patcher_title_prefix", "invisible", sym("long"), 0, "1");
    class_addattr(c, attr_offset_new("url", sym("symbol"), 0, nullptr, (method)jweb_url_set, offsetof(t_jweb, url)));
    class_attr_addattr_format(c, "url", "label", sym("symbol"), 0, "s", gensym_tr("Current URL"));
    // Saved with the patcher, so a reopened box loads the address it last had.
    class_attr_addattr_parse(c, "url", "save", sym("long"), 0, "1");
    class_attr_addattr_parse(c, "url", "basic", sym("long"), 0, "1");
    class_attr_addattr_parse(c, "ignoreclick", "invisible", sym("long"), 0, "1");
    class_attr_addattr_parse(c, "patching_rect", "default", sym("float64"), 0, "0. 0. 320. 240.");
    class_register(sym("box"), c);
    s_jweb = c;
    jweb_history_init();
    jweb_installappmethods();
}

KEL_API void jweb_installappmethods(void) {
    static bool done = false;
    docs_addappmethods(&done, {{"openweb", (method)kel_openweb, A_GIMME}});
}
