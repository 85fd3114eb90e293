// Launching, testing, killing and watching processes; named semaphores and shared memory.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "kernel/kel_attr.h"
#include "sched/kel_sysprocess.h"
#include "tests/support/post_capture.h"
#include "tests/support/temp_home.h"

namespace {

// Gathers the result of sysprocess_splitargs as plain strings. The return value is the number of
// slots filled in the 12 pointers of out; each piece is copied and then given to sysmem_freeptr,
// so the vector holds nothing of the library's memory. What the splitter reports through its last
// argument is passed on in more when the caller asks for it.
std::vector<std::string> split(const char* text, long* more = nullptr) {
    char* out[12] = {};
    long m = 0;
    long n = sysprocess_splitargs(text, 12, out, &m);
    std::vector<std::string> v;
    for (long i = 0; i < n; ++i) {
        v.emplace_back(out[i]);
        sysmem_freeptr(out[i]);
    }
    if (more) *more = m;
    return v;
}

using Args = std::vector<std::string>;

TEST(SysProcessSplit, Table) {
    struct Case {
        const char* text;
        Args want;
    } cases[] = {
        {"a \"b c\" d\\ e", {"a", "b c", "d e"}},
        {"", {}},
        {"   ", {}},
        {"  one   two  ", {"one", "two"}},
        {"x\"quoted\"", {"quoted"}},                 // unquoted text before a quote is dropped
        {"\"a\"b", {"a", "b"}},                      // a character after the closing quote starts anew
        {"\"\" z", {"z"}},                           // an empty quoted argument is skipped
        {"\"in \\\" side\"", {"in \\\" side"}},      // quoted text is copied unchanged
        {"a\\\"b", {"a\\\"b"}},                      // an escaped quote is ordinary, backslash kept
        {"\"open to the end", {"open to the end"}},
        {"; rm -rf x", {";", "rm", "-rf", "x"}},     // shell syntax is just text
    };
    for (const Case& c : cases) EXPECT_EQ(split(c.text), c.want) << c.text;
}

TEST(SysProcessSplit, ThirteenWordsKeepTwelve) {
    long more = 0;
    Args got = split("1 2 3 4 5 6 7 8 9 10 11 12 13", &more);
    EXPECT_EQ(got.size(), 12u);
    EXPECT_EQ(got.back(), "12");
    EXPECT_EQ(more, 1);
    // Twelve words fill the array exactly. The spaces after the last one must not count as a
    // further argument, so more goes back from 1 to 0.
    split("1 2 3 4 5 6 7 8 9 10 11 12   ", &more);
    EXPECT_EQ(more, 0);
}

struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char t[] = "/tmp/kel-sysproc-XXXXXX";
        path = mkdtemp(t);
        keltest::remove_at_exit(path);
    }
    ~TempDir() { std::system(("rm -rf " + path).c_str()); }
};

std::string slurp(const std::string& p) {
    std::ifstream f(p);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Calls f about every 5 ms, at most ms / 5 times, and lets one last call decide: the default of
// 5000 gives 1000 tries and a final one. Only the sleeps are counted, so a slow f stretches the
// limit. Once f returns true it is not called again, so a test may rely on side effects of the
// successful call.
template <class F> bool wait_until(F f, int ms = 5000) {
    for (int i = 0; i < ms / 5; ++i) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return f();
}

// A child that writes its arguments, one a line, to a file; the shell runs only the
// test's own script, the arguments reach it as a vector.
TEST(SysProcess, LaunchPassesArgumentsWithoutShell) {
    TempDir d;
    std::string script = d.path + "/echoargs.sh", out = d.path + "/out.txt";
    {
        std::ofstream f(script);
        // The quoted "$@" keeps each argument whole, so an argument with a space still gives a
        // single line. The output path travels in the environment and so does not show up among
        // the arguments under test.
        f << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$KEL_TEST_OUT\"\n";
    }
    // Without the execute bit the launch would refuse the script, as NoExecutableStartsNothing
    // shows with plain.txt.
    chmod(script.c_str(), 0755);
    // Has to be set before the launch, since the child gets its environment when it starts.
    setenv("KEL_TEST_OUT", out.c_str(), 1);
    // This file comes into being only if some shell carries out one of the touch commands in cmd.
    std::string marker = d.path + "/pwned";
    std::string cmd = "a \"b c\" $(touch " + marker + ") `touch " + marker + "`;x";
    long pid = sysprocess_launch(script.c_str(), cmd.c_str());
    ASSERT_GT(pid, 0);
    int st = 0;
    // Waiting for the end also makes sure that the script has written all its output before it is
    // read.
    ASSERT_EQ(waitpid((pid_t)pid, &st, 0), (pid_t)pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    // Only double quotes group words, so the text inside $( ) and the backquotes splits at its
    // space: "$(touch" is one argument and the marker with ")" the next. The ";x" stays attached
    // to the word before it.
    EXPECT_EQ(slurp(out), "a\nb c\n$(touch\n" + marker + ")\n`touch\n" + marker + "`;x\n");
    EXPECT_NE(access(marker.c_str(), F_OK), 0);
}

TEST(SysProcess, LaunchTooManyArgumentsPostsAndKeepsTwelve) {
    keltest::PostCapture cap;
    long pid = sysprocess_launch("/bin/true", "1 2 3 4 5 6 7 8 9 10 11 12 13");
    ASSERT_GT(pid, 0);
    // Reaps the child. NoExecutableStartsNothing needs a process without children, so each test
    // that launches one has to see it collected.
    waitpid((pid_t)pid, nullptr, 0);
    // The message quotes the whole command line, not just the thirteenth word that was dropped.
    EXPECT_TRUE(cap.contains("sysprocess_launch: too many arguments, skipping 1 2 3 4 5 6 7 8 9 10 11 12 13\n") ||
                cap.contains("sysprocess_launch: too many arguments, skipping 1 2 3 4 5 6 7 8 9 10 11 12 13"));
}

TEST(SysProcess, NoExecutableStartsNothing) {
    TempDir d;
    std::string plain = d.path + "/plain.txt";
    std::ofstream(plain) << "x";
    // A missing file, a file without execute permission, a directory, an empty path and a null
    // one. Launch and look-up both answer 0 for each.
    const char* paths[] = {"/no/such/program", plain.c_str(), d.path.c_str(), "", nullptr};
    for (const char* p : paths) {
        EXPECT_EQ(sysprocess_launch(p, "x"), 0) << (p ? p : "(null)");
        EXPECT_EQ(sysprocess_getid(p), 0) << (p ? p : "(null)");
    }
    // With WNOHANG, waitpid gives 0 while a child is still running and -1 when there is none at
    // all, so -1 rules out a live child as well as an ended one.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);   // no child was made
}

TEST(SysProcess, FindTestAndKillAChild) {
    long pid = sysprocess_launch("/bin/sleep", "30");
    ASSERT_GT(pid, 0);
    char* path = nullptr;
    // The child may not show its new program at once, so the path is asked for repeatedly. Each
    // round frees the string of the round before; a failed look-up leaves null, as the end of this
    // test checks, so nothing is freed twice. The last string stays in path for the checks below.
    ASSERT_TRUE(wait_until([&] {
        if (path) sysmem_freeptr(path);
        return sysprocess_getpath(pid, &path) == 0 && std::string(path).find("sleep") != std::string::npos;
    }));
    // Other programs may run sleep too: the id found is one running that program.
    const long found = sysprocess_getid(path);
    EXPECT_NE(found, 0);
    char* foundPath = nullptr;
    if (sysprocess_getpath(found, &foundPath) == 0) {
        EXPECT_STREQ(foundPath, path);
        sysmem_freeptr(foundPath);
    } else {
        // The one found may have ended since: the look-up still names a sleep while ours runs.
        EXPECT_NE(sysprocess_getid("/bin/sleep"), 0);
    }
    sysmem_freeptr(path);
    EXPECT_EQ(sysprocess_isrunning(pid), 1);
    EXPECT_EQ(sysprocess_fitsarch(pid), 0x1000000);
    EXPECT_EQ(sysprocess_fitsarch(sysprocess_getcurrentid()), 0x1000000);
    EXPECT_EQ(sysprocess_activate(pid), 0);
    // The kill reaches the child and reports it.
    EXPECT_EQ(sysprocess_kill(pid), 0);
    // There is no waiting here: once the kill has returned 0 the id must already count as gone,
    // and a second kill or an activate must refuse it.
    EXPECT_EQ(sysprocess_isrunning(pid), 0);
    EXPECT_EQ(sysprocess_kill(pid), -1);
    EXPECT_EQ(sysprocess_activate(pid), -1);
    // A made-up non-null value, to prove that the failing call writes null instead of leaving the
    // argument alone. It is never read through or freed.
    path = reinterpret_cast<char*>(1);
    EXPECT_EQ(sysprocess_getpath(pid, &path), -1);
    EXPECT_EQ(path, nullptr);
}

// The older names start a program with its command line as arguments and stop it.
TEST(SysProcess, SpawnStartsAndKillsUnderTheOlderNames) {
    long pid = spawn_new("/bin/sleep", "30");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(sysprocess_isrunning(pid), 1);
    // spawn_kill answers as sysprocess_kill does: 0 for a running child, then -1 once it has gone.
    EXPECT_EQ(spawn_kill(pid), 0);
    EXPECT_EQ(sysprocess_isrunning(pid), 0);
    EXPECT_EQ(spawn_kill(pid), -1);
    EXPECT_EQ(spawn_new("/no/such/program", "x"), 0);
}

TEST(SysProcess, GroupIdsAreNeverSignalled) {
    // For the system's kill, 0 means the caller's own group, -1 every process it may signal, and
    // another negative number the group of that id. Any of these getting through would hit the
    // test program itself, so all three calls must turn them down first.
    for (long pid : {0L, -1L, -(long)getpgrp()}) {
        EXPECT_EQ(sysprocess_kill(pid), -1) << pid;
        EXPECT_EQ(sysprocess_isrunning(pid), 0) << pid;
        EXPECT_EQ(sysprocess_activate(pid), -1) << pid;
    }
}

TEST(SysProcess, EndedChildGivesItsStatusOnce) {
    // The quotes make "exit 3" one argument after -c. Without them the shell would take "exit" as
    // its script and 3 as the script's name, and would not end with status 3.
    long pid = sysprocess_launch("/bin/sh", "-c \"exit 3\"");
    ASSERT_GT(pid, 0);
    long status = -12345;
    // The call that first finds the child ended stores its status in the form waitpid uses, which
    // is why the W macros can take it apart.
    ASSERT_TRUE(wait_until([&] { return sysprocess_isrunning_with_returnvalue(pid, &status) == 0; }));
    EXPECT_TRUE(WIFEXITED((int)status));
    EXPECT_EQ(WEXITSTATUS((int)status), 3);
    long again = -12345;
    // The status has been handed out by now: the answer is still "not running", but the variable
    // keeps its starting value. Code that needs the status must keep it from the first 0.
    EXPECT_EQ(sysprocess_isrunning_with_returnvalue(pid, &again), 0);
    EXPECT_EQ(again, -12345);
}

struct WatchProbe {
    // Atomic because the callback can add to it while the test's thread is reading.
    std::atomic<int> calls{0};
    std::atomic<bool> on_main{false};
};
void watch_cb(void* p) {
    auto* w = static_cast<WatchProbe*>(p);
    w->calls++;
}

TEST(SysProcessWatcher, CallsBackOnceAfterTheChildEnds) {
    // The child lives 200 ms, which leaves time to create the watcher and find the count still at
    // zero.
    long pid = sysprocess_launch("/bin/sleep", "0.2");
    ASSERT_GT(pid, 0);
    WatchProbe probe;
    t_object* w = sysprocesswatcher_new(pid, watch_cb, &probe);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(object_attr_getlong(w, gensym("pid")), pid);
    EXPECT_EQ(probe.calls.load(), 0);
    EXPECT_TRUE(wait_until([&] { return probe.calls.load() > 0; }, 10000));
    // Time for a second, unwanted callback to show before the count is checked again.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(probe.calls.load(), 1);
    object_free(w);   // joins a thread that has ended
    EXPECT_EQ(probe.calls.load(), 1);
}

TEST(SysProcessWatcher, FreeingStopsAndJoinsPromptly) {
    long pid = sysprocess_launch("/bin/sleep", "30");
    ASSERT_GT(pid, 0);
    WatchProbe probe;
    t_object* w = sysprocesswatcher_new(pid, watch_cb, &probe);
    // Gives the watcher time to settle into its wait, so that the free below has to interrupt it.
    // The child would otherwise sleep for 30 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    object_free(w);
    EXPECT_EQ(probe.calls.load(), 0);
    // Freeing the watcher leaves the child alone: the kill still finds it running. It also
    // provides the ending that a leftover watcher would report.
    EXPECT_EQ(sysprocess_kill(pid), 0);
    EXPECT_EQ(probe.calls.load(), 0);   // the thread is gone: nothing calls back later
}

struct SelfFreeing {
    std::atomic<t_object*> watcher{nullptr};   // the callback may run before the watcher is stored
    std::atomic<int> calls{0};
};
// Frees the watcher from inside its own callback. The loop covers a child that ends before the
// test has stored the pointer.
void free_self(void* p) {
    auto* s = static_cast<SelfFreeing*>(p);
    while (!s->watcher.load()) std::this_thread::yield();
    object_free(s->watcher.load());
    // Raised last: the test returns once it sees 1, and s lives on its stack, so nothing may touch
    // s after this.
    s->calls++;
}

TEST(SysProcessWatcher, ACallbackMayFreeItsWatcher) {
    // A program that ends at once, so the callback can come before sysprocesswatcher_new has
    // returned.
    long pid = sysprocess_launch("/bin/true", "");
    ASSERT_GT(pid, 0);
    SelfFreeing s;
    s.watcher = sysprocesswatcher_new(pid, free_self, &s);
    EXPECT_TRUE(wait_until([&] { return s.calls.load() == 1; }, 10000));
}

std::string unique_name(const char* what) {
    // Names of semaphores and shared memory are seen by all processes, so the process id keeps two
    // runs at the same time apart.
    return std::string("kel-test-") + what + "-" + std::to_string(getpid());
}

TEST(SysSem, CreateOpenWaitPostAndReplace) {
    std::string name = unique_name("sem");
    t_syssem a = nullptr, b = nullptr, c = nullptr;
    ASSERT_EQ(syssem_create(&a, name.c_str(), 0, 1), 0);
    // The name is created without a leading slash and opened with one; both forms must reach the
    // same semaphore.
    ASSERT_EQ(syssem_open(&b, ("/" + name).c_str(), 0), 0);
    EXPECT_EQ(syssem_trywait(b), 0);
    EXPECT_EQ(syssem_trywait(a), -1);   // the same semaphore: its one count is used
    EXPECT_EQ(syssem_post(a), 0);
    // Does not block, because the post through a has just put back the one count that b takes
    // here.
    EXPECT_EQ(syssem_wait(b), 0);
    // Creating again replaces it for later openers; the old handles keep the old one.
    ASSERT_EQ(syssem_create(&c, name.c_str(), 0, 2), 0);
    // d opens the name after the replacement and so finds the new count of 2: two tries succeed.
    // The try on a still fails, since the old semaphore's count was used up by the wait on b.
    t_syssem d = nullptr;
    ASSERT_EQ(syssem_open(&d, name.c_str(), 0), 0);
    EXPECT_EQ(syssem_trywait(d), 0);
    EXPECT_EQ(syssem_trywait(d), 0);
    EXPECT_EQ(syssem_trywait(a), -1);
    for (t_syssem s : {a, b, c, d}) EXPECT_EQ(syssem_close(s), 0);
    // Closing every handle does not remove the name; only after this does opening it fail.
    sem_unlink(("/" + name).c_str());
    EXPECT_EQ(syssem_open(&d, name.c_str(), 0), -1);
    EXPECT_EQ(d, nullptr);
}

TEST(SysSem, NullHandlesAndBadNames) {
    EXPECT_EQ(syssem_close(nullptr), 0);
    EXPECT_EQ(syssem_wait(nullptr), -1);
    EXPECT_EQ(syssem_trywait(nullptr), -1);
    EXPECT_EQ(syssem_post(nullptr), -1);
    std::string longname(251, 'x');
    // A slash is accepted only in front, so "a/b" and "/a/b" are both refused, as is a slash with
    // nothing after it. Semaphores and shared memory follow the same rules for names.
    const char* bad[] = {nullptr, "", "/", "a/b", "/a/b", "..", longname.c_str()};
    for (const char* n : bad) {
        // Starts as non-null so that the check below proves the failing call clears it.
        t_syssem s = reinterpret_cast<t_syssem>(1);
        EXPECT_EQ(syssem_create(&s, n, 0, 0), -1) << (n ? n : "(null)");
        EXPECT_EQ(s, nullptr);
        t_sysshmem* m = reinterpret_cast<t_sysshmem*>(1);
        EXPECT_EQ(sysshmem_alloc(&m, n, 16, 0), -1) << (n ? n : "(null)");
        EXPECT_EQ(m, nullptr);
    }
}

TEST(SysShmem, AllocOpenShareAndClose) {
    std::string name = unique_name("shm");
    t_sysshmem* a = nullptr;
    ASSERT_EQ(sysshmem_alloc(&a, name.c_str(), 4096, 0), 0);
    EXPECT_EQ(sysshmem_getsize(a), 4096);
    std::strcpy((char*)sysshmem_getptr(a), "shared");
    t_sysshmem* b = nullptr;
    // No size is given when opening: b learns the 4096 bytes from the existing memory, and reads
    // there what was written through a.
    ASSERT_EQ(sysshmem_open(&b, name.c_str(), SYSSHMEM_READONLY), 0);
    EXPECT_EQ(sysshmem_getsize(b), 4096);
    EXPECT_STREQ((const char*)sysshmem_getptr(b), "shared");
    EXPECT_EQ(sysshmem_close(b), 0);
    EXPECT_EQ(sysshmem_close(a), 0);
    // Closing keeps the name.
    ASSERT_EQ(sysshmem_open(&b, name.c_str(), 0), 0);
    EXPECT_STREQ((const char*)sysshmem_getptr(b), "shared");
    EXPECT_EQ(sysshmem_close(b), 0);
    shm_unlink(("/" + name).c_str());
}

TEST(SysShmem, Refusals) {
    std::string name = unique_name("shm-missing");
    t_sysshmem* m = nullptr;
    EXPECT_EQ(sysshmem_open(&m, name.c_str(), 0), -1);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(sysshmem_alloc(&m, name.c_str(), 64, SYSSHMEM_READONLY), -1);   // cannot size read-only
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(sysshmem_open(&m, name.c_str(), 0), -1);                       // and nothing was left behind
    // Unlike syssem_close, which takes null and returns 0, this one reports null as an error.
    EXPECT_EQ(sysshmem_close(nullptr), -1);
    EXPECT_EQ(sysshmem_getsize(nullptr), 0);
    EXPECT_EQ(sysshmem_getptr(nullptr), nullptr);
}

} // namespace
