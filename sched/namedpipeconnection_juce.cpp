// "namedpipeconnection": the interface of "tcpconnection" over the toolkit's named
// pipes. Pipe names are plain names inside this user's private socket folder, so no
// other user can read or write the pipes.
#include <juce_core/juce_core.h>

#include "sched/kel_remote.h"

#include "kernel/kel_attr.h"
#include "sched/kel_systhread.h"
#include "sched/remote_internal.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace {

// Closed when an accepted connection goes: the pipe pair carries one client at a
// time, so the listener opens the next pipe of that name only then.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool closed = false;
};

// The kernel allocates this record without running constructors, so the members that need one are
// held by pointer and built in npc_new.
struct t_namedpipeconnection {
    t_object ob;
    juce::NamedPipe* pipe;
    t_systhread listenthread;
    std::recursive_mutex* pipelock;
    std::atomic<long>* stop;
    t_object* owner;
    t_symbol* pipename;
    // The listener has to read a client's first byte to notice the client. The byte is kept here,
    // with held set, and given back by the first namedpipeconnection_read.
    char heldbyte;
    char held;
    char handleimmediate;
    // Set only on accepted connections. The listener holds a second reference, so the gate
    // outlives whichever side goes first.
    std::shared_ptr<Gate>* gate;
};

t_class* s_class = nullptr;

// Null for a foreign object, and also before the class exists, so the public calls can test a
// single pointer.
t_namedpipeconnection* as(t_object* o) {
    return o && s_class && object_class(o) == s_class ? (t_namedpipeconnection*)o : nullptr;
}

// The pipe's file name: a plain name inside the private folder.
bool pipe_path(t_symbol* name, juce::String& out) {
    // An empty name, a dot name or a name such as a/b would not stand for a file directly in the
    // folder, so these are refused before any path is built.
    if (!name || !*name->s_name || std::strchr(name->s_name, '/') || !std::strcmp(name->s_name, ".") ||
        !std::strcmp(name->s_name, ".."))
        return false;
    char dir[1024];
    if (kelremote_socketfolder(dir, sizeof dir) != 0) return false;
    out = juce::String::fromUTF8((std::string(dir) + "/" + name->s_name).c_str());
    return true;
}

void* npc_new() {
    auto* x = (t_namedpipeconnection*)object_alloc(s_class);
    if (!x) return nullptr;
    x->pipe = new juce::NamedPipe();
    x->listenthread = nullptr;
    x->pipelock = new std::recursive_mutex;
    x->stop = new std::atomic<long>(0);
    x->owner = nullptr;
    x->pipename = nullptr;
    x->held = 0;
    x->heldbyte = 0;
    x->handleimmediate = 0;
    x->gate = nullptr;
    return x;
}

void npc_free(t_namedpipeconnection* x) {
    // The listener thread uses the pipe, the lock and the stop flag, so it must have ended before
    // they are deleted.
    namedpipeconnection_stoplistening((t_object*)x);
    if (x->pipe) x->pipe->close();
    delete x->pipe;
    x->pipe = nullptr;
    delete x->pipelock;
    delete x->stop;
    // Tells the waiting listener that this client is gone and the next pipe may be opened. The
    // shared pointer is deleted last, as the gate is still used up to the notify.
    if (x->gate) {
        {
            std::lock_guard<std::mutex> g((*x->gate)->m);
            (*x->gate)->closed = true;
        }
        (*x->gate)->cv.notify_all();
        delete x->gate;
    }
}

long readbyte(void* ctx, char* byte) { return namedpipeconnection_read((t_object*)ctx, byte, 1); }

} // namespace

void* namedpipeconnection_handleconnectionthread(void* arg) { return kelremote::handoff_run(arg); }

void* namedpipeconnection_listenthread(void* arg) {
    // Each pass makes one pipe and waits for one client. The pipe is shared between the listener x
    // and a prepared connection c until that client arrives; then c alone keeps it.
    auto* x = static_cast<t_namedpipeconnection*>(arg);
    while (!x->stop->load()) {
        auto* pipe = new juce::NamedPipe();
        juce::String path;
        if (!pipe_path(x->pipename, path) || !pipe->createNewPipe(path, false)) {
            delete pipe;
            // A pause, so that a pipe that cannot be made does not spin the thread.
            systhread_sleep(5);
            continue;
        }
        auto* c = (t_namedpipeconnection*)npc_new();
        if (!c) {
            delete pipe;
            break;
        }
        // npc_new gave the connection a pipe of its own, which is replaced by the one just
        // created.
        delete c->pipe;
        c->pipe = pipe;
        c->owner = x->owner;
        {
            std::lock_guard<std::recursive_mutex> g(*x->pipelock);
            // A pass that found no client leaves its pipe with the listener, so it is deleted here
            // when the next one takes its place. Publishing the new pipe under the lock lets
            // namedpipeconnection_stoplistening close it and so end the read below.
            if (x->pipe && x->pipe != pipe) delete x->pipe;
            x->pipe = pipe;
        }
        // A stop that came before the new pipe was published has closed only the old one, so the
        // endless read must not begin.
        if (x->stop->load()) {
            // The listener still holds this pipe; without the reset, freeing c would delete it as
            // well.
            c->pipe = nullptr;
            object_free(c);
            break;
        }
        char byte = 0;
        // A client counts once its first byte arrives.
        int n = pipe->read(&byte, 1, -1);
        // A read that the closing of the pipe ended is no client, whatever it reports.
        if (n == 1 && !x->stop->load()) {
            {
                std::lock_guard<std::recursive_mutex> g(*x->pipelock);
                // From here the pipe is the connection's alone, so stopping the listener does not
                // close it under an accepted client.
                x->pipe = nullptr;
            }
            c->heldbyte = byte;
            c->held = 1;
            auto gate = std::make_shared<Gate>();
            c->gate = new std::shared_ptr<Gate>(gate);
            auto* h = kelremote::handoff_new(x->owner, (t_object*)c);
            // An immediate handoff runs on the listener thread itself, which goes on only when it
            // returns.
            if (x->handleimmediate) {
                kelremote::handoff_run(h);
            } else {
                t_systhread th = nullptr;
                if (systhread_create(namedpipeconnection_handleconnectionthread, h, 0, 0, 0, &th) == 0) {
                    systhread_detach(th);
                } else {
                    // With no thread to take them, both are freed here. Freeing c closes its gate,
                    // so the wait below ends at once.
                    delete h;
                    object_free(c);
                }
            }
            // Stopping the listener sets a flag but does not signal the gate, so the wait wakes
            // every 50 milliseconds to look at that flag.
            std::unique_lock<std::mutex> lk(gate->m);
            while (!gate->closed && !x->stop->load()) gate->cv.wait_for(lk, std::chrono::milliseconds(50));
        } else {
            c->pipe = nullptr;   // still the listener's current pipe
            object_free(c);
        }
    }
    return nullptr;
}

extern "C" {

KEL_API long namedpipeconnection_connect(t_object* o, t_symbol* url) {
    t_namedpipeconnection* x = as(o);
    juce::String path;
    if (!x || !x->pipe || !pipe_path(url, path)) return -1;
    return x->pipe->openExisting(path) ? 0 : -1;
}

KEL_API long namedpipeconnection_disconnect(t_object* o) {
    t_namedpipeconnection* x = as(o);
    if (!x || !x->pipe) return -1;
    x->pipe->close();
    return 0;
}

// Expects the pipe name first and the owner object second.
KEL_API long namedpipeconnection_startlistening(t_object* o, t_symbol*, long ac, t_atom* av) {
    t_namedpipeconnection* x = as(o);
    if (!x || ac < 2 || !av) return -1;
    // An earlier listener must be joined before the stop flag is cleared, or it would read the 0
    // and carry on.
    namedpipeconnection_stoplistening(o);
    x->stop->store(0);
    x->owner = (t_object*)atom_getobj(av + 1);
    x->pipename = atom_getsym(av);
    juce::String path;
    // A bad name is reported here, as the thread itself would only pause and try again.
    if (!pipe_path(x->pipename, path)) return -1;
    return systhread_create(namedpipeconnection_listenthread, x, 0, 0, 0, &x->listenthread);
}

KEL_API long namedpipeconnection_stoplistening(t_object* o) {
    t_namedpipeconnection* x = as(o);
    if (!x || !x->listenthread) return 0;
    // Set before the pipe is closed, so that the listener, once its read returns, already sees the
    // stop and does not take the result for a client.
    x->stop->store(1);
    {
        std::lock_guard<std::recursive_mutex> g(*x->pipelock);
        if (x->pipe) x->pipe->close();
    }
    // The lock is released before the join, because the listener needs it too on its way out and
    // could otherwise never finish.
    systhread_join(x->listenthread, nullptr);
    x->listenthread = nullptr;
    return 0;
}

KEL_API long namedpipeconnection_isconnected(t_object* o) {
    t_namedpipeconnection* x = as(o);
    return x && x->pipe && x->pipe->isOpen() ? 1 : 0;
}

KEL_API long namedpipeconnection_write(t_object* o, const void* buffer, long length) {
    t_namedpipeconnection* x = as(o);
    if (!x || !x->pipe) return 0;
    return x->pipe->write(buffer, int(length), int(kelremote_getwaitlimit()));
}

KEL_API long namedpipeconnection_read(t_object* o, void* buffer, long count) {
    t_namedpipeconnection* x = as(o);
    if (!buffer || count <= 0 || !x || !x->pipe) return 0;
    char* b = static_cast<char*>(buffer);
    // The held byte comes first, and the rest gets a wait of only 1 millisecond, since there is
    // already something to return. If 10 bytes are asked for and the pipe gives 4, the result is
    // 5; if it gives nothing or fails, the result is 1.
    if (x->held) {
        b[0] = x->heldbyte;
        x->held = 0;
        if (count == 1) return 1;
        int n = x->pipe->read(b + 1, int(count - 1), 1);
        return n > 0 ? 1 + n : 1;
    }
    // The wait is bounded like every read of a connection.
    return x->pipe->read(b, int(count), int(kelremote_getwaitlimit()));
}

KEL_API long namedpipeconnection_readline(t_object* o, char** line, long* length) {
    if (!line || !length || !namedpipeconnection_isconnected(o)) return -1;
    // The line is built from single bytes through readbyte, so a held first byte is part of it.
    return kelremote_readline_bytes(readbyte, o, line, length);
}

// Reads and throws away whatever the client sends, until a read brings nothing, so no data can be
// wanted from the connection after this.
KEL_API void namedpipeconnection_waitforclientdisconnect(t_object* o) {
    if (!namedpipeconnection_isconnected(o)) return;
    char c;
    while (namedpipeconnection_read(o, &c, 1) > 0) {
    }
}

KEL_API t_object* namedpipeconnection_new(void) {
    // The class must be registered before object_new looks it up by name.
    namedpipeconnection_initclass();
    return (t_object*)object_new(gensym("nobox"), gensym("namedpipeconnection"));
}

KEL_API void namedpipeconnection_initclass(void) {
    if (s_class) return;
    t_class* c = class_new("namedpipeconnection", (method)npc_new, (method)npc_free, sizeof(t_namedpipeconnection),
                           nullptr, 0, 0);
    class_addmethod(c, (method)namedpipeconnection_connect, "connect", A_CANT, 0);
    class_addmethod(c, (method)namedpipeconnection_disconnect, "disconnect", A_CANT, 0);
    class_addmethod(c, (method)namedpipeconnection_startlistening, "startlistening", A_GIMME, 0);
    class_addmethod(c, (method)namedpipeconnection_stoplistening, "stoplistening", A_CANT, 0);
    class_addmethod(c, (method)namedpipeconnection_isconnected, "isconnected", A_CANT, 0);
    class_addmethod(c, (method)namedpipeconnection_write, "write", A_CANT, 0);
    class_addmethod(c, (method)namedpipeconnection_read, "read", A_CANT, 0);
    class_addmethod(c, (method)namedpipeconnection_readline, "readline", A_CANT, 0);
    class_addmethod(c, (method)namedpipeconnection_waitforclientdisconnect, "waitforclientdisconnect", A_CANT, 0);
    // The attribute writes straight into the field by its offset, so the type named here must stay
    // the same as the field's.
    class_addattr(c, attr_offset_new("handleimmediate", gensym("char"), 0, nullptr, nullptr,
                                     offsetof(t_namedpipeconnection, handleimmediate)));
    class_register(gensym("nobox"), c);
    // Set last, so the class is complete before npc_new or the type check can use it.
    s_class = c;
}

} // extern "C"
