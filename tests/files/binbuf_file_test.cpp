// Message buffers saved to and read from files in a folder of the folder table.
#include <cstring>
#include <string>

#include "files_fixture.h"
#include "kernel/kel.h"
#include "kernel/kel_binbuf.h"
#include "tests/support/post_capture.h"

using keltest::FilesTest;

namespace {

// Saves message buffers to a file and loads them again, comparing the two as text made by this
// helper, and checks that failures reach the console as a single line. The helper builds its
// string from the length binbuf_totext reports, so it does not rely on a terminator, and it frees
// the handle itself.
std::string as_text(t_binbuf* b) {
    t_handle h = sysmem_newhandle(0);
    long size = 0;
    binbuf_totext(b, h, &size);
    std::string s(*h, (size_t)size);
    sysmem_freehandle(h);
    return s;
}

class BinbufFiles : public FilesTest {};

TEST_F(BinbufFiles, WrittenMessagesReadBackTheSame) {
    short vol = id("");
    ASSERT_NE(vol, 0);
    const char* texts[] = {"foo 1 2.5 bar;", "a;\nb c;", "send x 3;"};
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        t_binbuf* out = binbuf_new();
        t_binbuf* in = binbuf_new();
        // binbuf_text takes the address of a text pointer, so it gets a separate variable and t is
        // left alone.
        char* text = (char*)t;
        ASSERT_EQ(binbuf_text(out, &text, (long)std::strlen(t)), 0);
        ASSERT_EQ(binbuf_write(out, "msgs.txt", vol, 0), 0);
        EXPECT_FALSE(read(dir + "/msgs.txt").empty());   // it went to that folder
        ASSERT_EQ(binbuf_read(in, "msgs.txt", vol, 0), 0);
        // Both sides go through the same conversion, so the test compares the buffers and not the
        // spelling of the source text.
        EXPECT_EQ(as_text(in), as_text(out));
        freeobject((t_object*)out);
        freeobject((t_object*)in);
    }
}

TEST_F(BinbufFiles, AMissingOrUnreachableFileIsOneConsoleError) {
    short vol = id("");
    struct C {
        const char* name;
        short path;
        const char* error;
    } cases[] = {
        {"absent.txt", vol, "absent.txt: can't load, error 2"},
        {"../escape.txt", vol, "../escape.txt: can't load, error 22"},   // names stay in their folder
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        t_binbuf* b = binbuf_new();
        // Made anew for each case, so the count of one line covers this read alone.
        keltest::PostCapture posts;
        EXPECT_NE(binbuf_read(b, c.name, c.path, 0), 0);
        ASSERT_EQ(posts.lines().size(), 1u);
        EXPECT_EQ(posts.lines()[0].text, c.error);
        freeobject((t_object*)b);
    }
    t_binbuf* b = binbuf_new();
    keltest::PostCapture posts;
    EXPECT_NE(binbuf_write(b, "x.txt", 32000, 0), 0);   // unknown folder
    EXPECT_EQ(posts.lines().size(), 1u);
    freeobject((t_object*)b);
}

} // namespace
