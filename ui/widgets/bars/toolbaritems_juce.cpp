/*
 * Backs the toolbar's search field and audio switch, and a snapshot menu box, with
 * message-answering objects that build JUCE components. For the two toolbar controls,
 * createcomponent makes the component and keeps a pointer to it; the component turns clicks and
 * typing into work on its owner object, which finds its target through the toolbar's frame or
 * active view. The snapshot menu is a box that makes its component for a patcher view and refills
 * it from the attached snapshot object. The class pointers stay null until the initclass functions
 * at the end have run, and the constructors return null until then.
 */
#include "ui/widgets/bars/kel_toolbaritems_juce.h"

#include "data/dictionary.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_classes.h"
#include "kernel/kel_eventcontext.h"
#include "prefs/kel_style.h"
#include <cstddef>
#include "ui/widgets/lists/kel_snapshotwindow.h"
#include "ui/view/kel_patcherview.h"
#include "ui/view/kel_uievent.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/look/kel_lookandfeel.h"
#include "prefs/kel_translation.h"
#include "ui/windows/kel_windows_juce.h"

namespace kel::windows {

namespace {
t_symbol* sym(const char* s) { return gensym(s); }
juce::Colour theme(const char* name, juce::Colour fallback = juce::Colours::grey) {
    return KelLookAndFeel::themeColour(name, fallback);
}
bool live(t_object* o) { return o && object_valid(o); }
// Returns 0 both when the object cannot answer and when its answer is zero, so a caller cannot
// tell the two apart.
long ask_long(t_object* o, const char* sel) {
    return live(o) && zgetfn(o, sym(sel)) ? (long)(intptr_t)object_method(o, sym(sel)) : 0;
}
// Reads the name out of the attribute object that comes with an attr_modified notification.
// Without data the result is null, which matches no symbol it is compared with.
t_symbol* attr_name(void* data) {
    return data && zgetfn((t_object*)data, sym("getname")) ? (t_symbol*)object_method(data, sym("getname")) : nullptr;
}
// A toolbar control class: made by the toolbar with its item and definition.
t_class* control_class(const char* name, method nw, method fr, long size,
                       std::initializer_list<std::pair<const char*, method>> methods) {
    // A_CANT marks an untyped constructor: the arguments arrive as raw C pointers and not as
    // atoms. The caller has to pass the item and then the control, in the order searchbar_new and
    // audiopower_new declare them.
    t_class* c = class_new(name, nw, fr, size, nullptr, A_CANT, 0);
    for (const auto& [sel, m] : methods) class_addmethod(c, m, sel, A_CANT, 0);
    return c;
}
} // namespace

std::unique_ptr<juce::Drawable> createDrawableForIcon(const char* name) { return toolbar_load_icon(gensym(name ? name : "")); }

// ---- the search field ----

namespace {
// The item, control and component pointers are borrowed: searchbar_free deletes none of them. The
// component stays null until createcomponent runs, so code that reaches for it tests it first.
struct t_searchbar {
    t_object ob;
    PatcherToolbarItemComponent* item;
    t_jcontrol* control;
    ToolbarSearchBarComponent* component;
    double dummycolor[4];
};
t_class* s_searchbar = nullptr;

void* searchbar_new(PatcherToolbarItemComponent* item, t_jcontrol* control) {
    if (!item || !s_searchbar) return nullptr;
    auto* x = (t_searchbar*)object_alloc(s_searchbar);
    if (!x) return nullptr;
    x->item = item;
    x->control = control;
    x->component = nullptr;
    // Ties dummycolor to a theme colour. The stored numbers are not what gets painted:
    // searchbar_setcolor uses the write as its cue to have the component read the theme again.
    jcolor_linkcolor((t_object*)x, sym("toolbar_enabled_off"), sym("dummycolor"));
    return x;
}
void searchbar_free(t_searchbar*) {}
// Hands the component back through out; the return value is null on success too, so it says
// nothing about the outcome.
void* searchbar_createcomponent(t_searchbar* x, juce::Component** out) {
    x->component = new ToolbarSearchBarComponent(x->item, (t_object*)x, x->control);
    if (out) *out = x->component;
    return nullptr;
}
t_kel_err searchbar_setcolor(t_searchbar* x, t_attr*, long ac, t_atom* av) {
    // Copies at most four values and stops early on a shorter list: with three atoms the fourth
    // number keeps its old value.
    for (long i = 0; i < 4 && i < ac && av; ++i) x->dummycolor[i] = atom_getfloat(av + i);
    if (x->component) x->component->readColours();
    return KEL_ERR_NONE;
}
// The owner of the frame's view searches as the person types, when it answers "performsearch".
void* searchbar_wantslivesearch(t_searchbar* x, t_object** target, method* fn) {
    // Both results are cleared first, so an early return leaves the caller with no target. Success
    // has to be read from these pointers, because the method returns null either way.
    if (target) *target = nullptr;
    if (fn) *fn = nullptr;
    PatcherFrameComponent* frame = x->item && x->item->getToolbar() ? x->item->getToolbar()->getFrame() : nullptr;
    t_object* view = frame ? frame->getView() : nullptr;
    // The attribute is checked before it is read, and a missing frame, view or owner falls through
    // as null to the test on m.
    t_object* owner = view && object_attr_get(view, sym("owner")) ? (t_object*)object_attr_getobj(view, sym("owner")) : nullptr;
    method m = live(owner) ? zgetfn(owner, sym("performsearch")) : nullptr;
    if (!m) return nullptr;
    if (target) *target = owner;
    if (fn) *fn = m;
    return nullptr;
}
// Uses the same lookup as the live search, so typing and Return reach the same owner. The file
// browser is the fallback when that lookup finds nobody.
void* searchbar_performsearch(t_searchbar* x, t_symbol* text) {
    t_object* target = nullptr;
    method fn = nullptr;
    searchbar_wantslivesearch(x, &target, &fn);
    if (target && fn) {
        // The owners take the text itself.
        object_method(target, sym("performsearch"), text ? text->s_name : "");
        return nullptr;
    }
    // Without an owner that searches, the file browser opens on the search.
    // An open browser window takes the search itself (no new object): only a build without
    // the browser says so.
    if (!classname_openquery(text ? text->s_name : "") && !class_findbyname(sym("nobox"), sym("unibrowser")))
        error("search: no file browser to search for \"%s\"", text ? text->s_name : "");
    return nullptr;
}
} // namespace

ToolbarSearchBarComponent::ToolbarSearchBarComponent(PatcherToolbarItemComponent* i, t_object* o, t_jcontrol* c)
    : ToolbarControlComponent(i, o, c) {
    addAndMakeVisible(field);
    field.setHasClearButton(true);
    field.setHasMagnifyingGlass(true);
    // The control's extra text, translated, becomes the hint in the empty field. A missing or
    // empty extra leaves the hint unset.
    if (c && c->extra && c->extra->s_name[0]) field.setEmptyText(juce::String::fromUTF8(str_tr(c->extra->s_name)));
    field.getEditor().addListener(this);
    editClicks.self = this;
    // The second argument asks for events from nested children too. The inner text editor covers
    // the field and takes the mouse itself, so without it those clicks and hovers would not reach
    // editClicks.
    field.addMouseListener(&editClicks, true);
    readColours();
}

ToolbarSearchBarComponent::~ToolbarSearchBarComponent() {
    // Both listeners are taken off while the field is still whole, so it holds no pointer to this
    // component or to editClicks when the members are destroyed.
    field.removeMouseListener(&editClicks);
    field.getEditor().removeListener(this);
}

void ToolbarSearchBarComponent::resized() {
    KEL_UI_EVENT(Async);
    // The field keeps a fixed height of 22 and is centred. A height of 40 gives y = 9; a height of
    // 20 gives y = -1, so the field then overlaps the edges by a pixel.
    field.setBounds(0, (getHeight() - 22) / 2, getWidth(), 22);
}

// Called by the constructor and again by searchbar_setcolor when the linked colour is written. The
// fallback colours apply when the theme lookup has no value for a name.
void ToolbarSearchBarComponent::readColours() {
    juce::Colour text = theme("toolbar_searchbar_text", juce::Colours::black);
    field.setBackgroundColour(theme("toolbar_searchbar_background", juce::Colours::white));
    field.setTextColour(text);
    field.setMagnifyingGlassColour(text);
    field.setHighlightBackgroundColour(theme("toolbar_searchbar_hilite", juce::Colours::lightblue));
    field.setEmptyTextColour(theme("toolbar_searchbar_emptytext", juce::Colours::grey));
    field.repaint();
}

void ToolbarSearchBarComponent::textEditorReturnKeyPressed(juce::TextEditor& e) {
    KEL_UI_EVENT(Key);
    // The text is turned into a symbol because searchbar_performsearch takes one and reads its
    // s_name.
    if (owner) object_method(owner, sym("performsearch"), gensym(e.getText().toRawUTF8()));
}

void ToolbarSearchBarComponent::textEditorTextChanged(juce::TextEditor& e) {
    KEL_UI_EVENT(Key);
    t_object* target = nullptr;
    method fn = nullptr;
    // Asks for a live target before searching. Without one, performsearch would fall back to the
    // file browser on each keystroke, so typing does nothing and the search waits for Return.
    if (owner) object_method(owner, sym("wantslivesearch"), &target, &fn);
    if (target && fn && owner) object_method(owner, sym("performsearch"), gensym(e.getText().toRawUTF8()));
}

void ToolbarSearchBarComponent::EditClicks::mouseDown(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    // The event comes from the field or one of its children, in that component's coordinates, so
    // it is converted before the item handles it as a click on itself.
    if (self && self->item && checkEditClick(e)) self->item->mouseDown(e.getEventRelativeTo(self->item));
}
// Hover events are passed on so that the control reacts as one piece, even while the pointer is
// over the inner editor.
void ToolbarSearchBarComponent::EditClicks::mouseEnter(const juce::MouseEvent& e) {
    KEL_UI_EVENT_FOR(Mouse, self);
    if (self) self->mouseEnter(e.getEventRelativeTo(self));
}
void ToolbarSearchBarComponent::EditClicks::mouseExit(const juce::MouseEvent& e) {
    KEL_UI_EVENT_FOR(Mouse, self);
    if (self) self->mouseExit(e.getEventRelativeTo(self));
}

// ---- the audio switch ----

namespace {
// While mixerOwner is set, this object is attached to it. Whoever clears the pointer must detach
// first, as audiopower_free and the "free" branch of audiopower_notify do.
struct t_audiopower {
    t_object ob;
    PatcherToolbarItemComponent* item;
    t_jcontrol* control;
    ToolbarAudioPowerComponent* component;
    t_object* mixerOwner;
};
t_class* s_audiopower = nullptr;

void* audiopower_new(PatcherToolbarItemComponent* item, t_jcontrol* control) {
    if (!item || !s_audiopower) return nullptr;
    auto* x = (t_audiopower*)object_alloc(s_audiopower);
    if (!x) return nullptr;
    x->item = item;
    x->control = control;
    x->component = nullptr;
    x->mixerOwner = nullptr;
    return x;
}
void audiopower_free(t_audiopower* x) {
    if (x->mixerOwner) object_detach_byptr(x, x->mixerOwner);
    x->mixerOwner = nullptr;
}
// Looked up on first need from the toolbar's active view; a patcher gets its owner when asked.
t_object* audiopower_owner(t_audiopower* x) {
    if (x->mixerOwner) return x->mixerOwner;
    t_object* v = x->item ? x->item->getToolbar()->activeView() : nullptr;
    // Asks for the owner, has the patcher make one if there is none, then asks again, since the
    // answer to makemixerpatcherowner is not used. A null result is not cached, so the next call
    // tries afresh.
    t_object* o = patcherview_getmixerpatcherowner(v);
    if (!o && v)
        if (t_jpatcher* p = patcherview_get_patcher(v)) {
            object_method(p, sym("makemixerpatcherowner"));
            o = patcherview_getmixerpatcherowner(v);
        }
    if (o) {
        x->mixerOwner = o;
        // Attaching is what brings "free" and "started" changes to audiopower_notify. Without it
        // the cached pointer would outlive its object and the icon would miss changes made
        // elsewhere.
        object_attach_byptr_register(x, o, sym("nobox"));
    }
    return o;
}
void* audiopower_createcomponent(t_audiopower* x, juce::Component** out) {
    x->component = new ToolbarAudioPowerComponent(x->item, (t_object*)x, x->control);
    if (out) *out = x->component;
    return nullptr;
}
void* audiopower_notify(t_audiopower* x, t_symbol*, t_symbol* msg, void* sender, void* data) {
    // The test for a null sender matters before an owner is known: mixerOwner is then null as
    // well, and the two would compare equal.
    if (sender != x->mixerOwner || !sender) return nullptr;
    if (msg == sym("free")) {
        object_detach_byptr(x, x->mixerOwner);
        x->mixerOwner = nullptr;
    } else if (msg == sym("attr_modified") && attr_name(data) == sym("started") && x->component) {
        x->component->repaint();
    }
    return nullptr;
}
// Null, dead and unfit owners all count as stopped, so callers may pass the result of
// audiopower_owner unchecked.
long started(t_object* owner) { return live(owner) && object_attr_get(owner, sym("started")) ? object_attr_getlong(owner, sym("started")) : 0; }
} // namespace

ToolbarAudioPowerComponent::ToolbarAudioPowerComponent(PatcherToolbarItemComponent* i, t_object* o, t_jcontrol* c)
    : ToolbarControlComponent(i, o, c), icon(createDrawableForIcon("audiopower.svg")) {
    // These two are fallbacks: iconColour asks the theme again at each call and uses the stored
    // colours when a name is not found there.
    audioColour = theme("audiocolor", juce::Colours::green);
    localAudioColour = theme("local_audiocolor", juce::Colours::orange);
}

void ToolbarAudioPowerComponent::mouseDown(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    // A click that counts as an edit click belongs to the toolbar item, so it is passed on before
    // the audio is touched. An Alt-click that is not an edit click does nothing.
    if (checkEditClick(e)) {
        if (item) item->mouseDown(e.getEventRelativeTo(item));
        return;
    }
    if (e.mods.isAltDown() || !owner) return;
    t_object* mixer = audiopower_owner((t_audiopower*)owner);
    if (!mixer) return;
    t_atom a, rv;
    // Sends the opposite of the present state: 0 while audio is started, 1 while it is stopped or
    // has no "started" attribute.
    atom_setlong(&a, started(mixer) ? 0 : 1);
    object_handlecommand(mixer, sym("audiopower"), 1, &a, &rv);
    repaint();
}

juce::Colour ToolbarAudioPowerComponent::iconColour() const {
    juce::Colour on, off;
    getEnabledColors(on, off);
    // The disabled case returns before the mixer lookup. That lookup can make the patcher create
    // its mixer owner, so painting an enabled switch may have this effect and painting a disabled
    // one does not.
    if (!isEnabled()) {
        juce::Colour d;
        getDisabledColor(d);
        return d;
    }
    t_object* mixer = owner ? audiopower_owner((t_audiopower*)owner) : nullptr;
    if (!started(mixer)) return off;
    // Audio counts as local if the mixer has an exclusive patcher or if the top patcher of the
    // active view isolates its audio; one of the two is enough.
    bool local = mixer && object_attr_get(mixer, sym("exclusivepatcher")) && object_attr_getlong(mixer, sym("exclusivepatcher"));
    if (t_object* v = activeView())
        if (t_jpatcher* p = patcherview_get_patcher(v)) {
            t_object* top = (t_object*)jpatcher_get_toppatcher(p);
            if (top && object_attr_get(top, sym("isolateaudio")) && object_attr_getlong(top, sym("isolateaudio"))) local = true;
        }
    return theme(local ? "local_audiocolor" : "audiocolor", local ? localAudioColour : audioColour);
}

void ToolbarAudioPowerComponent::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    if (!icon) return;
    juce::Colour background;
    getBackgroundColor(background);
    // Recolours a copy, because replaceColour changes the drawable. The black and white in the
    // loaded icon have to survive, or the next paint would find nothing to replace.
    std::unique_ptr<juce::Drawable> d = icon->createCopy();
    d->replaceColour(juce::Colours::black, iconColour());
    d->replaceColour(juce::Colours::white, background);
    juce::Rectangle<float> b = d->getDrawableBounds();
    juce::Rectangle<float> area = getLocalBounds().toFloat();
    // Subtracting the artwork's own offset centres what is seen and not the drawable's origin. For
    // an area 30 wide and artwork 20 wide starting at x = 2, the origin goes to 15 - 10 - 2 = 3
    // and the artwork begins at 5, with 5 left on both sides.
    d->drawAt(g, area.getCentreX() - b.getWidth() / 2 - b.getX(), area.getCentreY() - b.getHeight() / 2 - b.getY(), 1.0f);
}

// ---- the snapshot menu ----

ToolbarSnapshotMenuComponent::ToolbarSnapshotMenuComponent(t_object* b) : box(b) {
    // There is no owner object here: a choice goes straight to the box through itemSelected.
    component = this;
    owner = nullptr;
}

void ToolbarSnapshotMenuComponent::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    paintMenu(g, juce::Colours::white);
}

void ToolbarSnapshotMenuComponent::mouseDown(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    mouseDownMenu(e);
}

void ToolbarSnapshotMenuComponent::itemSelected() {
    if (!box) return;
    t_atom a;
    atom_setlong(&a, (t_atom_long)getSelectedValue());
    object_method_typed(box, sym("itemselected"), 1, &a, nullptr);
}

} // namespace kel::windows

using namespace kel::windows;

namespace {
t_class* s_snapshotmenu = nullptr;
// Shares one value space with the snapshot indexes, so it must stay outside 0 to 9999, the range
// snapshotmenu_itemselected restores.
constexpr long kNewSnapshot = -99;

void* snapshotmenu_new(t_symbol*, long argc, t_atom* argv) {
    t_dictionary* d = object_dictionaryarg(argc, argv);
    if (!s_snapshotmenu || !d) return nullptr;
    auto* x = (t_toolbarsnapshotmenu*)object_alloc(s_snapshotmenu);
    if (!x) return nullptr;
    // These fields are set before jbox_new because its failure path frees the object, and
    // snapshotmenu_free reads view, snapshotobject and made.
    x->component = nullptr;
    x->made = new std::vector<std::unique_ptr<juce::Component>>();
    x->view = nullptr;
    x->visible = 1;
    x->snapshotobject = nullptr;
    if (jbox_new(&x->box, 67, argc, argv) != KEL_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    if (!dictionary_hasentry(d, gensym("patching_rect"))) x->box.patching_rect.width = x->box.patching_rect.height = 200;
    // Runs the attribute setters, which use the fields set above. No component exists yet, so a
    // snapshot object given here is attached now and listed once newpatcherview fills the menu.
    attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    return x;
}

void snapshotmenu_free(t_toolbarsnapshotmenu* x) {
    if (x->snapshotobject) object_detach_byptr(x, x->snapshotobject);
    if (x->view) object_detach_byptr(x, x->view);
    // The box is taken down while its components still exist; they are deleted afterwards with the
    // vector that owns them.
    jbox_free(&x->box);
    delete x->made;
    x->made = nullptr;
    x->component = nullptr;
}

// Follows one view at a time. A repeated call for the same view is ignored, which avoids attaching
// twice, and a new view replaces the former one.
void* snapshotmenu_vis(t_toolbarsnapshotmenu* x, t_object* view) {
    if (!view || view == x->view) return nullptr;
    if (x->view) object_detach_byptr(x, x->view);
    object_attach_byptr_register(x, view, sym("nobox"));
    x->view = view;
    return nullptr;
}
void* snapshotmenu_invis(t_toolbarsnapshotmenu* x, t_object* view) {
    // A call about a view that has already been replaced must not detach the current one.
    if (view && view == x->view) {
        object_detach_byptr(x, view);
        x->view = nullptr;
    }
    return nullptr;
}
void* snapshotmenu_newpatcherview(t_toolbarsnapshotmenu* x, t_object* view) {
    if (!view) return nullptr;
    juce::Component* parent = nullptr;
    if (zgetfn(view, sym("getcomponent"))) object_method(view, sym("getcomponent"), &parent);
    auto* c = new ToolbarSnapshotMenuComponent((t_object*)x);
    c->setAlwaysOnTop(true);
    c->setVisible(x->visible != 0);
    // The vector owns the component and x->component merely points at the newest one, which is the
    // one that refills and visibility changes reach. freepatcherview releases nothing, so the
    // components live as long as the box.
    x->made->emplace_back(c);
    x->component = c;
    static t_symbol* const setcontained = gensym("setcontainedcomponent");
    if (zgetfn(view, setcontained)) object_method(view, setcontained, x, (juce::Component*)c);
    toolbarsnapshotmenu_fill(x);
    return (void*)1;
}
void* snapshotmenu_nothing(t_toolbarsnapshotmenu*, t_object*) { return nullptr; }

void snapshotmenu_itemselected(t_toolbarsnapshotmenu* x, long v) {
    t_object* s = x->snapshotobject;
    if (!live(s)) return;
    if (v == kNewSnapshot) {
        long current = ask_long(s, "getcurrentsnapshot");
        t_symbol* name = zgetfn(s, sym("proposename")) ? (t_symbol*)object_method(s, sym("proposename"), (void*)(intptr_t)current)
                                                        : nullptr;
        t_atom a[2];
        // The count serves as the index for the new snapshot: with three snapshots at 0, 1 and 2,
        // the new one is added at 3.
        atom_setlong(a, ask_long(s, "getnumsnapshots"));
        atom_setsym(a + 1, name ? name : sym(""));
        // The begin and end calls bracket the change and must stay paired, so a return added
        // between them would leave the context open.
        eventcontext_begin(EVENTCONTEXT_UI, SNAPSHOT_CHANGE_CONTEXT_VALUE, nullptr, s);
        object_method_typed(s, sym("addsnapshot"), 2, a, nullptr);
        eventcontext_end();
    } else if (v >= 0 && v <= 9999) {
        t_atom a;
        atom_setlong(&a, v);
        object_method_typed(s, sym("restore"), 1, &a, nullptr);
    }
}

void* snapshotmenu_notify(t_toolbarsnapshotmenu* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    if (sender && sender == x->snapshotobject) {
        // A changed list is shown at once only while a view is attached. Messages from other
        // senders, and other messages from the view, go on to jbox_notify.
        if (msg == sym("snapshotlistchanged") && x->component && x->view) toolbarsnapshotmenu_fill(x);
        else if (msg == sym("free")) x->snapshotobject = nullptr;
        return nullptr;
    }
    if (sender && sender == x->view && msg == sym("free")) {
        object_detach_byptr(x, x->view);
        x->view = nullptr;
        return nullptr;
    }
    return jbox_notify(&x->box, s, msg, sender, data);
}

t_kel_err snapshotmenu_setvisible(t_toolbarsnapshotmenu* x, t_attr*, long ac, t_atom* av) {
    // The flag is stored even with no component to show or hide, and newpatcherview applies it
    // later. An empty value list means hidden.
    x->visible = ac > 0 && av ? (char)(atom_getlong(av) != 0) : 0;
    if (x->view && x->component) x->component->setVisible(x->visible != 0);
    return KEL_ERR_NONE;
}
t_kel_err snapshotmenu_setobject(t_toolbarsnapshotmenu* x, t_attr*, long ac, t_atom* av) {
    // An atom of another type, or no atom at all, clears the link. The old object is detached
    // before the pointer is overwritten, since afterwards there would be nothing left to detach
    // with.
    t_object* o = ac > 0 && av && atom_gettype(av) == A_OBJ ? (t_object*)atom_getobj(av) : nullptr;
    if (x->snapshotobject) object_detach_byptr(x, x->snapshotobject);
    x->snapshotobject = o;
    if (o) object_attach_byptr_register(x, o, sym("nobox"));
    toolbarsnapshotmenu_fill(x);
    return KEL_ERR_NONE;
}
} // namespace

// Rebuilds the menu from nothing. The file snapshots are brought up to date before the count is
// asked for. Item values are the indexes, so two snapshots give 0 and 1, followed by "New..." with
// -99. The limit of 10000 matches the highest index that can be restored, 9999.
KEL_API void toolbarsnapshotmenu_fill(t_toolbarsnapshotmenu* x) {
    t_object* s = x->snapshotobject;
    if (!live(s)) return;
    if (zgetfn(s, sym("updatefilesnapshots"))) object_method(s, sym("updatefilesnapshots"));
    ToolbarSnapshotMenuComponent* c = x->component;
    if (!c) return;
    c->clearMenu();
    for (long i = 0, n = ask_long(s, "getnumsnapshots"); i < n && i < 10000; ++i) {
        t_symbol* name = zgetfn(s, sym("getsnapshotname")) ? (t_symbol*)object_method(s, sym("getsnapshotname"), (void*)(intptr_t)i)
                                                           : nullptr;
        c->addMenuItem(name ? name->s_name : "", (double)i);
    }
    // The selection goes by value and not by position, so it depends on the items having been
    // added with their index as value.
    c->setSelectedItemByValue((double)ask_long(s, "getcurrentsnapshot"));
    c->addMenuItem(str_tr("New..."), (double)kNewSnapshot);
    c->repaint();
}

KEL_API void toolbarsearchbar_initclass(void) {
    if (s_searchbar) return;
    t_class* c = control_class("toolbarsearchbar", (method)searchbar_new, (method)searchbar_free, (long)sizeof(t_searchbar),
                               {{"createcomponent", (method)searchbar_createcomponent},
                                {"wantslivesearch", (method)searchbar_wantslivesearch},
                                {"performsearch", (method)searchbar_performsearch}});
    class_addattr(c, attr_offset_array_new("dummycolor", gensym("float64"), 4, 0, nullptr, (method)searchbar_setcolor, 0,
                                           (long)offsetof(t_searchbar, dummycolor)));
    class_attr_addattr_parse(c, "dummycolor", "paint", gensym("long"), 0, "1");
    class_register(gensym("nobox"), c);
    // Set last, after registration; the test at the top makes a second call do nothing.
    s_searchbar = c;
}

KEL_API void toolbaraudiopower_initclass(void) {
    if (s_audiopower) return;
    t_class* c = control_class("toolbaraudiopower", (method)audiopower_new, (method)audiopower_free, (long)sizeof(t_audiopower),
                               {{"createcomponent", (method)audiopower_createcomponent}, {"notify", (method)audiopower_notify}});
    class_register(gensym("nobox"), c);
    s_audiopower = c;
}

KEL_API void toolbarsnapshotmenu_initclass(void) {
    if (s_snapshotmenu) return;
    t_class* c = class_new("toolbarsnapshotmenu", (method)snapshotmenu_new, (method)snapshotmenu_free,
                           (long)sizeof(t_toolbarsnapshotmenu), nullptr, A_GIMME, 0);
    // With this flag the constructor is handed a dictionary, which snapshotmenu_new needs: it
    // returns null without one.
    class_setflags(c, class_getflags(c) | CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0);
    class_addmethod(c, (method)snapshotmenu_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)snapshotmenu_vis, "patcherview_vis", A_CANT, 0);
    class_addmethod(c, (method)snapshotmenu_invis, "patcherview_invis", A_CANT, 0);
    class_addmethod(c, (method)snapshotmenu_newpatcherview, "newpatcherview", A_CANT, 0);
    class_addmethod(c, (method)snapshotmenu_nothing, "freepatcherview", A_CANT, 0);
    // Registered with a typed long, unlike its neighbours, because itemSelected sends it through
    // object_method_typed with an atom.
    class_addmethod(c, (method)snapshotmenu_itemselected, "itemselected", A_LONG, 0);
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 200. 200.");
    class_addattr(c, attr_offset_new("visible", gensym("char"), 0, nullptr, (method)snapshotmenu_setvisible,
                                     (long)offsetof(t_toolbarsnapshotmenu, visible)));
    class_addattr(c, attr_offset_new("snapshotobject", gensym("object"), 0, nullptr, (method)snapshotmenu_setobject,
                                     (long)offsetof(t_toolbarsnapshotmenu, snapshotobject)));
    class_register(gensym("box"), c);
    s_snapshotmenu = c;
}
