// Collectives written through the writer into a test's own folder, and their entries read back.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "files/kel_collective.h"
#include "tests/files/files_fixture.h"

namespace keltest {

// Prepares the collective code and a folder id for a test, writes collectives into that folder
// through the writer, and reads single entries back through their own file handles. SetUp of the
// base has to run before the folder is asked for.
class CollectiveTest : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        // A static local is initialised once per program, so xpcoll_init runs a single time
        // however many tests use the fixture.
        static bool once = [] {
            xpcoll_init();
            return true;
        }();
        (void)once;
        folder = id("");
    }
    // Writes a collective through the writer: each entry as (name, type, bytes, flags).
    struct In {
        const char* name;
        t_fourcc type;
        std::string bytes;
        long flags;
        t_fourcc restype = 0;
    };
    void write_collective(const char* file, const std::vector<In>& entries) {
        t_xpcoll* c = nullptr;
        // A failing ASSERT leaves this helper only; the calling test goes on.
        ASSERT_EQ(xpcoll_beginwrite(file, folder, &c), 0);
        for (const In& e : entries) {
            t_handle h = sysmem_newhandle(long(e.bytes.size()));
            memcpy(*h, e.bytes.data(), e.bytes.size());
            ASSERT_NE(xpcoll_addhandle(c, h, e.name, e.type, e.restype, 0, e.flags, 0), nullptr);
            sysmem_freehandle(h);
        }
        EXPECT_EQ(xpcoll_endwrite(c), 0);
        xpcoll_free(c);
    }
    std::string entry_text(t_xpcoll* c, t_xpcentry* e) {
        t_filehandle* f = nullptr;
        // A marker text, so a failed open is not mistaken for an entry without bytes.
        if (xpcoll_openentry(c, e, &f) != 0) return "<unopened>";
        char** h = nullptr;
        std::string s;
        if (sysfile_readtohandle(f, &h) == 0) {
            s.assign(*h, size_t(sysmem_handlesize(h)));
            sysmem_freehandle(h);
        }
        sysfile_close(f);
        return s;
    }
    short folder = 0;
};

} // namespace keltest
