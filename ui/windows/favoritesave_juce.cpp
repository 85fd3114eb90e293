// The snippet save bar and the "favoritesave" request it serves.
#include "ui/windows/kel_favoritesave_juce.h"
#include "ui/view/kel_uievent.h"

#include <cstdio>
#include <vector>

#include "patcher/jpatcher.h"
#include "ui/view/kel_patcherview.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/interface/kel_ui_hooks.h"
#include "ui/widgets/menus/kel_translation_juce.h"
#include "ui/windows/kel_toolbar_juce.h"
#include "ui/windows/kel_windows_juce.h"

namespace {

// Runs a bar over the bottom of a patcher window in which a snippet is named and saved. A request
// object holds the view, the boxes and the result, while the bar owns that object and talks to it
// by messages: it asks for a suggested name, hands over the typed one, and sends "cleanup" after
// fading out. Return saves, Escape or a loss of focus cancels, and either way the bar shows the
// outcome for a moment before it fades. The time of the last finish is shared, so that a new
// request cannot follow at once.
t_symbol* sym(const char* s) { return gensym(s); }

// For this long after a bar finishes, new requests are refused: after a finish at 5000, one at
// 5999 fails and one at 6000 goes through.
constexpr double kRefuseMs = 1000;
constexpr double kFadeMs = 400;

// Far enough in the past that the first request is not refused.
double s_lastfinished = -1e18;
int64_t s_serial = 1;
t_class* s_class = nullptr;

struct FavoriteSave {
    t_object ob;
    t_object* view;
    kel::windows::PatcherFrameComponent* frame;
    t_symbol* command;
    int64_t count;
    std::vector<t_atom>* boxes;   // a copy: the caller's atoms may go before the bar does
    int64_t snippetid;
};

void* favoritesave_new(t_object* view, kel::windows::PatcherFrameComponent* frame, t_symbol* command, long count, t_atom* boxes) {
    if (kel::windows::frameclock().now() - s_lastfinished < kRefuseMs) return nullptr;
    auto* x = static_cast<FavoriteSave*>(object_alloc(s_class));
    if (!x) return nullptr;
    x->view = view;
    x->frame = frame;
    x->command = command ? command : sym("savesnippet");
    x->count = count > 0 ? count : 0;
    // Without atoms the list is empty even when the count is not: a count of 3 with a null pointer
    // stores 3 and no boxes.
    x->boxes = new std::vector<t_atom>(boxes && count > 0 ? boxes : nullptr, boxes && count > 0 ? boxes + count : nullptr);
    // -1 stands for no snippet yet; the link to the browser depends on it.
    x->snippetid = -1;
    // Last, because the bar takes the object over and sends it "getcount" and "gettext" before
    // this returns.
    if (frame) frame->showFavoriteSave(&x->ob);
    return x;
}

void fs_free(FavoriteSave* x) {
    // The object's memory comes from object_alloc, which runs no C++ constructors, so the list is
    // held by pointer and has to be deleted by hand.
    delete x->boxes;
    x->boxes = nullptr;
}

void* fs_notify(FavoriteSave*, t_symbol*, t_symbol*, void*, void*) { return nullptr; }

void* fs_gettext(FavoriteSave* x, const char** out) {
    // One buffer serves all requests, so the text must be copied before the next call overwrites
    // it.
    static char buf[512];
    t_symbol* cls = nullptr;
    if (!x->boxes->empty()) {
        auto* b = static_cast<t_jbox*>(atom_getobj(&(*x->boxes)[0]));
        t_symbol* (*classname)(t_jbox*) = ui_hooks()->browser.snippet_boxclassname;
        cls = b && jbox_get_object(b) && classname ? classname(b) : object_classname(b);
    }
    // The first box's class gives the name and the serial is padded to three digits: "toggle" with
    // serial 7 gives "snippet-toggle007". Without boxes the class part is empty.
    std::snprintf(buf, sizeof buf, "snippet-%s%.3ld", cls ? cls->s_name : "", long(s_serial));
    if (out) *out = buf;
    return buf;
}

void* fs_getcmd(FavoriteSave* x, t_symbol** out) {
    if (out) *out = x->command;
    return x->command;
}

void* fs_editclicked(FavoriteSave* x) {
    if (x->snippetid != -1 && ui_hooks()->browser.snippet_show) ui_hooks()->browser.snippet_show(long(x->snippetid));
    return nullptr;
}

void* fs_getsnippetid(FavoriteSave* x, int64_t* out) {
    if (out) *out = x->snippetid;
    return nullptr;
}

void* fs_getcount(FavoriteSave* x, int64_t* out) {
    if (out) *out = x->count;
    return nullptr;
}

void* fs_focuslost(FavoriteSave*, const char*) { return nullptr; }

// 0 when the snippet was written; the bar says so either way.
void* fs_returnkey(FavoriteSave* x, const char* text) {
    long id = -1;
    long (*save)(t_object*, const char*, long, long*) = ui_hooks()->browser.snippet_save;
    // With no save hook installed the answer is an error, which the bar shows as a cancel.
    long err = save ? save(x->view, text, 0, &id) : -1;
    if (id != -1) x->snippetid = id;
    // Moves on after a failed save as well, so the next suggested name has a new number either
    // way.
    ++s_serial;
    return reinterpret_cast<void*>(intptr_t(err == 0 ? 0 : -1));
}

void* fs_cleanup(FavoriteSave* x) {
    jmenu_command_setstate(x->command, 0);
    // The view may have been closed while the bar was up, so it is checked before being told.
    if (x->view && object_valid(x->view)) object_method(x->view, sym("commandupdate"));
    // The request frees itself here; whoever sends "cleanup" must already have dropped its
    // pointer.
    object_free(&x->ob);
    return nullptr;
}

} // namespace

KEL_API void favoritesave_initclass(void) {
    if (s_class) return;
    t_class* c = class_new("favoritesave", (method)(void*)favoritesave_new, (method)(void*)fs_free, long(sizeof(FavoriteSave)),
                           nullptr, A_CANT, 0);
    if (!c) return;
    class_addmethod(c, (method)(void*)fs_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)(void*)fs_gettext, "gettext", A_CANT, 0);
    class_addmethod(c, (method)(void*)fs_getcmd, "getcmd", A_CANT, 0);
    class_addmethod(c, (method)(void*)fs_editclicked, "editclicked", A_CANT, 0);
    class_addmethod(c, (method)(void*)fs_getcount, "getcount", A_CANT, 0);
    class_addmethod(c, (method)(void*)fs_getsnippetid, "getsnippetid", A_CANT, 0);
    class_addmethod(c, (method)(void*)fs_focuslost, "favoritesavefocuslost", A_CANT, 0);
    class_addmethod(c, (method)(void*)fs_returnkey, "favoritesavereturnkey", A_CANT, 0);
    class_addmethod(c, (method)(void*)fs_cleanup, "cleanup", A_CANT, 0);
    // s_class is set only after registration succeeds, so a failed attempt can be made again and a
    // repeated call after success does nothing.
    if (class_register(sym("nobox"), c) != 0) return;
    s_class = c;
}

KEL_API void favoritesave_setserial(int64_t serial) { s_serial = serial; }

namespace kel::windows {

void PatcherFrameComponent::showFavoriteSave(t_object* owner) {
    // One bar is kept per frame and used again; setOwner frees the request it held before.
    if (!favoriteSave) favoriteSave = std::make_unique<FavoriteSaveComponent>(*this);
    favoriteSave->setOwner(owner);
    favoriteSave->activate(true);
}

double favoritesave_lastfinished() { return s_lastfinished; }
void favoritesave_setlastfinished(double ms) { s_lastfinished = ms; }

FavoriteSaveComponent::FavoriteSaveComponent(PatcherFrameComponent& f)
    : frame(f), editor(false), link(String_tr("View in Browser")), timer([this] { timerCallback(); }),
      fadeTimer([this] { fadeStep(); }) {
    editor.setHasMagnifyingGlass(false);
    editor.setHasClearButton(true);
    editor.getEditor().addListener(this);
    addChildComponent(editor);
    link.setFont(juce::Font(systemfontsym()->s_name, 14.0f, juce::Font::bold), false,
                 juce::Justification::centredLeft);
    link.changeWidthToFitText();
    link.addListener(this);
    addChildComponent(link);
    // Listening to itself with its children included brings the enter and exit events of the
    // editor and the link here too.
    addMouseListener(this, true);
}

void FavoriteSaveComponent::useThemeColours() {
    link.setColour(juce::HyperlinkButton::textColourId, jcolor_named("favicolor"));
    editor.setBackgroundColour(jcolor_named("toolbar_searchbar_background"));
    editor.setTextColour(jcolor_named("toolbar_searchbar_text"));
    editor.setHighlightBackgroundColour(jcolor_named("toolbar_searchbar_hilite"));
}

FavoriteSaveComponent::~FavoriteSaveComponent() {
    timer.stop();
    fadeTimer.stop();
    if (listening) frame.removeComponentListener(this);
    editor.getEditor().removeListener(this);
    link.removeListener(this);
    // The frame goes first: the request goes with it, without touching the view.
    if (owner) object_free(owner);
    owner = nullptr;
}

void FavoriteSaveComponent::setOwner(t_object* o) {
    if (owner && owner != o) object_free(owner);
    owner = o;
    // Stays 1 when there is no owner to ask, which keeps the link hidden.
    count = 1;
    if (owner) object_method(owner, sym("getcount"), &count);
}

void FavoriteSaveComponent::activate(bool on) {
    if (on) {
        // A bar that is still waiting or fading from the last request is brought back to full
        // strength first; otherwise the old timers would take the new request down.
        timer.stop();
        fadeTimer.stop();
        fading = false;
        setAlpha(1.0f);
        if (getParentComponent() != &frame) frame.addAndMakeVisible(this);
        setVisible(true);
        toFront(false);
        const char* text = nullptr;
        if (owner) object_method(owner, sym("gettext"), &text);
        editor.getEditor().setText(juce::String::fromUTF8(text ? text : ""), false);
        layout();
        editor.setVisible(true);
        link.setVisible(false);
        resized();
        editor.getEditor().selectAll();
        editor.getEditor().grabKeyboardFocus();
        done = saved = cancelled = fadeArmed = false;
        // The flag keeps the bar from being registered twice when it is activated again before it
        // has finished.
        if (!listening) frame.addComponentListener(this);
        listening = true;
        repaint();
        return;
    }
    if (listening) frame.removeComponentListener(this);
    listening = false;
    // Hiding the editor while it has the focus can report a focus loss. Callers set saved or
    // cancelled before finishing, so that report does not finish the bar a second time.
    editor.setVisible(false);
    // A cancel stays on show for one second, a save for three.
    timer.start(cancelled ? 1000 : 3000);
    done = true;
    ++finishes;
    // The link shows only when there is a snippet the browser can show.
    int64_t id = -1;
    if (owner) object_method(owner, sym("getsnippetid"), &id);
    if (count >= 2 && !cancelled && id != -1) {
        link.setVisible(true);
        resized();
    }
    repaint();
    // The refusal period counts from here, not from the end of the fade.
    s_lastfinished = frameclock().now();
}

void FavoriteSaveComponent::finish() { activate(false); }

void FavoriteSaveComponent::mouseEnter(const juce::MouseEvent&) {
    KEL_UI_EVENT(Mouse);
    mouseInside = true;
}

void FavoriteSaveComponent::mouseExit(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    // Moving onto a child is no exit.
    if (getLocalBounds().contains(e.getEventRelativeTo(this).getPosition())) return;
    mouseInside = false;
    // The wait ran out while the pointer was over the bar, so the fade was put off until now.
    if (fadeArmed) fade();
}

void FavoriteSaveComponent::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    g.fillAll(jcolor_named("toolbar_overlay_background"));
    g.setFont(juce::Font(systemfontsym()->s_name, 14.0f, juce::Font::plain));
    g.setColour(jcolor_named("kelwindow_posttext"));
    g.drawText(getStatusText(), textX, 0, 100, getHeight(), juce::Justification::centredLeft, true);
}

juce::String FavoriteSaveComponent::getStatusText() const {
    if (!done) return String_tr("Save Snippet");
    return saved ? String_tr("Snippet saved!") : String_tr("Save cancelled");
}

void FavoriteSaveComponent::resized() {
    KEL_UI_EVENT(Paint);
    textX = 18;
    int w = getWidth(), h = getHeight(), t = w / 3;
    // For a width of 600 the editor starts at 200 and is 382 wide, which leaves 18 free at the
    // right.
    if (editor.isVisible()) editor.setBounds(t, 6, w - t - 18, h - 12);
    if (link.isVisible()) link.setBounds(t + 50, 6, w - t - 18, h - 12);
}

void FavoriteSaveComponent::layout() {
    t_symbol* cmd = nullptr;
    if (!owner) return;
    object_method(owner, sym("getcmd"), &cmd);
    PatcherToolbarItemComponent* item = cmd ? frame.getToolbarItemForCommand(cmd) : nullptr;
    // Without a toolbar item for the command there is nothing to line up with, and the bar keeps
    // its bounds.
    if (!item) return;
    int h = item->getHeight();
    juce::Point<int> right = frame.getLocalPoint(nullptr, item->getScreenBounds().getTopRight());
    int x = right.x;
    // The bar starts at the item's right edge, but moves left when fewer than barWidth pixels
    // remain there.
    if (frame.getWidth() - x < barWidth) x = frame.getWidth() - barWidth;
    setBounds(x, frame.getHeight() - h, barWidth, h);
}

void FavoriteSaveComponent::timerCallback() {
    KEL_UI_EVENT(Async);
    timer.stop();
    if (!mouseInside) fade();
    else fadeArmed = true;
}

void FavoriteSaveComponent::fade() {
    // A second call during a fade must not restart it from full strength.
    if (fading) return;
    fading = true;
    fadeArmed = false;
    fadeStart = frameclock().now();
    fadeTimer.start(16, true);
}

void FavoriteSaveComponent::fadeStep() {
    // Taken from the clock and not from counted steps, so late timer calls do not lengthen the
    // fade: 100 ms in, the alpha is 0.75, and at 400 ms it ends.
    double share = (frameclock().now() - fadeStart) / kFadeMs;
    if (share < 1) {
        setAlpha(float(1 - share));
        return;
    }
    fadeTimer.stop();
    fading = false;
    setVisible(false);
    setAlpha(1.0f);
    if (t_object* o = owner) {
        // Cleared before the message, because "cleanup" frees the request and the destructor would
        // otherwise free it again.
        owner = nullptr;
        object_method(o, sym("cleanup"));
    }
}

void FavoriteSaveComponent::buttonClicked(juce::Button*) {
    KEL_UI_EVENT(Command);
    if (owner) object_method(owner, sym("editclicked"));
    fade();
}

void FavoriteSaveComponent::textEditorEscapeKeyPressed(juce::TextEditor& e) {
    KEL_UI_EVENT(Key);
    // Escape takes the same path as a loss of focus, so it cancels.
    textEditorFocusLost(e);
}

void FavoriteSaveComponent::textEditorFocusLost(juce::TextEditor& e) {
    KEL_UI_EVENT(Focus);
    if (owner) object_method(owner, sym("favoritesavefocuslost"), e.getText().toRawUTF8());
    if (saved || cancelled) return;
    cancelled = true;
    finish();
}

void FavoriteSaveComponent::textEditorReturnKeyPressed(juce::TextEditor& e) {
    KEL_UI_EVENT(Key);
    if (saved || cancelled) return;
    // A name the snippet store refuses ends as a cancel, so the bar never claims a save.
    bool ok = false;
    // The answer is an error number in a pointer: null means written. With no owner it counts as
    // not saved.
    if (owner) ok = object_method(owner, sym("favoritesavereturnkey"), e.getText().toRawUTF8()) == nullptr;
    if (ok) saved = true;
    else cancelled = true;
    finish();
}

void FavoriteSaveComponent::textEditorTextChanged(juce::TextEditor&) { KEL_UI_EVENT(Key); }

void FavoriteSaveComponent::componentMovedOrResized(juce::Component&, bool, bool) {
    KEL_UI_EVENT(Paint);
    // The bar listens to the frame only while the name is being edited, so it follows the toolbar
    // item until it is finished.
    layout();
}

} // namespace kel::windows
