// The colour cell: its swatch, the drag of its colour, a dropped colour, and the colour
// pop-up it opens through a hidden colour well. The well lives in a small patcher of the
// cell's own, so the patcher shown is never saved or undone with it; each cell keeps one
// well at most, made again at each opening and freed with the cell.
#include "ui/widgets/dataview/kel_colourcell.h"

#include "data/dictionary.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "prefs/kel_style.h"
#include "ui/view/kel_patcherview.h"
#include "ui/widgets/controls/kel_colorwidgets.h"
#include "ui/view/kel_uievent.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "patcher/kel_jdrag.h"
#include "ui/widgets/interface/kel_interface.h"

#include <cstdio>
#include <string>

namespace {
t_symbol* sym(const char* s) { return gensym(s); }

// Channels are narrowed to float, then held by JUCE as 8 bits each and clamped to 0 to 1, so a
// colour that passes through here comes back rounded: 0.35 becomes 89/255, about 0.349.
juce::Colour jcol(const t_jrgba& c) {
    return juce::Colour::fromFloatRGBA((float)c.red, (float)c.green, (float)c.blue, (float)c.alpha);
}
t_jrgba jrgba(juce::Colour c) {
    return {c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue(), c.getFloatAlpha()};
}
juce::Colour named(const char* name) {
    juce::Colour c = juce::Colours::black;
    jcolor_getjucecolor(sym(name), &c);
    return c;
}

} // namespace

ColorCustomComponent::ColorCustomComponent(DataViewComponent& v, long f, t_symbol* s) : ColourCellBase(v, f, s) {}

// The order follows who uses what: the pop-up was made on the well, and the well lives in the
// patcher, so they are freed in that order. The base destructor calls hidePopup again and then
// finds popup null.
ColorCustomComponent::~ColorCustomComponent() {
    hidePopup();
    freeWell();
    if (wellPatcher) object_free(wellPatcher);
    wellPatcher = nullptr;
    view.clickScreen.reset();
}

// The member is cleared before the deletion, so code reached during it sees no well. The proxy is
// detached first, so it hears nothing of the well's end. Does nothing when there is no well.
void ColorCustomComponent::freeWell() {
    if (t_object* w = well) {
        well = nullptr;
        if (proxy) object_detach_byptr(proxy, w);
        if (wellPatcher) jpatcher_deleteobj((t_jpatcher*)wellPatcher, (t_jbox*)w);
    }
}

// Takes three or four numbers as a plain colour, alpha being 1 when absent, and a single
// dictionary as a gradient. Anything else returns early and keeps what the cell showed before. An
// existing well is given the new value too.
void ColorCustomComponent::setState() {
    t_atom v[4];
    long n = view.getSectionCellValues(cell(), v, 4);
    if (n == 3 || n == 4) {
        colour = juce::Colour::fromFloatRGBA((float)atom_getfloat(v), (float)atom_getfloat(v + 1), (float)atom_getfloat(v + 2),
                                             n == 4 ? (float)atom_getfloat(v + 3) : 1.0f);
    } else if (n == 1 && v[0].a_type == A_OBJ && v[0].a_w.w_obj && object_isdictionary(v[0].a_w.w_obj)) {
        fillspec_fromdictionary((t_dictionary*)v[0].a_w.w_obj, &fill);
        gradient = true;
    } else {
        return;
    }
    updateWell();
    repaint();
}

void ColorCustomComponent::updateWell() {
    if (!well) return;
    if (gradient) {
        object_method(well, sym("set"), &fill, (void*)1, (void*)0);
    } else {
        t_jrgba c = jrgba(colour);
        object_attr_setvalueof(well, sym("color"), 0, nullptr);
        t_atom a[4];
        atom_setfloat(a, c.red);
        atom_setfloat(a + 1, c.green);
        atom_setfloat(a + 2, c.blue);
        atom_setfloat(a + 3, c.alpha);
        object_attr_setvalueof(well, sym("color"), 4, a);
    }
}

// Insets the cell by 4 at the left and 3 above and below, with the width capped at 100. A cell of
// 200 by 22 gives 100 by 16, one 60 wide gives 52, and one 5 wide gives 0 rather than -3.
juce::Rectangle<float> ColorCustomComponent::swatch() const {
    const float w = (float)juce::jmin(getWidth() - 8, 100), h = (float)(getHeight() - 6);
    return {4.0f, 3.0f, juce::jmax(0.0f, w), juce::jmax(0.0f, h)};
}

void ColorCustomComponent::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    const juce::Rectangle<float> r = swatch();
    const float w = r.getWidth(), h = r.getHeight(), corner = h / 2;
    if (gradient) {
        t_jrgba a = fill.color1, b = fill.color2;
        g.setGradientFill(juce::ColourGradient(jcol(a), r.getX(), r.getY(), jcol(b), r.getRight(), r.getBottom(), false));
    } else if (colour.getFloatAlpha() < 1.0f) {
        // A translucent colour is shown over black on the upper left and over white on the lower
        // right. The gradient points lie close together across the swatch's rising diagonal, so
        // the halves meet in a nearly sharp edge. For 100 by 16 the centre is (54, 11) and the
        // points are (53.84, 10) and (54.16, 12).
        const float cx = w / 2 + 4, cy = h / 2 + 3;
        juce::Colour dark = juce::Colours::black.overlaidWith(colour), light = juce::Colours::white.overlaidWith(colour);
        g.setGradientFill(juce::ColourGradient(dark, cx - 0.01f * h, cy - 0.01f * w, light, cx + 0.01f * h, cy + 0.01f * w, false));
    } else {
        g.setColour(colour);
    }
    g.fillRoundedRectangle(r, corner);
    // A drop hovering over the cell wins over an open pop-up, and both use a thicker outline than
    // the resting state.
    if (dropHover) g.setColour(named("patcher_box_selection")), g.drawRoundedRectangle(r, corner, 2.0f);
    else if (popupShown) g.setColour(named("text_editingcolor")), g.drawRoundedRectangle(r, corner, 2.0f);
    else g.setColour(named("kelwindow_posttext")), g.drawRoundedRectangle(r, corner, 1.0f);
    DataTableComponent::paint(g);
}

void ColorCustomComponent::mouseDown(const juce::MouseEvent&) {
    KEL_UI_EVENT(Mouse);
    if (view.isMenuShowing()) inputAttemptWhenModal();
}

void ColorCustomComponent::mouseDrag(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    // One drag per press: dragStarted holds until mouseUp. A gradient never starts one, as the
    // drag text carries a single colour.
    if (!e.mouseWasDraggedSinceMouseDown() || gradient || dragStarted) return;
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor(this);
    if (!container) return;
    const int side = juce::jmax(1, getHeight());
    juce::Image image(juce::Image::ARGB, side, side, true);
    {
        juce::Graphics g(image);
        g.fillAll(colour);
        g.setColour(juce::Colours::black);
        g.drawRect(0, 0, side, side, 1);
    }
    image.multiplyAllAlphas(0.9f);
    const t_jrgba c = jrgba(colour);
    const char* text = jdrag_color_tostring(name, c.red, c.green, c.blue, c.alpha);
    dragStarted = true;
    // Puts the image's top left corner at the cell's: a drag at (30, 10) gives (-30, -10).
    juce::Point<int> offset(-e.x, -e.y);
    container->startDragging(juce::String::fromUTF8(text ? text : ""), this, juce::ScaledImage(image), true, &offset);
}

void ColorCustomComponent::mouseUp(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    // Movement counts even when no drag began, as in a gradient cell, so releasing after it is not
    // taken for a click.
    const bool dragged = dragStarted || e.mouseWasDraggedSinceMouseDown();
    dragStarted = false;
    if (dragged) return;
    if (view.isMenuShowing()) {
        inputAttemptWhenModal();
        return;
    }
    notifyClicked();
    popUpColourSelector();
}

// Opens the pop-up without notifyClicked, and reports the key as handled even when nothing opens.
bool ColorCustomComponent::returnKeyPressed() {
    KEL_UI_EVENT(Key);
    popUpColourSelector();
    return true;
}

void ColorCustomComponent::handleColorChange(const t_jrgba* c) {
    colour = jcol(*c);
    ColourCellBase::handleColorChange(c);
}

bool ColorCustomComponent::isInterestedInDragSource(const SourceDetails& details) {
    t_jdrag* d = jdrag_fromstring(details.description.toString().toRawUTF8());
    if (!d) return false;
    jdrag_clearactions(d);
    return jdrag_matchdragrole(d, sym("attribute"), 0) || jdrag_matchdragrole(d, sym("color"), 0);
}

void ColorCustomComponent::itemDragEnter(const SourceDetails&) {
    KEL_UI_EVENT(Mouse);
    dropHover = true;
    repaint();
}
void ColorCustomComponent::itemDragExit(const SourceDetails&) {
    KEL_UI_EVENT(Mouse);
    dropHover = false;
    repaint();
}

void ColorCustomComponent::itemDropped(const SourceDetails& details) {
    KEL_UI_EVENT(Mouse);
    t_jdrag* d = jdrag_fromstring(details.description.toString().toRawUTF8());
    // Only a drag with the color role and without the attribute role yields a source object. With
    // none, av stays null and the drop just clears the highlight.
    t_object* o = d && !jdrag_matchdragrole(d, sym("attribute"), 0) && jdrag_matchdragrole(d, sym("color"), 0) ? jdrag_getobject(d, 0)
                                                                                                            : nullptr;
    long ac = 0;
    t_atom* av = nullptr;
    if (o && object_attr_getvalueof(o, sym("color"), &ac, &av) == 0 && ac >= 3) {
        t_jrgba c{atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), ac > 3 ? atom_getfloat(av + 3) : 1.0};
        notifyBegin();
        handleColorChange(&c);
        notifyEnd();
    }
    sysmem_freeptr(av);
    dropHover = false;
    repaint();
}

void ColorCustomComponent::popUpColourSelector() {
    // The click that closed the pop-up does not open it again.
    if (proxy && juce::Time::currentTimeMillis() - proxy->hidden < 500) return;
    t_object* pv = view.getPatcherView();
    if (!pv || !patcherview_get_patcher(pv) || !proxy) return;
    // Clears what an earlier opening left, so the cell never holds two pop-ups or two wells.
    hidePopup();
    freeWell();
    if (!wellPatcher) wellPatcher = (t_object*)object_new_typed(sym("nobox"), sym("jpatcher"), 0, nullptr);
    if (!wellPatcher) return;
    // The attribute's name quoted, so that blanks or "@" in it add no attributes.
    well = newobject_sprintf((t_jpatcher*)wellPatcher,
                             "@kelclass colorwell @patching_rect -100 -100 10 10 @colorattrname %s @bgcolor 0 0 0 1 @preview default "
                             "@captiontext %s @draggable 0 @dragrole color @isfillattr %ld @hidden 1",
                             kelcolorwidgets::quoted_word(name ? name->s_name : "").c_str(), "\"\"", (long)(gradient ? 1 : 0));
    if (!well) return;
    object_attach_byptr_register(proxy, well, sym("box"));
    view.addClickScreen((t_object*)proxy);
    updateWell();
    t_atom a[3];
    atom_setobj(a, well);
    atom_setlong(a + 1, 0);
    atom_setlong(a + 2, gradient ? 8 : 0);
    popup = (t_object*)object_new_typed(sym("nobox"), sym("colorpopup"), 3, a);
    // Undoes the click screen and the well; the patcher stays for the next opening.
    if (!popup) {
        view.clickScreen.reset();
        freeWell();
        return;
    }
    object_attach_byptr_register(proxy, popup, sym("nobox"));
    juce::Rectangle<int> b = getScreenBounds();
    t_rect r{(double)b.getX(), (double)b.getY(), (double)b.getWidth(), (double)b.getHeight()};
    object_method(popup, sym("show"), pv, pv, &r);
    // The free notice of an earlier pop-up sets this to true, and left so it would make
    // proxy_clickinscreen ignore clicks. The reset therefore comes after hidePopup.
    proxy->popupGone = false;
    view.openColourCell = this;
    // A change left open by an earlier pop-up would make the next notifyBegin do nothing.
    inChange = false;
    popupShown = true;
    repaint();
}
