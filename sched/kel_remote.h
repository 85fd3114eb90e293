// Kel between processes: stream connections over local sockets and loopback TCP,
// the remote-object frames and client calls, and the object server.
//
// Safety rules held throughout: local sockets live in a private 0700 folder owned by
// this user; every accepted peer must run under this process's effective uid; TCP is
// off until kelremote_settcpallowed(1) and then binds to loopback only; lines, bodies,
// connections and waits are bounded; frames from a peer are untrusted input.
#ifndef KEL_REMOTE_H
#define KEL_REMOTE_H

#include "kernel/kel.h"

KEL_BEGIN_C

// ---- limits ----
enum {
    KELREMOTE_MAX_LINE = 65536,                 // a header line, arguments included
    KELREMOTE_MAX_BODY = 64 * 1024 * 1024,      // an announced content length
    KELREMOTE_MAX_CONNECTIONS = 32,             // accepted connections in flight per listener
    KELREMOTE_MAX_SOCKETPATH = 103,             // bytes of a local socket path
};

// ---- the protocol trace (off until "debugipc" switches it on) ----
KEL_API void kelremote_cpost(long level, const char* format, ...) __attribute__((format(printf, 2, 3)));
KEL_API void kelremote_settrace(long on);
KEL_API long kelremote_gettrace(void);

// ---- process-wide settings ----
// TCP listening and connecting: 0 (the default) refuses both.
KEL_API void kelremote_settcpallowed(long on);
KEL_API long kelremote_gettcpallowed(void);
// The longest wait in ms for one read of a connection (a reply, a request, a client's
// close); 0 restores the default of 30,000 ms.
KEL_API void kelremote_setwaitlimit(long ms);
KEL_API long kelremote_getwaitlimit(void);
// The private folder of local sockets, made 0700 when missing; refused (empty result,
// -1) when it is a symlink, not a folder, owned by another user or open to others.
// $XDG_RUNTIME_DIR/kel, else /tmp/kel-<euid>. Writes at most size bytes with the zero.
KEL_API long kelremote_socketfolder(char* out, long size);

// ---- "tcpconnection" ----
KEL_API void tcpconnection_initclass(void);
KEL_API t_object* tcpconnection_new(void);
KEL_API long tcpconnection_grokurl(t_symbol* url, t_symbol** host, long* port, t_symbol** socketname);
// The file path of a local socket name in out (size bytes); 0, or -1 when the private
// folder is refused or the path does not fit.
KEL_API long tcpconnection_getsocketpath(t_object* connection, const char* name, char* out, long size);
KEL_API long tcpconnection_connect(t_object* x, t_symbol* url);
KEL_API long tcpconnection_disconnect(t_object* x);
KEL_API long tcpconnection_startlistening(t_object* x, t_symbol* s, long ac, t_atom* av);
KEL_API long tcpconnection_stoplistening(t_object* x);
KEL_API long tcpconnection_isconnected(t_object* x);
KEL_API long tcpconnection_write(t_object* x, const void* buffer, long length);
KEL_API long tcpconnection_read(t_object* x, void* buffer, long length);
KEL_API long tcpconnection_readline(t_object* x, char** line, long* length);
KEL_API void tcpconnection_waitforclientdisconnect(t_object* x);
KEL_API long tcpconnection_islistening(t_object* x);
// The uid of the connected peer of an accepted local connection, -1 when unknown.
KEL_API long tcpconnection_peeruid(t_object* x);
// Test seam: the uid accepted peers must have (default: this process's euid).
KEL_API void tcpconnection_setrequireduid(long uid);

// The line reader both transports share: bytes come one at a time from readbyte
// (1 read, 0 end, -1 failure); CR is skipped, LF ends the line. A line longer than
// KELREMOTE_MAX_LINE is refused: -1 with a null line.
typedef long (*t_kelremote_readbyte)(void* ctx, char* byte);
KEL_API long kelremote_readline_bytes(t_kelremote_readbyte readbyte, void* ctx, char** line, long* length);

// ---- "namedpipeconnection" (toolkit builds only) ----
// The same selectors and results as "tcpconnection" over named pipes; a pipe name is a
// plain name inside the private socket folder.
KEL_API void namedpipeconnection_initclass(void);
KEL_API t_object* namedpipeconnection_new(void);
KEL_API long namedpipeconnection_connect(t_object* x, t_symbol* name);
KEL_API long namedpipeconnection_disconnect(t_object* x);
KEL_API long namedpipeconnection_startlistening(t_object* x, t_symbol* s, long ac, t_atom* av);
KEL_API long namedpipeconnection_stoplistening(t_object* x);
KEL_API long namedpipeconnection_isconnected(t_object* x);
KEL_API long namedpipeconnection_write(t_object* x, const void* buffer, long length);
KEL_API long namedpipeconnection_read(t_object* x, void* buffer, long count);
KEL_API long namedpipeconnection_readline(t_object* x, char** line, long* length);
KEL_API void namedpipeconnection_waitforclientdisconnect(t_object* x);

// ---- "ipcwrapper" and "jurl" (toolkit builds only) ----
KEL_API void jipcwrapper_initclass(void);
KEL_API void jurl_initclass(void);
// http and https URLs are requested, certificates checked (one that cannot be trusted
// fails as a failed request does); every other scheme ("file:" among them) is refused
// with a console error.
KEL_API long jurl_dictionary(t_object* x, t_object* dictionary, char** text);

// ---- frames ----
KEL_API void kelremote_init(void);
// Writes one frame through the connection's "write"; 0, or -1 when a write fell short
// or the header does not fit in 2,048 bytes.
KEL_API long kelremote_sendmessage(t_object* connection, t_symbol* selector, long argc, t_atom* argv, long flags,
                                   long length, const char* data);
// The same frame into a new block (sysmem_newptr) with its length; 0 or -1.
KEL_API long kelremote_formatmessage(t_symbol* selector, long argc, t_atom* argv, long flags, long length,
                                     const char* data, char** out, long* outlength);
// Reads one frame; on the main thread it keeps serving this process's object server
// while it waits. Outputs but the selector may be null; atoms and body belong to the caller.
KEL_API long kelremote_readmessage(t_object* connection, t_symbol** selector, long* argc, t_atom** argv, long* flags,
                                   long* length, char** data);
KEL_API long kelremote_doreadmessage(t_object* connection, t_symbol** selector, long* argc, t_atom** argv,
                                     long* flags, long* length, char** data);
// The frame reader over any byte source (the fuzz target feeds it memory).
typedef struct _kelremote_source {
    void* ctx;
    long (*readline)(void* ctx, char** line, long* length);   // as "readline"
    long (*read)(void* ctx, void* buffer, long length);       // as "read"
} t_kelremote_source;
KEL_API long kelremote_readframe(const t_kelremote_source* source, t_symbol** selector, long* argc, t_atom** argv,
                                 long* flags, long* length, char** data);

// ---- client calls ----
KEL_API t_object* remoteobject_new(t_symbol* url);
KEL_API void remoteobject_initclass(void);
KEL_API t_object* remoteobject_createconnection(t_object* proxy);
KEL_API long remoteobject_getid(t_object* proxy);
KEL_API t_object* remote_object_new_typed(const char* url, t_symbol* name_space, t_symbol* classname, long argc,
                                          t_atom* argv, long length, char* data);
KEL_API t_object* remote_object_new_typed_flags(const char* url, t_symbol* name_space, t_symbol* classname, long argc,
                                                t_atom* argv, long flags, long length, char* data);
KEL_API t_object* remote_object_get(const char* url, t_symbol* name, long length, char* data);
KEL_API t_object* remote_object_get_flags(const char* url, t_symbol* name, long flags, long length, char* data);
KEL_API long remote_object_method_typed(t_object* proxy, t_symbol* selector, long argc, t_atom* argv, t_atom* result,
                                        long length, char* data);
KEL_API long remote_object_method_typed_flags(t_object* proxy, t_symbol* selector, long argc, t_atom* argv,
                                              t_atom* result, long flags, long length, char* data);
KEL_API long remote_object_attr_setvalueof(t_object* proxy, t_symbol* attribute, long argc, t_atom* argv, long length,
                                           char* data);
KEL_API long remote_object_attr_setvalueof_flags(t_object* proxy, t_symbol* attribute, long argc, t_atom* argv,
                                                 long flags, long length, char* data);
KEL_API long remote_object_attr_getvalueof(t_object* proxy, t_symbol* attribute, long* argc, t_atom** argv,
                                           long length, char* data);
KEL_API long remote_object_attr_getvalueof_flags(t_object* proxy, t_symbol* attribute, long* argc, t_atom** argv,
                                                 long flags, long length, char* data);

// ---- the object server ----
KEL_API void kelserver_init(void);
KEL_API void kelserver_initclass(void);
KEL_API t_object* kelserver_new(void);
KEL_API long kelserver_start(t_object* server, t_symbol* ignored, long count, t_atom* atoms);
KEL_API long kelserver_stop(t_object* server);
KEL_API t_object* kelserver_instance(void);
KEL_API t_symbol* kelserver_getremoteurl(void);
KEL_API long kelserver_getcontent(long* length, char** data);
KEL_API void kelserver_serviceconnections(long fromread);
KEL_API long kelserver_connectionspending(void);
KEL_API long kelserver_readmessage_lock(void);
KEL_API long kelserver_readmessage_unlock(void);
KEL_API long kelserver_readmessage_wait(void);
KEL_API long kelserver_readmessage_signal(void);
KEL_API t_object* kelserver_getobjectfromid(t_object* server, long id);
// Requests read and not yet freed (pending, running, or waiting for their client).
KEL_API long kelserver_contextsalive(void);
// Whether the server's listener is accepting (listening starts on a later queue pass).
KEL_API long kelserver_islistening(t_object* server);
// Where the saved command line comes from (the shell installs it; none: no "/sms ").
KEL_API void kelserver_setcommandlinereader(const char* (*reader)(void));

KEL_END_C

#include <initializer_list>

// Whether libcurl, which the toolkit's web streams open at their first request, opens
// under one of these names with every function they take from it.
bool jurl_curl_opens(std::initializer_list<const char*> names);

#endif
