// The preferences the canvas's mouse reads, on a stand-in application object when the
// test process has none ("assistance" on, "segpatchcords" off until a test sets them).
#pragma once

#include "tests/ui/view/view_fixture.h"

#include "kernel/kel.h"
#include "kernel/kel_attr.h"
#include "prefs/kel_prefs.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace viewtest {

inline void prefs_standin() {
    static bool set = false;
    bool standin = !gensym("kel")->s_thing || object_classname((t_object*)gensym("kel")->s_thing) == gensym("kvtest_app");
    app_standin();
    if (set || !standin) return;
    set = true;
    ASSERT_EQ(preferences_setlong("assistance", 1), 0);
    ASSERT_EQ(preferences_setlong("segpatchcords", 0), 0);
}

} // namespace viewtest
