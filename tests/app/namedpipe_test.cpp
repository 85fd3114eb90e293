// The named-pipe wrapper: two ends of one pipe, lines read across it, and names that
// would leave the private folder refused.
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "files/kel_namedpipe.h"

namespace {

TEST(NamedPipeWrapper, ALineCrossesThePipeWithoutItsCarriageReturn) {
    obex_init();
    namedpipewrapper_initclass();
    // The process id in the name keeps test processes running at the same time off each other's
    // pipe.
    std::string name = "kel-pipe-test-" + std::to_string(getpid());
    t_object* a = namedpipewrapper_new();
    t_object* b = namedpipewrapper_new();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(namedpipewrapper_isopen(a), 0);
    // The pipe must be created before the other end opens it: opening a name that has no pipe
    // returns -1.
    ASSERT_EQ(namedpipewrapper_createnewpipe(a, name.c_str()), 0);
    ASSERT_EQ(namedpipewrapper_openexisting(b, name.c_str()), 0);
    EXPECT_EQ(namedpipewrapper_isopen(a), 1);
    // Both lines go in one write of 10 bytes (1 + 2 + 6 + 1), so the first readline must stop at
    // its newline and leave "second" for the next.
    EXPECT_EQ(namedpipewrapper_write(a, "a\r\nsecond\n", 10, 1000), 10);
    char* line = nullptr;
    long length = -1;
    ASSERT_EQ(namedpipewrapper_readline(b, &line, &length, 1000), 0);
    EXPECT_STREQ(line, "a");
    EXPECT_EQ(length, 1);
    // The caller owns each line returned, and must free it before the pointer is reused below.
    sysmem_freeptr(line);
    ASSERT_EQ(namedpipewrapper_readline(b, &line, &length, 1000), 0);
    EXPECT_STREQ(line, "second");
    sysmem_freeptr(line);
    // And back the other way, by plain reads.
    EXPECT_EQ(namedpipewrapper_write(b, "xyz", 3, 1000), 3);
    // Three bytes are read into four zeroed ones, so the last stays as the terminator EXPECT_STREQ
    // needs.
    char buf[4] = {};
    EXPECT_EQ(namedpipewrapper_read(a, buf, 3, 1000), 3);
    EXPECT_STREQ(buf, "xyz");
    EXPECT_EQ(namedpipewrapper_read(a, nullptr, 3, 1000), -1);
    EXPECT_EQ(namedpipewrapper_read(a, buf, 0, 1000), -1);
    EXPECT_EQ(namedpipewrapper_close(b), 0);
    EXPECT_EQ(namedpipewrapper_isopen(b), 0);
    EXPECT_EQ(namedpipewrapper_readline(b, &line, &length, 10), -1) << "a closed pipe gives no line";
    object_free(a);
    object_free(b);
}

TEST(NamedPipeWrapper, NamesOutsideThePrivateFolderAndMissingObjectsAreRefused) {
    obex_init();
    t_object* a = namedpipewrapper_new();
    EXPECT_EQ(namedpipewrapper_createnewpipe(a, "/tmp/kel-elsewhere"), -1);
    EXPECT_EQ(namedpipewrapper_createnewpipe(a, "../up"), -1);
    // This name stays inside the folder; it fails because no pipe has been created under it.
    EXPECT_EQ(namedpipewrapper_openexisting(a, "kel-no-such-pipe-here"), -1);
    object_free(a);
    // A null object gives no single failure value: isopen and write return 0, read and close -1.
    EXPECT_EQ(namedpipewrapper_isopen(nullptr), 0);
    EXPECT_EQ(namedpipewrapper_write(nullptr, "x", 1, 0), 0);
    EXPECT_EQ(namedpipewrapper_read(nullptr, nullptr, 1, 0), -1);
    EXPECT_EQ(namedpipewrapper_close(nullptr), -1);
}

} // namespace
