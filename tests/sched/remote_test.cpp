// Stream connections, frames, client calls and the object server over real sockets in
// a private temporary folder; the server answers on this test's main thread, which
// the tests pump by hand.
#include "tests/support/loopback.h"
#include "sched_fixture.h"

#include "kernel/kel_attr.h"
#include "kernel/kel_post.h"
#include "sched/kel_remote.h"
#include "sched/kel_systhread.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include "tests/support/temp_home.h"

// Handed to posix_spawnp in run_client, so a child process inherits the XDG_RUNTIME_DIR set by the
// fixture and finds the same socket folder.
extern char** environ;

using namespace schedtest;

// The bytes of a literal, zero bytes included.
#define BYTES(s) std::string(s, sizeof(s) - 1)

namespace {

// mkdtemp writes the final name over the six X characters, so it needs a writable buffer with its
// own terminating zero. The result is empty when the folder could not be made, which SetUp turns
// into a failure.
std::string make_temp(const char* prefix) {
    std::string t = std::string("/tmp/") + prefix + "XXXXXX";
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back(0);
    const char* d = mkdtemp(buf.data());
    if (d) keltest::remove_at_exit(d);
    return d ? d : "";
}

// The path goes through a shell inside single quotes, so it must not contain one itself. A missing
// path is no error for rm -rf, and a symlink is removed without touching the folder it points to;
// the folder cases below rely on both.
void remove_tree(const std::string& p) {
    std::string cmd = "rm -rf '" + p + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "could not remove " << p;
}

// What the object server's targets saw.
struct Seen {
    // calls counts the runs of target_work and on_main those that ran on the main thread. They are
    // atomic because a request served on the wrong thread would write them from there, and the
    // tests compare the two to notice that.
    std::atomic<int> calls{0};
    std::atomic<int> on_main{0};
};
Seen g_seen;

// The objects clients reach: a method with a return atom and an attribute.
struct t_target {
    // The object header comes first, because the same pointer is used as t_object* by the kernel
    // and as t_target* by the methods.
    t_object ob;
    t_atom_long level;
};
t_class* g_target_class = nullptr;

// Doubles its first argument, or answers 7 when there is none, so a reply shows whether the
// arguments arrived: 21 comes back as 42, and the second process, which sends none, prints 7.
long target_work(t_target* x, t_symbol*, long ac, t_atom* av, t_atom* rv) {
    g_seen.calls++;
    if (systhread_ismainthread()) g_seen.on_main++;
    atom_setlong(rv, ac > 0 ? atom_getlong(av) * 2 : 7);
    return 0;
}
// Reports success without touching the return atom, to show what a client receives for a method
// that has no result.
long target_nothing(t_target*, t_symbol*, long, t_atom*, t_atom*) { return 0; }
// The request body is not among the arguments; it is fetched with kelserver_getcontent while the
// request is running. The length is compared before the bytes, so a shorter body is never read
// past its end. The answer is 1 for exactly "hello" and 0 for anything else.
long target_body(t_target*, t_symbol*, long, t_atom*, t_atom* rv) {
    long n = 0;
    char* d = nullptr;
    long r = kelserver_getcontent(&n, &d);
    atom_setlong(rv, r == 0 && d && n == 5 && std::memcmp(d, "hello", 5) == 0 ? 1 : 0);
    return 0;
}

void* target_alloc() { return object_alloc(g_target_class); }
// The class is registered on the first call and kept in g_target_class for the rest of the
// process, since several tests ask for targets. The caller owns the object, and binds it to a
// symbol itself if clients are to find it by name.
t_object* new_target() {
    if (!g_target_class) {
        t_class* c = class_new("remotetarget", (method)target_alloc, nullptr, sizeof(t_target), nullptr, 0, 0);
        class_addmethod(c, (method)target_work, "work", A_GIMMEBACK, 0);
        class_addmethod(c, (method)target_nothing, "nothing", A_GIMMEBACK, 0);
        class_addmethod(c, (method)target_body, "body", A_GIMMEBACK, 0);
        // The attribute is described by its offset in t_target, which lets a test set it through a
        // proxy and then read the field directly.
        class_addattr(c, attr_offset_new("level", gensym("long"), 0, nullptr, nullptr, offsetof(t_target, level)));
        class_register(gensym("nobox"), c);
        g_target_class = c;
    }
    return (t_object*)object_new(gensym("nobox"), gensym("remotetarget"));
}

// Debug-output lines, for the server's lines that go there.
std::mutex g_lines_mu;
// Filled by capture_syslog while it is the installed sink. Lines may come from threads other than
// the one reading them, so access goes through g_lines_mu.
std::vector<std::string> g_lines;
void capture_syslog(const char* text) {
    std::lock_guard<std::mutex> g(g_lines_mu);
    g_lines.emplace_back(text);
}
// Counts lines that contain the text, not occurrences: a line holding it twice counts once.
int count_lines(const char* needle) {
    std::lock_guard<std::mutex> g(g_lines_mu);
    int n = 0;
    for (auto& l : g_lines)
        if (l.find(needle) != std::string::npos) ++n;
    return n;
}

// Pumps the main-thread queue until done() or a generous bound of passes.
bool pump_until(const std::function<bool()>& done) {
    // With a sleep of at least 1 ms per pass the bound is roughly 20 seconds. The condition is
    // tested before the queue runs, so one that already holds runs nothing, and it is tested once
    // more after the last pass.
    for (int i = 0; i < 20000; ++i) {
        if (done()) return true;
        sched_dequeue();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// A listener's owner that counts the connections handed to it and answers each with
// one "ok_response" frame.
struct t_owner {
    t_object ob;
};
t_class* g_owner_class = nullptr;
// Goes up when a request was read from a connection, so a peer turned away before that leaves it
// unchanged.
std::atomic<int> g_handled{0};
// Takes over the connection and frees it whether or not a message could be read. After the reply
// it waits for the client to disconnect, so the client has the chance to read the answer before
// this side closes.
long owner_handle(t_owner*, t_object* connection) {
    t_symbol* sel = nullptr;
    if (kelremote_readmessage(connection, &sel, nullptr, nullptr, nullptr, nullptr, nullptr) == 0) {
        g_handled++;
        t_atom a;
        atom_setlong(&a, 0);
        kelremote_sendmessage(connection, gensym("object_get_response"), 1, &a, 0, 0, nullptr);
        tcpconnection_waitforclientdisconnect(connection);
    }
    object_free(connection);
    return 0;
}
void* owner_alloc() { return object_alloc(g_owner_class); }
// Registers its class once, like new_target. The object is passed to tcpconnection_startlistening
// as the second atom, and accepted connections then arrive at its "handleconnection" method.
t_object* new_owner() {
    if (!g_owner_class) {
        t_class* c = class_new("remotetestowner", (method)owner_alloc, nullptr, sizeof(t_owner), nullptr, 0, 0);
        class_addmethod(c, (method)owner_handle, "handleconnection", A_CANT, 0);
        class_register(gensym("nobox"), c);
        g_owner_class = c;
    }
    return (t_object*)object_new(gensym("nobox"), gensym("remotetestowner"));
}

// Gives each test its own runtime folder and default settings, and undoes both afterwards. The
// server, the TCP switch, the wait limit and the log sink are shared by the whole process, so
// anything left behind would change the next test.
struct RemoteTest : ::testing::Test {
    std::string dir;
    std::string old_xdg;
    bool had_xdg = false;
    t_syslog_sink old_sink = nullptr;
    void SetUp() override {
        FakePump::reset();
        kelremote_init();
        dir = make_temp("kelremote");
        ASSERT_FALSE(dir.empty());
        if (const char* x = getenv("XDG_RUNTIME_DIR")) {
            had_xdg = true;
            old_xdg = x;
        }
        // Has to be set before a server or listener starts, because the socket folder is derived
        // from it: folder() is the "kel" folder beneath this directory.
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        kelremote_settcpallowed(0);
        // 0 selects the default limit, under which an idle connection may stay for 30 seconds.
        // Tests that need a shorter one set it themselves.
        kelremote_setwaitlimit(0);
        tcpconnection_setrequireduid(-1);
        g_seen.calls = 0;
        g_seen.on_main = 0;
        g_handled = 0;
        {
            std::lock_guard<std::mutex> g(g_lines_mu);
            g_lines.clear();
        }
        old_sink = kel_set_syslog_sink(capture_syslog);
    }
    void TearDown() override {
        // Tests may leave their server running, and several do so by ignoring what start_server
        // returns. A test that freed its own server leaves no instance here.
        if (t_object* s = kelserver_instance()) object_free(s);
        // Connection threads hand their contexts back to be freed here.
        EXPECT_TRUE(pump_until([] { return kelserver_contextsalive() == 0; }));
        // The sink goes back after the pumping above, so lines written while connections wind down
        // are still captured and not sent to the old sink.
        kel_set_syslog_sink(old_sink);
        kelremote_settcpallowed(0);
        kelremote_setwaitlimit(0);
        // A variable that was unset is unset again and not left empty, so later code sees the same
        // environment as before the test.
        if (had_xdg) setenv("XDG_RUNTIME_DIR", old_xdg.c_str(), 1);
        else unsetenv("XDG_RUNTIME_DIR");
        remove_tree(dir);
    }
    std::string folder() const { return dir + "/kel"; }

    // A server on the local socket, listening once the queue has run.
    t_object* start_server() {
        // kelserver_start returns 0 before the socket accepts anything; listening begins when the
        // main-thread queue runs. Waiting for it here means a client started by the test does not
        // meet a missing socket.
        t_object* s = kelserver_new();
        EXPECT_EQ(kelserver_start(s, nullptr, 0, nullptr), 0);
        EXPECT_TRUE(pump_until([s] { return kelserver_islistening(s) != 0; }));
        return s;
    }
};

// A raw request on a fresh connection; the reply's selector and atoms.
struct Reply {
    // Stays -1 when connecting or sending fails, so those failures look like a failed read to the
    // caller.
    long err = -1;
    std::string selector;
    std::vector<t_atom> atoms;
};
// Sends one request without a proxy, which lets the tests use selectors and ids that the proxy
// functions would not produce. The atoms are copied into the reply before the array is freed, and
// the connection is freed on success and on failure.
Reply raw_call(const char* url, const char* selector, std::vector<t_atom> args, long flags = 0) {
    Reply out;
    t_object* c = tcpconnection_new();
    if (tcpconnection_connect(c, gensym(url)) == 0 &&
        kelremote_sendmessage(c, gensym(selector), long(args.size()), args.data(), flags, 0, nullptr) == 0) {
        t_symbol* sel = nullptr;
        long ac = 0;
        t_atom* av = nullptr;
        out.err = kelremote_doreadmessage(c, &sel, &ac, &av, nullptr, nullptr, nullptr);
        if (sel) out.selector = sel->s_name;
        for (long i = 0; i < ac; ++i) out.atoms.push_back(av[i]);
        if (av) sysmem_freeptr(av);
    }
    object_free(c);
    return out;
}
t_atom sym_atom(const char* s) {
    t_atom a;
    atom_setsym(&a, gensym(s));
    return a;
}
t_atom long_atom(long v) {
    t_atom a;
    atom_setlong(&a, v);
    return a;
}

// ---- URLs and socket paths ----

TEST_F(RemoteTest, UrlsSplitIntoHostAndPortOrASocketName) {
    struct Case {
        const char* url;
        const char* host;
        long port;
        const char* name;
    };
    const Case cases[] = {
        {"kelremote://127.0.0.1:7474", "127.0.0.1", 7474, nullptr},
        {"kfr64_801", nullptr, 0, "kfr64_801"},
        {"localhost:80", "localhost", 80, nullptr},
        {"any://host:12/path", "host", 12, nullptr},
    };
    for (const Case& k : cases) {
        t_symbol *host = nullptr, *name = nullptr;
        // Starts at -1, so the socket name case, which expects 0, proves that the port was
        // written.
        long port = -1;
        ASSERT_EQ(tcpconnection_grokurl(gensym(k.url), &host, &port, &name), 0) << k.url;
        // EXPECT_STREQ takes two null pointers as equal but tells null from an empty string, so an
        // empty host would fail where none is expected.
        EXPECT_STREQ(host ? host->s_name : nullptr, k.host) << k.url;
        EXPECT_EQ(port, k.port) << k.url;
        EXPECT_STREQ(name ? name->s_name : nullptr, k.name) << k.url;
    }
    t_symbol* name = nullptr;
    // A URL with a port needs somewhere to put the host and the port; without those two pointers
    // the call returns -1.
    EXPECT_EQ(tcpconnection_grokurl(gensym("x:1"), nullptr, nullptr, &name), -1);
}

TEST_F(RemoteTest, SocketFolderIsPrivateAndRefusedWhenNot) {
    char out[1024];
    t_object* c = tcpconnection_new();
    // Asking for the path also creates the folder: nothing in this test made it before, and the
    // lstat below expects it to exist with mode 0700.
    ASSERT_EQ(tcpconnection_getsocketpath(c, "kfr64_801", out, sizeof out), 0);
    EXPECT_EQ(std::string(out), folder() + "/kfr64_801");
    struct stat st;
    ASSERT_EQ(lstat(folder().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A name that climbs out of the folder is no socket name.
    EXPECT_EQ(tcpconnection_getsocketpath(c, "../x", out, sizeof out), -1);
    object_free(c);

    // Each case puts something unacceptable where the folder belongs. Both the lookup of the
    // folder and a listener that needs it must refuse it, and neither may repair or replace it.
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
    };
    const Case cases[] = {
        {"foreign owner", [](const std::string& p) { mkdir(p.c_str(), 0700); ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0); }},
        {"symlink", [this](const std::string& p) { mkdir((dir + "/elsewhere").c_str(), 0700); ASSERT_EQ(symlink((dir + "/elsewhere").c_str(), p.c_str()), 0); }},
        {"open to others", [](const std::string& p) { mkdir(p.c_str(), 0700); chmod(p.c_str(), 0777); }},
        {"a file", [](const std::string& p) { std::ofstream(p) << "x"; }},
    };
    for (const Case& k : cases) {
        // Clears what the previous case planted, so make finds the name free. In the symlink case
        // this removes the link alone.
        remove_tree(folder());
        k.make(folder());
        EXPECT_EQ(kelremote_socketfolder(out, sizeof out), -1) << k.what;
        t_object* l = tcpconnection_new();
        // Listening takes two atoms: the address first, a symbol for a local socket or a long for
        // a TCP port, and then the object that receives the connections.
        t_atom av[2] = {sym_atom("kfr64_801_LS"), {}};
        atom_setobj(av + 1, new_owner());
        EXPECT_EQ(tcpconnection_startlistening(l, nullptr, 2, av), -1) << k.what;
        // The atom holds the one reference this loop has to the new owner, so it is freed through
        // the atom.
        object_free(atom_getobj(av + 1));
        object_free(l);
    }
}

TEST_F(RemoteTest, ListeningPathsFollowThePrefixRules) {
    t_object* owner = new_owner();
    t_atom av[2];
    atom_setobj(av + 1, owner);

    t_object* l = tcpconnection_new();
    // The owner atom is missing from a count of one, so there would be nobody to hand connections
    // to.
    EXPECT_EQ(tcpconnection_startlistening(l, nullptr, 1, av), -1) << "one atom";
    EXPECT_EQ(tcpconnection_islistening(l), 0);
    // Stopping an idle listener is no error, which lets the length loop below call it after a
    // refused start as well.
    EXPECT_EQ(tcpconnection_stoplistening(l), 0) << "not listening";

    // Without the prefix the symbol is the whole path; a bare name is refused.
    object_attr_setchar(l, gensym("wantsprefix"), 0);
    std::string whole = dir + "/x.sock";
    av[0] = sym_atom(whole.c_str());
    ASSERT_EQ(tcpconnection_startlistening(l, nullptr, 2, av), 0);
    struct stat st;
    ASSERT_EQ(lstat(whole.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // Masks the group and other bits, so the check holds whatever the owner's own bits are.
    EXPECT_EQ(st.st_mode & 077, 0u) << "only the owner may connect";
    // The same object listens again on other paths below, so stopping must leave it ready for a
    // new start.
    tcpconnection_stoplistening(l);
    av[0] = sym_atom("bare_name");
    EXPECT_EQ(tcpconnection_startlistening(l, nullptr, 2, av), -1);

    // A file that is not a socket is never removed to make room.
    std::string plain = dir + "/plain";
    std::ofstream(plain) << "keep";
    av[0] = sym_atom(plain.c_str());
    EXPECT_EQ(tcpconnection_startlistening(l, nullptr, 2, av), -1);
    // The refusal alone is not enough: the file must still be there and still be a regular file,
    // because a stale socket may be replaced at this point but a user's file may not.
    EXPECT_EQ(lstat(plain.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));

    // 103 bytes fit a socket path, 104 do not.
    for (size_t len : {size_t(103), size_t(104)}) {
        // The filler brings the whole path to exactly len bytes. The folder name has 20 characters
        // and the slash makes 21, so 103 takes 82 fillers and 104 takes 83.
        std::string p = dir + "/";
        p += std::string(len - p.size(), 'p');
        av[0] = sym_atom(p.c_str());
        long r = tcpconnection_startlistening(l, nullptr, 2, av);
        t_object* c = tcpconnection_new();
        object_attr_setchar(c, gensym("wantsprefix"), 0);
        // Connecting is tried even after listening was refused, so the length limit is checked on
        // the client's side too.
        long cr = tcpconnection_connect(c, gensym(p.c_str()));
        EXPECT_EQ(r, len == 103 ? 0 : -1) << len;
        EXPECT_EQ(cr, len == 103 ? 0 : -1) << len;
        object_free(c);
        tcpconnection_stoplistening(l);
    }
    object_free(l);
    object_free(owner);
}

// ---- TCP ----

// Listening sockets of the kernel's table on a port: "ADDR" texts of the local side.
std::vector<std::string> listeners_on(long port) {
    // Reads the Linux socket table, so the test sees the address the kernel really bound and not
    // what the library reports. A local address looks like "0100007F:1D32": eight hex digits, a
    // colon and four digits of port, here 7474.
    std::vector<std::string> out;
    std::ifstream f("/proc/net/tcp");
    std::string line;
    char want[8];
    // The table prints ports as four upper-case hex digits, so the wanted port is formatted the
    // same way and compared as text.
    std::snprintf(want, sizeof want, "%04lX", port);
    while (std::getline(f, line)) {
        char local[64], remote[64];
        unsigned st = 0;
        // State 0A is a listening socket. The skipped row number does not count towards the 3
        // matches, and the heading line fails at that number and is passed over. Connected sockets
        // on the same port have other states.
        if (std::sscanf(line.c_str(), " %*d: %63s %63s %x", local, remote, &st) == 3 && st == 0x0A) {
            std::string l(local);
            if (l.size() > 9 && l.substr(9) == want) out.push_back(l.substr(0, 8));
        }
    }
    return out;
}

long free_port() { return keltest::free_loopback_port(); }

TEST_F(RemoteTest, TcpListensOnlyWhenAllowedAndOnlyOnLoopback) {
    long port = free_port();
    t_object* owner = new_owner();
    t_object* l = tcpconnection_new();
    t_atom av[2] = {long_atom(port), {}};
    atom_setobj(av + 1, owner);
    // The long atom selects TCP, which SetUp switched off. The table must stay empty for the port
    // as well, so a socket opened before the refusal would be noticed.
    EXPECT_EQ(tcpconnection_startlistening(l, nullptr, 2, av), -1) << "TCP is off by default";
    EXPECT_TRUE(listeners_on(port).empty());

    kelremote_settcpallowed(1);
    ASSERT_EQ(tcpconnection_startlistening(l, nullptr, 2, av), 0);
    EXPECT_EQ(listeners_on(port), std::vector<std::string>{"0100007F"});
    std::string url = "kelremote://127.0.0.1:" + std::to_string(port);
    Reply r = raw_call(url.c_str(), "object_get", {sym_atom("x")});
    EXPECT_EQ(r.err, 0);
    EXPECT_EQ(r.selector, "object_get_response");
    EXPECT_EQ(g_handled.load(), 1) << "a peer of this user passes the TCP owner check";

    // Only loopback addresses are connected to; others are refused before any traffic.
    for (const char* host : {"10.0.0.1", "192.168.1.1", "example.invalid"}) {
        t_object* c = tcpconnection_new();
        std::string u = std::string(host) + ":" + std::to_string(port);
        EXPECT_EQ(tcpconnection_connect(c, gensym(u.c_str())), -1) << host;
        object_free(c);
    }
    kelremote_settcpallowed(0);
    // The listener is still open on this port, so the refusal has to come from the connecting side
    // checking the switch.
    t_object* c = tcpconnection_new();
    EXPECT_EQ(tcpconnection_connect(c, gensym(url.c_str())), -1) << "TCP switched off again";
    object_free(c);
    object_free(l);
    object_free(owner);
}

TEST_F(RemoteTest, TheProtocolTraceWritesOnlyWhenSwitchedOn) {
    kelremote_cpost(0, "hidden %d\n", 1);
    EXPECT_EQ(count_lines("hidden"), 0);
    kelremote_settrace(1);
    kelremote_cpost(1, "shown %d\n", 2);
    kelremote_settrace(0);
    // The lock is held to the end of the test because g_lines is read directly. count_lines takes
    // the same mutex, which is not recursive, and so must not be called from here on. Exactly one
    // line also proves that the earlier message left nothing behind.
    std::lock_guard<std::mutex> g(g_lines_mu);
    ASSERT_EQ(g_lines.size(), 1u);
    int sec = 0, usec = -1;
    char rest[64] = {};
    // "KEL (seconds.microseconds): ", two spaces per level, then the message.
    ASSERT_EQ(std::sscanf(g_lines[0].c_str(), "KEL (%d.%d): %63[^\n]", &sec, &usec, rest), 3) << g_lines[0];
    EXPECT_GE(usec, 0);
    // The scan above skips blanks, so the indentation is checked here: one space of the prefix and
    // two for level 1 make three before "shown".
    EXPECT_NE(g_lines[0].find("):   shown 2"), std::string::npos) << g_lines[0];
}

// ---- the line reader ----

struct Bytes {
    std::string data;
    size_t pos = 0;
};
// Follows the convention the line reader expects: 1 with a byte stored, 0 at the end of the input.
long bytes_readbyte(void* ctx, char* b) {
    auto* m = static_cast<Bytes*>(ctx);
    if (m->pos >= m->data.size()) return 0;
    *b = m->data[m->pos++];
    return 1;
}

TEST(RemoteLines, LinesEndAtLineFeedSkipCarriageReturnAndAreBounded) {
    struct Case {
        std::string in;
        long result;
        std::string line;
    };
    std::string longline(300, 'q');
    // The length is given because the literal would otherwise end at its zero byte. The reader
    // reports a length of its own, so a zero inside a line survives.
    std::string zero("a\0b", 3);
    const Case cases[] = {
        {"abc\r\n", 0, "abc"},
        {"ab", -1, "ab"},
        {longline + "\n", 0, longline},
        {zero + "\n", 0, zero},
        {"\n", 0, ""},
    };
    for (const Case& k : cases) {
        Bytes b{k.in};
        char* line = nullptr;
        long len = -1;
        EXPECT_EQ(kelremote_readline_bytes(bytes_readbyte, &b, &line, &len), k.result);
        // Input that ends without a line feed gives -1 but still hands over what was read, here
        // "ab". The caller frees the line in that case too.
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(std::string(line, size_t(len)), k.line);
        // 300 characters do not fit in 256, and one doubling to 512 is enough.
        if (len == 300) {
            EXPECT_EQ(sysmem_ptrsize(line), 512) << "the buffer doubles from 256";
        }
        sysmem_freeptr(line);
    }
    // An endless line (10 MiB without a line feed) is refused, not grown.
    Bytes endless{std::string(10 * 1024 * 1024, 'z')};
    char* line = nullptr;
    long len = 0;
    EXPECT_EQ(kelremote_readline_bytes(bytes_readbyte, &endless, &line, &len), -1);
    // Unlike input that merely ends, a line over the cap leaves nothing to free: the pointer is
    // null.
    EXPECT_EQ(line, nullptr);
    EXPECT_LE(endless.pos, size_t(KELREMOTE_MAX_LINE) + 2) << "reading stops at the cap";
}

// ---- frames ----

std::string frame_of(t_symbol* sel, std::vector<t_atom> args, long flags, const char* body, long n) {
    // The frame can contain zero bytes, so it is copied by its returned length and not as a C
    // string. A refusal becomes the text "<refused>", which lets the tests compare it like any
    // other result.
    char* out = nullptr;
    long len = 0;
    if (kelremote_formatmessage(sel, long(args.size()), args.data(), flags, n, body, &out, &len) != 0) return "<refused>";
    std::string s(out, size_t(len));
    sysmem_freeptr(out);
    return s;
}

struct Frame {
    long result;
    std::string selector;
    std::vector<t_atom> atoms;
    long flags;
    std::string body;
};
// Lines and bodies are read from the same Bytes object, so both move one position and the body
// starts right where the header line ended.
long src_readline(void* ctx, char** line, long* length) { return kelremote_readline_bytes(bytes_readbyte, ctx, line, length); }
// Gives what is left when less than n remains, and -1 when nothing is. A frame that promises 10
// bytes and holds "short" therefore gets 5 and then the failure.
long src_read(void* ctx, void* buf, long n) {
    auto* m = static_cast<Bytes*>(ctx);
    size_t k = std::min(size_t(n), m->data.size() - m->pos);
    std::memcpy(buf, m->data.data() + m->pos, k);
    m->pos += k;
    return k ? long(k) : -1;
}
// Runs the frame reader over a byte string. The atoms and the body are released even when the
// result is a failure, since the reader may already have stored some of them. consumed receives
// the position where reading stopped.
Frame read_frame(const std::string& bytes, size_t* consumed = nullptr) {
    Bytes b{bytes};
    t_kelremote_source src{&b, src_readline, src_read};
    t_symbol* sel = nullptr;
    // flags starts at -1, so a case that expects 0 shows the reader set it, also for a frame it
    // refused.
    long ac = 0, flags = -1, len = 0;
    t_atom* av = nullptr;
    char* data = nullptr;
    Frame f;
    f.result = kelremote_readframe(&src, &sel, &ac, &av, &flags, &len, &data);
    f.selector = sel ? sel->s_name : "";
    for (long i = 0; i < ac; ++i) f.atoms.push_back(av[i]);
    f.flags = flags;
    if (data) f.body.assign(data, size_t(len));
    if (av) sysmem_freeptr(av);
    if (data) sysmem_freeptr(data);
    if (consumed) *consumed = b.pos;
    return f;
}

// The text of the atoms ends with a zero byte before the line end, and a message without atoms has
// no such byte. Flags and content length are left out when they are 0. A body follows the header
// line and gets a line end of its own, which the content length does not include.
TEST(RemoteFrames, WriterGivesTheExactBytes) {
    EXPECT_EQ(frame_of(gensym("object_get"), {sym_atom("abc")}, 0, nullptr, 0),
              BYTES("remote message object_get \"abc\"\0\r\n"));
    EXPECT_EQ(frame_of(gensym("object_get"), {sym_atom("abc")}, 1, "hello", 5),
              BYTES("remote flags 1 content-length 5 message object_get \"abc\"\0\r\nhello\r\n"));
    EXPECT_EQ(frame_of(gensym("object_free_response"), {}, 0, nullptr, 0), "remote message object_free_response\r\n");
    // Symbols are always quoted, quotes and backslashes inside escaped.
    EXPECT_EQ(frame_of(gensym("m"), {long_atom(3), sym_atom("a \"b\\")}, 0, nullptr, 0),
              BYTES("remote message m 3 \"a \\\"b\\\\\"\0\r\n"));
    // A header beyond 2,048 bytes is refused, never cut.
    EXPECT_EQ(frame_of(gensym(std::string(2100, 's').c_str()), {}, 0, nullptr, 0), "<refused>");
}

TEST(RemoteFrames, ReaderTakesFieldsInOrderAndRefusesWhatItCannotTrust) {
    Frame f = read_frame(BYTES("remote message object_get \"a b\"\0\r\n"));
    EXPECT_EQ(f.result, 0);
    EXPECT_EQ(f.selector, "object_get");
    ASSERT_EQ(f.atoms.size(), 1u);
    EXPECT_STREQ(atom_getsym(&f.atoms[0])->s_name, "a b") << "a quoted blank stays inside one symbol";

    size_t used = 0;
    // The reader stops after the 5 bytes of "hello" and leaves the line end behind them. The next
    // read starts with that empty line, which is why the first case below begins with blank lines
    // that must be skipped.
    std::string withbody = BYTES("remote flags 1 content-length 5 message m 1\0\r\nhello\r\nNEXT");
    f = read_frame(withbody, &used);
    EXPECT_EQ(f.result, 0);
    EXPECT_EQ(f.flags, 1);
    EXPECT_EQ(f.body, "hello");
    EXPECT_EQ(withbody.substr(used), "\r\nNEXT") << "nothing after the body is consumed";

    // The optional fields count only in their places: flags directly after "remote", then
    // content-length, then message. With content-length first, the later flags word is passed over
    // and flags stay 0; with "other" in front, both fields are lost and no body is read. Words
    // before "remote" are skipped, but a line without "remote" or without "message" fails.
    struct Case {
        std::string in;
        long result;
        const char* selector;
        long flags;
        size_t args;
        size_t body;
    };
    const Case cases[] = {
        {"\r\n\n\r\nremote message r_response\r\n", 0, "r_response", 0, 0, 0},
        {"remote content-length 2 flags 1 message m\r\nab", 0, "m", 0, 0, 2},
        {"remote other flags 1 content-length 2 message m\r\nab", 0, "m", 0, 0, 0},
        {"junk remote message m 1 2\r\n", 0, "m", 0, 2, 0},
        {"message m\r\n", -1, "", 0, 0, 0},
        {"remote flags 1 nothing\r\n", -1, "", 1, 0, 0},
        {"remote content-length 99999999999 message m\r\n", -1, "", 0, 0, 0},
        {"remote content-length 10 message m\r\nshort", -1, "m", 0, 0, 0},
        {"remote message m", -1, "", 0, 0, 0},
    };
    for (const Case& k : cases) {
        f = read_frame(k.in);
        EXPECT_EQ(f.result, k.result) << k.in;
        EXPECT_EQ(f.selector, k.selector) << k.in;
        EXPECT_EQ(f.flags, k.flags) << k.in;
        EXPECT_EQ(f.atoms.size(), k.args) << k.in;
        EXPECT_EQ(f.body.size(), k.body) << k.in;
    }
    // On the reading side a long selector is cut to 2,047 characters, whereas the writer refuses a
    // header that grows too long.
    std::string longsel(3000, 'x');
    f = read_frame("remote message " + longsel + "\r\n");
    EXPECT_EQ(f.selector, longsel.substr(0, 2047));
}

// ---- the object server ----

TEST_F(RemoteTest, ServerAnswersTheSixRequestsOnTheMainThread) {
    t_object* server = start_server();
    t_object* target = new_target();
    // Binding the object to the symbol is what makes the name visible to remote_object_get. The
    // binding is removed before the target is freed, so the name never leads to a dead object.
    gensym("remotetest_target")->s_thing = target;
    std::atomic<bool> finished{false};
    // Written by the client thread and read after the join, which is why plain fields are enough.
    // The starting values differ from the expected ones, so a call that was skipped cannot pass as
    // a success.
    struct Results {
        bool missing_is_null = false;
        long id1 = 0, id2 = 0;
        long work_err = -1, work_value = 0;
        long nothing_type = -1;
        long set_err = -1, get_err = -1, got = 0;
        long body_value = 0;
        Reply bad_new, free_again, unknown;
        long made_id = 0;
    } r;
    // The client needs its own thread because its requests are answered on this one, which has to
    // keep pumping until the client has finished.
    std::thread client([&] {
        const char* url = "kfr64_801_LS";
        r.missing_is_null = remote_object_get(url, gensym("remotetest_nothing_here"), 0, nullptr) == nullptr;
        t_object* p1 = remote_object_get(url, gensym("remotetest_target"), 0, nullptr);
        t_object* p2 = remote_object_get(url, gensym("remotetest_target"), 0, nullptr);
        r.id1 = remoteobject_getid(p1);
        r.id2 = remoteobject_getid(p2);
        t_atom arg = long_atom(21), res;
        r.work_err = remote_object_method_typed(p1, gensym("work"), 1, &arg, &res, 0, nullptr);
        r.work_value = atom_gettype(&res) == A_LONG ? long(atom_getlong(&res)) : -99;
        remote_object_method_typed(p1, gensym("nothing"), 0, nullptr, &res, 0, nullptr);
        r.nothing_type = atom_gettype(&res);
        t_atom lv = long_atom(5);
        r.set_err = remote_object_attr_setvalueof(p1, gensym("level"), 1, &lv, 0, nullptr);
        long gc = 0;
        t_atom* gv = nullptr;
        r.get_err = remote_object_attr_getvalueof(p1, gensym("level"), &gc, &gv, 0, nullptr);
        // The value array was allocated for the caller, since gv was passed in as null, and is
        // freed with sysmem_freeptr.
        r.got = gc == 1 ? long(atom_getlong(gv)) : -1;
        if (gv) sysmem_freeptr(gv);
        char hello[] = "hello";
        // The length 5 leaves out the terminating zero of hello, as target_body expects exactly
        // five bytes.
        remote_object_method_typed(p1, gensym("body"), 0, nullptr, &res, 5, hello);
        r.body_value = long(atom_getlong(&res));
        // Freeing one proxy of a looked-up name leaves the object in place.
        object_free(p2);
        object_free(p1);
        r.bad_new = raw_call(url, "object_new_typed", {sym_atom("nobox"), sym_atom("no_such_class_here")});
        t_object* made = remote_object_new_typed(url, gensym("nobox"), gensym("remotetarget"), 0, nullptr, 0, nullptr);
        // The id is read while the proxy exists. Freeing the proxy retires it on the server, and
        // the raw request after that tries to free the same id again.
        r.made_id = remoteobject_getid(made);
        object_free(made);
        r.free_again = raw_call(url, "object_free", {long_atom(r.made_id)});
        r.unknown = raw_call(url, "object_fly", {long_atom(1)});
        finished = true;
    });
    EXPECT_TRUE(pump_until([&] { return finished.load(); }));
    client.join();

    EXPECT_TRUE(r.missing_is_null);
    EXPECT_GT(r.id1, 0);
    EXPECT_NE(r.id1, r.id2) << "two lookups of one name get two ids";
    EXPECT_EQ(r.work_err, 0);
    EXPECT_EQ(r.work_value, 42);
    EXPECT_EQ(g_seen.calls.load(), 1);
    EXPECT_EQ(g_seen.on_main.load(), 1) << "requests run on the main thread";
    EXPECT_NE(r.nothing_type, A_NOTHING) << "an empty return atom still travels as a word";
    EXPECT_EQ(r.set_err, 0);
    EXPECT_EQ(r.get_err, 0);
    EXPECT_EQ(r.got, 5);
    EXPECT_EQ(((t_target*)target)->level, 5);
    EXPECT_EQ(r.body_value, 1) << "the request body reaches the method";
    EXPECT_TRUE(object_valid(target));
    EXPECT_EQ(r.bad_new.selector, "object_new_typed_response");
    ASSERT_EQ(r.bad_new.atoms.size(), 2u);
    // A failed creation still gets a reply: the error comes first, then 0 in the place of an id.
    EXPECT_EQ(atom_getlong(&r.bad_new.atoms[0]), -1);
    EXPECT_EQ(atom_getlong(&r.bad_new.atoms[1]), 0);
    EXPECT_EQ(count_lines("loading audio lib!"), 2) << "two tries";
    // Ids go up from one object to the next, and an id freed earlier is not given out again here.
    EXPECT_GT(r.made_id, r.id2);
    EXPECT_EQ(r.free_again.selector, "object_free_response");
    ASSERT_EQ(r.free_again.atoms.size(), 1u);
    EXPECT_EQ(atom_getlong(&r.free_again.atoms[0]), -1) << "a second free of one id";
    EXPECT_EQ(r.unknown.err, 0) << "an unknown selector is answered";
    EXPECT_EQ(r.unknown.selector, "object_fly_response");
    ASSERT_EQ(r.unknown.atoms.size(), 1u);
    EXPECT_EQ(atom_getlong(&r.unknown.atoms[0]), -1);
    long n = 0;
    char* d = nullptr;
    // The body belongs to the request being served. With none running the call fails and leaves
    // the pointer null, so an old body cannot be picked up.
    EXPECT_EQ(kelserver_getcontent(&n, &d), -1) << "outside a request";
    EXPECT_EQ(d, nullptr);
    gensym("remotetest_target")->s_thing = nullptr;
    object_free(target);
    object_free(server);
    EXPECT_EQ(kelserver_instance(), nullptr);
}

TEST_F(RemoteTest, MainThreadCallsItsOwnServerWithoutDeadlock) {
    start_server();
    t_object* target = new_target();
    gensym("remotetest_target")->s_thing = target;
    // The call waits on the main thread, which serves the very request it sent.
    t_object* p = remote_object_get("kfr64_801_LS", gensym("remotetest_target"), 0, nullptr);
    ASSERT_NE(p, nullptr);
    // 3 goes in and target_work doubles it, so 6 proves that the request ran and its answer came
    // back within the one blocking call.
    t_atom res, three = long_atom(3);
    EXPECT_EQ(remote_object_method_typed(p, gensym("work"), 1, &three, &res, 0, nullptr), 0);
    EXPECT_EQ(atom_getlong(&res), 6);
    EXPECT_EQ(g_seen.on_main.load(), 1);
    object_free(p);
    gensym("remotetest_target")->s_thing = nullptr;
    object_free(target);
}

TEST_F(RemoteTest, FlaggedRequestIsLeftAloneByAReplyWait) {
    t_object* server = start_server();
    t_object* target = new_target();
    gensym("remotetest_target")->s_thing = target;
    // The lookup carries no flag, so it can be served while this thread waits for its own reply.
    // The flagged call comes from a second thread, which leaves this one free to look at the
    // pending count.
    t_object* p = remote_object_get("kfr64_801_LS", gensym("remotetest_target"), 0, nullptr);
    ASSERT_NE(p, nullptr);
    std::atomic<bool> done{false};
    std::thread t([&] {
        t_atom r;
        remote_object_method_typed_flags(p, gensym("work"), 0, nullptr, &r, 1, 0, nullptr);
        done = true;
    });
    // Wait (pumping nothing) until the flagged request is pending.
    for (int i = 0; i < 20000 && kelserver_connectionspending() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(kelserver_connectionspending(), 1);
    // Takes the part of a thread that services connections while it waits for a reply. The request
    // must stay pending and target_work must not run; the ordinary queue pass in pump_until then
    // serves it.
    kelserver_serviceconnections(1);
    EXPECT_EQ(kelserver_connectionspending(), 1) << "a reply wait does not run a flag-1 request";
    EXPECT_EQ(g_seen.calls.load(), 0);
    EXPECT_TRUE(pump_until([&] { return done.load(); }));
    t.join();
    EXPECT_EQ(g_seen.calls.load(), 1);
    (void)server;
    object_free(p);
    gensym("remotetest_target")->s_thing = nullptr;
    object_free(target);
}

// A loop that offers the call seam: posts land in a list that only this test drains.
std::mutex g_calls_mu;
// Calls posted through the seam, with their arguments, until run_calls takes them. Requests are
// posted from other threads, so g_calls_mu guards the list.
std::vector<std::pair<void (*)(void*), void*>> g_calls;
void record_call(void (*fn)(void*), void* arg) {
    std::lock_guard<std::mutex> g(g_calls_mu);
    g_calls.emplace_back(fn, arg);
}
// Takes the whole list under the lock and runs it without the lock, because a call may post again
// and record_call needs the same mutex. Such new calls wait for the next run_calls.
size_t run_calls() {
    std::vector<std::pair<void (*)(void*), void*>> now;
    {
        std::lock_guard<std::mutex> g(g_calls_mu);
        now.swap(g_calls);
    }
    for (auto& c : now) c.first(c.second);
    return now.size();
}
// Replaces the pump seam for the life of the object. Calls still in the list are run before the
// usual fake pump returns, since nothing would drain the list after that.
struct CallSeam {
    CallSeam() {
        // Static because the seam is installed by pointer and has to outlive the constructor.
        // Posts and timers are merely counted here; the fourth entry is the one that carries work.
        static const t_kel_pump_seam seam = {[] { return FakePump::now.load(); }, [] { FakePump::posts++; },
                                             [](long) { FakePump::delayed++; }, record_call};
        kel_pump_seam_set(&seam);
    }
    ~CallSeam() {
        run_calls();
        FakePump::install();
    }
};

TEST_F(RemoteTest, ARequestWakesTheMainThreadThroughTheLoopsPost) {
    start_server();
    t_object* target = new_target();
    gensym("remotetest_target")->s_thing = target;
    CallSeam seam;
    // Holds two facts in one number: 1 for each good answer and 100 when the thread is done. All
    // 60 calls answered gives 160, and the loop below ends once 100 is reached.
    std::atomic<int> answered{0};
    std::thread t([&] {
        t_object* p = remote_object_get("kfr64_801_LS", gensym("remotetest_target"), 0, nullptr);
        t_atom r, two = long_atom(2);
        // More calls than connections may be in flight: a closed one must give its place
        // back before the queue frees its record (the queue never runs here).
        for (int i = 0; i < 60 && p; ++i)
            if (remote_object_method_typed(p, gensym("work"), 1, &two, &r, 0, nullptr) == 0 && atom_getlong(&r) == 4)
                answered++;
        if (p) object_free(p);
        answered += 100;
    });
    // Only the posted calls run here: no queue pass, no scheduler poll, no timer.
    size_t wakes = 0;
    // pump_until would be wrong here, as it runs the queue. Limiting the loop to the posted calls
    // shows that a post by itself gets a request served.
    for (int i = 0; i < 200000 && answered.load() < 100; ++i) {
        size_t n = run_calls();
        wakes += n;
        if (!n) std::this_thread::yield();
    }
    t.join();
    EXPECT_EQ(answered.load(), 160) << "every call was answered by the posts alone";
    EXPECT_GE(wakes, 1u);
    EXPECT_LE(wakes, 62u) << "one post per request at most (the lookup, 60 calls, the proxy's free)";
    // 60 and not 62, since target_work counts neither the lookup nor the release of the proxy.
    EXPECT_EQ(g_seen.on_main.load(), 60);

    // With the debugger stopped the request waits in the queue, and runs once it goes on.
    kel_pump_setdebuggerstopped(1);
    std::atomic<bool> done{false};
    std::thread held([&] {
        t_object* p = remote_object_get("kfr64_801_LS", gensym("remotetest_target"), 0, nullptr);
        done = p != nullptr;
        if (p) object_free(p);
    });
    for (int i = 0; i < 20000 && kelserver_connectionspending() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Both ways of getting work done are tried, the posted call and a pump pass, and the request
    // must outlast them.
    run_calls();
    kel_pump_invoke();
    EXPECT_EQ(kelserver_connectionspending(), 1) << "a stopped debugger holds the request";
    kel_pump_setdebuggerstopped(0);
    // Posts still go to the test's list while the seam is installed, and pump_until does not drain
    // it, so the condition does that on every pass.
    EXPECT_TRUE(pump_until([&] { run_calls(); return done.load(); }));
    held.join();
    gensym("remotetest_target")->s_thing = nullptr;
    object_free(target);
}

// Linux lists one entry per thread in this folder. Names starting with a dot are the folder's own
// entries and its parent, and are left out.
int thread_count() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// Connection threads wait for the next connection instead of ending, a few at most for
// calls one after another, and end when their listener stops.
TEST_F(RemoteTest, ConnectionThreadsAreKeptForTheNextCallAndEndWithTheListener) {
    // Taken before the server starts, so the listener and its connection threads count as extra.
    // After the server is freed the number has to come back down to this.
    const int before = thread_count();
    t_object* server = start_server();
    t_object* target = new_target();
    gensym("remotetest_target")->s_thing = target;
    std::atomic<int> answered{0};
    std::atomic<bool> finished{false};
    std::thread client([&] {
        t_object* p = remote_object_get("kfr64_801_LS", gensym("remotetest_target"), 0, nullptr);
        t_atom r, two = long_atom(2);
        for (int i = 0; i < 40 && p; ++i)
            if (remote_object_method_typed(p, gensym("work"), 1, &two, &r, 0, nullptr) == 0) answered++;
        if (p) object_free(p);
        finished = true;
    });
    EXPECT_TRUE(pump_until([&] { return finished.load(); }));
    client.join();
    EXPECT_EQ(answered.load(), 40);
    // The listener and the threads kept for the next call: far fewer than the calls.
    EXPECT_LE(thread_count(), before + 8);
    // Freeing the server stops its listener, and the kept threads must leave with it. Threads end
    // in their own time, so the count is polled for about two seconds.
    object_free(server);
    bool ended = false;
    for (int i = 0; i < 2000 && !ended; ++i) {
        ended = thread_count() <= before;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(ended) << thread_count() - before << " threads left after the listener stopped";
    gensym("remotetest_target")->s_thing = nullptr;
    object_free(target);
}

TEST_F(RemoteTest, AClientThatNeverReadsDoesNotHoldTheMainThread) {
    kelremote_setwaitlimit(300);
    start_server();
    t_object* target = new_target();
    gensym("remotetest_target")->s_thing = target;
    // Raw clients that send a request and then neither read nor close.
    std::vector<int> stuck;
    char path[1024];
    t_object* c = tcpconnection_new();
    ASSERT_EQ(tcpconnection_getsocketpath(c, "kfr64_801_LS", path, sizeof path), 0);
    object_free(c);
    for (int i = 0; i < 3; ++i) {
        // Plain sockets are used because the library's own client would read the reply. The
        // request sent is complete, so the server has an answer for a peer that never takes it.
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, path);
        ASSERT_EQ(connect(fd, (sockaddr*)&a, sizeof a), 0);
        std::string req = BYTES("remote message object_get \"remotetest_target\"\0\r\n");
        ASSERT_EQ(write(fd, req.data(), req.size()), ssize_t(req.size()));
        stuck.push_back(fd);
    }
    std::atomic<bool> answered{false};
    std::thread t([&] {
        t_object* p = remote_object_get("kfr64_801_LS", gensym("remotetest_target"), 0, nullptr);
        t_atom r;
        answered = p && remote_object_method_typed(p, gensym("work"), 0, nullptr, &r, 0, nullptr) == 0;
        if (p) object_free(p);
    });
    EXPECT_TRUE(pump_until([&] { return answered.load(); })) << "a well-behaved client is served meanwhile";
    t.join();
    // Closed after the other client had its answer, so the stuck connections were open for the
    // whole of that exchange.
    for (int fd : stuck) close(fd);
    gensym("remotetest_target")->s_thing = nullptr;
    object_free(target);
}

// Raw connections to the server's socket, as a hostile client of the same user opens them.
std::vector<int> open_raw(int count) {
    std::vector<int> fds;
    char path[1024];
    t_object* c = tcpconnection_new();
    bool ok = tcpconnection_getsocketpath(c, "kfr64_801_LS", path, sizeof path) == 0;
    object_free(c);
    for (int i = 0; ok && i < count; ++i) {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, path);
        if (connect(fd, (sockaddr*)&a, sizeof a) != 0) {
            close(fd);
            break;
        }
        fds.push_back(fd);
    }
    return fds;
}

// The peer closed (or reset) the connection: a read answers at once with no data.
bool closed_by_server(int fd, int ms) {
    // A timeout means the connection is still open. Once something is ready, 0 is an orderly close
    // and -1 a reset, while waiting data gives 1 and counts as open. With ms at 0 it reports the
    // state at this moment.
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char c;
    return recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

TEST_F(RemoteTest, AFloodOfIdleConnectionsDoesNotLockOutTheNextClient) {
    start_server();   // the default wait limit: idle connections would stay for 30 s
    t_object* target = new_target();
    gensym("remotetest_target")->s_thing = target;
    // Eight more than the server keeps at once, so it has to close some of them before any real
    // client arrives.
    std::vector<int> idle = open_raw(KELREMOTE_MAX_CONNECTIONS + 8);
    ASSERT_EQ(idle.size(), size_t(KELREMOTE_MAX_CONNECTIONS + 8));
    std::atomic<int> answered{0};
    std::atomic<bool> finished{false};
    std::thread t([&] {
        for (int i = 0; i < 3; ++i) {
            // Each round looks the name up anew and so needs fresh connections while the idle ones
            // are still held.
            t_object* p = remote_object_get("kfr64_801_LS", gensym("remotetest_target"), 0, nullptr);
            t_atom r;
            if (p && remote_object_method_typed(p, gensym("work"), 0, nullptr, &r, 0, nullptr) == 0) ++answered;
            if (p) object_free(p);
        }
        finished = true;
    });
    EXPECT_TRUE(pump_until([&] { return finished.load(); }));
    EXPECT_EQ(answered.load(), 3) << "the server still answers";
    t.join();
    // The oldest idle connections made the room; the bound holds.
    int closed = 0;
    for (int fd : idle) closed += closed_by_server(fd, 0) ? 1 : 0;
    // The bound leaves no room for eight of the connections opened above. More may be closed,
    // because the client's own calls need places too.
    EXPECT_GE(closed, 8);
    for (int fd : idle) close(fd);
    gensym("remotetest_target")->s_thing = nullptr;
    object_free(target);
}

// The threads that served evicted or closed connections are kept and take the next ones,
// and every closed connection gave its place back: a second round of idle connections
// under the bound evicts none of them and the server still answers.
TEST_F(RemoteTest, EvictedConnectionsGiveTheirThreadsAndPlacesToTheNextClients) {
    // Taken before the server starts and used as the base for the thread limit at the end.
    const int before = thread_count();
    start_server();
    t_object* target = new_target();
    gensym("remotetest_target")->s_thing = target;
    // Looks the target up once, makes count calls on a thread of its own while this one pumps, and
    // returns how many were answered.
    auto calls = [&](int count) {
        std::atomic<int> answered{0};
        std::atomic<bool> finished{false};
        std::thread t([&] {
            t_object* p = remote_object_get("kfr64_801_LS", gensym("remotetest_target"), 0, nullptr);
            t_atom r;
            for (int i = 0; i < count && p; ++i)
                if (remote_object_method_typed(p, gensym("work"), 0, nullptr, &r, 0, nullptr) == 0) ++answered;
            if (p) object_free(p);
            finished = true;
        });
        EXPECT_TRUE(pump_until([&] { return finished.load(); }));
        t.join();
        return answered.load();
    };
    std::vector<int> flood = open_raw(KELREMOTE_MAX_CONNECTIONS + 8);
    ASSERT_EQ(flood.size(), size_t(KELREMOTE_MAX_CONNECTIONS + 8));
    EXPECT_EQ(calls(3), 3);
    for (int fd : flood) close(fd);
    // These calls run after the flood has been closed and show that the server recovered, before
    // the second round tests whether the old places are free.
    EXPECT_EQ(calls(3), 3);
    // A few places short of the bound: a call's connection may still be closing as the next opens.
    std::vector<int> second = open_raw(KELREMOTE_MAX_CONNECTIONS - 4);
    ASSERT_EQ(second.size(), size_t(KELREMOTE_MAX_CONNECTIONS - 4));
    EXPECT_EQ(calls(3), 3);
    int closed = 0;
    for (int fd : second) closed += closed_by_server(fd, 0) ? 1 : 0;
    // Had the flood's connections kept their places, opening nearly the full number again would
    // have pushed some of the second round out.
    EXPECT_EQ(closed, 0) << "the closed connections still held places";
    // One thread per connection open at once, not one more for each connection served.
    EXPECT_LE(thread_count(), before + KELREMOTE_MAX_CONNECTIONS + 8 + 8);
    for (int fd : second) close(fd);
    gensym("remotetest_target")->s_thing = nullptr;
    object_free(target);
}

TEST_F(RemoteTest, AConnectionIsClosedWhenItsRequestTakesLongerThanTheWaitLimit) {
    kelremote_setwaitlimit(300);
    start_server();
    std::vector<int> fds = open_raw(2);
    ASSERT_EQ(fds.size(), 2u);
    // One sends nothing; the other one byte of a request every 100 ms, each within the limit.
    const std::string req = "remote message object_get \"remotetest_target\"";
    auto t0 = std::chrono::steady_clock::now();
    bool trickler_closed = false;
    // The request has 45 characters and no line end, so it never becomes complete. At 100 ms a
    // byte it would take about 4.5 seconds, well past the limit of 300 ms, although no single gap
    // comes near it.
    for (size_t i = 0; i < req.size() && !trickler_closed; ++i) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; the default would be a
        // signal that ends the test program. The check after the loop then confirms the close.
        if (send(fds[1], req.data() + i, 1, MSG_NOSIGNAL) != 1) break;
        // The wait of up to 100 ms inside this check also sets the pace of the bytes.
        trickler_closed = closed_by_server(fds[1], 100);
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_TRUE(trickler_closed || closed_by_server(fds[1], 0)) << "still open after " << ms << " ms";
    // If each byte started the limit anew, the connection would last for the whole 4.5 seconds.
    // Closing within 2 shows that the limit covers the request as a whole.
    EXPECT_LT(ms, 2000);
    EXPECT_TRUE(closed_by_server(fds[0], 1000));
    for (int fd : fds) close(fd);
}

TEST_F(RemoteTest, ServerStartsOnceAndFindsItsPortOnTheCommandLine) {
    // Without a global object to start it, the command line starts nothing.
    kelserver_setcommandlinereader([] { return "kel /sms 7000"; });
    // The port on the command line is not enough to give a URL, and asking for one must not create
    // a server as a side effect.
    EXPECT_EQ(kelserver_getremoteurl(), nullptr);
    EXPECT_EQ(kelserver_instance(), nullptr);
    kelremote_settcpallowed(1);
    t_object* s = kelserver_new();
    t_atom port = long_atom(free_port());
    EXPECT_EQ(kelserver_start(s, nullptr, 1, &port), 0);
    std::string want = "kelremote://127.0.0.1:" + std::to_string(atom_getlong(&port) + 1);
    // Symbols are unique per text, so comparing the two pointers compares the URLs.
    EXPECT_EQ(kelserver_getremoteurl(), gensym(want.c_str())) << "the partner is at P + 1";
    EXPECT_TRUE(pump_until([s] { return kelserver_islistening(s) != 0; }));
    long ac = 0;
    t_atom* av = nullptr;
    object_attr_getvalueof(s, gensym("startparam"), &ac, &av);
    ASSERT_EQ(ac, 1);
    EXPECT_EQ(atom_getlong(av), atom_getlong(&port));
    sysmem_freeptr(av);
    // Starting a running server again without atoms drops the port. The partner's URL then becomes
    // the local name kfr64_801, while this server's own socket is the one ending in _LS.
    EXPECT_EQ(kelserver_start(s, nullptr, 0, nullptr), 0) << "a restart moves to the local socket";
    EXPECT_EQ(kelserver_getremoteurl(), gensym("kfr64_801"));
    object_free(s);
    // The reader is kept for the whole process, so it is removed before other tests run.
    kelserver_setcommandlinereader(nullptr);
}

// ---- a second process ----

int run_client(const std::vector<std::string>& args, std::string* output) {
    // KEL_TEST_BINARY_DIR must be set. The process id in the name keeps test programs running side
    // by side from writing to one file.
    std::string out = std::string(getenv("KEL_TEST_BINARY_DIR")) + "/tests/remote_client.out." + std::to_string(getpid());
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which live until the function returns, and the
    // list ends with the null that spawning requires.
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    // This variant searches PATH for a bare name, which is how "setpriv" is found; a name with a
    // slash is used as it is.
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    // The client's calls are served by pumping here until it ends.
    int status = 0;
    // The wait does not block, because the child may be waiting for an answer that this thread has
    // to give. Once the child is reaped the condition is true and is not called again.
    pump_until([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    std::ifstream f(out);
    std::getline(f, *output);
    unlink(out.c_str());
    // A child ended by a signal gives -1, the same as one that could not be started, so neither is
    // mistaken for an exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string client_path() { return std::string(getenv("KEL_TEST_BINARY_DIR")) + "/tests/kel_remote_client"; }

TEST_F(RemoteTest, ASecondProcessIsAnsweredOnTheMainThread) {
    start_server();
    t_object* target = new_target();
    gensym("remotetest_target")->s_thing = target;
    std::string out;
    EXPECT_EQ(run_client({client_path(), "proxy", "kfr64_801_LS", "remotetest_target", "work"}, &out), 0);
    // The client prints the error and then the result: 0 for success and 7, which target_work
    // answers to a call without arguments.
    EXPECT_EQ(out, "0 7");
    EXPECT_EQ(g_seen.on_main.load(), 1);
    gensym("remotetest_target")->s_thing = nullptr;
    object_free(target);
}

TEST_F(RemoteTest, APeerOfAnotherUidIsRefused) {
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
    // A test-only socket that another user can reach: an open folder and socket file,
    // so only the uid check stands between that user and the owner.
    std::string open_dir = dir + "/open";
    // mkdtemp made this folder for its owner alone, and another user could not even pass through
    // it to reach the socket.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(open_dir.c_str(), 0755), 0);
    std::string sock = open_dir + "/s";
    t_object* owner = new_owner();
    t_object* l = tcpconnection_new();
    object_attr_setchar(l, gensym("wantsprefix"), 0);
    object_attr_setchar(l, gensym("handleimmediate"), 1);
    t_atom av[2] = {sym_atom(sock.c_str()), {}};
    atom_setobj(av + 1, owner);
    ASSERT_EQ(tcpconnection_startlistening(l, nullptr, 2, av), 0);
    // Listening creates the socket for its owner alone, so the mode can be widened only after it
    // has started.
    ASSERT_EQ(chmod(sock.c_str(), 0777), 0);
    std::string out;
    EXPECT_EQ(run_client({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", client_path(), "raw",
                          sock, "x"}, &out), 3);
    // The client prints "no connection" when it cannot connect, and exits with 3 in both cases.
    // This text shows that it got through to the socket and was then refused an answer.
    EXPECT_EQ(out, "no reply");
    // The same client as this user is served; connections are taken in order, so the
    // refused one was seen before.
    EXPECT_EQ(run_client({client_path(), "raw", sock, "x"}, &out), 0);
    // The 1 is the number of atoms in the reply, which is the single 0 that owner_handle sends.
    EXPECT_EQ(out, "object_get_response 1");
    // One request was read from two clients, so the refused one never got as far as the owner.
    EXPECT_EQ(g_handled.load(), 1);
    // The listener goes first, since it hands connections to the owner and must not outlive it.
    object_free(l);
    object_free(owner);
}

} // namespace
