// "tcpconnection": byte streams between processes over local sockets in this user's
// private folder, or over TCP on the loopback interface; the protocol trace.
#include "sched/kel_remote.h"
#include "sched/remote_internal.h"

#include "kernel/kel_attr.h"
#include "sched/kel_systhread.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <list>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace kelremote {

std::atomic<long> g_trace{0};
std::atomic<long> g_tcpallowed{0};
std::atomic<long> g_waitlimit{30000};
std::atomic<long> g_requireduid{-2};   // -2: this process's euid

long required_uid() {
    long u = g_requireduid.load();
    return u == -2 ? long(geteuid()) : u;
}

} // namespace kelremote

using namespace kelremote;

namespace {

constexpr int kBufferSize = 65536;
constexpr int kConnectTimeoutMs = 100;

// One stream or listening socket.
struct Socket {
    int fd = -1;
    bool listening = false;
    bool unix_domain = false;
    bool connected = false;
    long peeruid = -1;
    // An accepted connection's whole exchange (request, then the wait for the peer to
    // close after the reply) must end by this time (steady ms; 0: no deadline), so a
    // peer sending byte by byte cannot hold it longer than one wait limit.
    std::atomic<long long> deadline{0};
    std::atomic<long> received{0};     // bytes read so far
    bool evicted = false;              // shut to make room for a newer connection
    // Bytes received but not yet read: a frame's header is read a byte at a time, and
    // a system call per byte would cost more than the rest of a call.
    char rbuf[4096];
    int rpos = 0, rend = 0;

    ~Socket() { close_fd(); }
    void close_fd() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        connected = false;
        rpos = rend = 0;
    }
    // Wakes a blocked accept or read on another thread; the descriptor stays valid.
    void shut() {
        if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
        connected = false;
    }
};

bool set_buffers(int fd) {
    int size = kBufferSize;
    return ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) == 0 &&
           ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) == 0;
}

// Waits until fd is ready for events; false on time-out or failure.
bool wait_ready(int fd, short events, long ms) {
    for (;;) {
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, ms <= 0 ? -1 : int(ms));
        if (r > 0) return true;
        if (r < 0 && errno == EINTR) continue;
        return false;
    }
}

long long steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// How long the next wait of a socket may be: the wait limit, cut to what is left of its
// deadline; 0 when the deadline has passed.
long wait_budget(const Socket* s) {
    long limit = g_waitlimit.load();
    long long deadline = s->deadline.load();
    if (!deadline) return limit;
    long long left = deadline - steady_ms();
    if (left <= 0) return 0;
    return left < limit ? long(left) : limit;
}

// The reply opens a new span of one wait limit for writing it and for the peer's close,
// as the request's own time may have gone waiting for the main thread.
void open_reply_span(Socket* s) {
    if (s->deadline.load()) s->deadline.store(steady_ms() + g_waitlimit.load());
}

bool fill_unix_address(const char* path, sockaddr_un& a) {
    size_t n = std::strlen(path);
    if (n == 0 || n > size_t(KELREMOTE_MAX_SOCKETPATH)) return false;
    std::memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path, n);
    return true;
}

// A non-blocking connect that gives up after the time-out, then blocking again.
bool connect_fd(int fd, const sockaddr* a, socklen_t len, long ms) {
    int fl = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, fl | O_NONBLOCK);
    int r = ::connect(fd, a, len);
    if (r != 0) {
        if (errno != EINPROGRESS && errno != EAGAIN) return false;
        if (!wait_ready(fd, POLLOUT, ms)) return false;
        int err = 0;
        socklen_t el = sizeof err;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &el) != 0 || err != 0) return false;
    }
    ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return true;
}

bool connect_unix(Socket& s, const char* path, long ms) {
    sockaddr_un a;
    if (!fill_unix_address(path, a)) return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (!connect_fd(fd, (sockaddr*)&a, sizeof a, ms) || !set_buffers(fd)) {
        ::close(fd);
        return false;
    }
    s.close_fd();
    s.fd = fd;
    s.unix_domain = true;
    s.connected = true;
    return true;
}

bool loopback_address(const char* host, in_addr& out) {
    if (!host) return false;
    if (std::strcmp(host, "localhost") == 0) host = "127.0.0.1";
    if (::inet_pton(AF_INET, host, &out) != 1) return false;
    return (ntohl(out.s_addr) >> 24) == 127;
}

bool connect_tcp(Socket& s, const char* host, long port, long ms) {
    in_addr addr;
    if (!g_tcpallowed.load() || !loopback_address(host, addr) || port <= 0 || port > 65535) {
        kelremote_cpost(0, "tcpconnection_connect: refused %s:%ld (TCP off or not loopback)\n", host ? host : "", port);
        return false;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr = addr;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (!connect_fd(fd, (sockaddr*)&a, sizeof a, ms)) {
        ::close(fd);
        return false;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    s.close_fd();
    s.fd = fd;
    s.connected = true;
    return true;
}

// The private folder of a listening path given whole: one level is made 0700; an
// existing one must be ours and closed to others.
bool private_folder(const std::string& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || long(st.st_uid) != long(geteuid()) || (st.st_mode & 077)) {
        kelremote_cpost(0, "tcpconnection: refused socket folder %s (not a private folder of this user)\n", dir.c_str());
        return false;
    }
    return true;
}

bool listen_unix(Socket& s, const char* path, bool check_folder) {
    sockaddr_un a;
    if (!fill_unix_address(path, a)) return false;
    std::string p(path);
    size_t slash = p.rfind('/');
    if (slash == std::string::npos || slash == 0) return false;
    std::string dir = p.substr(0, slash);
    if (check_folder) {
        // A whole path names its folder itself: made 0700 when missing, and never a link.
        struct stat ds;
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (::lstat(dir.c_str(), &ds) != 0 || !S_ISDIR(ds.st_mode)) return false;
    }
    struct stat st;
    if (::lstat(path, &st) == 0) {
        // Only an old socket is cleared away; any other file stays and the listen fails.
        if (!S_ISSOCK(st.st_mode) || ::unlink(path) != 0) return false;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    mode_t old = ::umask(077);
    int r = ::bind(fd, (sockaddr*)&a, sizeof a);
    ::umask(old);
    if (r != 0 || ::listen(fd, 128) != 0) {
        ::close(fd);
        return false;
    }
    s.close_fd();
    s.fd = fd;
    s.listening = true;
    s.unix_domain = true;
    return true;
}

bool listen_tcp(Socket& s, long port) {
    if (!g_tcpallowed.load() || port < 0 || port > 65535) {
        kelremote_cpost(0, "tcpconnection_startlistening: TCP port %ld refused (TCP is off)\n", port);
        return false;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, (sockaddr*)&a, sizeof a) != 0 || ::listen(fd, 128) != 0) {
        ::close(fd);
        return false;
    }
    s.close_fd();
    s.fd = fd;
    s.listening = true;
    return true;
}

// The uid owning the peer of a loopback TCP connection, from the kernel's socket table.
long tcp_peer_uid(int fd) {
    sockaddr_in peer{}, self{};
    socklen_t pl = sizeof peer, sl = sizeof self;
    if (::getpeername(fd, (sockaddr*)&peer, &pl) != 0 || ::getsockname(fd, (sockaddr*)&self, &sl) != 0) return -1;
    char want_local[32], want_remote[32];
    std::snprintf(want_local, sizeof want_local, "%08X:%04X", unsigned(peer.sin_addr.s_addr), unsigned(ntohs(peer.sin_port)));
    std::snprintf(want_remote, sizeof want_remote, "%08X:%04X", unsigned(self.sin_addr.s_addr), unsigned(ntohs(self.sin_port)));
    FILE* f = std::fopen("/proc/net/tcp", "r");
    if (!f) return -1;
    char line[512];
    long uid = -1;
    while (std::fgets(line, sizeof line, f)) {
        char local[64], remote[64];
        unsigned st = 0;
        long u = -1;
        if (std::sscanf(line, " %*d: %63s %63s %x %*s %*s %*s %ld", local, remote, &st, &u) == 4 &&
            std::strcmp(local, want_local) == 0 && std::strcmp(remote, want_remote) == 0) {
            uid = u;
            break;
        }
    }
    std::fclose(f);
    return uid;
}

// The peer of a new connection must be this user; others are closed unread.
bool accept_peer(Socket& s) {
    long uid = -1;
    if (s.unix_domain) {
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(s.fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0) uid = long(cred.uid);
    } else {
        uid = tcp_peer_uid(s.fd);
    }
    s.peeruid = uid;
    if (uid < 0 || uid != required_uid()) {
        kelremote_cpost(0, "tcpconnection_listenthread: refused a peer of uid %ld\n", uid);
        return false;
    }
    return true;
}

// The accepted connections of one listener, oldest first (under mu): its places.
struct Counter {
    std::mutex mu;
    std::list<Socket*> open;
};

// Room for one more connection: below the bound, or when the oldest connection that has
// sent nothing yet is shut to make it (its thread then ends). A flood of idle connections
// from this user cannot lock out the next client.
bool make_room(Counter& c) {
    std::lock_guard<std::mutex> g(c.mu);
    long live = 0;
    Socket* idle = nullptr;
    for (Socket* s : c.open) {
        if (s->evicted) continue;
        ++live;
        if (!idle && s->received.load() == 0) idle = s;
    }
    if (live < KELREMOTE_MAX_CONNECTIONS) return true;
    if (!idle) return false;
    idle->evicted = true;
    // Only the descriptor is touched: its own thread sees the end and closes it, after
    // taking it off this list, so the number cannot have been reused meanwhile.
    ::shutdown(idle->fd, SHUT_RDWR);
    kelremote_cpost(0, "tcpconnection_listenthread: closed the oldest idle connection to make room\n");
    return true;
}

// A connection's thread, its exchange done, waits a while for the listener's next
// connection: starting a thread for every call cost more than the call itself.
struct Workers {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<kelremote::HandOff*> work;
    int idle = 0;
    bool closing = false;
};
constexpr auto kWorkerIdle = std::chrono::seconds(5);

struct t_tcpconnection {
    t_object ob;
    Socket* socket;
    t_systhread listenthread;
    std::atomic<long>* stop;
    t_object* owner;
    char handleimmediate;
    char wantsprefix;
    // Accepted connections in flight, shared by a listener and what it accepted.
    std::shared_ptr<Counter>* inflight;
    std::shared_ptr<Workers>* workers;   // a listener's connection threads
};

t_class* s_class = nullptr;

t_tcpconnection* as(t_object* o) {
    return o && s_class && object_class(o) == s_class ? (t_tcpconnection*)o : nullptr;
}

void* tcp_new() {
    auto* x = (t_tcpconnection*)object_alloc(s_class);
    if (!x) return nullptr;
    x->socket = new Socket;
    x->listenthread = nullptr;
    x->stop = new std::atomic<long>(0);
    x->owner = nullptr;
    x->handleimmediate = 0;
    x->wantsprefix = 1;
    x->inflight = nullptr;
    x->workers = nullptr;
    return x;
}

// An accepted connection leaves its listener's list before its descriptor closes, so
// make_room never shuts a number that may have been reused.
void forget_accepted(t_tcpconnection* x) {
    Counter& c = **x->inflight;
    std::lock_guard<std::mutex> g(c.mu);
    c.open.remove(x->socket);
}

// An accepted connection gives its place back once closed: its record may wait for the
// main thread's queue to free it, and must not hold one of the places meanwhile. Once
// only: the listener's record is let go here.
void leave_inflight(t_tcpconnection* x) {
    if (!x->inflight) return;
    forget_accepted(x);
    delete x->inflight;
    x->inflight = nullptr;
}

void tcp_free(t_tcpconnection* x) {
    tcpconnection_stoplistening((t_object*)x);
    delete x->stop;
    leave_inflight(x);
    delete x->socket;
    x->socket = nullptr;
    delete x->workers;
}

// Reads until n bytes arrived, each wait bounded by the socket's deadline; the count, or
// -1 when nothing came.
long read_some(Socket* s, char* buf, long n) {
    long got = 0;
    while (got < n) {
        if (s->rpos < s->rend) {
            long take = std::min<long>(n - got, s->rend - s->rpos);
            std::memcpy(buf + got, s->rbuf + s->rpos, size_t(take));
            s->rpos += int(take);
            got += take;
            continue;
        }
        long budget = wait_budget(s);
        if (budget <= 0) break;
        // Whatever has arrived is taken at once; the wait is only for a quiet socket.
        ssize_t r = ::recv(s->fd, s->rbuf, sizeof s->rbuf, MSG_DONTWAIT);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_ready(s->fd, POLLIN, budget)) break;
            continue;
        }
        if (r <= 0) break;
        s->rpos = 0;
        s->rend = int(r);
        s->received.fetch_add(r);
    }
    return got > 0 ? got : -1;
}

long readbyte(void* ctx, char* byte) { return tcpconnection_read((t_object*)ctx, byte, 1); }

} // namespace

namespace kelremote {
long write_now(t_object* connection, const char* data, long length) {
    t_tcpconnection* x = as(connection);
    if (!x || !x->socket || !tcpconnection_isconnected(connection)) return 0;
    open_reply_span(x->socket);
    long done = 0;
    while (done < length) {
        ssize_t r = ::send(x->socket->fd, data + done, size_t(length - done), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += r;
    }
    return done;
}

HandOff* handoff_new(t_object* owner, t_object* connection) {
    return new HandOff{owner, connection, owner ? zgetfn(owner, gensym("handleconnection")) : nullptr};
}

void* handoff_run(void* arg) {
    auto* h = static_cast<HandOff*>(arg);
    if (h->handle) h->handle(h->owner, h->connection);
    else object_free(h->connection);   // nobody takes it: it would be left open
    delete h;
    return nullptr;
}
} // namespace kelremote

namespace {
struct WorkerStart {
    std::shared_ptr<Workers> workers;
    kelremote::HandOff* first;
};

// Hands the connection to a waiting thread; false when none waits.
bool give_to_waiting(Workers& w, kelremote::HandOff* h) {
    std::lock_guard<std::mutex> g(w.mu);
    if (w.idle <= (int)w.work.size()) return false;
    w.work.push_back(h);
    w.cv.notify_one();
    return true;
}
} // namespace

// The thread of accepted connections: the owner's exchange runs on it, then it waits for
// the next connection a while, and ends when none comes or the listener stops.
void* tcpconnection_handleconnectionthread(void* arg) {
    auto* start = static_cast<WorkerStart*>(arg);
    Workers& w = *start->workers;
    for (kelremote::HandOff* h = start->first; h;) {
        kelremote::handoff_run(h);
        h = nullptr;
        std::unique_lock<std::mutex> lk(w.mu);
        w.idle++;
        w.cv.wait_for(lk, kWorkerIdle, [&w] { return !w.work.empty() || w.closing; });
        w.idle--;
        if (!w.work.empty()) {
            h = w.work.front();
            w.work.pop_front();
        }
    }
    delete start;
    return nullptr;
}

void* tcpconnection_listenthread(void* arg) {
    auto* x = static_cast<t_tcpconnection*>(arg);
    while (!x->stop->load()) {
        int fd = ::accept4(x->socket->fd, nullptr, nullptr, SOCK_CLOEXEC);
        kelremote_cpost(0, "tcpconnection_listenthread: returned %p from waitForNextConnection\n",
                        fd >= 0 ? (void*)(intptr_t)fd : nullptr);
        if (fd < 0) {
            if (x->stop->load()) break;
            systhread_sleep(5);
            continue;
        }
        auto accepted = std::make_unique<Socket>();
        accepted->fd = fd;
        accepted->unix_domain = x->socket->unix_domain;
        accepted->connected = true;
        if (accepted->unix_domain) set_buffers(fd);
        if (!accept_peer(*accepted)) continue;
        if (!make_room(**x->inflight)) {
            kelremote_cpost(0, "tcpconnection_listenthread: too many connections, refused one\n");
            continue;
        }
        auto* c = (t_tcpconnection*)tcp_new();
        if (!c) continue;
        delete c->socket;
        accepted->deadline.store(steady_ms() + g_waitlimit.load());
        c->socket = accepted.release();
        c->owner = x->owner;
        c->inflight = new std::shared_ptr<Counter>(*x->inflight);
        {
            std::lock_guard<std::mutex> g((*c->inflight)->mu);
            (*c->inflight)->open.push_back(c->socket);
        }
        auto* h = kelremote::handoff_new(x->owner, (t_object*)c);
        if (x->handleimmediate) {
            kelremote_cpost(0, "tcpconnection_listenthread: calling handleconnection\n");
            kelremote::handoff_run(h);
            continue;
        }
        if (give_to_waiting(**x->workers, h)) continue;
        kelremote_cpost(0, "tcpconnection_listenthread: calling systhread_create\n");
        t_systhread th = nullptr;
        auto* start = new WorkerStart{*x->workers, h};
        long err = systhread_create(tcpconnection_handleconnectionthread, start, 0, 0, 0, &th);
        if (err) {
            kelremote_cpost(0, "tcpconnection_listenthread: systhread_create returned error %lx\n", err);
            delete start;
            delete h;
            object_free(c);
            continue;
        }
        systhread_detach(th);
    }
    return nullptr;
}

extern "C" {

KEL_API void kelremote_settrace(long on) { g_trace.store(on ? 1 : 0); }
KEL_API long kelremote_gettrace(void) { return g_trace.load(); }
KEL_API void kelremote_settcpallowed(long on) { g_tcpallowed.store(on ? 1 : 0); }
KEL_API long kelremote_gettcpallowed(void) { return g_tcpallowed.load(); }
KEL_API void kelremote_setwaitlimit(long ms) { g_waitlimit.store(ms > 0 ? ms : 30000); }
KEL_API long kelremote_getwaitlimit(void) { return g_waitlimit.load(); }
KEL_API void tcpconnection_setrequireduid(long uid) { g_requireduid.store(uid < 0 ? -2 : uid); }

KEL_API void kelremote_cpost(long level, const char* format, ...) {
    if (!g_trace.load()) return;
    char msg[2048];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(msg, sizeof msg, format, ap);
    va_end(ap);
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    char prefix[128];
    int n = std::snprintf(prefix, sizeof prefix, "KEL (%d.%6d): ", int(tv.tv_sec), int(tv.tv_usec));
    for (long i = 0; i < level && n + 2 < int(sizeof prefix); ++i, n += 2) std::strcat(prefix, "  ");
    cpost("%s%s", prefix, msg);
}

KEL_API long kelremote_socketfolder(char* out, long size) {
    if (!out || size <= 0) return -1;
    out[0] = 0;
    const char* r = getenv("XDG_RUNTIME_DIR");
    std::string dir = r && *r == '/' ? std::string(r) + "/kel" : "/tmp/kel-" + std::to_string(geteuid());
    if (!private_folder(dir) || long(dir.size()) >= size) return -1;
    std::memcpy(out, dir.c_str(), dir.size() + 1);
    return 0;
}

KEL_API long kelremote_readline_bytes(t_kelremote_readbyte rb, void* ctx, char** line, long* length) {
    *line = nullptr;
    *length = 0;
    long cap = 256, n = 0;
    char* buf = (char*)sysmem_newptr(cap);
    if (!buf) return -1;
    long result = -1;
    for (;;) {
        char c = 0;
        if (rb(ctx, &c) <= 0) break;
        if (c == '\r') continue;
        if (c == '\n') {
            result = 0;
            break;
        }
        if (n + 1 >= cap) {
            // An endless line is refused rather than grown without bound.
            char* bigger = cap * 2 > KELREMOTE_MAX_LINE + 1 ? nullptr : (char*)sysmem_resizeptr(buf, cap * 2);
            if (!bigger) {
                sysmem_freeptr(buf);
                *length = n;
                return -1;
            }
            buf = bigger;
            cap *= 2;
        }
        buf[n++] = c;
    }
    buf[n] = 0;
    *line = buf;
    *length = n;
    return result;
}

KEL_API t_object* tcpconnection_new(void) {
    tcpconnection_initclass();
    return (t_object*)object_new(gensym("nobox"), gensym("tcpconnection"));
}

KEL_API long tcpconnection_grokurl(t_symbol* url, t_symbol** host, long* port, t_symbol** socketname) {
    if (host) *host = nullptr;
    if (port) *port = 0;
    if (socketname) *socketname = nullptr;
    if (!url || !host || !port) return -1;
    const char* t = url->s_name;
    if (const char* p = std::strstr(t, "://")) t = p + 3;
    char buf[2048];
    std::snprintf(buf, sizeof buf, "%s", t);
    if (char* colon = std::strchr(buf, ':')) {
        *colon = 0;
        *host = gensym(buf);
        long v = 0;
        for (const char* d = colon + 1; *d >= '0' && *d <= '9' && v < 1000000; ++d) v = v * 10 + (*d - '0');
        *port = v;
    } else if (socketname) {
        *socketname = gensym(buf);
    }
    return 0;
}

KEL_API long tcpconnection_getsocketpath(t_object* connection, const char* name, char* out, long size) {
    if (!name || !out || size <= 0) return -1;
    t_tcpconnection* x = as(connection);
    std::string path;
    if (!x || x->wantsprefix) {
        char dir[1024];
        if (kelremote_socketfolder(dir, sizeof dir) != 0) return -1;
        // A prefixed name is one plain name inside the folder.
        if (!*name || std::strchr(name, '/') || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return -1;
        path = std::string(dir) + "/" + name;
    } else {
        path = name;
    }
    if (long(path.size()) >= size) return -1;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return 0;
}

KEL_API long tcpconnection_connect(t_object* o, t_symbol* url) {
    t_tcpconnection* x = as(o);
    if (!x || !x->socket) return -1;
    t_symbol *host = nullptr, *name = nullptr;
    long port = 0;
    if (tcpconnection_grokurl(url, &host, &port, &name) != 0) return -1;
    if (name && *name->s_name) {
        char path[1024];
        if (tcpconnection_getsocketpath(o, name->s_name, path, sizeof path) != 0) return -1;
        kelremote_cpost(0, "tcpconnection_connect: calling connect\n");
        bool ok = connect_unix(*x->socket, path, kConnectTimeoutMs);
        kelremote_cpost(0, ok ? "tcpconnection_connect: succeeded\n" : "tcpconnection_connect: failed!\n");
        return ok ? 0 : -1;
    }
    if (host) return connect_tcp(*x->socket, host->s_name, port, kConnectTimeoutMs) ? 0 : -1;
    return -1;
}

KEL_API long tcpconnection_disconnect(t_object* o) {
    t_tcpconnection* x = as(o);
    if (!x || !x->socket) return -1;
    if (!x->socket->listening) leave_inflight(x);
    x->socket->close_fd();
    return 0;
}

KEL_API long tcpconnection_startlistening(t_object* o, t_symbol*, long ac, t_atom* av) {
    t_tcpconnection* x = as(o);
    if (!x || !x->socket || ac < 2 || !av) return -1;
    tcpconnection_stoplistening(o);
    x->stop->store(0);
    x->owner = (t_object*)atom_getobj(av + 1);
    bool ok;
    if (atom_gettype(av) == A_SYM && *atom_getsym(av)->s_name) {
        char path[1024];
        ok = tcpconnection_getsocketpath(o, atom_getsym(av)->s_name, path, sizeof path) == 0 &&
             listen_unix(*x->socket, path, !x->wantsprefix);
    } else {
        ok = listen_tcp(*x->socket, long(atom_getlong(av)));
    }
    if (!ok) return -1;
    if (!x->inflight) x->inflight = new std::shared_ptr<Counter>(std::make_shared<Counter>());
    // Threads of an earlier listening keep their own record, told to end.
    delete x->workers;
    x->workers = new std::shared_ptr<Workers>(std::make_shared<Workers>());
    long err = systhread_create(tcpconnection_listenthread, x, 0, 0, 0, &x->listenthread);
    if (err) {
        x->listenthread = nullptr;
        x->socket->close_fd();
    }
    return err;
}

KEL_API long tcpconnection_stoplistening(t_object* o) {
    t_tcpconnection* x = as(o);
    if (!x || !x->listenthread) return 0;
    x->stop->store(1);
    x->socket->shut();
    systhread_join(x->listenthread, nullptr);
    x->listenthread = nullptr;
    if (x->workers) {
        // Waiting connection threads end; busy ones end after their exchange.
        Workers& w = **x->workers;
        std::lock_guard<std::mutex> g(w.mu);
        w.closing = true;
        w.cv.notify_all();
    }
    x->socket->close_fd();
    x->socket->listening = false;
    return 0;
}

KEL_API long tcpconnection_isconnected(t_object* o) {
    t_tcpconnection* x = as(o);
    return x && x->socket && x->socket->fd >= 0 && x->socket->connected ? 1 : 0;
}

KEL_API long tcpconnection_write(t_object* o, const void* buffer, long length) {
    t_tcpconnection* x = as(o);
    if (!x || !x->socket) return 0;
    if (!tcpconnection_isconnected(o)) return -1;
    const char* p = static_cast<const char*>(buffer);
    long done = 0;
    open_reply_span(x->socket);
    while (done < length) {
        ssize_t r = ::send(x->socket->fd, p + done, size_t(length - done), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A peer that stops reading cannot hold the writer beyond the wait limit.
            long budget = wait_budget(x->socket);
            if (budget <= 0 || !wait_ready(x->socket->fd, POLLOUT, budget)) break;
            continue;
        }
        if (r <= 0) break;
        done += r;
    }
    return done > 0 || length == 0 ? done : -1;
}

KEL_API long tcpconnection_read(t_object* o, void* buffer, long length) {
    t_tcpconnection* x = as(o);
    if (!x || !x->socket || x->socket->fd < 0 || !buffer || length <= 0) return -1;
    return read_some(x->socket, static_cast<char*>(buffer), length);
}

KEL_API long tcpconnection_readline(t_object* o, char** line, long* length) {
    if (!line || !length || !tcpconnection_isconnected(o)) return -1;
    return kelremote_readline_bytes(readbyte, o, line, length);
}

KEL_API void tcpconnection_waitforclientdisconnect(t_object* o) {
    if (!tcpconnection_isconnected(o)) return;
    char c;
    while (tcpconnection_read(o, &c, 1) > 0) {
    }
}

KEL_API long tcpconnection_islistening(t_object* o) {
    t_tcpconnection* x = as(o);
    return x && x->listenthread ? 1 : 0;
}

KEL_API long tcpconnection_peeruid(t_object* o) {
    t_tcpconnection* x = as(o);
    return x && x->socket ? x->socket->peeruid : -1;
}

KEL_API void tcpconnection_initclass(void) {
    if (s_class) return;
    t_class* c = class_new("tcpconnection", (method)tcp_new, (method)tcp_free, sizeof(t_tcpconnection), nullptr, 0, 0);
    class_addmethod(c, (method)tcpconnection_connect, "connect", A_CANT, 0);
    class_addmethod(c, (method)tcpconnection_disconnect, "disconnect", A_CANT, 0);
    class_addmethod(c, (method)tcpconnection_startlistening, "startlistening", A_GIMME, 0);
    class_addmethod(c, (method)tcpconnection_stoplistening, "stoplistening", A_CANT, 0);
    class_addmethod(c, (method)tcpconnection_isconnected, "isconnected", A_CANT, 0);
    class_addmethod(c, (method)tcpconnection_write, "write", A_CANT, 0);
    class_addmethod(c, (method)tcpconnection_read, "read", A_CANT, 0);
    class_addmethod(c, (method)tcpconnection_readline, "readline", A_CANT, 0);
    class_addmethod(c, (method)tcpconnection_waitforclientdisconnect, "waitforclientdisconnect", A_CANT, 0);
    class_addattr(c, attr_offset_new("wantsprefix", gensym("char"), 0, nullptr, nullptr, offsetof(t_tcpconnection, wantsprefix)));
    class_addattr(c, attr_offset_new("handleimmediate", gensym("char"), 0, nullptr, nullptr,
                                     offsetof(t_tcpconnection, handleimmediate)));
    class_register(gensym("nobox"), c);
    s_class = c;
}

} // extern "C"
