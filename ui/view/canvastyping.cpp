// Typing into boxes on the canvas: a double click on the empty unlocked canvas places an
// empty object box and opens its editor, a double click on an object box (or Return with
// it selected) types into its text; Return, leaving the editor or locking the canvas puts
// the text into the box through the patcher's controller, which makes the object it names
// and keeps the cords that still fit.
#include "ui/view/view_impl.h"
#include "ui/view/kel_viewimages.h"
#include "ui/view/kel_autocompletion.h"

#include "graphics/jgraphics.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_controller.h"

#include <cmath>
#include <cstdio>

namespace kelview {

namespace {

// The editor over a box being typed into. Escape does nothing while typing; Return and
// focus loss end the edit once the key's own handling is over, since ending it deletes
// this editor (and retyping deletes the box).
class TextfieldTextEditor : public juce::TextEditor {
public:
    explicit TextfieldTextEditor(PatcherComponent& c) : canvas(&c) {
        setPopupMenuEnabled(false);
        setMultiLine(false);
        setReturnKeyStartsNewLine(false);
        setScrollbarsShown(false);
        setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentWhite);
        setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentWhite);
        setColour(juce::TextEditor::backgroundColourId, juce::Colours::white);
        setColour(juce::TextEditor::textColourId, juce::Colours::black);
    }
    bool keyPressed(const juce::KeyPress& k) override {
        if (canvas && canvas->editorKeyPressed(k)) return true;
        return juce::TextEditor::keyPressed(k);
    }
    void focusLost(FocusChangeType how) override {
        juce::TextEditor::focusLost(how);
        endSoon();
    }
    void endSoon() {
        if (ending) return;
        ending = true;
        juce::Component::SafePointer<PatcherComponent> c(canvas.getComponent());
        juce::TextEditor* me = this;
        juce::MessageManager::callAsync([c, me] {
            if (c && c->editor.get() == me) c->endEditBox();
        });
    }

private:
    juce::Component::SafePointer<PatcherComponent> canvas;
    bool ending = false;
};

} // namespace

bool isRetypable(t_jbox* b) { return b && object_classname((t_object*)b) == gensym("newobj"); }

// Return ends the edit once the key's own handling is over; Escape does nothing while
// typing. Every other key is the editor's.
bool PatcherComponent::editorKeyPressed(const juce::KeyPress& k) {
    auto* ed = dynamic_cast<TextfieldTextEditor*>(editor.get());
    if (!ed) return false;
    if (k.getKeyCode() == juce::KeyPress::returnKey) {
        ed->endSoon();
        return true;
    }
    return k.getKeyCode() == juce::KeyPress::escapeKey;
}

void PatcherComponent::canvasDoubleClick(const juce::MouseEvent& e) {
    if (isLocked() || e.mods.isAnyModifierKeyDown()) return;
    showObjectPalette(e);
}

// The view places the box and types into it; on the grid when the view snaps to it.
void PatcherComponent::showObjectPalette(const juce::MouseEvent& e) {
    double x = 0, y = 0;
    componentPositionToCanvas(e.eventComponent, e.x, e.y, x, y);
    if (view && asView(view)->gridsnap) jpatcher_snappointtogrid(patcher, &x, &y);
    patcherview_newobjectbox(view, x, y);
}

t_jbox* PatcherComponent::placeNewBox(double x, double y) {
    t_object* ctl = jpatcher_get_controller(patcher);
    if (!ctl) return nullptr;
    double gx = 0, gy = 0;
    if (view && asView(view)->gridsnap && jpatcher_get_gridsize(patcher, &gx, &gy) == 0 && gx > 0 && gy > 0) {
        x = std::round(x / gx) * gx;
        y = std::round(y / gy) * gy;
    }
    char text[200];
    std::snprintf(text, sizeof text, R"({"kelclass":"newobj","text":"","patching_rect":[%g,%g,100,22]})", x, y);
    t_dictionary* d = dictionary_fromjson(text);
    if (!d) return nullptr;
    jpatchercontroller_setpatcherview(ctl, view);
    t_jbox* b = jpatchercontroller_createobject(ctl, d, 0);
    jpatchercontroller_setpatcherview(ctl, nullptr);
    object_free(d);
    return b;
}

void PatcherComponent::beginEditBox(t_jbox* b, bool isNew) {
    if (editor) endEditBox();
    if (!b || !boxComponentFromBox(b)) return;
    t_rect r{0, 0, 0, 0};
    if (jbox_get_rect_for_view(b, view, &r) != 0) return;
    editBox = b;
    editBoxIsNew = isNew;
    auto ed = std::make_unique<TextfieldTextEditor>(*this);
    double z = getZoomFactor();
    double size = jbox_get_fontsize(b);
    if (size <= 0) size = 12;
    // The box's typeface at the box's point size, zoomed, as the box paints its text.
    juce::Font font;
    if (t_symbol* name = jbox_get_fontname(b); name && *name->s_name) font.setTypefaceName(name->s_name);
    ed->setFont(font.withPointHeight((float)(z * size * jgraphics_getfontscale())));
    ed->setIndents(4, 2);
    juce::Component* content = getContentComponent();
    int px = 0, py = 0;
    canvasToComponentPosition(content, r.x, r.y, px, py);
    ed->setBounds(px + 1, py + 1, std::max(20, (int)std::lround(r.width * z) - 2), std::max(10, (int)std::lround(r.height * z) - 2));
    content->addAndMakeVisible(ed.get());
    if (!isNew) {
        // Retyping starts from the box's text, all of it selected so that typing replaces it.
        t_symbol* text = jbox_get_text(b);
        ed->setText(juce::String::fromUTF8(text ? text->s_name : ""), false);
        ed->selectAll();
    }
    editor = std::move(ed);
    completion = makeAutoCompletion(boxComponentFromBox(b), b, *editor);
    if (editor->isShowing()) editor->grabKeyboardFocus();
}

void PatcherComponent::endEditBox() {
    if (!editor) return;
    juce::String typed = editor->getText().trim();
    if (auto* ac = dynamic_cast<AutoCompletionComponent*>(completion.get()); ac && ac->getActualText().isNotEmpty())
        typed = ac->getActualText();
    completion.reset();
    t_jbox* b = editBox;
    bool isNew = editBoxIsNew;
    // The editor goes first: retyping frees the box it covers.
    std::unique_ptr<juce::TextEditor> gone = std::move(editor);
    editBox = nullptr;
    editBoxIsNew = false;
    gone->setVisible(false);
    juce::MessageManager::callAsync([p = gone.release()] { delete p; });
    if (!b || !boxComponentFromBox(b)) return;
    t_object* ctl = jpatcher_get_controller(patcher);
    if (!ctl) return;
    jpatchercontroller_setpatcherview(ctl, view);
    if (typed.isEmpty()) {
        // A new box left empty goes; an emptied box keeps its object.
        if (isNew) {
            t_atom a;
            atom_setobj(&a, b);
            jpatchercontroller_removeobjects(ctl, 1, &a);
        }
    } else {
        t_symbol* id = b->id;
        jpatchercontroller_entertext(ctl, b, typed.toRawUTF8());
        deselectAllBoxes();
        if (BoxComponent* made = boxComponentFromBox(jpatcher_getboxfromid(patcher, id))) selectBox(made, true);
    }
    jpatchercontroller_setpatcherview(ctl, nullptr);
    if (isShowing() && !isLocked()) getContentComponent()->grabKeyboardFocus();
}

bool BoxComponent::isEditing() const { return canvas.editor && canvas.editBox == box; }
void BoxComponent::endEdit() {
    if (isEditing()) canvas.endEditBox();
}

} // namespace kelview
