// The remote-object protocol: frames written and read over a connection, the reply
// wait that keeps serving this process's own server on the main thread, and the
// client calls with their proxy class "remoteobject".
#include "sched/kel_remote.h"
#include "sched/remote_internal.h"

#include "sched/kel_sched_hooks.h"
#include "sched/kel_systhread.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace kelremote;

extern "C" {
__attribute__((weak)) void namedpipeconnection_initclass(void);
}

namespace {

constexpr long kHeaderMax = 2048;
constexpr long kSelectorMax = 2047;

t_class* s_proxyclass = nullptr;
t_class* s_clientcontextclass = nullptr;
std::atomic<long> s_readcounter{0};

struct t_remoteobject {
    t_object ob;
    t_symbol* url;
    long id;
};

// Carries a reply read on a helper thread back to the main thread.
struct t_kelremote_clientcontext {
    t_object ob;
    t_object* connection;
    t_symbol** selector;
    long* argc;
    t_atom** argv;
    long* flags;
    long* length;
    char** data;
    long result;
    long done;   // under the hand-over mutex
};

t_symbol* sym_nobox() { return gensym("nobox"); }

bool starts(const char* p, const char* word) { return std::strncmp(p, word, std::strlen(word)) == 0; }

// A decimal number (0 without digits); false when it passes the limit.
bool read_number(const char*& p, long limit, long& out) {
    long v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p - '0');
        if (v > limit) return false;
        ++p;
    }
    out = v;
    return true;
}

void* read_thread(void* arg) {
    auto* c = static_cast<t_kelremote_clientcontext*>(arg);
    long r = kelremote_doreadmessage(c->connection, c->selector, c->argc, c->argv, c->flags, c->length, c->data);
    {
        std::lock_guard<std::mutex> g(handover_mutex());
        c->result = r;
        c->done = 1;
    }
    handover_cond().notify_all();
    return nullptr;
}

long conn_readline(void* ctx, char** line, long* length) {
    return (long)(intptr_t)object_method((t_object*)ctx, gensym("readline"), line, length);
}
long conn_read(void* ctx, void* buffer, long length) {
    return (long)(intptr_t)object_method((t_object*)ctx, gensym("read"), buffer, (void*)(intptr_t)length);
}

void* proxy_make(t_symbol* url) {
    auto* x = (t_remoteobject*)object_alloc(s_proxyclass);
    if (!x) return nullptr;
    x->url = url ? url : gensym("");
    x->id = 0;
    return x;
}

t_remoteobject* as_proxy(t_object* o) {
    return o && s_proxyclass && object_class(o) == s_proxyclass ? (t_remoteobject*)o : nullptr;
}

// One request and its reply on a connection of its own; the reply's atoms go to the caller.
long exchange(t_remoteobject* p, t_symbol* request, t_symbol* reply, long leadc, const t_atom* leadv, long argc,
              const t_atom* argv, long flags, long length, char* data, long needed, long* outc, t_atom** outv,
              long* outlength, char** outdata) {
    *outc = 0;
    *outv = nullptr;
    t_object* conn = remoteobject_createconnection((t_object*)p);
    if (!conn) return -1;
    long n = leadc + (argc > 0 && argv ? argc : 0);
    t_atom* av = (t_atom*)sysmem_newptr(long(sizeof(t_atom)) * (n > 0 ? n : 1));
    if (!av) {
        object_free(conn);
        return -1;
    }
    for (long i = 0; i < leadc; ++i) av[i] = leadv[i];
    for (long i = leadc; i < n; ++i) av[i] = argv[i - leadc];
    long err = kelremote_sendmessage(conn, request, n, av, flags, length, data);
    sysmem_freeptr(av);
    t_symbol* sel = nullptr;
    if (err == 0) err = kelremote_readmessage(conn, &sel, outc, outv, nullptr, outlength, outdata);
    object_free(conn);
    if (err == 0 && (sel != reply || *outc < needed)) err = -1;
    if (err != 0) {
        if (*outv) sysmem_freeptr(*outv);
        *outv = nullptr;
        *outc = 0;
        if (outdata && *outdata) sysmem_freeptr(*outdata);
        if (outdata) *outdata = nullptr;
    }
    return err;
}

void remoteobject_free(t_remoteobject* x) {
    if (!x->id) return;
    t_atom a;
    atom_setlong(&a, x->id);
    long c = 0;
    t_atom* v = nullptr;
    exchange(x, gensym("object_free"), gensym("object_free_response"), 1, &a, 0, nullptr, 0, 0, nullptr, 0, &c, &v,
             nullptr, nullptr);
    if (v) sysmem_freeptr(v);
}

t_object* make_proxy(const char* url, t_symbol* request, t_symbol* reply, long leadc, const t_atom* leadv, long argc,
                     t_atom* argv, long flags, long length, char* data) {
    auto* p = (t_remoteobject*)remoteobject_new(gensym(url ? url : ""));
    if (!p) return nullptr;
    long c = 0;
    t_atom* v = nullptr;
    long err = exchange(p, request, reply, leadc, leadv, argc, argv, flags, length, data, 2, &c, &v, nullptr, nullptr);
    if (err == 0 && atom_getlong(v) == 0) p->id = long(atom_getlong(v + 1));
    if (v) sysmem_freeptr(v);
    if (!p->id) {
        object_free(p);
        return nullptr;
    }
    return (t_object*)p;
}

} // namespace

extern "C" {

KEL_API void kelremote_init(void) {
    if (s_proxyclass) return;
    kelserver_init();
    remoteobject_initclass();
    tcpconnection_initclass();
    if (namedpipeconnection_initclass) namedpipeconnection_initclass();
    if (sched_hooks()->remote_classes_init) sched_hooks()->remote_classes_init();
}

KEL_API void remoteobject_initclass(void) {
    if (s_proxyclass) return;
    t_class* c = class_new("remoteobject", (method)proxy_make, (method)remoteobject_free, sizeof(t_remoteobject), nullptr, 0, 0);
    class_register(sym_nobox(), c);
    s_proxyclass = c;
}

KEL_API t_object* remoteobject_new(t_symbol* url) {
    kelremote_init();
    return (t_object*)proxy_make(url);
}

KEL_API long remoteobject_getid(t_object* proxy) {
    t_remoteobject* p = as_proxy(proxy);
    return p ? p->id : 0;
}

KEL_API t_object* remoteobject_createconnection(t_object* proxy) {
    t_remoteobject* p = as_proxy(proxy);
    if (!p) return nullptr;
    t_object* conn = tcpconnection_new();
    if (!conn) return nullptr;
    kelremote_cpost(0, "remoteobject_createconnection: calling connect\n");
    if (tcpconnection_connect(conn, p->url) != 0) {
        object_free(conn);
        return nullptr;
    }
    return conn;
}

KEL_API long kelremote_formatmessage(t_symbol* selector, long argc, t_atom* argv, long flags, long length,
                                     const char* data, char** out, long* outlength) {
    if (!out || !outlength || !selector) return -1;
    *out = nullptr;
    *outlength = 0;
    bool body = length > 0 && data;
    if (length < 0 || length > KELREMOTE_MAX_BODY) return -1;
    std::string header = "remote ";
    if (flags) header += "flags " + std::to_string(flags) + " ";
    if (body) header += "content-length " + std::to_string(length) + " ";
    header += "message ";
    header += selector->s_name;
    // A header that would not fit its 2,048 bytes is refused, never cut.
    if (long(header.size()) >= kHeaderMax) return -1;
    char* text = nullptr;
    long textsize = 0;
    bool args = argc > 0 && argv;
    if (args) {
        if (atom_gettext(argc, argv, &textsize, &text, OBEX_UTIL_ATOM_GETTEXT_SYM_FORCE_QUOTE) != 0 || !text) return -1;
        header += " ";
    }
    kelremote_cpost(0, "kelremote_sendmessage: (%s thread) [%s%s]\n", systhread_ismainthread() ? "main" : "secondary",
                    header.c_str(), text ? text : "");
    std::string frame = header;
    if (args) {
        frame.append(text, std::strlen(text));
        frame.push_back('\0');
        sysmem_freeptr(text);
    }
    frame += "\r\n";
    if (body) {
        frame.append(data, size_t(length));
        frame += "\r\n";
    }
    if (long(frame.size()) > KELREMOTE_MAX_LINE + KELREMOTE_MAX_BODY + 8) return -1;
    char* block = (char*)sysmem_newptr(long(frame.size()));
    if (!block) return -1;
    std::memcpy(block, frame.data(), frame.size());
    *out = block;
    *outlength = long(frame.size());
    return 0;
}

KEL_API long kelremote_sendmessage(t_object* connection, t_symbol* selector, long argc, t_atom* argv, long flags,
                                   long length, const char* data) {
    char* frame = nullptr;
    long n = 0;
    long err = kelremote_formatmessage(selector, argc, argv, flags, length, data, &frame, &n);
    if (err == 0) {
        long w = (long)(intptr_t)object_method(connection, gensym("write"), frame, (void*)(intptr_t)n);
        if (w != n) err = -1;
    }
    if (frame) sysmem_freeptr(frame);
    kelremote_cpost(0, "kelremote_sendmessage: out err=%ld\n", err);
    return err;
}

KEL_API long kelremote_readframe(const t_kelremote_source* src, t_symbol** selector, long* argc, t_atom** argv,
                                 long* flags, long* length, char** data) {
    if (selector) *selector = nullptr;
    if (argc) *argc = 0;
    if (argv) *argv = nullptr;
    if (flags) *flags = 0;
    if (length) *length = 0;
    if (data) *data = nullptr;
    if (!src || !selector) return -1;
    char* line = nullptr;
    long len = 0;
    for (;;) {
        long r = src->readline(src->ctx, &line, &len);
        if (r != 0) {
            if (line) sysmem_freeptr(line);
            return r;
        }
        if (line && len > 0 && line[0]) break;
        if (line) sysmem_freeptr(line);
        line = nullptr;
    }
    long result = 0;
    long bodylength = 0;
    const char* p = std::strstr(line, "remote ");
    if (!p) {
        sysmem_freeptr(line);
        return -1;
    }
    p += 7;
    if (starts(p, "flags ")) {
        p += 6;
        long f = 0;
        if (!read_number(p, 0x7fffffffL, f)) result = -1;
        if (flags) *flags = f;
        const char* sp = std::strchr(p, ' ');
        p = sp ? sp + 1 : p + std::strlen(p);
    }
    if (result == 0 && starts(p, "content-length ")) {
        p += 15;
        // A length beyond the cap is refused before anything is allocated.
        if (!read_number(p, KELREMOTE_MAX_BODY, bodylength)) {
            bodylength = 0;
            result = -1;
        }
    }
    const char* m = result == 0 ? std::strstr(p, "message ") : nullptr;
    if (!m) {
        result = -1;
    } else {
        m += 8;
        const char* end = m;
        while (*end && *end != ' ') ++end;
        long n = long(end - m);
        char name[kSelectorMax + 1];
        if (n > kSelectorMax) n = kSelectorMax;
        std::memcpy(name, m, size_t(n));
        name[n] = 0;
        *selector = gensym(name);
        if (*end == ' ' && argc && argv) {
            long ac = 0;
            t_atom* av = nullptr;
            if (atom_setparse(&ac, &av, end + 1) == 0) {
                *argc = ac;
                *argv = av;
            }
        }
    }
    if (result == 0 && bodylength > 0) {
        char* body = (char*)sysmem_newptr(bodylength);
        long got = body ? src->read(src->ctx, body, bodylength) : -1;
        if (got != bodylength) {
            if (body) sysmem_freeptr(body);
            result = -1;
        } else {
            if (length) *length = bodylength;
            if (data) *data = body;
            else sysmem_freeptr(body);
        }
    }
    if (result != 0 && argv && *argv) {
        sysmem_freeptr(*argv);
        *argv = nullptr;
        if (argc) *argc = 0;
    }
    sysmem_freeptr(line);
    return result;
}

KEL_API long kelremote_doreadmessage(t_object* connection, t_symbol** selector, long* argc, t_atom** argv,
                                     long* flags, long* length, char** data) {
    if (!connection) {
        if (selector) *selector = nullptr;
        return -1;
    }
    t_kelremote_source src{connection, conn_readline, conn_read};
    return kelremote_readframe(&src, selector, argc, argv, flags, length, data);
}

KEL_API long kelremote_readmessage(t_object* connection, t_symbol** selector, long* argc, t_atom** argv, long* flags,
                                   long* length, char** data) {
    long count = s_readcounter.fetch_add(1) + 1;
    long result;
    if (!systhread_ismainthread()) {
        kelremote_cpost(0, "kelremote_readmessage in(%ld): called on secondary thread\n", count);
        result = kelremote_doreadmessage(connection, selector, argc, argv, flags, length, data);
    } else {
        kelremote_cpost(0, "kelremote_readmessage in(%ld): called on main thread\n", count);
        if (!s_clientcontextclass) {
            t_class* c = class_new("kelremote_clientcontext", nullptr, nullptr, sizeof(t_kelremote_clientcontext),
                                   nullptr, 0, 0);
            class_register(sym_nobox(), c);
            s_clientcontextclass = c;
        }
        auto* c = (t_kelremote_clientcontext*)object_alloc(s_clientcontextclass);
        if (!c) return -1;
        c->connection = connection;
        c->selector = selector;
        c->argc = argc;
        c->argv = argv;
        c->flags = flags;
        c->length = length;
        c->data = data;
        c->result = -1;
        c->done = 0;
        t_systhread th = nullptr;
        if (systhread_create(read_thread, c, 0, 0, 0, &th) != 0) {
            object_free(c);
            return -1;
        }
        // Requests that reach this process's server meanwhile run here, so a process
        // can call itself or a partner that calls back.
        for (;;) {
            kelserver_serviceconnections(1);
            std::unique_lock<std::mutex> lk(handover_mutex());
            if (c->done) break;
            if (runnable_pending_locked() == 0) handover_cond().wait(lk);
            if (c->done) break;
        }
        systhread_join(th, nullptr);
        result = c->result;
        object_free(c);
    }
    kelremote_cpost(0, "kelremote_readmessage out(%ld): err=%ld s=%s argc=%ld flags=%ld contentlength=%ld\n", count,
                    result, selector && *selector ? (*selector)->s_name : "(null)", argc ? *argc : 0,
                    flags ? *flags : 0, length ? *length : 0);
    return result;
}

KEL_API t_object* remote_object_new_typed_flags(const char* url, t_symbol* name_space, t_symbol* classname, long argc,
                                                t_atom* argv, long flags, long length, char* data) {
    t_atom lead[2];
    atom_setsym(lead, name_space ? name_space : gensym(""));
    atom_setsym(lead + 1, classname ? classname : gensym(""));
    return make_proxy(url, gensym("object_new_typed"), gensym("object_new_typed_response"), 2, lead, argc, argv, flags,
                      length, data);
}

KEL_API t_object* remote_object_new_typed(const char* url, t_symbol* name_space, t_symbol* classname, long argc,
                                          t_atom* argv, long length, char* data) {
    return remote_object_new_typed_flags(url, name_space, classname, argc, argv, 0, length, data);
}

KEL_API t_object* remote_object_get_flags(const char* url, t_symbol* name, long flags, long length, char* data) {
    t_atom lead;
    atom_setsym(&lead, name ? name : gensym(""));
    return make_proxy(url, gensym("object_get"), gensym("object_get_response"), 1, &lead, 0, nullptr, flags, length,
                      data);
}

KEL_API t_object* remote_object_get(const char* url, t_symbol* name, long length, char* data) {
    return remote_object_get_flags(url, name, 0, length, data);
}

KEL_API long remote_object_method_typed_flags(t_object* proxy, t_symbol* selector, long argc, t_atom* argv,
                                              t_atom* result, long flags, long length, char* data) {
    if (result) {
        result->a_type = A_NOTHING;
        result->a_w.w_long = 0;
    }
    t_remoteobject* p = as_proxy(proxy);
    if (!p || !p->id || !selector) return -1;
    t_atom lead[2];
    atom_setlong(lead, p->id);
    atom_setsym(lead + 1, selector);
    long c = 0, bodylength = 0;
    t_atom* v = nullptr;
    char* body = nullptr;
    long err = exchange(p, gensym("object_method_typed"), gensym("object_method_typed_response"), 2, lead, argc, argv,
                        flags, length, data, 1, &c, &v, &bodylength, &body);
    if (err == 0) {
        err = long(atom_getlong(v));
        if (result && c > 1) {
            if (body) {
                t_symbol* cls = atom_gettype(v + 1) == A_SYM ? atom_getsym(v + 1) : gensym("");
                // Only a class already known here may be made from a reply: a reply never loads code.
                if (*cls->s_name && class_findbyname(sym_nobox(), cls)) {
                    t_object* o = (t_object*)object_new_typed(sym_nobox(), cls, 0, nullptr);
                    if (o && object_getmethod(o, gensym("deserializeblob"))) {
                        long r = (long)(intptr_t)object_method(o, gensym("deserializeblob"), (void*)(intptr_t)bodylength,
                                                                body);
                        if (r) {
                            object_free(o);
                            err = r;
                        } else {
                            atom_setobj(result, o);
                        }
                    } else if (o) {
                        object_free(o);
                    }
                }
            } else {
                *result = v[1];
            }
        }
    }
    if (v) sysmem_freeptr(v);
    if (body) sysmem_freeptr(body);
    return err;
}

KEL_API long remote_object_method_typed(t_object* proxy, t_symbol* selector, long argc, t_atom* argv, t_atom* result,
                                        long length, char* data) {
    return remote_object_method_typed_flags(proxy, selector, argc, argv, result, 0, length, data);
}

KEL_API long remote_object_attr_setvalueof_flags(t_object* proxy, t_symbol* attribute, long argc, t_atom* argv,
                                                 long flags, long length, char* data) {
    t_remoteobject* p = as_proxy(proxy);
    if (!p || !p->id || !attribute) return -1;
    t_atom lead[2];
    atom_setlong(lead, p->id);
    atom_setsym(lead + 1, attribute);
    long c = 0;
    t_atom* v = nullptr;
    long err = exchange(p, gensym("object_attr_setvalueof"), gensym("object_attr_setvalueof_response"), 2, lead, argc,
                        argv, flags, length, data, 1, &c, &v, nullptr, nullptr);
    if (err == 0) err = long(atom_getlong(v));
    if (v) sysmem_freeptr(v);
    return err;
}

KEL_API long remote_object_attr_setvalueof(t_object* proxy, t_symbol* attribute, long argc, t_atom* argv, long length,
                                           char* data) {
    return remote_object_attr_setvalueof_flags(proxy, attribute, argc, argv, 0, length, data);
}

KEL_API long remote_object_attr_getvalueof_flags(t_object* proxy, t_symbol* attribute, long* argc, t_atom** argv,
                                                 long flags, long length, char* data) {
    if (!argc || !argv) return -1;
    *argc = 0;
    *argv = nullptr;
    t_remoteobject* p = as_proxy(proxy);
    if (!p || !p->id || !attribute) return -1;
    t_atom lead[2];
    atom_setlong(lead, p->id);
    atom_setsym(lead + 1, attribute);
    long c = 0;
    t_atom* v = nullptr;
    long err = exchange(p, gensym("object_attr_getvalueof"), gensym("object_attr_getvalueof_response"), 2, lead, 0,
                        nullptr, flags, length, data, 1, &c, &v, nullptr, nullptr);
    if (err == 0) {
        err = long(atom_getlong(v));
        if (c > 1) {
            *argv = (t_atom*)sysmem_newptr(long(sizeof(t_atom)) * (c - 1));
            if (*argv) {
                std::memcpy(*argv, v + 1, sizeof(t_atom) * size_t(c - 1));
                *argc = c - 1;
            }
        }
    }
    if (v) sysmem_freeptr(v);
    return err;
}

KEL_API long remote_object_attr_getvalueof(t_object* proxy, t_symbol* attribute, long* argc, t_atom** argv,
                                           long length, char* data) {
    return remote_object_attr_getvalueof_flags(proxy, attribute, argc, argv, 0, length, data);
}

} // extern "C"
