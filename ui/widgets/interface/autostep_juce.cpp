// Autostep: while ticked, a message the debugger holds steps on by itself twice a second.
#include <juce_events/juce_events.h>

#include "kernel/kel_msgdebug.h"
#include "ui/view/kel_uievent.h"

namespace {
struct AutostepTimer : juce::Timer {
    void timerCallback() override {
        KEL_UI_EVENT(Async);
        if (msg_debug_canstep()) msg_debug_step();
    }
};
AutostepTimer* s_timer = nullptr;
} // namespace

extern "C" void kelui_autostep_run(long on) {
    if (!on) {
        delete s_timer;
        s_timer = nullptr;
        return;
    }
    if (!s_timer) s_timer = new AutostepTimer;
    s_timer->startTimer(500);
}
