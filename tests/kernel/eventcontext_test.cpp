/*
 * Exercises the stack of event contexts that each thread keeps, and the nesting of open user
 * gestures. A begin makes a new record current and links it to the one before; an end makes the
 * previous one current again. The tests run on the same thread's state, so each closes or clears
 * what it opened, and the first asserts that it starts with nothing open.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kernel/kel.h"
#include "kernel/kel_eventcontext.h"

namespace {

TEST(EventContext, NestedContextsOfOneThread) {
    ASSERT_EQ(eventcontext_get(), nullptr);
    int data = 0;
    // Only the address is compared. There is no t_object behind it, so nothing may read through
    // it.
    t_object* subject = reinterpret_cast<t_object*>(&data);
    t_eventcontext* outer = eventcontext_begin(EVENTCONTEXT_UI, 0x200, &data, subject);
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(eventcontext_get(), outer);
    EXPECT_EQ(outer->ec_type, EVENTCONTEXT_UI);
    EXPECT_EQ(outer->ec_value, 0x200);
    EXPECT_EQ(outer->ec_data, &data);
    EXPECT_EQ(outer->ec_object, subject);
    EXPECT_EQ(outer->ec_next, nullptr);
    t_eventcontext* inner = eventcontext_begin(EVENTCONTEXT_SCHEDULER, 0, nullptr, nullptr);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(eventcontext_get(), inner);
    EXPECT_EQ(inner->ec_next, outer);
    EXPECT_GT(inner->ec_serial, outer->ec_serial);
    // The result is null even though outer is still open, so only eventcontext_get tells what is
    // current.
    EXPECT_EQ(eventcontext_end(), nullptr);
    EXPECT_EQ(eventcontext_get(), outer);
    EXPECT_EQ(outer->ec_type, EVENTCONTEXT_UI);   // the outer one is untouched
    eventcontext_end();
    EXPECT_EQ(eventcontext_get(), nullptr);
    EXPECT_EQ(eventcontext_end(), nullptr);   // nothing open: no harm
}

TEST(EventContext, EachThreadHasItsOwnStack) {
    t_eventcontext* mine = eventcontext_begin(EVENTCONTEXT_STARTUP, 0, nullptr, nullptr);
    // A non-null start value, so the null check below also proves that the thread stored its own
    // reading.
    t_eventcontext* seen_before = reinterpret_cast<t_eventcontext*>(1);
    t_eventcontext* seen_inside = nullptr;
    t_eventcontext* theirs = nullptr;
    std::thread t([&] {
        seen_before = eventcontext_get();
        theirs = eventcontext_begin(EVENTCONTEXT_MIDI, 7, nullptr, nullptr);
        seen_inside = eventcontext_get();
        eventcontext_end();
    });
    // The join orders the thread's writes before the reads below, so the captured locals need no
    // lock.
    t.join();
    EXPECT_EQ(seen_before, nullptr);
    EXPECT_EQ(seen_inside, theirs);
    EXPECT_NE(theirs, mine);
    EXPECT_EQ(eventcontext_get(), mine);
    eventcontext_end();
}

TEST(EventContext, BeyondThePoolRecordsAreAllocated) {
    const int n = EVENTCONTEXT_POOLSIZE + 40;
    std::vector<t_eventcontext*> open;
    for (int i = 0; i < n; ++i) open.push_back(eventcontext_begin(EVENTCONTEXT_PATCHER, i, nullptr, nullptr));
    long pooled = 0;
    for (t_eventcontext* c : open) {
        ASSERT_NE(c, nullptr);
        // Pooled records count 1 each, so the 40 opened beyond the pool must add 0.
        pooled += c->ec_pooled;
    }
    EXPECT_EQ(pooled, EVENTCONTEXT_POOLSIZE);
    EXPECT_EQ(eventcontext_get()->ec_value, n - 1);
    // Newest first, since each end closes the current context: n - 1 down to 0.
    for (int i = n - 1; i >= 0; --i) {
        EXPECT_EQ(eventcontext_get(), open[i]);
        eventcontext_end();
    }
    EXPECT_EQ(eventcontext_get(), nullptr);
    // The pool is whole again.
    t_eventcontext* again = eventcontext_begin(EVENTCONTEXT_PATCHER, 0, nullptr, nullptr);
    EXPECT_EQ(again->ec_pooled, 1);
    eventcontext_end();
}

TEST(EventContext, StartupClearsTheCurrentContext) {
    eventcontext_begin(EVENTCONTEXT_PATCHER, 0, nullptr, nullptr);
    eventcontext_startup();
    EXPECT_EQ(eventcontext_get(), nullptr);
}

TEST(UserGesture, OpenKindsNest) {
    EXPECT_EQ(usergesture_isopen(1), 0);
    usergesture_begin(1);
    usergesture_begin(2);
    EXPECT_EQ(usergesture_isopen(1), 1);
    EXPECT_EQ(usergesture_isopen(2), 1);
    // The end names no kind: it closes the gesture begun last, 2, and leaves 1 open.
    usergesture_end();
    EXPECT_EQ(usergesture_isopen(2), 0);
    EXPECT_EQ(usergesture_isopen(1), 1);
    usergesture_end();
    usergesture_end();   // one too many: no harm
    EXPECT_EQ(usergesture_isopen(1), 0);
}

} // namespace
