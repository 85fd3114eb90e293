// Mapping mode on the canvas: the overlay that veils the patcher and picks the parameter to
// learn, the canvas's learning focus box, the view's mapping commands and messages, and the
// relay of box progress bars.
#include "ui/view/mappingoverlay.h"

#include "graphics/jgraphics_juce.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_eventcontext.h"
#include "kernel/kel_obex.h"
#include "objects/kel_objects.h"
#include "patcher/kel_controller.h"
#include "ui/view/kel_patcherview.h"
#include "ui/view/kel_viewcommands.h"
#include "ui/widgets/bars/kel_drawercontroller.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/interface/kel_ui_hooks.h"
#include "prefs/kel_translation.h"

#include <algorithm>
#include <vector>

namespace kelview {

namespace {

// The detour through void (*)(void) lets handlers with differing signatures be cast to method
// without a function-type cast warning. The arguments are therefore unchecked: a handler's
// parameters have to match the type list it is registered with.
#define VM(fn) ((method)(void (*)(void))(fn))

t_symbol* empty() { return gensym(""); }
t_object* patcherOf(t_object* view) { return view ? (t_object*)asView(view)->patcher : nullptr; }

// The parameter layer's answers; without it no box is a parameter and nothing is mapped.
auto& params() { return ui_hooks()->params; }
// Like the helpers below, this answers for a missing hook too, so callers meet null or 0 rather
// than a call through a null pointer. A null name and an empty one both mean that the box has no
// parameter, and callers test for both.
t_symbol* paramName(t_object* p, t_object* box) { return params().name ? params().name(p, box) : nullptr; }
long isParameter(t_object* p, t_object* box) { return params().isparameter ? params().isparameter(p, box) : 0; }
// With candidates 0 the question is whether the box can be mapped as it stands; with 1, boxes that
// would first need parameter mode turned on count as well. The overlay's painting tells the two
// apart, while the commands ask with 1.
long isMappable(t_object* p, t_object* box, long candidates) {
    return params().ismappable ? params().ismappable(p, box, candidates) : 0;
}
long enableState(t_object* p, t_object* box) { return params().enablestate ? params().enablestate(p, box) : 0; }
long isMapped(t_object* p, t_symbol* kind, t_symbol* name) {
    return params().map_ismapped ? params().map_ismapped(p, kind, name) : 0;
}
long isMapping(t_object* p, t_symbol** kind, t_jrgb* colour) {
    return params().map_ismapping ? params().map_ismapping(p, kind, colour) : 0;
}
void setMappingEnabled(t_object* p, t_symbol* kind, unsigned long on) {
    if (params().map_enable) params().map_enable(p, kind, on);
}
void learn(t_object* p, t_symbol* name) {
    if (params().map_learn) params().map_learn(p, name);
}
void deleteMap(t_object* p, t_symbol* kind, t_symbol* name) {
    if (params().map_delete) params().map_delete(p, kind, name);
}

// Parameter mode of one box as one undoable change, inside the event the patcher owns.
void setParameterEnable(t_jpatcher* p, t_jbox* box, long on) {
    // The attribute goes through the controller, not straight to the box, so that the change can
    // be undone. Without a controller nothing is changed. The begin and end calls have to stay
    // paired around it, with the patcher stored as the event's data before the attribute is set.
    t_object* ctl = jpatcher_get_controller(p);
    if (!ctl) return;
    t_atom a;
    atom_setlong(&a, on);
    eventcontext_begin(16, 4096, p, nullptr);
    if (t_eventcontext* ec = eventcontext_get()) ec->ec_data = p;
    jpatchercontroller_setattr(ctl, box, gensym("parameter_enable"), 1, &a);
    eventcontext_end();
}

// The product is capped at full saturation: 0.8 by 1.5 would be 1.2 and becomes 1.0. Factors below
// 1 mute the colour, as the frame and border in paint do.
juce::Colour saturated(juce::Colour c, float factor) {
    return c.withSaturation(std::min(1.0f, c.getSaturation() * factor));
}

// The mappable box component at the point of the event within one view, or null.
BoxComponent* boxUnder(ParameterMappingOverlay* overlay, t_object* view, const juce::MouseEvent& e) {
    juce::Component* content = nullptr;
    object_method(view, gensym("patchercontentcomponent"), &content);
    if (!content) return nullptr;
    // A hit test that reached the overlay would stop there while it intercepts clicks, so it is
    // made transparent for this one lookup. The setting must come back right after, or later
    // clicks would fall through to the boxes; the early return for a view without content
    // therefore stands before the change.
    overlay->setInterceptsMouseClicks(false, true);
    juce::Point<int> pt = e.getEventRelativeTo(content).getPosition();
    juce::Component* hit = content->getComponentAt(pt);
    overlay->setInterceptsMouseClicks(true, true);
    // The deepest component may be part of a box, or a box of a view shown inside one.
    for (juce::Component* c = hit; c && c != content->getParentComponent(); c = c->getParentComponent())
        if (auto* bc = dynamic_cast<BoxComponent*>(c)) return bc;
    // Reached when the point lies on bare canvas or outside the content. Whether a box that was
    // found has a parameter or can be mapped is not tested here; that is left to the callers.
    return nullptr;
}

// Kel's Control is Super on Linux (Command is Ctrl): given in the event or held now.
bool controlDown(const juce::ModifierKeys& m) {
    return (m.getRawFlags() & KEL_JUCE_SUPER_MODIFIER) ||
           (kel_juce_modifiers_with_system_keys(m).getRawFlags() & KEL_JUCE_SUPER_MODIFIER);
}
bool noModifiers(const juce::ModifierKeys& m) { return !m.isShiftDown() && !controlDown(m) && !m.isAltDown() && !m.isCommandDown(); }

} // namespace

// ---- the overlay ----

ParameterMappingOverlay::ParameterMappingOverlay(PatcherComponent& canvas)
    : owner(canvas), mappingSource(empty()), paintsMapping(!canvas.patcher || !jpatcher_is_in_keltilde(canvas.patcher)) {
    // Not opaque, so the patcher shows through the veil, and hidden until mapping starts. The
    // source begins as the empty symbol and is never set to null, so it can be passed on as a map
    // kind without a test. In a patcher inside kel~ the overlay still takes clicks but paints
    // nothing.
    setOpaque(false);
    setAlwaysOnTop(true);
    setVisible(false);
}

ParameterMappingOverlay::~ParameterMappingOverlay() = default;

void ParameterMappingOverlay::enableMapping(bool on, t_symbol* source, const t_jrgb* colour) {
    // A null colour keeps the one from the last call. The source falls back to the empty symbol
    // when mapping ends, and updateVisibility comes last so that its repaint shows the new colour
    // and source.
    if (colour)
        mappingColour = juce::Colour::fromFloatRGBA((float)colour->red, (float)colour->green, (float)colour->blue, 1.0f);
    mappingSource = on && source ? source : empty();
    updateVisibility(on);
}

void ParameterMappingOverlay::updateVisibility(bool show) {
    // Already in the wanted state: a change from one source to another needs a repaint, not a
    // second fade. During a fade-in the component counts as visible, so a repeated call does not
    // restart it.
    if (isVisible() == show) {
        repaint();
        return;
    }
    auto& animator = juce::Desktop::getInstance().getAnimator();
    if (show) {
        toFront(false);
        if (PatcherComponent::s_boxfadetime > 0 && owner.isShowing()) {
            setAlpha(0.0f);
            setVisible(true);
            animator.fadeIn(this, PatcherComponent::s_boxfadetime);
        } else {
            setAlpha(1.0f);
            setVisible(true);
        }
    } else {
        // Hiding may interrupt a fade-in. The animation is dropped where it stands and the alpha
        // put back to 1, since it would otherwise keep the half-faded value.
        animator.cancelAnimation(this, false);
        setAlpha(1.0f);
        setVisible(false);
    }
}

bool ParameterMappingOverlay::enableLearningForBoxComponent(BoxComponent* bc) {
    t_object* box = bc ? (t_object*)bc->box : nullptr;
    // The name is looked up in the patcher of the box's own canvas, which can be a subpatcher of
    // the one the overlay lies on. Learning is started in that same patcher.
    t_symbol* name = box ? paramName((t_object*)bc->canvas.patcher, box) : nullptr;
    if (!name || !*name->s_name) return false;
    learn((t_object*)bc->canvas.patcher, name);
    return true;
}

// Callback for jpatcher_traverse; answering 1 ends the traversal. A patcher can be open in several
// views, so those under another top view are passed over, and the top view's overlay must be the
// one that was clicked. The first view that fits decides: with no box under the mouse there, the
// answer is 0 and the traversal moves on to other patchers.
long overlay_getparameterboxundermouse(t_jpatcher* patcher, void* arg) {
    auto* info = (_overlay_mouseeventinfo*)arg;
    for (t_object* v = jpatcher_get_firstview(patcher); v; v = patcherview_get_nextview(v)) {
        if (patcherview_get_topview(v) != info->topview) continue;
        juce::Component* overlay = nullptr;
        object_method(info->topview, gensym("mappingoverlaycomponent"), &overlay);
        if (overlay != info->overlay) continue;
        BoxComponent* bc = boxUnder(info->overlay, v, *info->event);
        if (!bc) return 0;
        info->found = bc;
        // The view is taken from the box found, not from the loop, because the hit may lie in a
        // view nested inside one of this view's boxes.
        info->view = bc->canvas.view;
        return 1;
    }
    return 0;
}

// A plain click learns the box's parameter. A Command click first turns parameter mode on for a
// box that could be mapped, then learns; the order matters because learning is refused while the
// box has no parameter name. Any other modifier answers 0, which lets mouseDown fall back to the
// context menu.
long overlay_enableparameterboxundermouse(t_jpatcher* patcher, void* arg) {
    auto* info = (_overlay_mouseeventinfo*)arg;
    if (!overlay_getparameterboxundermouse(patcher, arg)) return 0;
    BoxComponent* bc = info->found;
    juce::ModifierKeys m = info->event->mods;
    if (noModifiers(m)) return info->overlay->enableLearningForBoxComponent(bc) ? 1 : 0;
    t_jpatcher* p = bc->canvas.patcher;
    if (m.isCommandDown() && isMappable((t_object*)p, (t_object*)bc->box, 1)) {
        setParameterEnable(p, bc->box, 1);
        return info->overlay->enableLearningForBoxComponent(bc) ? 1 : 0;
    }
    return 0;
}

void overlay_showcontextmenu(_overlay_mouseeventinfo* info) {
    if (!info->found || !info->view || !jbox_get_object(info->found->box)) return;
    t_jmenu* menu = jmenu_lookup(gensym("boxmappingcontextmenu"));
    if (!menu) return;
    juce::Point<int> screen = info->event->getScreenPosition();
    // The menu's commands find their box through this field, by way of contextBox. It is set just
    // for the length of the popup call and cleared afterwards, so outside the menu those commands
    // see no box and are disabled.
    asView(info->view)->mapping_ctx_box = (t_object*)info->found->box;
    object_method(info->view, gensym("popupmenu"), menu, (void*)(t_atom_long)screen.x, (void*)(t_atom_long)screen.y);
    asView(info->view)->mapping_ctx_box = nullptr;
}

void ParameterMappingOverlay::mouseDown(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    // The search is tied to the top view because the same patcher may be showing elsewhere; a view
    // without a top view stands for itself.
    t_object* top = owner.view ? patcherview_get_topview(owner.view) : nullptr;
    _overlay_mouseeventinfo info{this, top ? top : owner.view, &e, nullptr, nullptr};
    // Menus and learning run code that could delete this overlay, so the repaint at the end goes
    // through a pointer that turns null in that case.
    juce::Component::SafePointer<ParameterMappingOverlay> self(this);
    // Whether the callback answered 1 somewhere in the patcher's tree.
    auto traverse = [&](t_jpatcher_traverse_fn fn) {
        // Cleared before each pass, so that a box found by an earlier pass is not taken for the
        // result of this one.
        info.found = nullptr;
        info.view = nullptr;
        t_object* stopped = nullptr;
        jpatcher_traverse(owner.patcher, fn, &info, &stopped);
        return stopped != nullptr;
    };
    // A popup click or Control click asks for the menu of the box under it. Any other click tries
    // to learn first. If that fails over a box, the box's menu opens instead; over bare canvas,
    // learn gets a null name.
    if (e.mods.isPopupMenu() || controlDown(e.mods)) {
        if (traverse(overlay_getparameterboxundermouse)) overlay_showcontextmenu(&info);
    } else if (!traverse(overlay_enableparameterboxundermouse)) {
        if (traverse(overlay_getparameterboxundermouse)) overlay_showcontextmenu(&info);
        else learn((t_object*)owner.patcher, nullptr);
    }
    if (self) repaint();
}

void ParameterMappingOverlay::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    if (!paintsMapping) return;
    double zoom = owner.getZoomFactor();
    // Box components are larger than their boxes by a margin that grows with the zoom. It is taken
    // off below, so that tints and marks follow the box itself.
    float m = (float)(BoxComponent::kMargin * zoom);
    juce::RectangleList<float> mappable, possible, views;
    std::vector<juce::Rectangle<float>> marks;
    juce::Rectangle<float> learning;
    bool hasLearning = false;
    t_object* patcher = (t_object*)owner.patcher;
    // Both layers of boxes, the background's first as they are drawn.
    std::vector<juce::Component*> children;
    for (PatcherLayerComponent* layer : {&owner.backgroundBoxLayer, &owner.boxLayer})
        if (layer->isVisible()) children.insert(children.end(), layer->getChildren().begin(), layer->getChildren().end());
    for (juce::Component* child : children) {
        auto* bc = dynamic_cast<BoxComponent*>(child);
        if (!bc || !bc->isVisible()) continue;
        juce::Rectangle<float> inner = getLocalArea(bc, bc->getLocalBounds()).toFloat().reduced(m);
        inner.setSize(std::max(0.0f, inner.getWidth()), std::max(0.0f, inner.getHeight()));
        t_object* box = (t_object*)bc->box;
        if (isMappable(patcher, box, 0)) {
            if (bc == owner.learningFocusBox.getComponent()) {
                // The learning box gets a wider gap in the veil so that its frame stays clear.
                // With m at 8 the gap reaches 4 pixels beyond the box, while the frame starts 2
                // pixels beyond it and is 4 thick, ending 2 pixels inside.
                mappable.add(inner.expanded(std::floor(m / 2)));
                learning = inner;
                hasLearning = true;
            } else {
                mappable.add(inner);
            }
            // A mapped box carries a 5 by 5 mark in its top right corner, the same size at any
            // zoom. For a right edge at 100 and a top at 20 it covers x 94 to 99 and y 21 to 26.
            if (owner.isBoxMapped(bc, mappingSource))
                marks.push_back(juce::Rectangle<float>(inner.getRight() - 6, inner.getY() + 1, 5, 5));
        } else if (isMappable(patcher, box, 1)) {
            possible.add(inner);
        } else if (bc->getContainedComponent()) {
            t_symbol* cls = jbox_get_object(bc->box) ? object_classname(jbox_get_object(bc->box)) : nullptr;
            // A box that shows a view of its own is left out of the veil, so its contents stay
            // visible. Boxes of the two classes named here stay veiled like ordinary ones.
            if (cls != gensym("kel~") && cls != gensym("bkld~")) views.add(inner);
        }
    }
    juce::Colour tint = saturated(mappingColour, 1.5f);
    g.setColour(tint.withAlpha(0.2f));
    g.fillRectList(mappable);
    if (!possible.isEmpty()) {
        juce::Path outline = possible.toPath();
        juce::Path stroke;
        juce::PathStrokeType(4.0f).createStrokedPath(stroke, outline);
        g.setColour(tint.withAlpha(0.45f));
        g.fillPath(stroke);
        // Dashes scale with the zoom while the line stays 4 wide: at zoom 2 they are 10 on and 10
        // off. They lie over the paler solid stroke drawn just before.
        float dash[] = {(float)(5 * zoom), (float)(5 * zoom)};
        juce::Path dashed;
        juce::PathStrokeType(4.0f).createDashedStroke(dashed, outline, dash, 2);
        g.setColour(tint.withAlpha(0.7f));
        g.fillPath(dashed);
    }
    if (hasLearning) {
        g.setColour(saturated(mappingColour, 0.6f));
        g.drawRect(learning.expanded(std::floor(m / 4)), m / 2);
    }
    g.setColour(mappingColour.darker(0.4f).withAlpha(0.8f));
    for (auto& r : marks) g.fillRect(r);
    {
        // The exclusions hold for the veil alone; the saved state brings the full clip back for
        // the border drawn last.
        juce::Graphics::ScopedSaveState keep(g);
        juce::RectangleList<float> clear = mappable;
        // The gaps stop 3 pixels short of the overlay's edge. Rounding them outward to whole
        // pixels below keeps a sliver of veil off the box edges at fractional zooms.
        clear.clipTo(getLocalBounds().toFloat().reduced(3));
        for (auto& r : clear) g.excludeClipRegion(r.getSmallestIntegerContainer());
        for (auto& r : views) g.excludeClipRegion(r.getSmallestIntegerContainer());
        g.setColour(juce::Colours::whitesmoke.withAlpha(0.5f));
        g.fillRect(getLocalBounds());
    }
    g.setColour(saturated(mappingColour, 0.5f));
    g.drawRect(getLocalBounds().toFloat(), 6.0f);
}

// ---- the canvas's side ----

void PatcherComponent::setLearningFocusBox(BoxComponent* bc, bool emphasis) {
    // Null clears the focus. Emphasis adds scrolling to the box; without it the call just repaints
    // the frame, which view_repaintlearningfocusbox relies on.
    learningFocusBox = bc;
    if (bc && emphasis) scrollViewportToShow(bc->boxRect(), true);
    if (auto* o = getMappingOverlay()) o->repaint();
}

bool PatcherComponent::isBoxMapped(BoxComponent* bc, t_symbol* map) const {
    t_object* box = bc ? (t_object*)bc->box : nullptr;
    if (!box || !jbox_get_object(bc->box)) return false;
    t_symbol* name = paramName((t_object*)patcher, box);
    return name && *name->s_name && isMapped((t_object*)patcher, map, name);
}

void PatcherComponent::patcherviewnotify_mappingenabled(bool on, t_symbol* kind, const t_jrgb* colour) {
    // The focus goes when mapping ends, so the next session starts with no box framed.
    if (!on) learningFocusBox = nullptr;
    if (auto* o = getMappingOverlay()) o->enableMapping(on, kind, colour);
}

ParameterMappingOverlay* PatcherComponent::getMappingOverlay() const {
    return viewport ? viewport->mappingOverlay.get() : nullptr;
}

// A pair of the view and a parameter box, sorted in reading order: by top edge, then left edge.
struct _sortboxes_info {
    t_object* view;
    t_jbox* box;
};
bool sortBoxes(const _sortboxes_info& a, const _sortboxes_info& b) {
    t_rect ra{}, rb{};
    jbox_get_rect_for_view(a.box, a.view, &ra);
    jbox_get_rect_for_view(b.box, b.view, &rb);
    // The left edge counts only when the tops are exactly equal. Boxes at (200, 10), (50, 10) and
    // (0, 10.5) come out as (50, 10), (200, 10), (0, 10.5).
    return ra.y != rb.y ? ra.y < rb.y : ra.x < rb.x;
}

bool PatcherComponent::mappingKeyPressed(const juce::KeyPress& k) {
    juce::ModifierKeys m = k.getModifiers();
    // Command combinations are left to the caller; all other keys are taken here while mapping, so
    // they do not reach the usual editing.
    if (m.isCommandDown()) return false;
    if (k.getKeyCode() == juce::KeyPress::escapeKey) {
        setMappingEnabled((t_object*)patcher, empty(), 0);
        return true;
    }
    if (k.getKeyCode() == juce::KeyPress::tabKey) {
        // The list is built anew at each Tab, so boxes that were moved, added or removed since the
        // last one are in their right places.
        std::vector<_sortboxes_info> boxes;
        for (auto& [b, bc] : boxComponentTable)
            if (isParameter((t_object*)patcher, (t_object*)b)) boxes.push_back({view, b});
        std::stable_sort(boxes.begin(), boxes.end(), sortBoxes);
        if (boxes.empty()) return true;
        BoxComponent* current = learningFocusBox.getComponent();
        auto at = std::find_if(boxes.begin(), boxes.end(), [&](const _sortboxes_info& s) { return current && s.box == current->box; });
        if (current && at == boxes.end()) return true;   // the focus is no longer a parameter
        bool back = m.isShiftDown();
        t_jbox* next;
        // With no focus yet, Tab starts at the first box and Shift-Tab at the last. Both wrap:
        // with three boxes, Tab on the third goes to the first and Shift-Tab on the first to the
        // third. The list is known not to be empty here, so front and back are valid.
        if (at == boxes.end()) next = back ? boxes.back().box : boxes.front().box;
        else if (back) next = at == boxes.begin() ? boxes.back().box : (at - 1)->box;
        else next = at + 1 == boxes.end() ? boxes.front().box : (at + 1)->box;
        setLearningFocusBox(boxComponentFromBox(next), true);
        return true;
    }
    reportKeyDown(k, 1);
    return true;
}

void BoxComponent::startProgress(double* value) {
    if (!value || progress) return;
    // The progress bar keeps a reference to the caller's double, not a copy, so the value must
    // outlive the bar until stopProgress. Starting again while a bar exists is ignored, and that
    // bar goes on reading the first value.
    progress = std::make_unique<juce::ProgressBar>(*value);
    progress->setPercentageDisplay(false);
    // Seen on any fill: the box's colour turned round, half through.
    t_jrgba fill{1, 1, 1, 1};
    static t_symbol* const bgcolor = gensym("bgcolor");
    // A box without the attribute is treated as white, the value set above.
    if (object_attr_get(box, bgcolor)) object_attr_getjrgba(box, bgcolor, &fill);
    t_jrgba bar = jgraphics_jrgba_contrasting(&fill, 1.0);
    bar.alpha = 0.5;
    progress->setColour(juce::ProgressBar::backgroundColourId, juce::Colours::transparentWhite);
    progress->setColour(juce::ProgressBar::foregroundColourId, juce_color_from_jrgba(&bar));
    addAndMakeVisible(*progress);
    placeProgress();
}

void BoxComponent::stopProgress() { progress.reset(); }

void BoxComponent::placeProgress() {
    if (!progress) return;
    int m = getMarginForScreen();
    juce::Rectangle<int> inner = getLocalBounds().reduced(m);
    // The bar is a strip at the bottom of the box, at most 8 pixels high; a box only 5 high is
    // covered whole. The bounds are computed from the current size, so this has to run again after
    // a resize.
    progress->setBounds(inner.removeFromBottom(std::min(inner.getHeight(), 8)));
}

namespace {

// ---- the view's messages ----

PatcherComponent* canvas(t_object* v) { return v ? asView(v)->canvas : nullptr; }

void* view_mappingenabled(View* v, t_symbol*, long ac, t_atom* av) {
    // Cleared before the canvas test, so a view without a canvas ends up as not mapping. The atoms
    // are the on flag, the kind, then red, green and blue; with fewer than five the overlay keeps
    // its last colour.
    v->ismappingenabled = 0;
    PatcherComponent* c = v->canvas;
    if (!c) return nullptr;
    bool on = ac > 0 && atom_getlong(av) != 0;
    t_symbol* kind = ac > 1 ? atom_getsym(av + 1) : empty();
    t_jrgb colour{1, 0, 0};
    bool hasColour = ac > 4;
    if (hasColour) colour = {atom_getfloat(av + 2), atom_getfloat(av + 3), atom_getfloat(av + 4)};
    c->patcherviewnotify_mappingenabled(on, kind, hasColour ? &colour : nullptr);
    // Bit 1 stands for midi and bit 2 for key. Any other kind leaves 0 even with the overlay
    // shown, and the focus box messages then do nothing.
    v->ismappingenabled = on && kind == gensym("midi") ? 1 : on && kind == gensym("key") ? 2 : 0;
    jmenu_command_setstate(gensym("midimap"), v->ismappingenabled & 1);
    jmenu_command_setstate(gensym("keymap"), (v->ismappingenabled >> 1) & 1);
    if (v->commandupdate) sysqelem_set(v->commandupdate);
    return nullptr;
}

void* view_getlearningfocusbox(View* v) {
    if (!v->ismappingenabled || !v->canvas) return nullptr;
    BoxComponent* bc = v->canvas->learningFocusBox.getComponent();
    return bc ? bc->box : nullptr;
}

void* view_setlearningfocusbox(View* v, t_symbol*, long ac, t_atom* av) {
    if (!v->ismappingenabled || !v->canvas) return nullptr;
    t_object* box = ac > 0 ? (t_object*)atom_getobj(av) : nullptr;
    BoxComponent* bc = box ? v->canvas->boxComponentFromBox((t_jbox*)box) : nullptr;
    // A missing box, or one with no component on this canvas, clears the focus; a box that is
    // found is also scrolled into view.
    v->canvas->setLearningFocusBox(bc, bc != nullptr);
    return nullptr;
}

void* view_repaintlearningfocusbox(View* v) {
    if (v->canvas) v->canvas->setLearningFocusBox(v->canvas->learningFocusBox.getComponent(), false);
    return nullptr;
}

void* view_mappingoverlaycomponent(View* v, juce::Component** out) {
    if (out) *out = v->canvas ? v->canvas->getMappingOverlay() : nullptr;
    return nullptr;
}

void* view_startprogress(View* v, t_jbox* box, double* value) {
    if (BoxComponent* bc = v->canvas && box ? v->canvas->boxComponentFromBox(box) : nullptr) bc->startProgress(value);
    return nullptr;
}

void* view_stopprogress(View* v, t_jbox* box) {
    if (BoxComponent* bc = v->canvas && box ? v->canvas->boxComponentFromBox(box) : nullptr) bc->stopProgress();
    return nullptr;
}

// ---- commands ----

t_symbol* kindOf(t_symbol* name) {
    static t_symbol* const key = gensym("key");
    // Any name other than these two gives midi, so a new kind of mapping command has to be added
    // here.
    return name == gensym("enablekeymapping") || name == gensym("keymap") ? key : gensym("midi");
}

// The one selected box, when the patcher can map it.
t_object* singleMappableBox(t_object* view) {
    PatcherComponent* c = canvas(view);
    if (!c) return nullptr;
    // The selection is brought up to date before it is counted. A box whose parameter mode is off
    // still qualifies, as the mapping command turns it on.
    patcherview_updateselectioninfo(view);
    if (c->selectedBoxes.getNumSelected() != 1) return nullptr;
    t_object* box = (t_object*)c->selectedBoxes.getSelectedItem(0)->getObject();
    return isMappable(patcherOf(view), box, 1) ? box : nullptr;
}

long enable_mapping_rule(t_object* view, t_symbol*) { return singleMappableBox(view) ? 1 : 0; }
void cmd_enablemapping(t_object* view, t_symbol* name, long, t_atom*, t_atom*) { patcherview_enablemapping(view, kindOf(name)); }

long mapmode_enable(t_object* view, t_symbol* name) {
    long bit = name == gensym("keymap") ? 2 : 1;
    // The check mark is refreshed whenever the menu asks, from the bit of this command's kind; the
    // command itself stays enabled.
    jmenu_command_setstate(name, (asView(view)->ismappingenabled & bit) ? 1 : 0);
    return 1;
}
void cmd_mapmode(t_object* view, t_symbol* name, long, t_atom*, t_atom*) {
    long bit = name == gensym("keymap") ? 2 : 1;
    bool on = (asView(view)->ismappingenabled & bit) != 0;
    // This just asks the parameter layer for the switch. The view's own flag is written in
    // view_mappingenabled, when that message arrives.
    setMappingEnabled(patcherOf(view), kindOf(name), on ? 0 : 1);
}

// The context box of the mapping menu and the kind of mapping under way, when the
// patcher is in mapping mode and can map the box.
t_object* contextBox(t_object* view, t_symbol** kind) {
    if (!canvas(view)) return nullptr;
    t_object* box = asView(view)->mapping_ctx_box;
    t_object* p = patcherOf(view);
    t_jrgb colour{};
    if (!box || !isMapping(p, kind, &colour)) return nullptr;
    return isMappable(p, box, 1) ? box : nullptr;
}

long enableformapping_enable(t_object* view, t_symbol* name) {
    t_symbol* kind = nullptr;
    t_object* box = contextBox(view, &kind);
    if (!box) return 0;
    // State 2 means the box can be turned on and 3 that it can be turned off; other states disable
    // the command.
    long state = enableState(patcherOf(view), box);
    jmenu_command_settext(name, gensym_tr(state == 3 ? "Disable for Mapping" : "Enable for Mapping"));
    return state == 2 || state == 3;
}
void cmd_enableformapping(t_object* view, t_symbol*, long, t_atom*, t_atom*) {
    t_symbol* kind = nullptr;
    t_object* box = contextBox(view, &kind);
    if (!box) return;
    long state = enableState(patcherOf(view), box);
    patcherview_enablemapping_impl(view, kind, box, state != 3);
}

t_symbol* contextParam(t_object* view, t_symbol** kind) {
    t_object* box = contextBox(view, kind);
    t_symbol* name = box ? paramName(patcherOf(view), box) : nullptr;
    return name && *name->s_name ? name : nullptr;
}
long deletemapping_enable(t_object* view, t_symbol*) {
    t_symbol* kind = nullptr;
    t_symbol* name = contextParam(view, &kind);
    return name && isMapped(patcherOf(view), kind, name) ? 1 : 0;
}
void cmd_deletemapping(t_object* view, t_symbol*, long, t_atom*, t_atom*) {
    t_symbol* kind = nullptr;
    if (t_symbol* name = contextParam(view, &kind)) deleteMap(patcherOf(view), kind, name);
}

// The drawer's Mappings tab, for a patcher with a parameter hub.
long showmappings_enable(t_object* view, t_symbol* name) {
    t_jpatcher* p = view ? asView(view)->patcher : nullptr;
    t_object* holder = p ? (t_object*)jpatcher_get_hubholder(p) : nullptr;
    t_object* hub = nullptr;
    // Without a hub there are no mappings to list, so the command is disabled before the sidebar
    // is asked.
    if (!holder || object_obex_lookup(holder, gensym("_parameter_hub"), &hub) != 0 || !hub) return 0;
    return patcherview_sidebartab_enable(view, name, gensym_tr("Mappings"), 0, nullptr, 1);
}
void open_mappings(t_object* drawer, long long) { drawercontroller_mappings(drawer); }
void cmd_showmappings(t_object* view, t_symbol*, long, t_atom*, t_atom*) {
    patcherview_togglesidebar(view, open_mappings, 0, gensym_tr("Mappings"), 0);
}

} // namespace

// A_GIMME messages can be sent with atoms, as patcherview_enablemapping_impl does for the focus
// box; the A_CANT ones take raw pointers from C callers. Commands registered in pairs share one
// handler, which tells them apart by the name it is given.
void patcherview_mapping_addmethods(t_class* c) {
    class_addmethod(c, VM(view_mappingenabled), "mappingenabled", A_GIMME, 0);
    class_addmethod(c, VM(view_getlearningfocusbox), "getlearningfocusbox", A_CANT, 0);
    class_addmethod(c, VM(view_setlearningfocusbox), "setlearningfocusbox", A_GIMME, 0);
    class_addmethod(c, VM(view_repaintlearningfocusbox), "repaintlearningfocusbox", A_GIMME, 0);
    class_addmethod(c, VM(view_mappingoverlaycomponent), "mappingoverlaycomponent", A_CANT, 0);
    class_addmethod(c, VM(view_startprogress), "startprogress", A_CANT, 0);
    class_addmethod(c, VM(view_stopprogress), "stopprogress", A_CANT, 0);
    patcherview_addcommand(c, cmd_showmappings, showmappings_enable, "showmappings", 1);
    patcherview_addcommand(c, cmd_enablemapping, enable_mapping_rule, "enablemidimapping", 0);
    patcherview_addcommand(c, cmd_enablemapping, enable_mapping_rule, "enablekeymapping", 0);
    patcherview_addcommand(c, cmd_mapmode, mapmode_enable, "midimap", 0);
    patcherview_addcommand(c, cmd_mapmode, mapmode_enable, "keymap", 0);
    patcherview_addcommand(c, cmd_enableformapping, enableformapping_enable, "enableformapping", 0);
    patcherview_addcommand(c, cmd_deletemapping, deletemapping_enable, "deletemapping", 0);
}

} // namespace kelview

using namespace kelview;

KEL_API void patcherview_enablemapping(t_object* view, t_symbol* kind) {
    if (t_object* box = singleMappableBox(view)) patcherview_enablemapping_impl(view, kind, box, 1);
}

KEL_API void patcherview_enablemapping_impl(t_object* view, t_symbol* kind, t_object* box, char enable) {
    t_object* p = patcherOf(view);
    if (!p || !box || !jbox_get_object((t_jbox*)box) || !isMappable(p, box, 1)) return;
    t_object* o = jbox_get_object((t_jbox*)box);
    long now = object_attr_getlong(o, gensym("parameter_enable")) ? 1 : 0;
    // Parameter mode is set only when it differs, so a box already in the wanted state adds no
    // undo step.
    if (now != (enable ? 1 : 0)) setParameterEnable((t_jpatcher*)p, (t_jbox*)box, enable ? 1 : 0);
    if (enable) {
        // Mapping goes on before the focus is set, because setlearningfocusbox is ignored while
        // the view is not mapping.
        setMappingEnabled(p, kind, 1);
        t_atom a;
        atom_setobj(&a, box);
        object_method_typed(view, gensym("setlearningfocusbox"), 1, &a, nullptr);
    } else if (PatcherComponent* c = canvas(view); c && asView(view)->ismappingenabled) {
        // Disabling a box drops the focus but leaves mapping mode on, so further boxes can be
        // picked.
        c->setLearningFocusBox(nullptr, false);
    }
}
