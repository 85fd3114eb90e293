// With KEL_TEST_WIDGETS naming a file, a window whose picture has settled (its frame
// clock falls idle) appends where its controls stand, so that a test can read each one's
// edge from a screenshot: the window's native id, screen rectangle and title, then per
// showing control its kind, screen rectangle and enabled flag (a tab between), then "end".
#include "ui/windows/kel_framepace.h"

#include "ui/view/view_impl.h"
#include "ui/widgets/look/kel_lookandfeel.h"
#include "ui/windows/kel_toolbar_juce.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <cstring>

namespace kel::toolkit {
namespace {
using kelview::BoxComponent;

// The boxes a person clicks or types into; the others show things.
bool box_is_control(BoxComponent& b) {
    t_object* o = b.getObject() ? jbox_get_object((t_jbox*)b.getObject()) : nullptr;
    t_symbol* cls = o ? object_classname(o) : nullptr;
    if (!cls) return false;
    static const char* const controls[] = {"captionkey", "textbutton", "toggle", "button", "number", "flonum",
                                           "message",    "slider",     "dial",   "umenu",  "tab",    "textedit"};
    for (const char* c : controls)
        if (!std::strcmp(cls->s_name, c)) return true;
    return !std::strncmp(cls->s_name, "rovi.", 5);
}

const char* kind_of(juce::Component& c) {
    // A toolbar's item is a control when it shows an icon or holds one; spacers, separators
    // and captions are not.
    if (auto* item = dynamic_cast<kel::windows::PatcherToolbarItemComponent*>(&c))
        return item->getControlComponent() ? "toolcontrol" : item->paintedIcon() ? "toolbutton" : nullptr;
    if (dynamic_cast<juce::ToolbarItemComponent*>(&c)) return nullptr;
    if (dynamic_cast<DummyButton*>(&c)) return nullptr;   // inert and invisible, no control
    if (dynamic_cast<juce::ToggleButton*>(&c)) return "toggle";
    if (dynamic_cast<juce::Button*>(&c)) return "button";
    if (dynamic_cast<juce::TextEditor*>(&c)) return "field";
    if (dynamic_cast<juce::ComboBox*>(&c)) return "menu";
    if (dynamic_cast<juce::Slider*>(&c)) return "slider";
    if (auto* b = dynamic_cast<BoxComponent*>(&c)) return box_is_control(*b) ? "box" : nullptr;
    return nullptr;
}

void note(juce::Component& c, juce::String& out, int depth) {
    if (!c.isShowing() || depth > 64) return;
    if (const char* kind = kind_of(c)) {
        juce::Rectangle<int> r = c.getScreenBounds();
        if (dynamic_cast<BoxComponent*>(&c)) r = r.reduced((int)BoxComponent::kMargin);
        // What the window's edges hide does not show.
        if (auto* top = c.getTopLevelComponent()) r = r.getIntersection(top->getScreenBounds());
        if (!r.isEmpty())
            out << "control\t" << kind << "\t" << r.getX() << "\t" << r.getY() << "\t" << r.getWidth() << "\t"
                << r.getHeight() << "\t" << (c.isEnabled() ? 1 : 0) << "\t" << typeid(c).name() << "\n";
        // A combo box's label is its own text, not a control of its own.
        if (dynamic_cast<juce::ComboBox*>(&c)) return;
    }
    for (int i = 0; i < c.getNumChildComponents(); ++i) note(*c.getChildComponent(i), out, depth + 1);
}

} // namespace

void note_widgets(juce::Component& top) {
    static const char* path = std::getenv("KEL_TEST_WIDGETS");
    if (!path || !*path || !top.isShowing()) return;
    juce::ComponentPeer* peer = top.getPeer();
    if (!peer) return;
    juce::Rectangle<int> r = top.getScreenBounds();
    juce::String out;
    out << "window\t" << juce::String((juce::pointer_sized_uint)peer->getNativeHandle()) << "\t" << r.getX() << "\t"
        << r.getY() << "\t" << r.getWidth() << "\t" << r.getHeight() << "\t" << top.getName() << "\n";
    note(top, out, 0);
    out << "end\n";
    juce::File(juce::String::fromUTF8(path)).appendText(out, false, false, "\n");
}

} // namespace kel::toolkit
