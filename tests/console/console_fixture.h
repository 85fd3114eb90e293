// A test with the kernel, scheduler hooks and the console started once, and an empty
// console list around each test.
#pragma once

#include "console/kel_console.h"
#include "data/kel_pcre.h"
#include "kernel/kel_post.h"
#include "sched/sched_seam.h"

#include <gtest/gtest.h>

namespace keltest {

struct ConsoleTest : ::testing::Test {
    static void SetUpTestSuite() {
        mess_init();
        sched_hooks_install();
        obex_init();
        kelpcre_init();
    }
    void SetUp() override {
        previous_ = kel_set_post_sink(nullptr);
        kel_console_install();
        kelwindow_initclass();
        kelwindow_flush();
        kelwindow_clear();
    }
    void TearDown() override {
        kelwindow_flush();
        kelwindow_clear();
        kel_set_post_sink(previous_);
    }
    t_post_sink previous_ = nullptr;
};

// A "nobox" class of plain objects of that name, made once.
inline t_class* plain_class(const char* name) {
    t_class* c = class_findbyname(gensym("nobox"), gensym(name));
    if (!c) {
        c = class_new(name, (method)object_alloc, nullptr, sizeof(t_object), nullptr, 0);
        class_register(gensym("nobox"), c);
    }
    return c;
}

} // namespace keltest
