// The mouse as a box's object hears it: the pointers it was pressed by, the user gesture
// from the first press to the last release, the plain messages with a point in the box's
// own coordinates and, for a multitouch class, their "mt_" forms with a touch record; and
// the listener that tells the patcher's box listeners where the mouse is.
#include "ui/view/view_impl.h"

#include "kernel/kel_eventcontext.h"
#include "ui/widgets/interaction/kel_interaction.h"

#include <algorithm>

namespace kelview {

namespace {

struct Selectors {
    t_symbol *enter = gensym("mouseenter"), *move = gensym("mousemove"), *down = gensym("mousedown"),
             *drag = gensym("mousedrag"), *up = gensym("mouseup"), *leave = gensym("mouseleave");
    t_symbol *mtEnter = gensym("mt_mouseenter"), *mtMove = gensym("mt_mousemove"), *mtDown = gensym("mt_mousedown"),
             *mtDrag = gensym("mt_mousedrag"), *mtUp = gensym("mt_mouseup"), *mtLeave = gensym("mt_mouseleave");
    // The multitouch form of a pointer message; null for the questions and double clicks.
    t_symbol* multitouch(t_symbol* s) const {
        if (s == enter) return mtEnter;
        if (s == move) return mtMove;
        if (s == down) return mtDown;
        if (s == drag) return mtDrag;
        if (s == up) return mtUp;
        if (s == leave) return mtLeave;
        return nullptr;
    }
};
const Selectors& sel() {
    static const Selectors s;
    return s;
}

int pointerKind(const juce::MouseInputSource& src) {
    switch (src.getType()) {
    case juce::MouseInputSource::InputSourceType::mouse: return 1;
    case juce::MouseInputSource::InputSourceType::touch: return 2;
    default: return 3;
    }
}

} // namespace

t_atom_long BoxComponent::sendMouseMessage(const juce::MouseEvent& e, t_symbol* selector) {
    const Selectors& S = sel();
    t_object* o = jbox_get_object(box);
    if (!o) o = (t_object*)box;
    bool multitouch = class_is_multitouch(object_class(o)) != 0;
    std::pair<int, int> pointer{pointerKind(e.source), e.source.getIndex()};
    bool pressed = std::find(mouseDownSources.begin(), mouseDownSources.end(), pointer) != mouseDownSources.end();
    if (!multitouch) {
        // One pointer at a time; a drag or release belongs to the pointer that pressed.
        if (!mouseDownSources.empty() && !pressed) return 0;
        if ((selector == S.drag || selector == S.up) && !pressed) return 0;
    }
    if (selector == S.down && !pressed) {
        mouseDownSources.push_back(pointer);
        if (mouseDownSources.size() == 1 && !usergesture_isopen(1)) {
            usergesture_begin(1);
            userGestureBegun = true;
        }
    }
    auto release = [&] {
        std::erase(mouseDownSources, pointer);
        if (mouseDownSources.empty() && userGestureBegun) {
            usergesture_end();
            userGestureBegun = false;
        }
    };
    double x = 0, y = 0;
    canvas.componentPositionToCanvas(e.eventComponent, e.x, e.y, x, y);
    t_rect r = boxRect();
    long mods = kel_modifiers_from_juce_modifier_keys(e.mods, 0);
    if (t_symbol* mt = multitouch ? S.multitouch(selector) : nullptr) {
        t_touchrecord touch{};
        touch.kind = pointer.first;
        touch.index = pointer.second;
        touch.x = x - r.x, touch.y = y - r.y;
        touch.modifiers = (int32_t)mods;
        touch.pressure = e.pressure, touch.orientation = e.orientation, touch.rotation = e.rotation;
        touch.tiltx = e.tiltX, touch.tilty = e.tiltY;
        t_object* receiver = object_method_direct_getobject(o, mt);
        method m = receiver ? object_method_direct_getmethod(o, mt) : nullptr;
        if (m) ((void* (*)(t_object*, t_object*, t_touchrecord*))m)(receiver, canvas.view, &touch);
        if (selector == S.up) release();
        return 0;
    }
    if (selector == S.up) release();
    t_object* receiver = object_method_direct_getobject(o, selector);
    method m = receiver ? object_method_direct_getmethod(o, selector) : nullptr;
    if (!m) return 0;
    t_pt pt{x - r.x, y - r.y};
    return (t_atom_long)(intptr_t)((void* (*)(t_object*, t_object*, t_pt, long))m)(receiver, canvas.view, pt, mods);
}

namespace {

// Hears the mouse over one box (and what it contains); drags, double clicks and the
// wheel are none of the box listeners' business.
class BoxComponentMouseListener : public juce::MouseListener {
public:
    explicit BoxComponentMouseListener(BoxComponent& b) : owner(&b) { b.addMouseListener(this, true); }
    ~BoxComponentMouseListener() override {
        if (owner) owner->removeMouseListener(this);
    }
    void mouseMove(const juce::MouseEvent&) override {
        KEL_UI_EVENT_FOR(Mouse, owner.getComponent());
        static t_symbol* const s = gensym("boxmousemove");
        tell(s);
    }
    void mouseEnter(const juce::MouseEvent&) override {
        KEL_UI_EVENT_FOR(Mouse, owner.getComponent());
        static t_symbol* const s = gensym("boxmouseenter");
        tell(s);
    }
    void mouseExit(const juce::MouseEvent&) override {
        KEL_UI_EVENT_FOR(Mouse, owner.getComponent());
        static t_symbol* const s = gensym("boxmouseleave");
        tell(s);
    }
    void mouseDown(const juce::MouseEvent&) override {
        KEL_UI_EVENT_FOR(Mouse, owner.getComponent());
        static t_symbol* const s = gensym("boxmousedown");
        tell(s);
    }
    void mouseUp(const juce::MouseEvent&) override {
        KEL_UI_EVENT_FOR(Mouse, owner.getComponent());
        static t_symbol* const s = gensym("boxmouseup");
        tell(s);
    }

private:
    void tell(t_symbol* what) {
        if (owner) jpatcher_boxlisteners_send(owner->canvas.patcher, what, owner->box, owner->canvas.view);
    }
    juce::Component::SafePointer<BoxComponent> owner;
};

} // namespace

std::unique_ptr<juce::MouseListener> makeBoxComponentMouseListener(BoxComponent& bc) {
    return std::make_unique<BoxComponentMouseListener>(bc);
}

} // namespace kelview
