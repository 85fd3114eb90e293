// The toolkit's side of Kel between processes: named-pipe connections in the private
// folder, http requests against a small server on 127.0.0.1 that this test starts,
// the interprocess wrapper, and the global object's device-file and server messages.
#include "tests/support/loopback.h"
#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include "app/kel_devicefiles.h"
#include "data/dictionary.h"
#include "data/hashtab.h"
#include "files/kel_path.h"
#include "kernel/kel_through.h"
#include "sched/kel_qelem.h"
#include "sched/kel_remote.h"
#include "sched/kel_systhread.h"
#include "sched/sched_seam.h"
#include "tests/support/post_capture.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <iterator>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include "tests/support/temp_home.h"

extern char** environ;

namespace {

// mkdtemp replaces the six X characters in place, so it needs a writable, zero-ended copy and not
// the string's own c_str. A failure comes back as an empty string, which PrivateRuntime::SetUp
// turns into a fatal failure.
std::string make_temp(const char* prefix) {
    std::string t = std::string("/tmp/") + prefix + "XXXXXX";
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back(0);
    const char* d = mkdtemp(buf.data());
    if (d) keltest::remove_at_exit(d);
    return d ? d : "";
}

// Runs the JUCE message loop on the calling thread for about ms milliseconds. The caller must be
// the message thread, which is why the tests that pump first call setCurrentThreadAsMessageThread.
void pump(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

// Tests the condition before each 5 ms round and gives up after 2000 rounds, about ten seconds.
// The last call to done() counts an event that arrives in the final round, and its result tells
// success from a timeout.
template <class F> bool pump_until(F done) {
    for (int i = 0; i < 2000 && !done(); ++i) pump(5);
    return done();
}

long free_port() { return keltest::free_loopback_port(); }

// Opens a connection and closes it at once without sending anything. The address and port go in
// network byte order. start_server uses it to learn when its child process has begun to listen.
bool can_connect(long port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, (sockaddr*)&a, sizeof a) == 0;
    close(fd);
    return ok;
}

// Gives each test a fresh folder as XDG_RUNTIME_DIR, so pipes and other run-time files of one test
// cannot meet those of another. Derived fixtures run this SetUp first and this TearDown last,
// because their own files live in the same folder.
struct PrivateRuntime : ::testing::Test {
    std::string dir;
    void SetUp() override {
        obex_init();
        kelremote_init();
        jipcwrapper_initclass();
        dir = make_temp("kelremotetk");
        ASSERT_FALSE(dir.empty());
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_RUNTIME_DIR");
        // googletest runs TearDown even after a fatal failure in SetUp, so dir can be empty here;
        // the quotes then leave rm with an empty operand and nothing to remove.
        std::string cmd = "rm -rf '" + dir + "'";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE();
    }
};

// ---- named pipes ----

std::mutex g_pipe_mu;
// Guarded by g_pipe_mu, since the handler fills it while the test waits in plain sleeps on its own
// thread. An entry is added before g_pipe_handed goes up, so a test that sees a count of 1 may
// read entry 0.
std::vector<std::string> g_pipe_lines;
std::atomic<int> g_pipe_handed{0};
// Chooses how pipe_owner_handle reads: a raw read of up to five bytes when true, a whole line when
// false. It has to be set before a client writes, because the handler looks at it as soon as it is
// called.
std::atomic<bool> g_pipe_read5{false};
// The listener calls this with a connection that has data waiting. The handler owns that
// connection from then on, and both branches free it after recording what they read.
long pipe_owner_handle(t_object*, t_object* connection) {
    if (g_pipe_read5) {
        char buf[5] = {};
        // Asks for five bytes although the client may have sent fewer. With the single byte "x"
        // the call returns 1 and the entry becomes "1:x", so the recorded text shows both the
        // count and the bytes.
        long n = namedpipeconnection_read(connection, buf, 5);
        {
            std::lock_guard<std::mutex> g(g_pipe_mu);
            // A negative count cast to size_t would be a huge length, so zero and below become an
            // empty string while the count itself is still recorded.
            g_pipe_lines.push_back(std::to_string(n) + ":" + std::string(buf, size_t(n > 0 ? n : 0)));
        }
        g_pipe_handed++;
        object_free(connection);
        return 0;
    }
    char* line = nullptr;
    long len = 0;
    long r = namedpipeconnection_readline(connection, &line, &len);
    {
        std::lock_guard<std::mutex> g(g_pipe_mu);
        g_pipe_lines.push_back(r == 0 && line ? std::string(line, size_t(len)) : "<none>");
    }
    if (line) sysmem_freeptr(line);
    g_pipe_handed++;
    object_free(connection);
    return 0;
}
t_class* g_pipe_owner_class = nullptr;
void* pipe_owner_new() { return object_alloc(g_pipe_owner_class); }
// Registers the class on first use and keeps it for the whole process, as several tests share it.
// The global must be set before object_new, because pipe_owner_new allocates from it.
t_object* new_pipe_owner() {
    if (!g_pipe_owner_class) {
        t_class* c = class_new("remotepipeowner", (method)pipe_owner_new, nullptr, sizeof(t_object), nullptr, 0, 0);
        class_addmethod(c, (method)pipe_owner_handle, "handleconnection", A_CANT, 0);
        class_register(gensym("nobox"), c);
        g_pipe_owner_class = c;
    }
    return (t_object*)object_new(gensym("nobox"), gensym("remotepipeowner"));
}

using NamedPipeConnection = PrivateRuntime;

// Follows one listener through its life: wrong arguments, the pipes appearing on disk, a client
// that stays silent, a client that writes, and stopping twice. The handler count is what tells a
// client that has merely connected from one that was handed over.
TEST_F(NamedPipeConnection, TheFirstByteWaitsForTheConnectionAndPipesStayPrivate) {
    g_pipe_handed = 0;
    g_pipe_lines.clear();
    t_object* owner = new_pipe_owner();
    t_object* l = namedpipeconnection_new();
    t_atom av[2];
    atom_setsym(av, gensym("kelpipe"));
    atom_setobj(av + 1, owner);
    EXPECT_EQ(namedpipeconnection_startlistening(l, nullptr, 1, av), -1) << "one atom";
    ASSERT_EQ(namedpipeconnection_startlistening(l, nullptr, 2, av), 0);

    // The pipes live in the private folder only.
    std::string base = dir + "/kel/kelpipe";
    struct stat st;
    // The pipes may appear some time after startlistening returns, so this polls for up to about a
    // second. lstat looks at the entry itself, so a symbolic link to a pipe would not pass the
    // S_ISFIFO check below.
    for (int i = 0; i < 500 && lstat((base + "_in").c_str(), &st) != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(lstat((base + "_in").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(lstat((dir + "/kel").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // This client stays open while the next one connects, so the listener must also cope with a
    // silent client ahead of one that speaks. The count has to be still 0 after the 50 ms wait and
    // exactly 1 once the second client has written.
    t_object* silent = namedpipeconnection_new();
    ASSERT_EQ(namedpipeconnection_connect(silent, gensym("kelpipe")), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(g_pipe_handed.load(), 0) << "a client that writes nothing is not handed over";

    t_object* c = namedpipeconnection_new();
    ASSERT_EQ(namedpipeconnection_connect(c, gensym("kelpipe")), 0);
    // All seven bytes are accepted, but the line read later is "hello": the listener has already
    // taken the "h" to notice the client and must give it back, and the line ending is dropped.
    EXPECT_EQ(namedpipeconnection_write(c, "hello\r\n", 7), 7);
    for (int i = 0; i < 1000 && g_pipe_handed.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(g_pipe_handed.load(), 1);
    {
        std::lock_guard<std::mutex> g(g_pipe_mu);
        EXPECT_EQ(g_pipe_lines[0], "hello") << "the line begins with the byte the listener read";
    }
    EXPECT_EQ(namedpipeconnection_stoplistening(l), 0);
    EXPECT_EQ(namedpipeconnection_stoplistening(l), 0) << "twice";
    object_free(c);
    object_free(silent);
    object_free(l);
    object_free(owner);

    // Names that would leave the private folder are refused.
    t_object* bad = namedpipeconnection_new();
    for (const char* name : {"/tmp/kelpipe-elsewhere", "../up", ""})
        EXPECT_EQ(namedpipeconnection_connect(bad, gensym(name)), -1) << name;
    atom_setsym(av, gensym("../up"));
    EXPECT_EQ(namedpipeconnection_startlistening(bad, nullptr, 2, av), -1);
    object_free(bad);
}

// The raw read has to return the byte the listener already took without waiting for the other four
// it asked for. The client stays open and sends nothing more, so a read that waited for five bytes
// would leave the count at 0 and fail the test.
TEST_F(NamedPipeConnection, ReadingGivesTheHeldBackByteFirst) {
    g_pipe_handed = 0;
    g_pipe_lines.clear();
    g_pipe_read5 = true;
    t_object* owner = new_pipe_owner();
    t_object* l = namedpipeconnection_new();
    object_attr_setchar(l, gensym("handleimmediate"), 1);
    t_atom av[2];
    atom_setsym(av, gensym("kelpipe5"));
    atom_setobj(av + 1, owner);
    ASSERT_EQ(namedpipeconnection_startlistening(l, nullptr, 2, av), 0);
    std::string in = dir + "/kel/kelpipe5_in";
    struct stat st;
    for (int i = 0; i < 500 && lstat(in.c_str(), &st) != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    t_object* c = namedpipeconnection_new();
    ASSERT_EQ(namedpipeconnection_connect(c, gensym("kelpipe5")), 0);
    EXPECT_EQ(namedpipeconnection_write(c, "x", 1), 1);
    for (int i = 0; i < 1000 && g_pipe_handed.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(g_pipe_handed.load(), 1);
    {
        std::lock_guard<std::mutex> g(g_pipe_mu);
        EXPECT_EQ(g_pipe_lines[0], "1:x") << "the held-back byte alone when nothing follows";
    }
    g_pipe_read5 = false;
    object_free(c);
    object_free(l);
    object_free(owner);
}

// ---- http requests ----

// A small http server on 127.0.0.1 that answers every request with what it received;
// "/slow" answers after half a second, "/status404" with that status, "/moved" sends
// the client to "/a". Given a certificate and key it speaks https.
const char* kEchoServer = R"PY(
import http.server, ssl, sys, time
class H(http.server.BaseHTTPRequestHandler):
    def reply(self):
        n = int(self.headers.get('Content-Length') or 0)
        body = self.rfile.read(n).decode() if n else ''
        if self.path.startswith('/slow'):
            time.sleep(0.5)
        if self.path.startswith('/moved'):
            self.send_response(302)
            self.send_header('Location', '/a')
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        text = '%s %s\nct=%s\nbody=%s' % (self.command, self.path, self.headers.get('Content-Type'), body)
        data = text.encode()
        self.send_response(404 if self.path.startswith('/status404') else 200)
        self.send_header('Content-Length', str(len(data)))
        self.send_header('X-Kel-Test', 'yes')
        self.end_headers()
        self.wfile.write(data)
    do_GET = reply
    do_POST = reply
    def log_message(self, *a):
        pass
s = http.server.HTTPServer(('127.0.0.1', int(sys.argv[1])), H)
if len(sys.argv) > 3:
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(sys.argv[2], sys.argv[3])
    s.socket = ctx.wrap_socket(s.socket, server_side=True)
s.serve_forever()
)PY";

// The test's stand-in for libcurl, opened before any request so the toolkit takes it:
// the real library with a file of certificates trusted (see curltrust.cpp).
void trust(const std::string& certificates) {
    using Set = void (*)(const char*);
    // A static local is initialised once, so the library is opened on the first call and the same
    // function is used afterwards. The path is built from KEL_TEST_BINARY_DIR, which must be set
    // in the environment.
    static Set set = [] {
        std::string path = std::string(std::getenv("KEL_TEST_BINARY_DIR")) + "/tests/curltrust/libcurltrust.so";
        void* lib = dlopen(path.c_str(), RTLD_NOW);
        return lib ? reinterpret_cast<Set>(dlsym(lib, "curltrust_set")) : nullptr;
    }();
    // A fatal assertion leaves only this function. The calling test or fixture goes on to its next
    // statement.
    ASSERT_NE(set, nullptr) << dlerror();
    set(certificates.c_str());
}

// Adds a running echo server to the private folder. Each started process is listed in servers, so
// TearDown can end more than one; an Https test starts a second server with another certificate.
struct Http : PrivateRuntime {
    std::vector<pid_t> servers;
    long port = 0;
    std::string base;
    void SetUp() override {
        PrivateRuntime::SetUp();
        trust("");
        port = start_server({});
        ASSERT_NE(port, 0);
        base = "http://127.0.0.1:" + std::to_string(port);
    }
    // Starts the echo server (with a certificate and key, over https); its port, 0 when
    // it did not start.
    long start_server(const std::vector<std::string>& tls) {
        std::string script = dir + "/echo.py";
        // The temporary stream closes at the end of the statement, so the script is complete on
        // disk before python3 opens it. A second server rewrites the same file, which is harmless
        // as the first has loaded it by the time it listens.
        std::ofstream(script) << kEchoServer;
        long p = free_port();
        std::string ps = std::to_string(p);
        // These pointers borrow from script, ps and tls, which all outlive the spawn call. Without
        // tls the script sees two entries in sys.argv and speaks http; a certificate and key make
        // four, which passes its "more than 3" check and turns on https.
        std::vector<const char*> argv = {"python3", script.c_str(), ps.c_str()};
        for (const std::string& a : tls) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawnp(&pid, "python3", nullptr, nullptr, const_cast<char**>(argv.data()), environ) != 0) {
            ADD_FAILURE() << "python3 did not start";
            return 0;
        }
        // Recorded before the wait for the port, so a process that starts but never listens is
        // still ended in TearDown.
        servers.push_back(pid);
        // Waits up to about ten seconds for Python to start, because a request sent earlier would
        // be refused and look like a failure of the toolkit.
        for (int i = 0; i < 1000 && !can_connect(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (can_connect(p)) return p;
        ADD_FAILURE() << "the server does not listen";
        return 0;
    }
    void TearDown() override {
        for (pid_t pid : servers) {
            // waitpid follows each signal so that no ended child stays behind, and the servers are
            // gone before the base class deletes the folder they were started from.
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        PrivateRuntime::TearDown();
    }
    t_dictionary* request(const std::string& url) {
        t_dictionary* d = dictionary_new();
        dictionary_appendsym(d, gensym("url"), gensym(url.c_str()));
        return d;
    }
    // Makes one blocking request and takes over d, which it frees, so a caller must not use the
    // dictionary afterwards. A null answer becomes "<null>", which keeps a failed request apart
    // from one whose body is empty.
    std::string sync(t_dictionary* d) {
        t_object* j = (t_object*)object_new(gensym("nobox"), gensym("jurl"));
        // Starts as something other than null, so a "<null>" result proves that the failed request
        // cleared the pointer rather than left it alone.
        char* text = (char*)"untouched";
        // The third argument selects the mode: with a place for the text the call returns once the
        // answer is there, while null makes the request run on and report to the dictionary's
        // receiver.
        jurl_dictionary(j, (t_object*)d, &text);
        std::string out = text ? text : "<null>";
        if (text) sysmem_freeptr(text);
        object_free(j);
        object_free(d);
        return out;
    }
};

TEST_F(Http, SynchronousRequestsGetParametersPostDataAndRefuseOtherSchemes) {
    // "ct=None" is how Python prints a missing header, so it shows that a plain GET sends no
    // Content-Type.
    EXPECT_EQ(sync(request(base + "/a")), "GET /a\nct=None\nbody=");

    t_dictionary* d = request(base + "/p");
    t_dictionary* params = dictionary_new();
    dictionary_appendlong(params, gensym("a"), 1);
    dictionary_appendsym(params, gensym("b"), gensym("x y"));
    dictionary_appendsym(params, gensym("c"), gensym("a much longer value than the others"));
    dictionary_appenddictionary(d, gensym("params"), (t_object*)params);
    std::string got = sync(d);
    // The address is checked in pieces on both sides of the space in "x y", so the test holds
    // whichever way the space is encoded. The order a, b, c is the order in which the parameters
    // were added.
    EXPECT_NE(got.find("GET /p?a=1&b=x"), std::string::npos) << got;
    EXPECT_NE(got.find("y&c=a"), std::string::npos) << got;
    EXPECT_NE(got.find("the"), std::string::npos) << "a long value after a short one is whole: " << got;

    d = request(base + "/post");
    dictionary_appendstring(d, gensym("postdata"), "{\"k\":1}");
    dictionary_appendstring(d, gensym("postdatamimetype"), "");
    EXPECT_EQ(sync(d), "POST /post\nct=application/json\nbody={\"k\":1}");

    // Created after the requests that succeed, so the errors it collects come from the refused
    // ones below.
    keltest::PostCapture posts;
    EXPECT_EQ(sync(request("file:///etc/passwd")), "<null>");
    EXPECT_FALSE(posts.texts(POST_KIND_ERROR).empty()) << "a file URL is refused with an error";
    EXPECT_EQ(sync(request("https://127.0.0.1:" + std::to_string(port) + "/a")), "<null>")
        << "https to a plain http server fails as a failed request does";
    EXPECT_EQ(sync(dictionary_new()), "<null>");
    EXPECT_TRUE(posts.contains("dictionary: no url"));
}

// What a receiver was told. A status of -1 means no call has come, while 0 is what a failed
// request reports, so the two cannot be confused.
struct Heard {
    int calls = 0;
    std::string method, body, header;
    long status = -1;
    bool main = false;
};
// Has no lock, as the receiver is meant to be called from the message loop that the same thread is
// pumping. The main field records whether that held, and the tests check it.
Heard g_heard;
t_class* g_recv_class = nullptr;
void* recv_new() { return object_alloc(g_recv_class); }
// Both receiver methods end here and differ only in the name they pass. A null body or header
// table is stored as empty text. hashtab_lookupsym returns 0 when it finds the key, so the header
// is filled only when the server's X-Kel-Test arrived.
void recv_common(const char* m, t_object*, const char* body, t_hashtab* headers, long status) {
    g_heard.calls++;
    g_heard.method = m;
    g_heard.body = body ? body : "";
    g_heard.status = status;
    g_heard.main = systhread_ismainthread() != 0;
    t_symbol* v = nullptr;
    g_heard.header = headers && hashtab_lookupsym(headers, gensym("X-Kel-Test"), &v) == 0 && v ? v->s_name : "";
}
bool g_watched_free = false;
// Reached through object_attach_byptr: an attached object is told "free" when the object it
// watches goes away. That lets a test see the end of a jurl it does not free itself.
void recv_notify(t_object*, t_symbol*, t_symbol* msg, t_object*, void*) {
    if (msg == gensym("free")) g_watched_free = true;
}
void recv_response(t_object*, t_object* j, const char* b, t_hashtab* h, long s) { recv_common("response", j, b, h, s); }
void recv_got(t_object*, t_object* j, const char* b, t_hashtab* h, long s) { recv_common("got", j, b, h, s); }
// Registers the class once per process, then makes a new receiver each time. Each object is
// registered under a unique symbol, so several can exist together, as the receiver and the watcher
// do in the busy test.
t_object* new_receiver() {
    if (!g_recv_class) {
        t_class* c = class_new("remotejurlreceiver", (method)recv_new, nullptr, sizeof(t_object), nullptr, 0, 0);
        class_addmethod(c, (method)recv_response, "response", A_CANT, 0);
        class_addmethod(c, (method)recv_got, "got", A_CANT, 0);
        class_addmethod(c, (method)recv_notify, "notify", A_CANT, 0);
        class_register(gensym("nobox"), c);
        g_recv_class = c;
    }
    t_object* r = (t_object*)object_new(gensym("nobox"), gensym("remotejurlreceiver"));
    object_register(gensym("nobox"), symbol_unique(), r);
    return r;
}

TEST_F(Http, AsynchronousRequestsReachTheReceiverOnTheMainThread) {
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    systhread_init();
    struct Case {
        std::string path;
        const char* method;
        long status;
    };
    // The first case names no method and must arrive at "response"; the second names "got". The
    // 404 also shows that an error status from the server is passed on with its body and headers,
    // not turned into a failed request.
    const Case cases[] = {{"/x", nullptr, 200}, {"/status404", "got", 404}};
    for (const Case& k : cases) {
        g_heard = Heard{};
        t_object* r = new_receiver();
        t_object* j = (t_object*)object_new(gensym("nobox"), gensym("jurl"));
        t_dictionary* d = request(base + k.path);
        // OBJ_FLAG_REF makes the dictionary hold the receiver without owning it, so freeing d
        // leaves r alive and r is freed separately.
        dictionary_appendobject_flags(d, gensym("receiver"), r, OBJ_FLAG_REF);
        if (k.method) dictionary_appendstring(d, gensym("receiver_method"), k.method);
        jurl_dictionary(j, (t_object*)d, nullptr);
        EXPECT_TRUE(pump_until([] { return g_heard.calls > 0; })) << k.path;
        EXPECT_EQ(g_heard.method, k.method ? k.method : "response");
        // Compares only the start of the echoed text. For "/x" that is 4 + 2 = 6 characters, "GET
        // /x".
        EXPECT_EQ(g_heard.body.substr(0, 4 + k.path.size()), "GET " + k.path);
        EXPECT_EQ(g_heard.status, k.status) << "the server's own status";
        EXPECT_EQ(g_heard.header, "yes");
        EXPECT_TRUE(g_heard.main);
        object_free(j);
        object_free(d);
        object_free(r);
    }

    // A request that cannot be made is still answered once, with no status.
    g_heard = Heard{};
    t_object* r = new_receiver();
    t_object* j = (t_object*)object_new(gensym("nobox"), gensym("jurl"));
    // The port was just found free and no server is started on it, so the connection is refused.
    // The same jurl and receiver are kept for the next step, which also shows that a jurl can be
    // used again after a failure.
    t_dictionary* d = request("http://127.0.0.1:" + std::to_string(free_port()) + "/none");
    dictionary_appendobject_flags(d, gensym("receiver"), r, OBJ_FLAG_REF);
    jurl_dictionary(j, (t_object*)d, nullptr);
    EXPECT_TRUE(pump_until([] { return g_heard.calls > 0; }));
    EXPECT_EQ(g_heard.status, 0) << "a failure is not reported as success";
    EXPECT_EQ(g_heard.body, "");
    object_free(d);

    // A second request while one runs is refused; a receiver freed meanwhile is not called.
    g_heard = Heard{};
    // The server waits half a second before answering. Everything up to object_free(r) has to
    // happen within that time, so that the second call meets a running request and the receiver is
    // gone before the answer.
    d = request(base + "/slow");
    dictionary_appendobject_flags(d, gensym("receiver"), r, OBJ_FLAG_REF);
    keltest::PostCapture posts;
    jurl_dictionary(j, (t_object*)d, nullptr);
    jurl_dictionary(j, (t_object*)d, nullptr);
    EXPECT_TRUE(posts.contains("url is busy"));
    t_object* watcher = new_receiver();
    g_watched_free = false;
    // The watcher is attached before the receiver is freed, otherwise the jurl could end
    // unnoticed. There is no object_free(j) in this part: the jurl goes away by itself when its
    // answer finds no receiver, and freeing it here would free it twice.
    object_attach_byptr(watcher, j);
    object_free(r);
    EXPECT_TRUE(pump_until([] { return g_watched_free; })) << "the response frees the jurl instead";
    EXPECT_EQ(g_heard.calls, 0);
    object_free(watcher);
    object_free(d);
}

// ---- https requests ----

int run(std::vector<const char*> argv) {
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The result is the program's exit status, or -1 when it could not be started or was ended by
    // a signal, so 0 alone means success.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv.data()), environ) != 0) return -1;
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

struct Https : Http {
    std::string right, misnamed, stranger;  // certificate files; each key beside it as .key
    // Calls PrivateRuntime::SetUp and not Http::SetUp, as the latter would start a plain http
    // server and set an http base. TearDown does go through Http, which ends the servers.
    void SetUp() override {
        PrivateRuntime::SetUp();
        trust("");
        // The three differ so that each refusal has one cause: right names the server's address,
        // misnamed names another host, and stranger names the right address but is not what a
        // server here presents.
        right = certificate("right", "IP:127.0.0.1");
        misnamed = certificate("misnamed", "DNS:elsewhere.invalid");
        stranger = certificate("stranger", "IP:127.0.0.1");
        ASSERT_FALSE(right.empty() || misnamed.empty() || stranger.empty());
        port = start_server({right, right + ".key"});
        ASSERT_NE(port, 0);
        base = "https://127.0.0.1:" + std::to_string(port);
        // Puts both server certificates into one trusted file. A refusal of misnamed under this
        // file can then come only from the name, not from missing trust.
        std::ofstream(dir + "/both.pem") << read(right) << read(misnamed);
        trust("");
    }
    void TearDown() override {
        trust("");
        Http::TearDown();
    }
    // A self-signed certificate for the given subject names, made here so no test
    // depends on files from elsewhere.
    std::string certificate(const std::string& name, const std::string& san) {
        std::string crt = dir + "/" + name + ".pem", key = crt + ".key", ext = "subjectAltName=" + san;
        // The temporary "/CN=" string lives until the end of this full expression, and run waits
        // for openssl before it returns, so the pointer stays valid. -nodes leaves the key without
        // a passphrase, so the server can load it unattended.
        int rc = run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                      "-days", "2", "-subj", ("/CN=" + name).c_str(), "-addext", ext.c_str(), "-keyout", key.c_str(),
                      "-out", crt.c_str(), "-batch"});
        return rc == 0 ? crt : "";
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // An answer reaching a receiver; postdata null for a GET.
    Heard ask(const std::string& url, const char* postdata) {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        systhread_init();
        g_heard = Heard{};
        t_object* r = new_receiver();
        t_object* j = (t_object*)object_new(gensym("nobox"), gensym("jurl"));
        t_dictionary* d = request(url);
        if (postdata) dictionary_appendstring(d, gensym("postdata"), postdata);
        dictionary_appendobject_flags(d, gensym("receiver"), r, OBJ_FLAG_REF);
        jurl_dictionary(j, (t_object*)d, nullptr);
        EXPECT_TRUE(pump_until([] { return g_heard.calls > 0; })) << url;
        // Copied before the objects are freed and before another request resets the shared record.
        Heard h = g_heard;
        object_free(j);
        object_free(d);
        object_free(r);
        return h;
    }
};

TEST_F(Https, GetAndPostReachAServerWhoseCertificateIsTrusted) {
    trust(dir + "/both.pem");
    EXPECT_EQ(sync(request(base + "/a")), "GET /a\nct=None\nbody=");
    t_dictionary* d = request(base + "/post");
    dictionary_appendstring(d, gensym("postdata"), "{\"k\":1}");
    EXPECT_EQ(sync(d), "POST /post\nct=application/json\nbody={\"k\":1}") << "the body arrives exactly";

    // Longer than curl sends in one go with its headers: the server still reads it whole.
    const std::string longbody(3000, 'z');
    struct Case {
        std::string path;
        const char* postdata;
        long status;
        std::string body;
    };
    // A redirect is followed for a GET, so "/moved" ends at "/a" with 200. For a POST it is not:
    // the 302 itself is reported, with its empty body. longbody is a named local because the table
    // keeps a pointer into it.
    const Case cases[] = {
        {"/x", nullptr, 200, "GET /x\nct=None\nbody="},
        {"/status404", nullptr, 404, "GET /status404\nct=None\nbody="},
        {"/moved", nullptr, 200, "GET /a\nct=None\nbody="},
        {"/p", "a=1", 200, "POST /p\nct=application/json\nbody=a=1"},
        {"/long", longbody.c_str(), 200, "POST /long\nct=application/json\nbody=" + longbody},
        {"/moved", "a=1", 302, ""},
    };
    for (const Case& k : cases) {
        Heard h = ask(base + k.path, k.postdata);
        EXPECT_EQ(h.status, k.status) << k.path << ": the server's own status";
        EXPECT_EQ(h.body, k.body) << k.path;
        // The server's redirect answer leaves out X-Kel-Test, so the header is expected for the
        // other cases only.
        if (k.status != 302) {
            EXPECT_EQ(h.header, "yes") << k.path;
        }
        EXPECT_TRUE(h.main);
    }
}

TEST_F(Https, ACertificateThatIsNotTrustedFailsLikeAFailedRequest) {
    long other = start_server({misnamed, misnamed + ".key"});
    ASSERT_NE(other, 0);
    struct Case {
        const char* what;
        std::string trusted;
        long port;
    };
    // One cause of refusal per row: no trust at all, trust in a certificate the server does not
    // present, and a trusted certificate whose name does not match the address. The last row needs
    // the second server.
    const Case cases[] = {
        {"self-signed, trusted nowhere", "", port},
        {"another certificate is trusted", stranger, port},
        {"trusted, but made out to another name", dir + "/both.pem", other},
    };
    for (const Case& k : cases) {
        trust(k.trusted);
        std::string url = "https://127.0.0.1:" + std::to_string(k.port) + "/a";
        EXPECT_EQ(sync(request(url)), "<null>") << k.what;
        t_dictionary* d = request(url);
        dictionary_appendstring(d, gensym("postdata"), "{}");
        EXPECT_EQ(sync(d), "<null>") << k.what << " (POST)";
        Heard h = ask(url, nullptr);
        // The refusal must reach the receiver as exactly one call with status 0, the same answer
        // as for a port where nothing listens.
        EXPECT_EQ(h.calls, 1) << k.what;
        EXPECT_EQ(h.status, 0) << k.what << ": no status is heard from a server not trusted";
        EXPECT_EQ(h.body, "") << k.what;
    }
    // The same server answers once its certificate is trusted: the failures above are
    // the certificate's, not the connection's.
    trust(dir + "/both.pem");
    EXPECT_EQ(ask(base + "/a", nullptr).status, 200);
}

TEST(JurlCurl, TheLibraryIsTakenAsTheToolkitTakesIt) {
    struct Case {
        std::initializer_list<const char*> names;
        bool opens;
        const char* what;
    };
    // Names are tried in order and the first library that opens is final. The absent name is
    // skipped and libcurl is used, but libz opens, lacks curl's functions and ends the search,
    // even with libcurl listed after it.
    const Case cases[] = {
        {{"libcurl.so.4"}, true, "the library itself"},
        {{"libkel-absent.so", "libcurl.so.4"}, true, "a name that does not open is passed over"},
        {{"libkel-absent.so"}, false, "no library"},
        {{"libz.so.1"}, false, "a library without curl's functions"},
        {{"libz.so.1", "libcurl.so.4"}, false, "the first that opens is the one taken"},
    };
    for (const Case& k : cases) EXPECT_EQ(jurl_curl_opens(k.names), k.opens) << k.what;
}

// ---- the interprocess wrapper ----

struct Echo : juce::InterprocessConnection {
    // With false, JUCE calls the methods below on the connection's own thread and not on the
    // message thread, hence the mutex. The second argument is the header number that JUCE puts
    // before each message; both ends must use the same one.
    Echo() : juce::InterprocessConnection(false, 0xf2b49e2c) {}
    void connectionMade() override {}
    void connectionLost() override {}
    void messageReceived(const juce::MemoryBlock& m) override {
        std::lock_guard<std::mutex> g(mu);
        got = m.toString().toStdString();
        withzero = m.getSize() > 0 && static_cast<const char*>(m.getData())[m.getSize() - 1] == 0;
        // Five bytes are the four letters and the literal's ending zero. The received text is
        // stored before the reply goes out, so a test that has heard the reply can read got and
        // withzero.
        juce::MemoryBlock back("back", 5);
        sendMessage(back);
    }
    std::mutex mu;
    std::string got;
    bool withzero = false;
};
// JUCE leaves the connection objects to the server class, so owned keeps them until the server is
// destroyed. createConnectionObject runs on the server's thread, which is why last, read by the
// test, is atomic.
struct EchoServer : juce::InterprocessConnectionServer {
    juce::InterprocessConnection* createConnectionObject() override {
        auto* e = new Echo();
        last = e;
        owned.add(e);
        return e;
    }
    juce::OwnedArray<Echo> owned;
    std::atomic<Echo*> last{nullptr};
};
std::string g_ipc_heard;
bool g_ipc_main = false;
t_class* g_ipc_owner_class = nullptr;
void* ipc_owner_new() { return object_alloc(g_ipc_owner_class); }
void ipc_owner_handle(t_object*, t_object*, const char* bytes, long n) {
    // Uses the given length, as the reply contains a zero byte; a plain C string assignment would
    // stop at "back" and lose it.
    g_ipc_heard.assign(bytes, size_t(n));
    g_ipc_main = systhread_ismainthread() != 0;
}

TEST_F(PrivateRuntime, InterprocessWrapperSendsZeroEndedTextAndHandsBackReplies) {
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    systhread_init();
    if (!g_ipc_owner_class) {
        t_class* c = class_new("remoteipcowner", (method)ipc_owner_new, nullptr, sizeof(t_object), nullptr, 0, 0);
        class_addmethod(c, (method)ipc_owner_handle, "handlemessage", A_CANT, 0);
        class_register(gensym("nobox"), c);
        g_ipc_owner_class = c;
    }
    EchoServer server;
    int port = int(free_port());
    // The server listens before the wrapper is created with its port, so the wrapper has something
    // to connect to.
    ASSERT_TRUE(server.beginWaitingForSocket(port, "127.0.0.1"));
    t_object* owner = (t_object*)object_new(gensym("nobox"), gensym("remoteipcowner"));
    t_object* w = (t_object*)object_new(gensym("nobox"), gensym("ipcwrapper"), owner, (void*)(intptr_t)port);
    ASSERT_NE(w, nullptr);
    g_ipc_heard.clear();
    EXPECT_EQ((long)(intptr_t)object_method(w, gensym("sendmessage"), "hello"), 1);
    EXPECT_TRUE(pump_until([] { return !g_ipc_heard.empty(); }));
    EXPECT_EQ(g_ipc_heard, std::string("back\0", 5));
    EXPECT_TRUE(g_ipc_main);
    // Safe to expect here because a reply has been heard, and a reply is sent only from a
    // connection the server has made.
    Echo* e = server.last.load();
    ASSERT_NE(e, nullptr);
    {
        std::lock_guard<std::mutex> g(e->mu);
        EXPECT_EQ(e->got, "hello");
        EXPECT_TRUE(e->withzero) << "the text travels with its zero byte";
    }
    object_free(w);
    object_free(owner);
    server.stop();
}

// ---- the global object's messages ----

TEST_F(PrivateRuntime, MakebkldWritesDeviceFilesBesideThePatcher) {
    std::string folder = dir + "/patchers";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    std::string patcher(1000, ' ');
    // The replacement is exactly 14 characters for 14 spaces, so the patcher stays 1000 bytes. The
    // sizes in the table follow from that: 1020 is the patcher with 20 bytes before it, and the
    // annotation "hello" brings the file to 1034.
    patcher.replace(0, 14, "{\"patcher\":{}}");
    std::ofstream(folder + "/song.kelpat") << patcher;
    std::ofstream(folder + "/plain") << patcher;
    short path = 0;
    char fname[1024];
    ASSERT_EQ(path_frompathname(folder.c_str(), &path, fname), 0);
    struct Case {
        const char* kind;
        const char* name;
        const char* anno;
        const char* out;
        long size;
        const char* tag;
    };
    // The output name swaps .kelpat for .bkld, or gains .bkld when the name has no extension. The
    // second row writes over the first row's song.bkld, so its size and tag also show that an
    // existing file is replaced.
    const Case cases[] = {
        {"midi", "song.kelpat", nullptr, "song.bkld", 1020, "mmmm"},
        {"instrument", "song.kelpat", "hello", "song.bkld", 1034, "iiii"},
        {"video", "plain", nullptr, "plain.bkld", 1020, "aaaa"},
    };
    for (const Case& k : cases) {
        std::vector<t_atom> av(k.anno ? 4 : 3);
        atom_setsym(&av[0], gensym(k.kind));
        atom_setsym(&av[1], gensym(k.name));
        atom_setlong(&av[2], path);
        if (k.anno) atom_setsym(&av[3], gensym(k.anno));
        kel_makebkld(nullptr, nullptr, long(av.size()), av.data());
        std::ifstream f(folder + "/" + k.out, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        EXPECT_EQ(long(bytes.size()), k.size) << k.kind;
        // The kind tag sits at bytes 8 to 11, and the patcher must be the file's last 1000 bytes,
        // unchanged.
        EXPECT_EQ(bytes.substr(8, 4), k.tag) << k.kind;
        EXPECT_EQ(bytes.substr(bytes.size() - 1000), patcher) << k.kind;
    }
    // Two arguments: a kind name and a file, or a file found on the search path and
    // any other word, which makes an audio device.
    path_setdefault(path, 0);
    for (const char* second : {"whatever", "song.kelpat"}) {
        // Removes the file left by the table or the previous round, which could otherwise pass for
        // a new one.
        unlink((folder + "/song.bkld").c_str());
        t_atom two[2];
        // The two rounds put the file name in different places: "song.kelpat whatever" gives an
        // audio device tagged "aaaa", and "m song.kelpat" gives a midi device tagged "mmmm".
        bool name_first = std::string(second) == "whatever";
        atom_setsym(two, gensym(name_first ? "song.kelpat" : "m"));
        atom_setsym(two + 1, gensym(second));
        kel_makebkld(nullptr, nullptr, 2, two);
        std::ifstream f(folder + "/song.bkld", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        ASSERT_EQ(bytes.size(), 1020u) << second;
        EXPECT_EQ(bytes.substr(8, 4), name_first ? "aaaa" : "mmmm") << second;
    }
    // A missing patcher writes nothing.
    t_atom av[3];
    atom_setsym(av, gensym("audio"));
    atom_setsym(av + 1, gensym("missing.kelpat"));
    atom_setlong(av + 2, path);
    kel_makebkld(nullptr, nullptr, 3, av);
    struct stat st;
    EXPECT_NE(stat((folder + "/missing.bkld").c_str(), &st), 0);
}

TEST_F(PrivateRuntime, StartkelserverStartsOneServerAndStopStartsAfresh) {
    kel_startkelserver(nullptr, nullptr, 0, nullptr);
    t_object* first = kelserver_instance();
    ASSERT_NE(first, nullptr);
    kel_startkelserver(nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(kelserver_instance(), first) << "a second start keeps the one server";
    EXPECT_EQ(kelserver_getremoteurl(), gensym("kfr64_801"));
    kel_stopkelserver(nullptr);
    EXPECT_EQ(kelserver_instance(), nullptr);
    kel_stopkelserver(nullptr);
    // A port asks for TCP, which stays off without the user's consent.
    t_atom port;
    atom_setlong(&port, free_port());
    kel_startkelserver(nullptr, nullptr, 1, &port);
    ASSERT_NE(kelserver_instance(), nullptr);
    EXPECT_EQ(kelremote_gettcpallowed(), 0);
    // Runs twenty turns of the scheduler queue, so that a listener start put off to the queue
    // would have happened before the check that none is listening.
    for (int i = 0; i < 20; ++i) sched_dequeue();
    EXPECT_EQ(kelserver_islistening(kelserver_instance()), 0) << "no TCP listener without consent";
    kel_stopkelserver(nullptr);
}

// What a receive of a name hears.
std::vector<std::string> g_sent;
t_class* g_sink_class = nullptr;
void* sink_new() { return object_alloc(g_sink_class); }
// Takes any message as its selector and atoms and joins them with spaces, so "play" with the
// number 3 is kept as "play 3".
void sink_anything(t_object*, t_symbol* s, long ac, t_atom* av) {
    std::string t = s->s_name;
    for (long i = 0; i < ac; ++i) t += std::string(" ") + atom_string(av + i);
    g_sent.push_back(t);
}

TEST_F(PrivateRuntime, HandleremotesendPassesThroughANamedSendPoint) {
    if (!g_sink_class) {
        t_class* c = class_new("remotesendsink", (method)sink_new, nullptr, sizeof(t_object), nullptr, 0, 0);
        class_addmethod(c, (method)sink_anything, "anything", A_GIMME, 0);
        class_register(gensym("nobox"), c);
        g_sink_class = c;
    }
    t_object* sink = (t_object*)object_new(gensym("nobox"), gensym("remotesendsink"));
    t_through* t = through_new(gensym("remotesend_name"));
    ASSERT_NE(t, nullptr);
    outlet_add(t->t_outlet, sink);
    g_sent.clear();
    t_atom av[3];
    atom_setsym(av, gensym("remotesend_name"));
    atom_setsym(av + 1, gensym("play"));
    atom_setlong(av + 2, 3);
    // The first atom picks the send point by name, the second is the message and the rest are its
    // arguments. The two calls after it, one to an unknown name and one with a name but no
    // message, must add nothing to g_sent.
    kel_handleremotesend(nullptr, nullptr, 3, av);
    atom_setsym(av, gensym("remotesend_nobody"));
    kel_handleremotesend(nullptr, nullptr, 3, av);
    kel_handleremotesend(nullptr, nullptr, 1, av);
    EXPECT_EQ(g_sent, std::vector<std::string>{"play 3"});
    // Disconnects the sink before it is freed, so the outlet keeps no pointer to a freed object.
    outlet_rm(t->t_outlet, sink);
    object_free(sink);
}

} // namespace
