// The object server: other processes of this user make, look up and call objects of
// this process. Requests are read on each connection's own thread, run one at a time
// on the main thread, and their replies are written back by the connection's thread,
// so a client that never reads cannot hold the main thread.
#include "sched/kel_remote.h"
#include "sched/remote_internal.h"

#include "kernel/kel_attr.h"
#include "sched/kel_qelem.h"
#include "sched/kel_quittask.h"
#include "sched/kel_systhread.h"
#include "sched/sched_seam.h"

#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>

void* sched_queuedisabled_value();

namespace kelremote {

std::mutex& handover_mutex() {
    static std::mutex m;
    return m;
}
std::condition_variable& handover_cond() {
    static std::condition_variable c;
    return c;
}

} // namespace kelremote

using namespace kelremote;

namespace {

struct t_kelservercontext;

struct t_serverobject {
    t_object ob;
    t_symbol* bound;   // whose bound object is the target
    long id;
    char owned;        // the record made the object and frees it
};

struct t_kelserver {
    t_object ob;
    std::map<long, t_serverobject*>* table;
    t_object* listener;
    long nextid;
    t_atom startparam;
    t_symbol* remoteurl;
    std::deque<t_kelservercontext*>* pending;   // under the hand-over mutex
    t_qelem* service;
};

struct t_kelservercontext {
    t_object ob;
    t_kelserver* server;
    t_object* connection;
    t_symbol* selector;
    long argc;
    t_atom* argv;
    long flags;
    long length;
    char* body;
    std::mutex* donelock;
    std::condition_variable* donecond;
    long done;
    t_qelem* freeqelem;
    std::string* reply;   // the reply frame, written by the connection's thread
};

t_class* s_serverclass = nullptr;
t_class* s_contextclass = nullptr;
t_class* s_recordclass = nullptr;
t_kelserver* s_instance = nullptr;
t_kelservercontext* s_current = nullptr;
long s_entercount = 0;
const char* (*s_cmdline)(void) = nullptr;
std::atomic<long> s_alive{0};
std::set<t_kelserver*> s_live;   // servers not yet freed; under the hand-over mutex

const char* const kRequests[] = {"object_new_typed", "object_get", "object_free", "object_method_typed",
                                 "object_attr_setvalueof", "object_attr_getvalueof"};

bool known_request(t_symbol* s) {
    for (const char* r : kRequests)
        if (s == gensym(r)) return true;
    return false;
}

t_symbol* response_of(t_symbol* s) { return gensym((std::string(s->s_name) + "_response").c_str()); }

// The reply frame, kept for the connection's thread to write.
void reply(t_kelservercontext* x, const char* selector, long ac, t_atom* av, long length = 0, const char* data = nullptr) {
    char* frame = nullptr;
    long n = 0;
    if (kelremote_formatmessage(gensym(selector), ac, av, 0, length, data, &frame, &n) == 0) x->reply->assign(frame, size_t(n));
    if (frame) sysmem_freeptr(frame);
}

void reply_code(t_kelservercontext* x, const char* selector, long err, t_atom* rv) {
    t_atom a;
    atom_setlong(&a, err);
    reply(x, selector, 1, &a);
    if (rv) atom_setlong(rv, err);
}

void reply_id(t_kelservercontext* x, const char* selector, long err, long id, t_atom* rv) {
    t_atom a[2];
    atom_setlong(a, err);
    atom_setlong(a + 1, id);
    reply(x, selector, 2, a);
    if (rv) atom_setlong(rv, err);
}

void* record_new() { return object_alloc(s_recordclass); }

void record_free(t_serverobject* r) {
    if (r->owned && r->bound) {
        t_object* o = (t_object*)r->bound->s_thing;
        r->bound->s_thing = nullptr;
        if (o && object_valid(o)) object_free(o);
    }
}

long store_record(t_kelserver* s, t_symbol* bound, char owned) {
    auto* r = (t_serverobject*)record_new();
    if (!r) return 0;
    r->bound = bound;
    r->owned = owned;
    r->id = s->nextid++;
    (*s->table)[r->id] = r;
    return r->id;
}

long arg_long(long ac, t_atom* av, long i) { return i < ac && (atom_gettype(av + i) == A_LONG) ? long(atom_getlong(av + i)) : 0; }

// ---- the six requests, run on the main thread ----

long ctx_object_new_typed(t_kelservercontext* x, t_symbol*, long ac, t_atom* av, t_atom* rv) {
    t_object* made = nullptr;
    if (ac >= 2 && atom_gettype(av) == A_SYM && atom_gettype(av + 1) == A_SYM && *atom_getsym(av)->s_name &&
        *atom_getsym(av + 1)->s_name) {
        for (int attempt = 0; attempt < 2 && !made; ++attempt) {
            made = (t_object*)object_new_typed(atom_getsym(av), atom_getsym(av + 1), ac - 2, av + 2);
            if (!made) {
                cpost("loading audio lib!\n");
                // Making one audio object loads the audio library, which may register the class.
                if (!gensym("dsp")->s_thing) {
                    if (t_object* probe = (t_object*)object_new_typed(gensym("box"), gensym("cycle~"), 0, nullptr))
                        object_free(probe);
                }
            }
        }
    }
    if (!made) {
        reply_id(x, "object_new_typed_response", -1, 0, rv);
        return -1;
    }
    t_symbol* name = symbol_unique();
    name->s_thing = made;
    long id = store_record(x->server, name, 1);
    reply_id(x, "object_new_typed_response", id ? 0 : -1, id, rv);
    return id ? 0 : -1;
}

long ctx_object_get(t_kelservercontext* x, t_symbol*, long ac, t_atom* av, t_atom* rv) {
    t_symbol* name = ac >= 1 && atom_gettype(av) == A_SYM ? atom_getsym(av) : nullptr;
    if (!name || !*name->s_name || !name->s_thing) {
        reply_id(x, "object_get_response", -1, 0, rv);
        return -1;
    }
    long id = store_record(x->server, name, 0);
    reply_id(x, "object_get_response", id ? 0 : -1, id, rv);
    return id ? 0 : -1;
}

long ctx_object_free(t_kelservercontext* x, t_symbol*, long ac, t_atom* av, t_atom* rv) {
    long err = -1;
    auto it = ac >= 1 ? x->server->table->find(arg_long(ac, av, 0)) : x->server->table->end();
    if (it != x->server->table->end()) {
        t_serverobject* r = it->second;
        x->server->table->erase(it);
        object_free(r);
        err = 0;
    }
    reply_code(x, "object_free_response", err, rv);
    return err;
}

long ctx_object_method_typed(t_kelservercontext* x, t_symbol*, long ac, t_atom* av, t_atom* rv) {
    t_object* o = ac >= 2 ? kelserver_getobjectfromid((t_object*)x->server, arg_long(ac, av, 0)) : nullptr;
    long err = -1;
    t_atom result;
    result.a_type = A_NOTHING;
    result.a_w.w_long = 0;
    t_handle blob = nullptr;
    if (o && atom_gettype(av + 1) == A_SYM) {
        kelremote_cpost(0, "kelservercontext_object_method_typed: calling %s method on %p\n", atom_getsym(av + 1)->s_name,
                        (void*)o);
        err = long(object_method_typed(o, atom_getsym(av + 1), ac - 2, av + 2, &result));
        if (atom_gettype(&result) == A_OBJ) {
            t_object* r = (t_object*)atom_getobj(&result);
            if (r && object_valid(r) && object_getmethod(r, gensym("serializeblob"))) {
                atom_setsym(&result, object_classname(r));
                object_method(r, gensym("serializeblob"), &blob);
            } else {
                cpost("kelservercontext_object_method_typed: object atom but no serializeblob\n");
                atom_setlong(&result, 0);
            }
            if (r && object_valid(r)) object_free(r);
        }
    }
    t_atom a[2];
    atom_setlong(a, err);
    a[1] = result;
    if (blob && *blob && sysmem_handlesize(blob) > 0) reply(x, "object_method_typed_response", 2, a, sysmem_handlesize(blob), *blob);
    else reply(x, "object_method_typed_response", 2, a);
    if (blob) sysmem_freehandle(blob);
    if (rv) atom_setlong(rv, err);
    return err;
}

long ctx_object_attr_setvalueof(t_kelservercontext* x, t_symbol*, long ac, t_atom* av, t_atom* rv) {
    t_object* o = ac >= 2 ? kelserver_getobjectfromid((t_object*)x->server, arg_long(ac, av, 0)) : nullptr;
    long err = -1;
    if (o && atom_gettype(av + 1) == A_SYM) {
        kelremote_cpost(0, "kelservercontext_object_attr_setvalueof: attrname=%s and obj=%p\n", atom_getsym(av + 1)->s_name,
                        (void*)o);
        err = long(object_attr_setvalueof(o, atom_getsym(av + 1), ac - 2, av + 2));
    }
    reply_code(x, "object_attr_setvalueof_response", err, rv);
    return err;
}

long ctx_object_attr_getvalueof(t_kelservercontext* x, t_symbol*, long ac, t_atom* av, t_atom* rv) {
    t_object* o = ac >= 2 ? kelserver_getobjectfromid((t_object*)x->server, arg_long(ac, av, 0)) : nullptr;
    if (!o || atom_gettype(av + 1) != A_SYM) {
        reply_code(x, "object_attr_getvalueof_response", -1, rv);
        return -1;
    }
    kelremote_cpost(0, "kelservercontext_object_attr_getvalueof: attrname=%s obj=%p\n", atom_getsym(av + 1)->s_name, (void*)o);
    long vc = 0;
    t_atom* vv = nullptr;
    long err = long(object_attr_getvalueof(o, atom_getsym(av + 1), &vc, &vv));
    t_atom* out = (t_atom*)sysmem_newptr(long(sizeof(t_atom)) * (vc + 1));
    if (out) {
        atom_setlong(out, err);
        for (long i = 0; i < vc; ++i) out[i + 1] = vv[i];
        reply(x, "object_attr_getvalueof_response", vc + 1, out);
        sysmem_freeptr(out);
    }
    if (vv) sysmem_freeptr(vv);
    if (rv) atom_setlong(rv, err);
    return err;
}

// ---- contexts ----

void* context_new() {
    auto* x = (t_kelservercontext*)object_alloc(s_contextclass);
    if (!x) return nullptr;
    x->donelock = new std::mutex;
    x->donecond = new std::condition_variable;
    x->reply = new std::string;
    x->freeqelem = qelem_new(x, (method)object_free);
    s_alive++;
    return x;
}

void kelservercontext_free(t_kelservercontext* x) {
    kelremote_cpost(0, "kelservercontext_free: x=%p\n", (void*)x);
    delete x->donelock;
    delete x->donecond;
    delete x->reply;
    if (x->freeqelem) qelem_free(x->freeqelem);
    if (x->argv) sysmem_freeptr(x->argv);
    if (x->body) sysmem_freeptr(x->body);
    if (x->connection) object_free(x->connection);
    s_alive--;
}

void mark_done(t_kelservercontext* x) {
    {
        std::lock_guard<std::mutex> g(*x->donelock);
        x->done = 1;
    }
    x->donecond->notify_all();
}

void kelservercontext_processconnection(t_kelservercontext* x) {
    t_kelservercontext* previous = s_current;
    s_current = x;
    t_atom rv;
    rv.a_type = A_NOTHING;
    rv.a_w.w_long = 0;
    // Only the six requests reach the context's methods (checked when the request was read).
    object_method_typed(x, x->selector, x->argc, x->argv, &rv);
    s_current = previous;
    if (x->argv) sysmem_freeptr(x->argv);
    x->argv = nullptr;
    x->argc = 0;
    if (x->body) sysmem_freeptr(x->body);
    x->body = nullptr;
    x->length = 0;
    // What the socket takes at once goes now, a thread hop sooner; the connection's
    // thread writes any rest, so a client that does not read still cannot hold us.
    if (!x->reply->empty()) x->reply->erase(0, size_t(write_now(x->connection, x->reply->data(), long(x->reply->size()))));
    mark_done(x);
}

// ---- the server ----

void service_fn(void*) { kelserver_serviceconnections(0); }

// The request itself wakes the main thread: the loop's own post, never a timer. While
// the queue is held (stopped in the debugger, or disabled) requests wait in the queue.
std::atomic<bool> s_wakeposted{false};
void wake_fn(void*) {
    s_wakeposted.store(false);
    t_kelserver* x = s_instance;
    if (!x) return;
    if (kel_pump_getdebuggerstopped() || sched_queuedisabled_value()) {
        qelem_set(x->service);
        return;
    }
    kelsched::ec_begin(kelsched::EC_QUEUE, (t_object*)x);
    kelserver_serviceconnections(0);
    kelsched::ec_end();
}
void wake_main_thread(t_kelserver* x) {
    if (s_wakeposted.exchange(true)) return;
    if (kel_pump_call(wake_fn, nullptr) != 0) {
        s_wakeposted.store(false);
        qelem_set(x->service);
    }
}

void* server_new() {
    auto* x = (t_kelserver*)object_alloc(s_serverclass);
    if (!x) return nullptr;
    x->table = new std::map<long, t_serverobject*>;
    x->listener = nullptr;
    x->nextid = 1;
    atom_setlong(&x->startparam, 0);
    x->remoteurl = nullptr;
    x->pending = new std::deque<t_kelservercontext*>;
    x->service = qelem_new(x, (method)service_fn);
    std::lock_guard<std::mutex> g(handover_mutex());
    s_live.insert(x);
    return x;
}

void server_quittask(void* x) { object_free(x); }

void server_free(t_kelserver* x) {
    kelserver_stop((t_object*)x);
    // Requests still waiting end without a reply; their threads then close them.
    std::deque<t_kelservercontext*> left;
    {
        std::lock_guard<std::mutex> g(handover_mutex());
        s_live.erase(x);
        if (s_instance == x) s_instance = nullptr;
        left.swap(*x->pending);
    }
    for (t_kelservercontext* c : left) mark_done(c);
    // The records go, and with them the objects made for clients.
    for (auto& e : *x->table) object_free(e.second);
    delete x->table;
    delete x->pending;
    qelem_free(x->service);
    quittask_remove2(server_quittask, x);
    if (gensym("s_kelserver_instance")->s_thing == (void*)x) gensym("s_kelserver_instance")->s_thing = nullptr;
    if (s_instance == x) s_instance = nullptr;
}

long server_start_method(t_kelserver* x, t_symbol* s, long ac, t_atom* av) { return kelserver_start((t_object*)x, s, ac, av); }
long server_stop_method(t_kelserver* x) { return kelserver_stop((t_object*)x); }

void startlistening_deferred(t_object* listener, t_symbol*, short ac, t_atom* av) {
    if (!object_valid(listener)) return;
    long err = tcpconnection_startlistening(listener, nullptr, ac, av);
    kelremote_cpost(0, "kelserver_start: startlistening returned %ld\n", err);
}

} // namespace

// The listener's owner method: one request, on the connection's own thread.
long kelserver_handleconnection(t_kelserver* x, t_object* connection) {
    kelremote_cpost(0, "kelserver_handleconnection: x=%p connection=%p\n", (void*)x, (void*)connection);
    t_symbol* sel = nullptr;
    long ac = 0, flags = 0, length = 0;
    t_atom* av = nullptr;
    char* body = nullptr;
    if (kelremote_readmessage(connection, &sel, &ac, &av, &flags, &length, &body) != 0 || !sel) {
        if (av) sysmem_freeptr(av);
        object_free(connection);
        return -1;
    }
    if (!known_request(sel)) {
        // Anything but the six requests is answered at once with an error.
        if (av) sysmem_freeptr(av);
        if (body) sysmem_freeptr(body);
        t_atom a;
        atom_setlong(&a, -1);
        kelremote_sendmessage(connection, response_of(sel), 1, &a, 0, 0, nullptr);
        tcpconnection_waitforclientdisconnect(connection);
        object_free(connection);
        return -1;
    }
    auto* c = (t_kelservercontext*)context_new();
    if (!c) {
        if (av) sysmem_freeptr(av);
        if (body) sysmem_freeptr(body);
        object_free(connection);
        return -1;
    }
    c->server = x;
    c->connection = connection;
    c->selector = sel;
    c->argc = ac;
    c->argv = av;
    c->flags = flags;
    c->length = length;
    c->body = body;
    {
        std::lock_guard<std::mutex> g(handover_mutex());
        // A request read while its server went away is closed without a reply.
        if (!s_live.count(x)) {
            c->done = 1;
        } else {
            x->pending->push_back(c);
            wake_main_thread(x);
        }
    }
    handover_cond().notify_all();
    {
        std::unique_lock<std::mutex> lk(*c->donelock);
        c->donecond->wait(lk, [c] { return c->done != 0; });
    }
    kelremote_cpost(0, "kelserver_handleconnection: x=%p connection=%p msc=%p waitcompletion returned\n", (void*)x,
                    (void*)connection, (void*)c);
    if (!c->reply->empty()) tcpconnection_write(connection, c->reply->data(), long(c->reply->size()));
    tcpconnection_waitforclientdisconnect(connection);
    kelremote_cpost(0, "kelserver_handleconnection: x=%p connection=%p msc=%p waitforclientdisconnect returned\n",
                    (void*)x, (void*)connection, (void*)c);
    tcpconnection_disconnect(connection);
    qelem_set(c->freeqelem);
    return 0;
}

namespace kelremote {
long runnable_pending_locked() {
    if (!s_instance) return 0;
    long n = 0;
    for (t_kelservercontext* c : *s_instance->pending)
        if (!(c->flags & 1)) ++n;
    return n;
}
} // namespace kelremote

extern "C" {

KEL_API void kelserver_initclass(void) {
    if (s_serverclass) return;
    t_class* c = class_new("kelserver", (method)server_new, (method)server_free, sizeof(t_kelserver), nullptr, 0, 0);
    class_addmethod(c, (method)server_start_method, "start", A_CANT, 0);
    class_addmethod(c, (method)server_stop_method, "stop", A_CANT, 0);
    class_addmethod(c, (method)kelserver_handleconnection, "handleconnection", A_CANT, 0);
    class_addattr(c, attr_offset_new("startparam", gensym("atom"), 0, nullptr, nullptr, offsetof(t_kelserver, startparam)));
    class_register(gensym("nobox"), c);
    s_serverclass = c;
}

KEL_API void kelserver_init(void) {
    kelserver_initclass();
    if (!s_contextclass) {
        t_class* c = class_new("kelservercontext", (method)context_new, (method)kelservercontext_free,
                               sizeof(t_kelservercontext), nullptr, 0, 0);
        class_addmethod(c, (method)ctx_object_new_typed, "object_new_typed", A_GIMMEBACK, 0);
        class_addmethod(c, (method)ctx_object_get, "object_get", A_GIMMEBACK, 0);
        class_addmethod(c, (method)ctx_object_free, "object_free", A_GIMMEBACK, 0);
        class_addmethod(c, (method)ctx_object_method_typed, "object_method_typed", A_GIMMEBACK, 0);
        class_addmethod(c, (method)ctx_object_attr_setvalueof, "object_attr_setvalueof", A_GIMMEBACK, 0);
        class_addmethod(c, (method)ctx_object_attr_getvalueof, "object_attr_getvalueof", A_GIMMEBACK, 0);
        class_register(gensym("nobox"), c);
        s_contextclass = c;
    }
    if (!s_recordclass) {
        t_class* c = class_new("serverobject", (method)record_new, (method)record_free, sizeof(t_serverobject), nullptr, 0, 0);
        class_register(gensym("nobox"), c);
        s_recordclass = c;
    }
}

KEL_API t_object* kelserver_new(void) {
    kelremote_init();
    auto* x = (t_kelserver*)server_new();
    if (!x) return nullptr;
    s_instance = x;
    gensym("s_kelserver_instance")->s_thing = x;
    quittask_install(server_quittask, x);
    return (t_object*)x;
}

KEL_API long kelserver_contextsalive(void) { return s_alive.load(); }

KEL_API t_object* kelserver_instance(void) { return (t_object*)s_instance; }

KEL_API long kelserver_start(t_object* o, t_symbol*, long count, t_atom* atoms) {
    auto* x = (t_kelserver*)o;
    if (!x) return -1;
    if (x->listener) kelserver_stop(o);
    t_atom place[2];
    if (count > 0 && atoms && atom_gettype(atoms) == A_LONG) {
        long port = long(atom_getlong(atoms));
        x->startparam = atoms[0];
        char url[64];
        std::snprintf(url, sizeof url, "kelremote://127.0.0.1:%ld", port + 1);
        x->remoteurl = gensym(url);
        atom_setlong(place, port);
    } else {
        atom_setsym(&x->startparam, gensym("kfr64_801"));
        x->remoteurl = gensym("kfr64_801");
        atom_setsym(place, gensym("kfr64_801_LS"));
    }
    x->listener = tcpconnection_new();
    if (!x->listener) return -1;
    atom_setobj(place + 1, x);
    // Listening begins on a later pass of the main-thread queue.
    defer_low(x->listener, (method)startlistening_deferred, nullptr, 2, place);
    return 0;
}

KEL_API long kelserver_stop(t_object* o) {
    auto* x = (t_kelserver*)o;
    if (!x || !x->listener) return -1;
    long r = tcpconnection_stoplistening(x->listener);
    object_free(x->listener);
    x->listener = nullptr;
    return r;
}

KEL_API long kelserver_islistening(t_object* o) {
    auto* x = (t_kelserver*)o;
    return x && x->listener ? tcpconnection_islistening(x->listener) : 0;
}

KEL_API void kelserver_setcommandlinereader(const char* (*reader)(void)) { s_cmdline = reader; }

KEL_API t_symbol* kelserver_getremoteurl(void) {
    if (s_instance) return s_instance->remoteurl;
    const char* line = s_cmdline ? s_cmdline() : nullptr;
    const char* at = line ? std::strstr(line, "/sms ") : nullptr;
    if (!at) return nullptr;
    at += 5;
    t_atom a;
    atom_setlong(&a, 0);
    long pos = 0;
    char* text = const_cast<char*>(at);
    if (!readatom(nullptr, &text, &pos, long(std::strlen(at)), &a)) atom_setlong(&a, 0);
    t_object* kel = (t_object*)gensym("kel")->s_thing;
    if (kel && object_valid(kel)) object_method_typed(kel, gensym("startkelserver"), 1, &a, nullptr);
    return s_instance ? s_instance->remoteurl : nullptr;
}

KEL_API long kelserver_getcontent(long* length, char** data) {
    if (!length || !data) return -1;
    *length = 0;
    *data = nullptr;
    if (!s_current) return -1;
    *length = s_current->length;
    *data = s_current->body;
    return 0;
}

KEL_API void kelserver_serviceconnections(long fromread) {
    t_kelserver* x = s_instance;
    if (!x) return;
    kelremote_cpost(0, "kelserver_serviceconnections: fromread=%s entercount=%ld\n", fromread ? "true" : "false",
                    s_entercount);
    ++s_entercount;
    for (size_t i = 0;;) {
        t_kelservercontext* c = nullptr;
        {
            std::lock_guard<std::mutex> g(handover_mutex());
            if (s_instance != x || i >= x->pending->size()) break;
            t_kelservercontext* at = (*x->pending)[i];
            if (fromread && (at->flags & 1)) {
                ++i;
                continue;
            }
            c = at;
            x->pending->erase(x->pending->begin() + long(i));
        }
        kelservercontext_processconnection(c);
    }
    --s_entercount;
}

KEL_API long kelserver_connectionspending(void) {
    if (!s_instance) return 0;
    std::lock_guard<std::mutex> g(handover_mutex());
    return long(s_instance->pending->size());
}

KEL_API long kelserver_readmessage_lock(void) {
    if (!s_instance) return -1;
    handover_mutex().lock();
    return 0;
}
KEL_API long kelserver_readmessage_unlock(void) {
    if (!s_instance) return -1;
    handover_mutex().unlock();
    return 0;
}
KEL_API long kelserver_readmessage_wait(void) {
    if (!s_instance) return -1;
    std::unique_lock<std::mutex> lk(handover_mutex(), std::adopt_lock);
    handover_cond().wait(lk);
    lk.release();
    return 0;
}
KEL_API long kelserver_readmessage_signal(void) {
    if (!s_instance) return -1;
    handover_cond().notify_all();
    return 0;
}

KEL_API t_object* kelserver_getobjectfromid(t_object* o, long id) {
    auto* x = (t_kelserver*)o;
    if (!x) return nullptr;
    auto it = x->table->find(id);
    t_serverobject* r = it == x->table->end() ? nullptr : it->second;
    t_object* obj = r && r->bound ? (t_object*)r->bound->s_thing : nullptr;
    if (!obj || !object_valid(obj)) {
        kelremote_cpost(0, "kelserver_getobjectfromid: NULL object: so=%p bound_symbol=%s\n", (void*)r,
                        r && r->bound ? r->bound->s_name : "");
        return nullptr;
    }
    return obj;
}

} // extern "C"
