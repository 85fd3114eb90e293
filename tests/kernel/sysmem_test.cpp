/*
 * Exercises the memory calls for plain blocks and for handles, where a handle points to the
 * block's address. The tests check that the reported size is the one asked for, that a resize
 * keeps the contents, and that a refused request leaves the old block usable. Null and zero sizes
 * are covered too.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/kel.h"

TEST(Sysmem, BlocksKeepTheirSize) {
    char* p = static_cast<char*>(sysmem_newptr(100));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(sysmem_ptrsize(p), 100);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    std::memset(p, 'a', 100);
    p = static_cast<char*>(sysmem_resizeptr(p, 10));
    EXPECT_EQ(sysmem_ptrsize(p), 10);
    EXPECT_EQ(p[9], 'a');
    // Bytes 10 to 49 held 'a' before the block shrank, so this shows that growing clears the new
    // part while byte 9 survives.
    p = static_cast<char*>(sysmem_resizeptrclear(p, 50));
    EXPECT_EQ(sysmem_ptrsize(p), 50);
    EXPECT_EQ(p[9], 'a');
    for (int i = 10; i < 50; i++) ASSERT_EQ(p[i], 0) << i;
    sysmem_freeptr(p);

    char* z = static_cast<char*>(sysmem_newptrclear(64));
    for (int i = 0; i < 64; i++) ASSERT_EQ(z[i], 0);
    sysmem_freeptr(z);

    EXPECT_EQ(sysmem_ptrsize(nullptr), 0);
    sysmem_freeptr(nullptr);
    EXPECT_EQ(sysmem_newptr(-1), nullptr);
    void* e = sysmem_newptr(0);
    EXPECT_NE(e, nullptr);
    EXPECT_EQ(sysmem_ptrsize(e), 0);
    sysmem_freeptr(e);
    void* n = sysmem_resizeptr(nullptr, 8);   // a null block acts as new
    EXPECT_EQ(sysmem_ptrsize(n), 8);
    sysmem_freeptr(n);
}

TEST(Sysmem, FailedResizeKeepsTheOldBlock) {
    char* p = static_cast<char*>(sysmem_newptr(16));
    std::strcpy(p, "still here");
    // The result is not assigned to p, which still owns the block after a failure.
    EXPECT_EQ(sysmem_resizeptr(p, -5), nullptr);
    // An impossible size fails without touching the block.
    EXPECT_EQ(sysmem_resizeptr(p, 0x7fffffffffffff00L), nullptr);
    EXPECT_STREQ(p, "still here");
    EXPECT_EQ(sysmem_ptrsize(p), 16);
    sysmem_freeptr(p);
}

TEST(Sysmem, CopyAllowsOverlap) {
    char buf[16] = "abcdefgh";
    // Six bytes move two places up. A plain forward copy would read bytes it had already
    // overwritten and give "abababab".
    sysmem_copyptr(buf, buf + 2, 6);   // source first
    EXPECT_STREQ(buf, "ababcdef");
}

TEST(Sysmem, Handles) {
    t_handle h = sysmem_newhandleclear(4);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(sysmem_handlesize(h), 4);
    std::memcpy(*h, "abcd", 4);
    EXPECT_EQ(sysmem_resizehandle(h, 6), 0);
    EXPECT_EQ(std::memcmp(*h, "abcd", 4), 0);
    EXPECT_NE(sysmem_resizehandle(h, 0x7fffffffffffff00L), 0);
    EXPECT_EQ(sysmem_handlesize(h), 6);
    EXPECT_EQ(std::memcmp(*h, "abcd", 4), 0);

    EXPECT_EQ(sysmem_resizehandle(h, 4), 0);
    // The last byte is 'd', so a zero is appended and the size goes from 4 to 5.
    EXPECT_EQ(sysmem_nullterminatehandle(h), 0);
    EXPECT_EQ(sysmem_handlesize(h), 5);
    EXPECT_STREQ(*h, "abcd");
    EXPECT_EQ(sysmem_nullterminatehandle(h), 0);   // already ends in zero
    EXPECT_EQ(sysmem_handlesize(h), 5);
    EXPECT_EQ(sysmem_nullterminatehandle(nullptr), -1);

    // Each lock call returns the state before it, not the new one.
    EXPECT_EQ(sysmem_lockhandle(h, 1), 0);
    EXPECT_EQ(sysmem_lockhandle(h, 0), 1);
    EXPECT_EQ(sysmem_hlock(h), 0);
    EXPECT_EQ(sysmem_hunlock(h), 1);
    sysmem_freehandle(h);
    sysmem_freehandle(nullptr);
    EXPECT_EQ(sysmem_handlesize(nullptr), 0);
}
