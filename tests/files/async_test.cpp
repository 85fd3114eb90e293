// The asynchronous file thread: queue order, callbacks, synchronous requests, a full
// ring, stress from many threads, and shut-down (last, since it stops the worker).
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "files_fixture.h"

using keltest::FilesTest;

namespace {

// Sends reads, writes and length changes to the file worker and checks what comes back in the
// request records, then the bytes on disk. The tests fill a t_asyncfile_params record, submit it,
// and read its result field once the request has finished. Requests finish in the order they were
// queued, so a synchronous one also serves as a wait for those before it. One worker serves the
// whole program: a test that pauses it has to resume it, and the test that terminates it has to
// run last.
class AsyncFile : public FilesTest {};

// Shared by the tests and not reset between them, so a test compares it with the value it had just
// before its own request. Atomic because a callback need not run on the test's thread.
std::atomic<long> g_calls{0};
void count_call(t_asyncfile_params*) { ++g_calls; }

TEST_F(AsyncFile, WriteReadLengthAndClose) {
    t_asyncfile* af = nullptr;
    ASSERT_EQ(asyncfile_create("a.bin", id(""), PATH_RW_PERM, 0, &af, 7), 0);
    std::string data = "0123456789abcdef";
    t_asyncfile_params w;
    // The defaults go in first, because this call resets fields that were already set.
    asyncfile_params_default(&w);
    w.file = af;
    w.flags = ASYNCFILE_FLAG_SYNC;
    w.buffer = data.data();
    w.requested = 16;
    // Starting at 4 in a new file leaves a gap of four bytes, so the length becomes 4 + 16 = 20.
    w.position = 4;
    ASSERT_EQ(asyncfile_write(&w), 0);
    EXPECT_EQ(w.result, 0);
    EXPECT_EQ(w.transferred, 16);
    int64_t len = 0;
    EXPECT_EQ(asyncfile_geteof(af, &len), 0);
    EXPECT_EQ(len, 20);
    char buf[32] = {};
    t_asyncfile_params r;
    asyncfile_params_default(&r);
    r.file = af;
    r.flags = ASYNCFILE_FLAG_SYNC;
    r.buffer = buf;
    r.requested = 8;
    // File position 10 is index 10 - 4 = 6 of the data, so eight bytes from there are "6789abcd".
    r.position = 10;
    r.callback = asyncfile_callback_new(&count_call);
    long before = g_calls;
    ASSERT_EQ(asyncfile_read(&r), 0);
    // A synchronous request has run its callback by the time the call returns, so the count can be
    // compared with no further wait.
    EXPECT_EQ(g_calls, before + 1);
    EXPECT_EQ(std::string(buf, 8), "6789abcd");
    EXPECT_EQ(asyncfile_seteof(af, 6), 0);
    EXPECT_EQ(asyncfile_geteof(af, &len), 0);
    EXPECT_EQ(len, 6);
    EXPECT_EQ(asyncfile_close(af), 0);
    // Cutting the file to 6 keeps the four gap bytes, which read as zero, and "01". The literal is
    // split because "\001" would be one octal character, and the length is given because the
    // string starts with NULs.
    EXPECT_EQ(read(dir + "/a.bin"), std::string("\0\0\0\0" "01", 6));
}

TEST_F(AsyncFile, ErrorsComeBackInTheRequest) {
    t_asyncfile* af = nullptr;
    EXPECT_NE(asyncfile_create("missing.bin", id(""), PATH_READ_PERM, 0, &af, 0), 0);
    EXPECT_EQ(af, nullptr);
    ASSERT_EQ(asyncfile_create("k.bin", id(""), PATH_RW_PERM, 0, &af, 0), 0);
    // Three requests that are accepted but cannot be carried out: kind 7, a read with no file, and
    // kind 0, which is what the defaults leave in the record.
    struct Case { int32_t kind; t_asyncfile* file; } cases[] = {{7, af}, {ASYNCFILE_READ, nullptr}, {0, af}};
    for (const auto& c : cases) {
        t_asyncfile_params p;
        asyncfile_params_default(&p);
        p.kind = c.kind;
        p.file = c.file;
        p.flags = ASYNCFILE_FLAG_SYNC;
        p.callback = &count_call;
        long before = g_calls;
        // The return value tells only whether the request was taken, so it is 0 here; the failure
        // is the -1 in p.result.
        ASSERT_EQ(asyncfile_makerequest(&p), 0);
        EXPECT_EQ(p.result, -1) << c.kind;
        EXPECT_EQ(g_calls, before + 1) << "the callback still runs";
    }
    // With no record to hold a result, the failure has to come back as the return value.
    EXPECT_EQ(asyncfile_makerequest(nullptr), -1);
    asyncfile_close(af);
}

TEST_F(AsyncFile, TheRingHolds4096Requests) {
    t_asyncfile* af = nullptr;
    ASSERT_EQ(asyncfile_create("r.bin", id(""), PATH_RW_PERM, 0, &af, 0), 0);
    // One more than the ring holds. The worker fills in these records later, so both vectors get
    // their full size now and must outlive the requests.
    std::vector<t_asyncfile_params> reqs(4097);
    std::vector<char> buf(4097);
    // With the worker running, requests could leave the ring during the loop and the 4097th would
    // find room.
    asyncfile_pause_for_testing(1);
    long refused = 0;
    for (size_t i = 0; i < reqs.size(); ++i) {
        asyncfile_params_default(&reqs[i]);
        reqs[i].file = af;
        reqs[i].buffer = &buf[i];
        reqs[i].requested = 1;
        reqs[i].position = t_atom_long(i);
        // A mark that is neither 0 nor -1, so a record that was never processed can be told from
        // one that succeeded or failed.
        reqs[i].result = 99;
        buf[i] = char('a' + i % 26);
        long r = asyncfile_write(&reqs[i]);
        if (r != 0) {
            ++refused;
            EXPECT_EQ(i, 4096u) << "only the 4097th is refused";
        }
    }
    EXPECT_EQ(refused, 1);
    // This has to come before the length request, which is refused for as long as the ring stays
    // full.
    asyncfile_pause_for_testing(0);
    int64_t len = 0;
    long r = -1;
    // The number of tries is bounded, so a ring that never drains fails the test instead of
    // looping forever.
    for (int tries = 0; tries < 100000 && r == -1; ++tries) {
        r = asyncfile_geteof(af, &len);   // refused while the ring is still full
        if (r == -1) std::this_thread::yield();
    }
    EXPECT_EQ(r, 0) << "a synchronous request waits for the ones before it";
    EXPECT_EQ(len, 4096);
    for (size_t i = 0; i < 4096; ++i) ASSERT_EQ(reqs[i].result, 0) << i;
    EXPECT_EQ(reqs[4096].result, 99) << "the refused request was never carried out";
    asyncfile_close(af);
    std::string got = read(dir + "/r.bin");
    EXPECT_EQ(got, std::string(buf.data(), 4096));
}

// Makes a synchronous request from inside another request's callback. It cuts the file to 3 bytes
// and leaves 1234 in the record if that worked, -5 if not.
struct CloseFromCallback {
    static void cb(t_asyncfile_params* p) { p->result = asyncfile_seteof(p->file, 3) == 0 ? 1234 : -5; }
};

TEST_F(AsyncFile, ASynchronousRequestFromACallbackDoesNotWaitForItself) {
    t_asyncfile* af = nullptr;
    ASSERT_EQ(asyncfile_create("cb.bin", id(""), PATH_RW_PERM, 0, &af, 0), 0);
    char data[10] = "abcdefghi";
    t_asyncfile_params p;
    asyncfile_params_default(&p);
    p.file = af;
    p.flags = ASYNCFILE_FLAG_SYNC;
    p.buffer = data;
    p.requested = 9;
    p.callback = &CloseFromCallback::cb;
    ASSERT_EQ(asyncfile_write(&p), 0);
    // Seeing 1234 shows that the nested request returned and that the callback's value was not
    // overwritten afterwards.
    EXPECT_EQ(p.result, 1234);
    int64_t len = 0;
    asyncfile_geteof(af, &len);
    EXPECT_EQ(len, 3);
    asyncfile_close(af);
}

TEST_F(AsyncFile, StressFromManyThreads) {
    // 8 * 600 = 4800 requests, more than the 4096 the ring holds, so the threads may find it full.
    const int threads = 8, per = 600;
    t_asyncfile* af = nullptr;
    ASSERT_EQ(asyncfile_create("s.bin", id(""), PATH_RW_PERM, 0, &af, 0), 0);
    std::atomic<long> completed{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            std::vector<t_asyncfile_params> reqs(per);
            std::vector<uint32_t> words(per);
            std::atomic<long> mine{0};
            for (int i = 0; i < per; ++i) {
                // Each word holds its own index in the file, so no two threads write the same
                // bytes: thread 2 with i = 5 writes 1205 at byte 4820.
                words[size_t(i)] = uint32_t(t * per + i);
                t_asyncfile_params& p = reqs[size_t(i)];
                asyncfile_params_default(&p);
                p.file = af;
                p.buffer = &words[size_t(i)];
                p.requested = 4;
                p.position = int64_t(words[size_t(i)]) * 4;
                p.userdata = &mine;
                p.callback = [](t_asyncfile_params* q) { ++*static_cast<std::atomic<long>*>(q->userdata); };
                if (i % 7 == 0) p.flags = ASYNCFILE_FLAG_SYNC;
                long tries = 0;
                while (asyncfile_write(&p) != 0 && ++tries < 10000000) std::this_thread::yield();   // ring full: try again
                ASSERT_LT(tries, 10000000) << "the worker stopped taking requests";
            }
            // A synchronous request after all of ours: it finishes only after them.
            int64_t len = 0;
            // The length is not looked at; the call is made for its wait. The records, words and
            // counter are locals of this thread, so its requests must be finished before it
            // returns.
            asyncfile_geteof(af, &len);
            EXPECT_EQ(mine.load(), per);
            for (auto& p : reqs) EXPECT_EQ(p.result, 0);
            completed += mine.load();
        });
    for (auto& th : pool) th.join();
    EXPECT_EQ(completed.load(), long(threads) * per);
    asyncfile_close(af);
    std::string got = read(dir + "/s.bin");
    ASSERT_EQ(got.size(), size_t(threads * per * 4));
    for (uint32_t i = 0; i < uint32_t(threads * per); ++i) {
        uint32_t w;
        // Copied out rather than read through a cast pointer, which avoids alignment and aliasing
        // trouble in the char data.
        memcpy(&w, got.data() + i * 4, 4);
        ASSERT_EQ(w, i);
    }
}

TEST_F(AsyncFile, ParameterRecords) {
    t_asyncfile_params* p = asyncfile_params_new();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->kind, 0);
    EXPECT_EQ(p->buffer, nullptr);
    // Changes a field, so that the next call is seen to reset a used record and not just a new
    // one.
    p->kind = 3;
    asyncfile_params_default(p);
    EXPECT_EQ(p->kind, 0);
    asyncfile_params_default(nullptr);
    asyncfile_params_free(p);
    // Checked at compile time: a field that changes the record's size stops the build.
    static_assert(sizeof(t_asyncfile_params) == 72, "nine 8-byte words");
}

// Keep last: it stops the worker for the rest of the program.
TEST_F(AsyncFile, ZzAfterTerminateRequestsAreRefused) {
    t_asyncfile* af = nullptr;
    ASSERT_EQ(asyncfile_create("t.bin", id(""), PATH_RW_PERM, 0, &af, 0), 0);
    asyncfile_terminate();
    char b[4];
    t_asyncfile_params p;
    asyncfile_params_default(&p);
    p.file = af;
    p.buffer = b;
    p.requested = 4;
    EXPECT_EQ(asyncfile_read(&p), -1);
    EXPECT_EQ(asyncfile_write(&p), -1);
    EXPECT_EQ(asyncfile_close(af), 0) << "the record and its handle are still freed";
    // The worker is already stopped here; a second call has to return as well.
    asyncfile_terminate();
}

} // namespace
