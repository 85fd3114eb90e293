// The older memory names: blocks, handles and bytes added at either end of a handle.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "kernel/kel.h"
#include "tests/support/post_capture.h"

namespace {

// Takes the length from the handle, as its bytes need no terminating zero, and reads *h on each
// call because growing may move the block.
std::string text_of(t_handle h) { return std::string(*h, size_t(sysmem_handlesize(h))); }

TEST(MemoryHandles, BlocksOfGetbytesAreKernelBlocksOnSixteenByteBoundaries) {
    char* p = getbytes(100);
    ASSERT_TRUE(p);
    EXPECT_EQ(sysmem_ptrsize(p), 100);
    std::memset(p, 7, 100);
    freebytes(p, 100);
    char* q = getbytes16(33);
    ASSERT_TRUE(q);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % 16, 0u);
    freebytes16(q, 33);
    // A size of zero still gives a real block, not null, and it has to be freed like the others.
    char* zero = getbytes(0);
    EXPECT_TRUE(zero);
    freebytes(zero, 0);
}

// Covers a negative size, 2^50 and the largest 64-bit value. Each case has its own capture, so the
// comparison demands exactly one error, with the size printed as it was asked for.
TEST(MemoryHandles, SizesNoBlockCanHaveFailWithOneError) {
    struct Case {
        t_atom_long size;
        const char* text;
    };
    const Case cases[] = {
        {-1, "getbytes: can't allocate -1 bytes"},
        {t_atom_long(1) << 50, "getbytes: can't allocate 1125899906842624 bytes"},
        {INT64_MAX, "getbytes: can't allocate 9223372036854775807 bytes"},
    };
    for (const Case& c : cases) {
        keltest::PostCapture posted;
        EXPECT_EQ(getbytes(c.size), nullptr) << c.size;
        EXPECT_EQ(posted.texts(POST_KIND_ERROR), std::vector<std::string>{c.text});
    }
    EXPECT_EQ(newhandle(-5), nullptr);
    EXPECT_EQ(newhandle(t_atom_long(1) << 50), nullptr);
}

// Zero means success. A refused size leaves the handle as it was, still 6 bytes, while a smaller
// size is accepted and cuts the end off: 2 keeps "ab" of "abc".
TEST(MemoryHandles, AHandleGrowsKeepingItsBytesAndRefusesWhatItCannotHold) {
    t_handle h = newhandle(3);
    ASSERT_TRUE(h);
    std::memcpy(*h, "abc", 3);
    EXPECT_EQ(growhandle(h, 6), 0);
    EXPECT_EQ(sysmem_handlesize(h), 6);
    EXPECT_EQ(std::string(*h, 3), "abc");
    EXPECT_NE(growhandle(h, -1), 0);
    EXPECT_NE(growhandle(h, t_atom_long(1) << 50), 0);
    EXPECT_EQ(sysmem_handlesize(h), 6);
    EXPECT_EQ(growhandle(h, 2), 0);
    EXPECT_EQ(text_of(h), "ab");
    disposhandle(h);
    // Disposing of a null handle must be harmless.
    disposhandle(nullptr);
}

// Includes an empty handle, where front and back give the same result, and an empty addition,
// which succeeds and changes nothing.
TEST(MemoryHandles, BytesGoAfterOrBeforeAHandlesOwn) {
    struct Case {
        const char* start;
        const char* add;
        bool front;
        const char* want;
    };
    const Case cases[] = {
        {"middle", "<<", true, "<<middle"},
        {"middle", ">>", false, "middle>>"},
        {"", "only", false, "only"},
        {"", "only", true, "only"},
        {"same", "", true, "same"},
    };
    for (const Case& c : cases) {
        t_handle h = sysmem_newhandle(long(std::strlen(c.start)));
        std::memcpy(*h, c.start, std::strlen(c.start));
        long n = long(std::strlen(c.add));
        // Both calls take the source first, then the handle, then the byte count.
        long err = c.front ? sysmem_ptrbeforehand(c.add, h, n) : sysmem_ptrandhand(c.add, h, n);
        EXPECT_EQ(err, 0) << c.want;
        EXPECT_EQ(text_of(h), c.want);
        sysmem_freehandle(h);
    }
}

TEST(MemoryHandles, AHandlesOwnBytesCanBeAddedToItself) {
    t_handle h = sysmem_newhandle(4);
    std::memcpy(*h, "abcd", 4);
    // The source moves when the handle grows: the bytes must be taken first.
    EXPECT_EQ(sysmem_ptrandhand(*h, h, 4), 0);
    EXPECT_EQ(text_of(h), "abcdabcd");
    // The source lies inside the handle, two bytes in: the three bytes "cda" of "abcdabcd" go in
    // front, giving "cdaabcdabcd". They must be the bytes from before the contents shift to make
    // room.
    EXPECT_EQ(sysmem_ptrbeforehand(*h + 2, h, 3), 0);
    EXPECT_EQ(text_of(h), "cdaabcdabcd");
    // A null source with a count above zero, a null handle and a negative count each return an
    // error, and the text checked afterwards shows the handle unchanged.
    EXPECT_NE(sysmem_ptrandhand(nullptr, h, 2), 0);
    EXPECT_NE(sysmem_ptrandhand("x", nullptr, 1), 0);
    EXPECT_NE(sysmem_ptrandhand("x", h, -1), 0);
    EXPECT_EQ(text_of(h), "cdaabcdabcd");
    sysmem_freehandle(h);
}

} // namespace
