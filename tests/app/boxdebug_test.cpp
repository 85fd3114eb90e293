// The boxes' debug-status entries with a debug component present: each box made and freed
// changes "jbox_instances", and while debugging is enabled "jbox_bytecount" follows.
#include "app/kel_appmsgs.h"
#include "data/dictionary.h"
#include "kernel/kel.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "patcher/jpatcher.h"

#include <gtest/gtest.h>

#include <cstddef>

KEL_BEGIN_C
KEL_API void sched_hooks_install(void);
KEL_API void mess_init(void);
KEL_API void obex_init(void);
KEL_API void path_init(void);
KEL_API void fileformat_init(void);
KEL_END_C

namespace {

// What an outside debug component registers: its record starts with the enabled flag.
struct DebugStatus {
    t_object ob;
    char enabled;
    void* obex;
};
t_class* s_debug = nullptr;
DebugStatus* s_made = nullptr;
void* debug_new(t_symbol*, long, t_atom*) { return s_made = (DebugStatus*)object_alloc(s_debug); }

// The dictionary is freed here, while the patcher belongs to the caller, who must free it. Null
// means the JSON gave no dictionary or the patcher was not made.
t_jpatcher* two_boxes() {
    t_dictionary* d = dictionary_fromjson(R"({"boxes":[
{"box":{"kelclass":"newobj","text":"","id":"a","patching_rect":[10,10,40,22]}},
{"box":{"kelclass":"newobj","text":"","id":"b","patching_rect":[10,60,40,22]}}],"lines":[]})");
    if (!d) return nullptr;
    t_atom a;
    atom_setobj(&a, d);
    auto* p = (t_jpatcher*)object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a);
    object_free(d);
    return p;
}
// Gives -1 when there is no object or no such attribute, so "never recorded" stays distinct from a
// count of 0.
long entry(const char* name) {
    return s_made && object_attr_get(s_made, gensym(name)) ? (long)object_attr_getlong(s_made, gensym(name)) : -1;
}

} // namespace

TEST(BoxDebugStatus, BoxesAreCountedWhileADebugComponentListens) {
    sched_hooks_install();
    mess_init();
    obex_init();
    path_init();
    fileformat_init();
    jpatcher_api_init();
    if (!s_debug) {
        s_debug = class_new("kvtest_keldebug", (method)debug_new, nullptr, sizeof(DebugStatus), nullptr, A_GIMME, 0);
        class_obexoffset_set(s_debug, (long)offsetof(DebugStatus, obex));
        class_register(gensym("nobox"), s_debug);
        class_alias(s_debug, gensym("keldebug"));
    }
    ASSERT_EQ(s_keldebug_class, nullptr);
    s_keldebug_class = s_debug;
    keldebug_makeinstance();
    ASSERT_NE(s_made, nullptr);
    // Not enabled: nothing is recorded.
    t_jpatcher* p = two_boxes();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(entry("jbox_instances"), -1);
    object_free(p);
    // Set only after the first patcher is freed, so both the making and the freeing of the second
    // pair happen while enabled.
    s_made->enabled = 1;
    p = two_boxes();
    ASSERT_NE(p, nullptr);
    long made = entry("jbox_instances"), made_bytes = entry("jbox_bytecount");
    object_free(p);
    long freed = entry("jbox_instances"), freed_bytes = entry("jbox_bytecount");
    // Compares a difference, not a total: counts of 2 and 0 pass, and so do 5 and 3.
    EXPECT_EQ(made - freed, 2);
    EXPECT_GE(freed, 0);
    EXPECT_GT(made_bytes - freed_bytes, 2 * (long)sizeof(t_jbox));
    s_made->enabled = 0;
    s_keldebug_class = nullptr;
}
