// A second process for the remote tests.
//   remote_client proxy URL NAME SELECTOR   looks NAME up on the server at URL, calls
//                                           SELECTOR without arguments, prints the result.
//   remote_client raw PATH NAME             one "object_get" frame on the socket at PATH,
//                                           prints the reply's selector and arguments.
//   remote_client pathpeer PORT FOLDER [MINE]  the search-path peer of the kel whose server
//                                           is on TCP PORT: listens where that server sends
//                                           (PORT+1), has kel make its "remotekelpathsync" for
//                                           the object "kelpathpeer" here, asks kel to add
//                                           FOLDER to its search path and waits to hear it.
//                                           With MINE, then tells kel's sync object of its own
//                                           change (MINE added, kel asked for "paths", MINE
//                                           removed, "paths" again), and has kel take FOLDER
//                                           out (the "unsearch" of the box bound to
//                                           "apptest_reply") and waits to hear that. Prints
//                                           each message that reached the object ("addpath
//                                           FOLDER 1"), then quits kel.
// Exit 0 with an answer, 3 without one, 2 on bad arguments.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kernel/kel.h"
#include "kernel/kel_attr.h"
#include "sched/kel_remote.h"
#include "sched/kel_qelem.h"
#include "sched/kel_systhread.h"
#include "sched/sched_seam.h"

namespace {

std::vector<std::string> g_heard;

// What kel's sync object sends: the selector and its atoms, one line.
void* heard(t_object*, t_symbol* s, long ac, t_atom* av, t_atom*) {
    std::string line = s->s_name;
    for (long i = 0; i < ac; ++i) line += std::string(" ") + atom_string(av + i);
    g_heard.push_back(line);
    return nullptr;
}

// Serves this process's object server until done or about ten seconds.
template <class Done> bool serve_until(Done done) {
    for (int i = 0; i < 10000 && !done(); ++i) {
        sched_dequeue();
        kelserver_serviceconnections(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

int path_peer(long port, const char* folder, const char* mine) {
    kelremote_settcpallowed(1);
    t_class* c = class_new("kelpathpeer", (method)(void*)+[]() -> void* { return object_alloc(class_findbyname(gensym("nobox"), gensym("kelpathpeer"))); },
                           nullptr, long(sizeof(t_object)), nullptr, 0, 0);
    class_addmethod(c, (method)(void*)heard, "addpath", A_GIMMEBACK, 0);
    class_addmethod(c, (method)(void*)heard, "removepath", A_GIMMEBACK, 0);
    class_register(gensym("nobox"), c);
    gensym("kelpathpeer")->s_thing = object_new(gensym("nobox"), gensym("kelpathpeer"));
    t_object* server = kelserver_new();
    t_atom a;
    atom_setlong(&a, port + 1);
    if (!server || kelserver_start(server, nullptr, 1, &a) != 0) return 3;
    if (!serve_until([server] { return kelserver_islistening(server) != 0; })) return 3;
    std::string url = "kelremote://127.0.0.1:" + std::to_string(port);
    t_object* sync = nullptr;
    t_atom name;
    atom_setsym(&name, gensym("kelpathpeer"));
    // kel's server may not listen yet.
    for (int i = 0; i < 100 && !sync; ++i) {
        sync = remote_object_new_typed(url.c_str(), gensym("nobox"), gensym("remotekelpathsync"), 1, &name, 0, nullptr);
        if (!sync) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    t_object* kel = sync ? remote_object_get(url.c_str(), gensym("kel"), 0, nullptr) : nullptr;
    if (!kel) {
        std::printf("kel not reached\n");
        return 3;
    }
    t_atom slot[3];
    atom_setlong(slot, 5);
    atom_setsym(slot + 1, gensym(folder));
    atom_setsym(slot + 2, gensym("peer"));
    remote_object_method_typed(kel, gensym("setsearchpath"), 3, slot, nullptr, 0, nullptr);
    serve_until([] { return !g_heard.empty(); });
    t_object* box = mine && !g_heard.empty() ? remote_object_get(url.c_str(), gensym("apptest_reply"), 0, nullptr) : nullptr;
    if (box) {
        // The peer's own change: applied there, and not told back here.
        t_atom change[2];
        atom_setsym(change, gensym(mine));
        atom_setlong(change + 1, 1);
        remote_object_method_typed(sync, gensym("addpath"), 2, change, nullptr, 0, nullptr);
        remote_object_method_typed(kel, gensym("paths"), 0, nullptr, nullptr, 0, nullptr);
        remote_object_method_typed(sync, gensym("removepath"), 1, change, nullptr, 0, nullptr);
        remote_object_method_typed(kel, gensym("paths"), 0, nullptr, nullptr, 0, nullptr);
        // A change there: told here.
        size_t before = g_heard.size();
        remote_object_method_typed(box, gensym("unsearch"), 1, slot + 1, nullptr, 0, nullptr);
        serve_until([before] { return g_heard.size() > before; });
        // Anything more on its way arrives meanwhile.
        for (int i = 0; i < 200; ++i) {
            sched_dequeue();
            kelserver_serviceconnections(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        object_free(box);
    }
    for (const std::string& l : g_heard) std::printf("%s\n", l.c_str());
    remote_object_method_typed(kel, gensym("quit"), 0, nullptr, nullptr, 0, nullptr);
    object_free(kel);
    object_free(sync);
    return g_heard.empty() ? 3 : 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    systhread_init();
    sched_hooks_install();
    obex_init();
    kelremote_init();
    if (std::strcmp(argv[1], "proxy") == 0 && argc >= 5) {
        // A client that names a TCP address has chosen TCP for itself.
        if (std::strncmp(argv[2], "kelremote://", 12) == 0) kelremote_settcpallowed(1);
        t_object* p = remote_object_get(argv[2], gensym(argv[3]), 0, nullptr);
        if (!p) return 3;
        t_atom r;
        long err = remote_object_method_typed(p, gensym(argv[4]), 0, nullptr, &r, 0, nullptr);
        std::printf("%ld %s\n", err, atom_gettype(&r) == A_NOTHING ? "(none)" : atom_string(&r));
        object_free(p);
        return err == 0 ? 0 : 3;
    }
    if (std::strcmp(argv[1], "pathpeer") == 0) return path_peer(std::atol(argv[2]), argv[3], argc > 4 ? argv[4] : nullptr);
    if (std::strcmp(argv[1], "raw") == 0) {
        t_object* c = tcpconnection_new();
        object_attr_setchar(c, gensym("wantsprefix"), 0);
        if (tcpconnection_connect(c, gensym(argv[2])) != 0) {
            std::printf("no connection\n");
            object_free(c);
            return 3;
        }
        t_atom a;
        atom_setsym(&a, gensym(argv[3]));
        t_symbol* sel = nullptr;
        long ac = 0;
        t_atom* av = nullptr;
        long err = kelremote_sendmessage(c, gensym("object_get"), 1, &a, 0, 0, nullptr);
        if (err == 0) err = kelremote_doreadmessage(c, &sel, &ac, &av, nullptr, nullptr, nullptr);
        object_free(c);
        if (err != 0 || !sel) {
            std::printf("no reply\n");
            return 3;
        }
        std::printf("%s %ld\n", sel->s_name, ac);
        if (av) sysmem_freeptr(av);
        return 0;
    }
    return 2;
}
