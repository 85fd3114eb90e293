/*
 * Implements the "codebox" box class: a patcher box that holds source text and shows an editor
 * component in each patcher view. The box owns the stored text, the list of view and component
 * pairs and its own clones of the error dictionaries; a new view gets its editor filled from
 * these, and a closing view gives its text back. Saving and "updatecode" first copy the first
 * view's document into the stored text. Lock, zoom, font and colour changes arrive through the
 * notify method and are passed on to the editors. The button on the component and its evaluate
 * callback both send "compile" to the box, which forwards it to the target set beforehand. The
 * class must be registered first, since the constructor returns null until then.
 */
#include "ui/view/kel_uievent.h"
#include "ui/widgets/editor/kel_codebox.h"
#include "ui/widgets/editor/kel_tokenisers.h"

#include <cstring>

#include "data/atomarray.h"
#include "data/dictionary.h"
#include "prefs/kel_translation.h"
#include "files/kel_path.h"
#include "graphics/jgraphics.h"
#include "kernel/kel_attr.h"
#include "patcher/kel_boxservices.h"
#include "prefs/kel_style.h"
#include "ui/view/view_impl.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "ui/widgets/menus/kel_translation_juce.h"

using kel::widgets::JedTextEditor;

namespace {

t_class* s_codebox = nullptr;
t_symbol* sym(const char* s) { return gensym(s); }

// The compile icon, made once from "compile.svg" on the search path; none when missing.
juce::Drawable* compile_icon() {
    // The initialiser runs once, so a file that is missing or does not parse leaves null for the
    // rest of the run and is not looked for again. Callers have to test the result.
    static std::unique_ptr<juce::Drawable> icon = [] {
        std::unique_ptr<juce::Drawable> d;
        char name[MAX_PATH_CHARS] = "compile.svg";
        short path = 0;
        t_fourcc type = 0;
        char full[MAX_PATH_CHARS] = "";
        if (locatefile_extended(name, &path, &type, nullptr, 0) == 0 && path_toabsolutesystempath(path, name, full) == 0)
            if (auto xml = juce::parseXML(juce::File(full))) d = juce::Drawable::createFromSVG(*xml);
        return d;
    }();
    // The static keeps ownership. The drawable is shared by all boxes, so a caller that wants to
    // recolour it must work on a copy, as paint does.
    return icon.get();
}

// The front pair is the oldest view still open. Its document is the one that is saved, and the
// editing messages act on its editor.
CodeBoxComponent* first_view(t_codebox* x) {
    return x->components->empty() ? nullptr : x->components->front().second;
}
// Null means the view has no editor here. Callers treat that as nothing to do, so messages about
// an unknown view are harmless.
CodeBoxComponent* view_component(t_codebox* x, t_object* view) {
    for (auto& [v, c] : *x->components)
        if (v == view) return c;
    return nullptr;
}

// Copies the first view's document into x->code. With no view open it returns before freeing
// anything, so the text stored last survives; codebox_freepatcherview relies on this after the
// last view has gone.
void refresh_code(t_codebox* x) {
    CodeBoxComponent* c = first_view(x);
    if (!c) return;
    juce::String t = c->editor.getDocument().getAllContent();
    if (x->code) sysmem_freeptr(x->code);
    // The count leaves out the terminator, so one byte more is allocated and copied. A document
    // holding just "é" gives n = 2 and a 3-byte buffer.
    size_t n = t.getNumBytesAsUTF8();
    x->code = (char*)sysmem_newptr((long)n + 1);
    if (x->code) std::memcpy(x->code, t.toRawUTF8(), n + 1);
}

// Builds the font from the box's font attributes and sets it on the first view's editor. An empty
// font name falls back to the system's monospaced font, and a size of zero or less becomes 12.
void codebox_update_font(t_codebox* x) {
    CodeBoxComponent* c = first_view(x);
    if (!c) return;
    t_symbol* name = jbox_get_fontname(&x->box);
    int style = (jbox_get_font_weight((t_object*)x) == JGRAPHICS_FONT_WEIGHT_BOLD ? juce::Font::bold : 0) |
                (jbox_get_font_slant((t_object*)x) == JGRAPHICS_FONT_SLANT_ITALIC ? juce::Font::italic : 0);
    double size = jbox_get_fontsize(&x->box);
    if (size <= 0) size = 12;
    c->editor.getEditor().setFont(juce::Font(name && name->s_name[0] ? juce::String(name->s_name)
                                                                      : juce::Font::getDefaultMonospacedFontName(),
                                             (float)size, style));
}

juce::Colour rgba(const double* c) {
    return juce::Colour::fromFloatRGBA((float)c[0], (float)c[1], (float)c[2], (float)c[3]);
}

// Used both when an error arrives and when a view opens later, so a new view shows the errors
// recorded before it existed.
void add_error(CodeBoxComponent* c, t_dictionary* d) {
    kel::widgets::annotation_component_add_annotation_to_editor(&c->editor.getAnnotations(), d);
}

} // namespace

// ---- the component ----

CodeBoxComponent::CodeBoxComponent(t_codebox* b) : box(b), editor((t_object*)b) {
    // The annotations component is the direct child that resized lays out, so the editor's bounds
    // follow from it.
    addAndMakeVisible(editor.getAnnotations());
    editor.getEditor().addJedListener(this);
    // zoomTo multiplies this fixed height rather than the current one, so zooms do not compound.
    // With a base of 14, zoom 2 and then zoom 1 give 28 and then 14.
    baseFontHeight = editor.getEditor().getFont().getHeight();
}
// The listener has to go here, while the editor member still exists; members are destroyed after
// this body has run.
CodeBoxComponent::~CodeBoxComponent() { editor.getEditor().removeJedListener(this); }

// The hit area starts at the icon's top left corner but is larger than the icon paint draws, 0.8 T
// against 0.6 T a side. At zoom 1 and height 200, T is 17, so whole pixels 10 to 23 across and 187
// to 200 down count as the button.
bool CodeBoxComponent::inButton(juce::Point<int> p) const {
    float z = zoom, T = 16 * z + 1, H = (float)getHeight();
    return p.x >= 10 * z && p.x <= 10 * z + 0.8f * T && p.y >= H - 0.8f * T && p.y <= H;
}

// Leaves a side margin and, outside a bar, a strip of 16 units above and below for the frame. A
// 200 by 200 component with margin 4 at zoom 1 puts the editor at 4, 16 with size 192 by 168. The
// clamps to 0 keep a very small box from giving negative sizes.
void CodeBoxComponent::resized() {
    KEL_UI_EVENT(Async);
    int p = juce::roundToInt(margin * zoom), bar = juce::roundToInt(16 * zoom);
    int W = getWidth(), H = getHeight();
    if (insideBar) editor.getAnnotations().setBounds(p, 0, std::max(0, W - 2 * p), H);
    else editor.getAnnotations().setBounds(p, bar, std::max(0, W - 2 * p), std::max(0, H - 2 * bar));
}

void CodeBoxComponent::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    // Inside a bar the editor takes the full height, so there is no frame, label or icon to draw.
    if (insideBar) return;
    // T is the height of the top and bottom strips, one pixel more than the 16 units resized
    // leaves, so the fill reaches under the editor's edge. r is the corner radius.
    float z = zoom, W = (float)getWidth(), H = (float)getHeight(), T = 16 * z + 1, r = 10 * z, m = (float)margin;
    // The rounded-top shape, from the bottom of the left edge to the bottom of the right.
    auto roundedTop = [&](float bottom) {
        juce::Path p;
        p.startNewSubPath(0, bottom);
        p.lineTo(0, r);
        p.quadraticTo(0, 0, r, 0);
        p.lineTo(W - r, 0);
        p.quadraticTo(W, 0, W, r);
        p.lineTo(W, bottom);
        return p;
    };
    juce::Path top = roundedTop(T);
    top.closeSubPath();
    g.setColour(rgba(box->bgcolor));
    g.fillPath(top);
    // The side strips overlap the top and bottom ones so that rounding leaves no gap. At zoom 1
    // and height 200 they run from 16 to 184, while the top strip ends at 17 and the bottom one
    // starts at 183.
    g.fillRect(0.0f, T - z, m * z + 1, 2 * z + H - 2 * T);
    g.fillRect(W - (m * z + 1), T - z, m * z + 1, 2 * z + H - 2 * T);
    g.fillRect(0.0f, H - T, W, T);
    // This path is left open, so the stroke runs up the left side, over the top and down the right
    // side, with no line along the bottom.
    juce::Path outline = roundedTop(H);
    g.setColour(juce::Colours::darkgrey.withAlpha(0.7f));
    g.strokePath(outline, juce::PathStrokeType(z));
    juce::Font f(juce::Font::getDefaultMonospacedFontName(), 12.5f * z, juce::Font::bold);
    g.setFont(f);
    g.setColour(juce::Colour(235, 234, 238));
    juce::String label = String_tr("CodeBox");
    int lw = f.getStringWidth(label);
    // The text area is as tall as the component but shifted up so that its centre falls in the
    // middle of the top strip. With height 200 at zoom 1 it starts at -92, which puts the centre
    // at 8.
    g.drawText(label, juce::roundToInt(W - lw - 5 * z), juce::roundToInt((16 * z - H) * 0.5f), lw, (int)H,
               juce::Justification::centredLeft);
    if (juce::Drawable* icon = compile_icon()) {
        // replaceColour changes the drawable itself. Done on the shared icon, it would leave no
        // black to replace at the next paint, and the hover colour could not change any more.
        std::unique_ptr<juce::Drawable> d = icon->createCopy();
        d->replaceColour(juce::Colours::black, jcolor_named(hover ? "toolbar_enabled_on" : "toolbar_enabled_off"));
        d->drawWithin(g, {10 * z, H - 0.8f * T, 0.6f * T, 0.6f * T}, juce::RectanglePlacement::centred, 1.0f);
    }
}

// Repaints only when the pointer crosses the button's edge, not on each move.
void CodeBoxComponent::mouseMove(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    bool over = inButton(e.getPosition());
    if (over != hover) {
        hover = over;
        repaint();
    }
}
void CodeBoxComponent::mouseExit(const juce::MouseEvent&) {
    KEL_UI_EVENT(Mouse);
    hover = false;
    repaint();
}
// A press on the button stays here and waits for the release. Any other press goes to the
// enclosing BoxComponent, so the frame can be used to handle the box, and forwarding marks the
// drags and the release that follow as belonging to it.
void CodeBoxComponent::mouseDown(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    if (insideBar) return;
    if (inButton(e.getPosition())) {
        pressed = true;
        repaint();
        return;
    }
    if (auto* pc = findParentComponentOfClass<kelview::PatcherComponent>()) pc->grabKeyboardFocus();
    if (auto* bc = findParentComponentOfClass<kelview::BoxComponent>())
        if (!forwarding) bc->mouseDown(e.getEventRelativeTo(bc));
    forwarding = true;
}
void CodeBoxComponent::mouseDrag(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    if (!forwarding) return;
    if (auto* bc = findParentComponentOfClass<kelview::BoxComponent>()) {
        // Cleared during the call so that a drag the box hands back to this component returns at
        // once instead of looping between the two.
        forwarding = false;
        bc->mouseDrag(e.getEventRelativeTo(bc));
        forwarding = true;
    }
}
void CodeBoxComponent::mouseUp(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    if (forwarding) {
        // Cleared before the call for the same reason as in mouseDrag, and it also ends the
        // gesture.
        forwarding = false;
        if (auto* bc = findParentComponentOfClass<kelview::BoxComponent>()) bc->mouseUp(e.getEventRelativeTo(bc));
        return;
    }
    // Compiles only when both the press and the release were on the button; moving off it before
    // letting go cancels.
    if (inButton(e.getPosition()) && pressed) object_method(box, sym("compile"));
    else if (!inButton(e.getPosition())) hover = false;
    pressed = false;
    repaint();
}
// Sends the same message as the button, so both ways of compiling end in codebox_compile.
void CodeBoxComponent::evaluate() { object_method(box, sym("compile")); }

void CodeBoxComponent::zoomTo(float z) {
    zoom = z;
    auto& ed = editor.getEditor();
    ed.setFont(ed.getFont().withHeight(z * baseFontHeight));
    // Called directly because JUCE calls resized only when the size changes, while the margins
    // depend on the zoom as well.
    resized();
}

// ---- the box ----

KEL_API void codebox_setcompiletarget(t_codebox* x, t_object* target) {
    // The pointer is kept but not owned: the box never frees the target. Null is allowed and makes
    // "compile" do nothing.
    if (x) x->compiletarget = target;
}

// Applies the view's lock to its editor. A locked view makes the text read-only except in drawer
// mode, where it stays editable.
KEL_API void codebox_updatelocked(t_codebox* x, t_object* view) {
    CodeBoxComponent* c = view_component(x, view);
    if (!c) return;
    bool locked = object_attr_getlong(view, sym("locked")) != 0;
    // A box inside a bar keeps its first view read-only whatever the lock says.
    bool readOnly = (x->insidebar && c == first_view(x)) || (locked && !x->drawermode);
    c->editor.getEditor().setReadOnly(readOnly);
}

namespace {

void* codebox_newpatcherview(t_codebox* x, t_object* view) {
    // Attaching to the view is what brings its zoomfactor, locked and rect changes to
    // codebox_notify; codebox_freepatcherview undoes it.
    object_attach_byptr_register(x, view, sym("nobox"));
    auto* c = new CodeBoxComponent(x);
    x->components->emplace_back(view, c);
    c->setVisible(true);
    c->margin = (int)x->margin;
    c->insideBar = x->insidebar != 0;
    // Comes after margin and insideBar are copied, since the layout is worked out from the
    // component's own copies.
    c->resized();
    bool locked = object_attr_getlong(view, sym("locked")) != 0;
    c->editor.getEditor().setReadOnly(x->insidebar ? true : locked && !x->drawermode);
    static t_symbol* const setcontained = gensym("setcontainedcomponent");
    // The component is handed over only when the view knows the message. The pair in x->components
    // keeps ownership either way.
    if (zgetfn(view, setcontained)) object_method(view, setcontained, x, (juce::Component*)c);
    codebox_update_font(x);
    if (x->code) {
        c->editor.getEditor().loadContent(kel::widgets::editor_text(x->code));
        // Filling the editor from the stored text is not an edit by the user.
        x->dirty = 0;
    }
    for (t_dictionary* d : *x->errors) add_error(c, d);
    return (void*)1;
}

void* codebox_freepatcherview(t_codebox* x, t_object* view) {
    juce::Component* held = nullptr;
    static t_symbol* const get = gensym("getcontainedcomponent");
    if (zgetfn(view, get)) object_method(view, get, x, &held);
    CodeBoxComponent* mine = view_component(x, view);
    if (mine) {
        // The text from the view that goes, unless another view stays to give it.
        if (x->components->size() == 1) refresh_code(x);
        auto& v = *x->components;
        // The pair leaves the list before the component is deleted, so no lookup can return a dead
        // component.
        v.erase(std::remove_if(v.begin(), v.end(), [&](auto& e) { return e.first == view; }), v.end());
        delete mine;
    }
    object_detach_byptr(x, view);
    // If other views remain, the stored text now comes from the new first view. If none does, this
    // returns at once and keeps the text taken above.
    refresh_code(x);
    return nullptr;
}

// Components live as long as their view, so showing or hiding the view needs no work.
void* codebox_nothing(t_codebox*, t_object*) { return nullptr; }

// Copying is possible only with a selection in this view's editor. The result is written even when
// the view has no editor, and is then 0.
void* codebox_cancopy_forview(t_codebox* x, t_object* view, long* out) {
    CodeBoxComponent* c = view_component(x, view);
    *out = c && !c->editor.getEditor().getHighlightedRegion().isEmpty() ? 1 : 0;
    return nullptr;
}
void* codebox_copy_forview(t_codebox* x, t_object* view) {
    if (CodeBoxComponent* c = view_component(x, view)) c->editor.getEditor().copyToClipboard();
    return nullptr;
}
void* codebox_selectall_forview(t_codebox* x, t_object* view) {
    if (CodeBoxComponent* c = view_component(x, view)) c->editor.getEditor().selectAll();
    return nullptr;
}
// An object argument has to be a JedCodeEditorComponent pointer, because it is cast without a
// check. Without one, the paste goes to the first view's editor.
t_kel_err codebox_paste(t_codebox* x, t_symbol*, long ac, t_atom* av, t_atom* rv) {
    auto* given = ac > 0 && atom_gettype(av) == A_OBJ ? (kel::widgets::JedCodeEditorComponent*)atom_getobj(av) : nullptr;
    if (given) given->handlePaste();
    else if (CodeBoxComponent* c = first_view(x)) c->editor.getEditor().handlePaste();
    if (rv) atom_setlong(rv, 0);
    return KEL_ERR_NONE;
}
void* codebox_updatecode(t_codebox* x) {
    refresh_code(x);
    return nullptr;
}
// Refreshes first, so the dictionary gets what the editor shows now. Empty text writes no "code"
// entry, which codebox_new reads back as no code.
void* codebox_jsave(t_codebox* x, t_dictionary* d) {
    refresh_code(x);
    if (x->code && x->code[0]) dictionary_appendstring(d, sym("code"), x->code);
    return nullptr;
}
// Answers 1 for points over the text and 0 over the frame, so the frame can still be used to
// handle the box. With margin 4 and a 200 by 200 rectangle, y runs from 16 to just under 184 and x
// lies strictly between 4 and 196.
long codebox_wantsunlockedinteraction(t_codebox* x, t_object* view, t_pt pt, long) {
    t_rect r{};
    jbox_get_rect_for_view(&x->box, view, &r);
    return pt.y >= 16 && pt.y < r.height - 16 && pt.x > x->margin && pt.x < r.width - x->margin ? 1 : 0;
}
long codebox_continuousfocus(t_codebox*) { return 1; }
void* codebox_notifyzoom(t_codebox* x, t_object* view) {
    if (CodeBoxComponent* c = view_component(x, view)) c->zoomTo((float)object_attr_getfloat(view, sym("zoomfactor")));
    return nullptr;
}
void* codebox_compile(t_codebox* x) {
    if (x->compiletarget) object_method(x->compiletarget, sym("compile"));
    return nullptr;
}
// Replaces the stored text and reloads it into all views, unlike the editing messages, which act
// on the first. The string's characters are copied; a null string gives a one-byte buffer holding
// just the terminator.
void* codebox_setcode(t_codebox* x, t_object* string) {
    const char* t = string ? string_getptr((t_string*)string) : nullptr;
    if (x->code) sysmem_freeptr(x->code);
    size_t n = t ? std::strlen(t) : 0;
    x->code = (char*)sysmem_newptr((long)n + 1);
    if (x->code) {
        if (n) std::memcpy(x->code, t, n);
        x->code[n] = 0;
    }
    for (auto& [v, c] : *x->components) c->editor.getEditor().loadContent(kel::widgets::editor_text(x->code));
    return nullptr;
}
// The editing messages act on the first view's editor. One function per message: the view
// calls them directly with itself as the argument, so none can tell them apart by selector.
enum class Edit { Cut, Copy, Paste, SelectAll, Clear, Undo, Redo };
// E is fixed at compile time, so each instantiation is a separate function with one action and its
// own address for the method table.
template <Edit E> void* codebox_edit(t_codebox* x) {
    CodeBoxComponent* c = first_view(x);
    if (!c) return nullptr;
    auto& ed = c->editor.getEditor();
    switch (E) {
    case Edit::Cut: ed.cutToClipboard(); break;
    case Edit::Copy: ed.copyToClipboard(); break;
    case Edit::Paste: ed.pasteFromClipboard(); break;
    case Edit::SelectAll: ed.selectAll(); break;
    // Removes the selection without putting it on the clipboard, which is the difference from Cut.
    case Edit::Clear: ed.deleteForwards(false); break;
    case Edit::Undo: ed.undo(); break;
    case Edit::Redo: ed.redo(); break;
    }
    return nullptr;
}
// Takes the same names as the editing messages registered in codebox_initclass. An unknown name,
// or a box with no view open, counts as disabled.
long codebox_menuitem_enable(t_codebox* x, t_symbol* s) {
    CodeBoxComponent* c = first_view(x);
    if (!c || !s) return 0;
    auto& ed = c->editor.getEditor();
    auto& doc = c->editor.getDocument();
    const char* n = s->s_name;
    if (!std::strcmp(n, "bundo")) return doc.getUndoManager().canUndo();
    if (!std::strcmp(n, "bredo")) return doc.getUndoManager().canRedo();
    if (!std::strcmp(n, "bpaste")) return (jclipboard_datatypes() & CLIPBOARD_TEXT) ? 1 : 0;
    if (!std::strcmp(n, "bcopy") || !std::strcmp(n, "bcut") || !std::strcmp(n, "bclear"))
        return !ed.getHighlightedRegion().isEmpty();
    if (!std::strcmp(n, "selectall")) return doc.getNumCharacters() > 0;
    return 0;
}
// The annotations are cleared from the views before the dictionaries they were made from are
// freed.
t_kel_err codebox_clearerrors(t_codebox* x, t_symbol*, long, t_atom*, t_atom* rv) {
    for (auto& [v, c] : *x->components) c->editor.getAnnotations().clearAnnotations();
    for (t_dictionary* d : *x->errors) object_free(d);
    x->errors->clear();
    if (rv) atom_setlong(rv, 0);
    return KEL_ERR_NONE;
}
// Works on a clone, so the caller keeps its own dictionary. The clone belongs to x->errors until
// codebox_clearerrors or codebox_free frees it.
t_kel_err codebox_seterror(t_codebox* x, t_symbol*, long ac, t_atom* av, t_atom* rv) {
    if (ac > 0 && atom_gettype(av) == A_OBJ)
        if (t_dictionary* d = dictionary_clone((t_dictionary*)atom_getobj(av))) {
            for (auto& [v, c] : *x->components) add_error(c, d);
            x->errors->push_back(d);
        }
    if (rv) atom_setlong(rv, 0);
    return KEL_ERR_NONE;
}
t_kel_err codebox_highlight_range(t_codebox* x, t_symbol*, long ac, t_atom* av, t_atom* rv) {
    CodeBoxComponent* c = first_view(x);
    if (ac == 4 && c) {
        auto& doc = c->editor.getDocument();
        juce::CodeDocument::Position a(doc, (int)atom_getlong(av), (int)atom_getlong(av + 1));
        juce::CodeDocument::Position b(doc, (int)atom_getlong(av + 2), (int)atom_getlong(av + 3));
        c->editor.getEditor().selectRegion(a, b.getPosition() > a.getPosition() ? b : a);
    }
    if (rv) atom_setlong(rv, 0);
    return KEL_ERR_NONE;
}
void* codebox_repaint(t_codebox* x) {
    for (auto& [v, c] : *x->components) c->repaint();
    return nullptr;
}
// Selects an empty range at position 0, which also moves the caret there in each view. Error
// annotations stay.
void* codebox_clear_highlights(t_codebox* x) {
    for (auto& [v, c] : *x->components) {
        auto& doc = c->editor.getDocument();
        c->editor.getEditor().selectRegion(juce::CodeDocument::Position(doc, 0), juce::CodeDocument::Position(doc, 0));
    }
    return nullptr;
}

// For "attr_modified" the data is the attribute object and supplies the name. The view-related
// branches take the sender as the view; the font and colour branches read the box's own fields
// instead.
void* codebox_notify(t_codebox* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    if (msg == sym("attr_modified") && data) {
        t_symbol* name = (t_symbol*)object_method((t_object*)data, sym("getname"));
        t_object* view = (t_object*)sender;
        if (name == sym("zoomfactor")) codebox_notifyzoom(x, view);
        else if (name == sym("locked")) codebox_updatelocked(x, view);
        else if (name == sym("rect") && x->drawermode && view_component(x, view)) {
            t_rect r{};
            object_attr_get_rect(view, sym("rect"), &r);
            // In drawer mode the box fills its view. A view rectangle of 40 60 300 500 gives the
            // box 0 0 300 500, since the box is placed relative to the view.
            r.x = r.y = 0;
            jbox_set_rect_for_view(&x->box, view, &r);
        } else if (name == sym("textcolor")) {
            if (CodeBoxComponent* c = first_view(x))
                c->editor.getEditor().setColour(juce::CodeEditorComponent::defaultTextColourId, rgba(x->textcolor));
        } else if (name == sym("fontname") || name == sym("fontsize") || name == sym("fontface"))
            codebox_update_font(x);
    }
    // Each notification is passed on to the base box too, including those handled above.
    return jbox_notify(&x->box, s, msg, sender, data);
}

// Each component keeps its own copy of the margin, so a change has to be copied to all of them and
// followed by a new layout. Without a value the margin returns to 4, the class default.
t_kel_err set_margin(t_codebox* x, void*, long ac, t_atom* av) {
    t_atom_long m = ac ? atom_getlong(av) : 4;
    if (m == x->margin) return KEL_ERR_NONE;
    x->margin = m;
    for (auto& [v, c] : *x->components) {
        c->margin = (int)m;
        c->resized();
    }
    return KEL_ERR_NONE;
}
t_kel_err set_insidebar(t_codebox* x, void*, long ac, t_atom* av) {
    // Any nonzero value is stored as 1, so the comparison below detects real changes only.
    t_atom_long on = ac && atom_getlong(av) ? 1 : 0;
    if (on == x->insidebar) return KEL_ERR_NONE;
    x->insidebar = on;
    for (auto& [v, c] : *x->components) c->insideBar = on != 0;
    return KEL_ERR_NONE;
}

void* codebox_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d || !s_codebox) return nullptr;
    auto* x = (t_codebox*)object_alloc(s_codebox);
    if (!x) return nullptr;
    // Both lists must exist before jbox_new: if that fails, object_free runs codebox_free, which
    // goes through both of them.
    x->components = new std::vector<std::pair<t_object*, CodeBoxComponent*>>();
    x->errors = new std::vector<t_dictionary*>();
    x->code = nullptr;
    x->compiletarget = nullptr;
    x->syntax = sym(".js");
    x->margin = 4;
    x->insidebar = 0;
    x->fixedwidth = 1;
    x->drawermode = 0;
    // First inlet drawn, no box frame, resizable both ways.
    if (jbox_new(&x->box, BOXFLAG_DRAWFIRSTIN | BOXFLAG_NOBORDER | BOXFLAG_GROWBOTH, ac, av) != KEL_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    const char* code = nullptr;
    if (dictionary_getstring(d, sym("code"), &code) == KEL_ERR_NONE && code) {
        size_t n = std::strlen(code);
        x->code = (char*)sysmem_newptr((long)n + 1);
        if (x->code) std::memcpy(x->code, code, n + 1);
    }
    // A box created without a saved rectangle starts at 200 by 200.
    if (!dictionary_hasentry(d, sym("patching_rect"))) x->box.patching_rect.width = x->box.patching_rect.height = 200;
    // Runs after the defaults above, so values saved in the dictionary win. The setters walk
    // x->components, which must exist by now.
    attr_dictionary_process(x, d);
    // "dirty" is itself an attribute, so it is reset after the dictionary has been applied.
    x->dirty = 0;
    x->wheelguard = 0;
    jbox_ready(&x->box);
    return x;
}

// The base box is freed first, while the lists still exist, so a notification sent during that
// step still finds them.
void codebox_free(t_codebox* x) {
    jbox_free(&x->box);
    for (auto& [v, c] : *x->components) delete c;
    delete x->components;
    if (x->code) sysmem_freeptr(x->code);
    for (t_dictionary* d : *x->errors) object_free(d);
    delete x->errors;
}

} // namespace

KEL_API void codebox_initclass(void) {
    // Repeated calls do nothing; jed_initclass calls this each time it sets up its own class.
    if (s_codebox) return;
    t_class* c = class_new("codebox", (method)codebox_new, (method)codebox_free, (long)sizeof(t_codebox), nullptr, A_GIMME, 0);
    // With this flag the constructor is given a dictionary, which codebox_new requires.
    class_setflags(c, class_getflags(c) | CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, BOXFLAG_FONTATTR);
    struct Direct {
        const char* name;
        method m;
    } direct[] = {
        {"notify", (method)codebox_notify},
        {"patcherview_vis", (method)codebox_nothing},
        {"patcherview_invis", (method)codebox_nothing},
        {"newpatcherview", (method)codebox_newpatcherview},
        {"freepatcherview", (method)codebox_freepatcherview},
        {"cancopy_forview", (method)codebox_cancopy_forview},
        {"copy_forview", (method)codebox_copy_forview},
        {"selectall_forview", (method)codebox_selectall_forview},
        {"updatecode", (method)codebox_updatecode},
        {"jsave", (method)codebox_jsave},
        {"wantsunlockedinteraction", (method)codebox_wantsunlockedinteraction},
        {"unlockedinteraction_continuousfocus", (method)codebox_continuousfocus},
        {"notifyzoom", (method)codebox_notifyzoom},
        {"setcode", (method)codebox_setcode},
        {"menuitem_enable", (method)codebox_menuitem_enable},
        {"repaint", (method)codebox_repaint},
        {"clear_highlights", (method)codebox_clear_highlights},
        {"setcompiletarget", (method)codebox_setcompiletarget},
    };
    // A_CANT marks methods that are called directly with C arguments and cannot be sent as typed
    // messages from a patcher.
    for (const Direct& d : direct) class_addmethod(c, d.m, d.name, A_CANT, 0);
    class_addmethod(c, (method)codebox_compile, "compile", 0);
    const Direct edits[] = {{"bcut", (method)codebox_edit<Edit::Cut>},         {"bcopy", (method)codebox_edit<Edit::Copy>},
                            {"bpaste", (method)codebox_edit<Edit::Paste>},     {"selectall", (method)codebox_edit<Edit::SelectAll>},
                            {"bclear", (method)codebox_edit<Edit::Clear>},     {"bundo", (method)codebox_edit<Edit::Undo>},
                            {"bredo", (method)codebox_edit<Edit::Redo>}};
    for (const Direct& d : edits) class_addmethod(c, d.m, d.name, 0);
    // A_GIMMEBACK methods take an atom list and return their result through the last argument,
    // hence the different signatures of these four.
    class_addmethod(c, (method)codebox_paste, "paste", A_GIMMEBACK, 0);
    class_addmethod(c, (method)codebox_clearerrors, "clearerrors", A_GIMMEBACK, 0);
    class_addmethod(c, (method)codebox_seterror, "seterror", A_GIMMEBACK, 0);
    class_addmethod(c, (method)codebox_highlight_range, "highlight_range", A_GIMMEBACK, 0);
    class_attr_addattr_parse(c, "patching_rect", "default", sym("float64"), 0, "0. 0. 200. 200.");
    class_addattr(c, attr_offset_new("syntax", sym("symbol"), 0, nullptr, nullptr, offsetof(t_codebox, syntax)));
    class_attr_addattr_parse(c, "syntax", "default", sym("symbol"), 0, ".js");
    class_addattr(c, attr_offset_new("margin", sym("long"), 0, nullptr, (method)set_margin, offsetof(t_codebox, margin)));
    class_attr_addattr_parse(c, "margin", "default", sym("long"), 0, "4");
    class_addattr(c, attr_offset_new("dirty", sym("char"), 0, nullptr, nullptr, offsetof(t_codebox, dirty)));
    class_addattr(c, attr_offset_new("insidebar", sym("long"), 0, nullptr, (method)set_insidebar, offsetof(t_codebox, insidebar)));
    class_attr_addattr_parse(c, "insidebar", "default", sym("long"), 0, "0");
    class_addattr(c, attr_offset_new("drawermode", sym("char"), 0, nullptr, nullptr, offsetof(t_codebox, drawermode)));
    class_attr_addattr_parse(c, "drawermode", "invisible", sym("long"), 0, "1");
    class_addattr(c, attr_offset_array_new("textcolor", sym("float64"), 4, 0, nullptr, (method)jgraphics_attr_setrgba, 0,
                                           offsetof(t_codebox, textcolor)));
    class_addattr(c, attr_offset_array_new("bgcolor", sym("float64"), 4, 0, nullptr, (method)jgraphics_attr_setrgba, 0,
                                           offsetof(t_codebox, bgcolor)));
    for (const char* a : {"textcolor", "bgcolor"}) {
        class_attr_addattr_parse(c, a, "paint", sym("long"), 0, "1");
        class_attr_addattr_parse(c, a, "style", sym("symbol"), 0, "rgba");
        class_attr_addattr_parse(c, a, "save", sym("long"), 0, "1");
        class_attr_addattr_format(c, a, "category", sym("symbol"), 0, "s", gensym_tr("Color"));
        class_attr_setstyle(c, a);
    }
    class_attr_addattr_parse(c, "textcolor", "preview", sym("symbol"), 0, "text_letter");
    class_attr_addattr_format(c, "textcolor", "label", sym("symbol"), 0, "s", gensym_tr("Text Color"));
    class_attr_addattr_parse(c, "bgcolor", "preview", sym("symbol"), 0, "rect_fill");
    class_attr_addattr_format(c, "bgcolor", "label", sym("symbol"), 0, "s", gensym_tr("Background Color"));
    class_attr_addattr_parse(c, "bgcolor", "legacydefault", sym("float64"), 0,
                             "0.49019607843137 0.49803921568627 0.51764705882353 1.");
    class_attr_addattr_parse(c, "bgcolor", "default", sym("float64"), 0, "0.49019607843137 0.49803921568627 0.51764705882353 1.");
    class_attr_addattr_parse(c, "textcolor", "default", sym("float64"), 0, "0.88 0.88 0.88 1.");
    class_addattr(c, attr_offset_new("fontpanel_isfixedwidth", sym("char"), 0, nullptr, nullptr,
                                     offsetof(t_codebox, fixedwidth)));
    class_attr_addattr_parse(c, "fontpanel_isfixedwidth", "invisible", sym("long"), 0, "1");
    class_register(sym("box"), c);
    // Set last, so codebox_new refuses to build a box until all methods and attributes are in
    // place.
    s_codebox = c;
}
