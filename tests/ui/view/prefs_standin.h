// The preferences the canvas's mouse reads, on a stand-in application object when the
// test process has none ("assistance" on, "segpatchcords" off until a test sets them).
#pragma once

#include "kernel/kel.h"
#include "kernel/kel_attr.h"
#include "prefs/kel_prefs.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace viewtest {

struct PrefsStandIn {
    t_object ob;
    char assistance, segpatchcords;
};

inline void prefs_standin() {
    if (gensym("kel")->s_thing) return;
    t_class* c = class_new("kvtest_prefs", nullptr, nullptr, sizeof(PrefsStandIn), nullptr, 0);
    class_addattr(c, attr_offset_new("assistance", gensym("char"), 0, nullptr, nullptr, (long)offsetof(PrefsStandIn, assistance)));
    class_addattr(c, attr_offset_new("segpatchcords", gensym("char"), 0, nullptr, nullptr,
                                     (long)offsetof(PrefsStandIn, segpatchcords)));
    class_register(gensym("nobox"), c);
    gensym("kel")->s_thing = (t_object*)object_alloc(c);
    ASSERT_EQ(preferences_setlong("assistance", 1), 0);
    ASSERT_EQ(preferences_setlong("segpatchcords", 0), 0);
}

} // namespace viewtest
