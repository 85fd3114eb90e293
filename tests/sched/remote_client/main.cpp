// A second process for the remote tests.
//   remote_client proxy URL NAME SELECTOR   looks NAME up on the server at URL, calls
//                                           SELECTOR without arguments, prints the result.
//   remote_client raw PATH NAME             one "object_get" frame on the socket at PATH,
//                                           prints the reply's selector and arguments.
// Exit 0 with an answer, 3 without one, 2 on bad arguments.
#include <cstdio>
#include <cstring>

#include "kernel/kel.h"
#include "kernel/kel_attr.h"
#include "sched/kel_remote.h"
#include "sched/kel_systhread.h"
#include "sched/sched_seam.h"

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
