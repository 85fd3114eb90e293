// "toolbarcalendar": the toolbar button that shows this month in miniature and opens the
// calendar window of the toolbar's view.
#include "browser/kel_calendar.h"

#include "data/kel_dates.h"
#include "sched/kel_systime.h"
#include "ui/view/kel_uievent.h"
#include "ui/widgets/controls/kel_controls.h"
#include "ui/widgets/look/kel_lookandfeel.h"
#include "ui/windows/kel_toolbar_juce.h"

namespace kel::windows {

namespace {
t_symbol* sym(const char* s) { return gensym(s); }

struct t_toolbarcalendar {
    t_object ob;
    PatcherToolbarItemComponent* item;
    t_jcontrol* control;
    // Null until tc_createcomponent runs, and null again once the component is destroyed, so test
    // it before use. The component's owner field is the matching link back, and whichever side
    // goes first clears the other's pointer.
    juce::Component* component;
};
t_class* s_class = nullptr;

// Looked up afresh at each click and paint, so the button follows whichever view the toolbar holds
// at that moment. The result may be null.
t_object* active_view(t_toolbarcalendar* x) { return x->item ? x->item->getToolbar()->activeView() : nullptr; }

class ToolbarCalendarComponent : public ToolbarControlComponent {
public:
    using ToolbarControlComponent::ToolbarControlComponent;
    ~ToolbarCalendarComponent() override {
        if (owner) ((t_toolbarcalendar*)owner)->component = nullptr;
    }
    // The empty overrides replace the inherited handling of moves, drags and releases, so the
    // press alone acts.
    void mouseMove(const juce::MouseEvent&) override {}
    void mouseDrag(const juce::MouseEvent&) override {}
    void mouseUp(const juce::MouseEvent&) override {}
    void mouseDown(const juce::MouseEvent& e) override {
        KEL_UI_EVENT(Mouse);
        // A press taken by toolbar editing, or made with Alt down, must not open the calendar.
        if (checkEditClick(e) || e.mods.isAltDown()) return;
        // Sent as a message, which reaches tc_clicked through the class's method table.
        if (owner) object_method(owner, sym("clicked"));
        repaint();
    }
    void paint(juce::Graphics& g) override {
        KEL_UI_EVENT(Paint);
        t_datetime now{};
        systime_secondstodate(kel::calendar::now(), &now);
        long first = 0, prev = 0, days = 0;
        calendargrid_firstdayofmonth(now.year, now.month, &first, &prev, &days);
        // With weeks starting on the setting's day 2, the month's first column moves one to the
        // left and wraps: 3 becomes 2, and 0 becomes 6.
        if (sysdateformat_getfirstweekday() == 2 && --first < 0) first = 6;
        juce::Colour on, off;
        getEnabledColors(on, off);
        t_object* v = owner ? active_view((t_toolbarcalendar*)owner) : nullptr;
        // The "on" colour marks that the calendar window is showing for this view. Without an
        // owner or a view the "off" colour is used.
        juce::Colour base = v && calendarwindow_isshowing(v) ? on : off, today = base.withAlpha(0.8f);
        if (isToolbarActive()) {
            long special = calendar_todayisspecial();
            if (special == 1) today = KelLookAndFeel::themeColour("lesson_step_circle", today);
            else if (special == 2) today = KelLookAndFeel::themeColour("calendar_success", today);
        }
        // Seven columns 3 apart, each 2 wide, span 20 pixels, hence the 10 to the left of centre.
        float x0 = getWidth() / 2.0f - 10, y0 = getHeight() / 2.0f - 9;
        for (long d = 1; d <= days; ++d) {
            // With first = 6, day 1 is cell 6 (column 6, row 0) and day 31 is cell 36 (column 1,
            // row 5), so a month can take six rows.
            long cell = first + d - 1, col = cell % 7, row = cell / 7;
            g.setColour(d == now.day ? today : base);
            g.fillRect(x0 + 3.0f * (float)col, y0 + 4.0f * (float)row, 2.0f, 3.0f);
        }
    }
};

void* tc_new(PatcherToolbarItemComponent* item, t_jcontrol* control) {
    if (!item) return nullptr;
    auto* x = (t_toolbarcalendar*)object_alloc(s_class);
    if (!x) return nullptr;
    x->item = item;
    x->control = control;
    x->component = nullptr;
    return x;
}
void tc_free(t_toolbarcalendar* x) {
    // A component that outlives this object must not reach it: its paint, mouseDown and destructor
    // all test owner first. The cast yields null when there is no component.
    if (auto* c = dynamic_cast<ToolbarCalendarComponent*>(x->component)) c->owner = nullptr;
}
void* tc_createcomponent(t_toolbarcalendar* x, juce::Component** out) {
    x->component = new ToolbarCalendarComponent(x->item, (t_object*)x, x->control);
    if (out) *out = x->component;
    return nullptr;
}
void* tc_clicked(t_toolbarcalendar* x) {
    if (t_object* v = active_view(x)) calendarwindow_show(v);
    if (x->component) x->component->repaint();
    return nullptr;
}
} // namespace

} // namespace kel::windows

KEL_API void toolbarcalendar_initclass(void) {
    using namespace kel::windows;
    if (s_class) return;
    t_class* c = class_new("toolbarcalendar", (method)tc_new, (method)tc_free, (long)sizeof(t_toolbarcalendar), nullptr, A_CANT, 0);
    class_addmethod(c, (method)tc_createcomponent, "createcomponent", A_CANT, 0);
    class_addmethod(c, (method)tc_clicked, "clicked", A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_class = c;
}
