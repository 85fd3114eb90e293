// "ipcwrapper" keeps a message connection to another local process; "jurl" makes one
// http or https request at a time, described by a dictionary, on the calling thread or on a
// worker whose result reaches a receiver on the main thread.
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include "sched/kel_remote.h"

#include "data/dictionary.h"
#include "data/hashtab.h"

#include <cstring>
#include <memory>
#include <string>

// A hash table of the pairs: each key's text as a symbol maps to its value's text.
t_hashtab* hashtab_fromstringpair(const juce::StringPairArray* pairs);

namespace {

// Goes ahead of the data in each message on the connection. The process at the other end must use
// the same number, or neither side recognises the other's messages.
constexpr juce::uint32 kMagic = 0xf2b49e2c;

// ---- "ipcwrapper" ----

struct t_ipcwrapper;

// The socket end behind an "ipcwrapper". The true given to the base class makes it deliver its
// callbacks on the message thread, so messageReceived may call into objects there.
class WrapperInterprocessConnection : public juce::InterprocessConnection {
public:
    WrapperInterprocessConnection(t_ipcwrapper* w, t_object* owner, int port)
        : juce::InterprocessConnection(true, kMagic), wrapper(w), owner(owner), port(port) {}
    // The connection has to be closed here, while this class's overrides still exist. Left to the
    // base destructor, a callback could arrive for an object that is already half destroyed.
    ~WrapperInterprocessConnection() override { disconnect(); }

    // Blocks the caller for up to two seconds (2000 ms) while it tries the local port, and keeps
    // the outcome in connected for ipc_sendmessage to test.
    bool connect() {
        connected = connectToSocket("localhost", port, 2000);
        return connected;
    }
    void connectionMade() override {
        cpost("WrapperInterprocessConnection(%p): KEL SIDE connection made %d\n", (void*)this, port);
    }
    void connectionLost() override {
        cpost("WrapperInterprocessConnection(%p): KEL SIDE connection lost %d\n", (void*)this, port);
        connected = false;
    }
    void messageReceived(const juce::MemoryBlock& message) override;

    t_ipcwrapper* wrapper;
    // Not owned, and may be freed before the connection is, so messageReceived checks it before
    // each use.
    t_object* owner;
    int port;
    bool connected = false;
};

struct t_ipcwrapper {
    t_object ob;
    WrapperInterprocessConnection* connection;
};

t_class* s_ipcclass = nullptr;

// The data pointer belongs to the message block and is good only during the call, so a handler
// that needs the bytes later must copy them. The size is widened to pointer width because the
// untyped method call passes its arguments that way.
void WrapperInterprocessConnection::messageReceived(const juce::MemoryBlock& message) {
    if (owner && object_valid(owner))
        object_method(owner, gensym("handlemessage"), wrapper, message.getData(), (void*)(intptr_t)message.getSize());
}

// The first connection attempt is made here and its result is ignored: the object is returned even
// if nothing listens on the port, and ipc_connect or ipc_sendmessage can try again later.
void* ipc_new(t_object* owner, long port) {
    auto* x = (t_ipcwrapper*)object_alloc(s_ipcclass);
    if (!x) return nullptr;
    x->connection = new WrapperInterprocessConnection(x, owner, int(port));
    x->connection->connect();
    return x;
}

void ipc_free(t_ipcwrapper* x) {
    delete x->connection;
    x->connection = nullptr;
}

long ipc_connect(t_ipcwrapper* x) { return x->connection && x->connection->connect() ? 1 : 0; }

// Returns 1 when the message was sent and 0 otherwise. When the link is down it first reconnects,
// so a send can take as long as a connect.
long ipc_sendmessage(t_ipcwrapper* x, const char* text) {
    if (!x->connection || !text) return 0;
    if (!x->connection->connected && !x->connection->connect()) return 0;
    // The terminating zero is sent too, so the other side can read the block as a C string: "abc"
    // goes out as 4 bytes.
    juce::MemoryBlock block(text, std::strlen(text) + 1);
    return x->connection->sendMessage(block) ? 1 : 0;
}

// Closes the socket but keeps the connection object, so a later ipc_connect can open it again.
long ipc_disconnect(t_ipcwrapper* x) {
    if (x->connection) x->connection->disconnect();
    return 0;
}

// ---- "jurl" ----

struct t_jurl;

// Where an answer goes. A null receiver means there is none, or that it has been freed since; an
// empty method stands for "response".
struct ReceiverRecord {
    t_jurl* jurl = nullptr;
    t_object* receiver = nullptr;
    std::string method;
};

// Carries the result from the worker thread to the main thread and owns it on the way. When the
// request failed, body stays null and status stays 0.
class HTTPResponseMessage : public juce::Message {
public:
    std::unique_ptr<juce::MemoryBlock> body;
    std::unique_ptr<juce::StringPairArray> headers;
    int status = 0;
};

// Under the names the toolkit's web streams try: without the library their first
// request would call functions they could not find.
bool curl_usable() {
    // Probed once, at the first call, and the answer is kept for the life of the process.
    static const bool usable = jurl_curl_opens({"libcurl.so", "libcurl.so.4", "libcurl.so.3"});
    return usable;
}

bool allowed_scheme(const juce::String& u) {
    return u.startsWithIgnoreCase("http://") || u.startsWithIgnoreCase("https://");
}

// One request on its own thread. run does the transfer and posts the result to this same object,
// whose handleMessage then runs on the main thread and calls the receiver. The t_jurl owns the
// worker and keeps it after the thread ends, until the next request or its own end.
class ConnectionWorker : public juce::Thread, public juce::MessageListener {
public:
    ConnectionWorker(const juce::URL& u, bool post, const juce::String& mime, t_jurl* j, const ReceiverRecord& r)
        : juce::Thread("url"), url(u), isPost(post), mimeType(mime), jurl(j), record(r) {}
    ~ConnectionWorker() override;

    // The stream of the request; null when it failed. Only http and https are opened:
    // the toolkit's stream would read a local file for "file:". Certificates are
    // checked; a request that fails verification fails like any failed request.
    static std::unique_ptr<juce::InputStream> createInputStream(const juce::URL& url, bool post,
                                                                const juce::String& mime,
                                                                juce::StringPairArray* headers, int* status) {
        if (!allowed_scheme(url.toString(false))) return nullptr;
        juce::String extra = mime.isNotEmpty() ? "Content-Type: " + mime : juce::String();
        // A stalled server ends the request after half a minute instead of holding the
        // worker. A POST follows no redirect: the toolkit's Content-length header would
        // go with the GET to the new address, whose server then waits for a body.
        auto options = juce::URL::InputStreamOptions(juce::URL::ParameterHandling::inAddress)
                           .withExtraHeaders(extra)
                           .withConnectionTimeoutMs(30000)
                           .withResponseHeaders(headers)
                           .withStatusCode(status)
                           .withNumRedirectsToFollow(post ? 0 : 5);
        // Parameters stay in the address even for a POST, whose body is then the post data alone.
        return url.createInputStream(options);
    }

    // The answer's body, at most as long as a remote frame's body may be.
    static juce::MemoryBlock readBody(juce::InputStream& stream) {
        juce::MemoryBlock body;
        // A longer body is cut at the limit and the request still counts as answered.
        stream.readIntoMemoryBlock(body, KELREMOTE_MAX_BODY);
        return body;
    }

    // Runs on the worker thread. It reads url, isPost and mimeType but never record, which
    // jurl_notify may change in the meantime.
    void run() override {
        auto* msg = new HTTPResponseMessage();
        // Header names are compared with case here, so "ETag" and "etag" would be two entries.
        msg->headers = std::make_unique<juce::StringPairArray>(false);
        int status = 0;
        if (auto stream = createInputStream(url, isPost, mimeType, msg->headers.get(), &status)) {
            msg->body = std::make_unique<juce::MemoryBlock>(readBody(*stream));
            // Copied only once there is a stream, so a number left behind by a failed attempt
            // never reaches the receiver.
            msg->status = status;
        }
        // The receiver always hears back once; a failed request has status 0.
        postMessage(msg);
    }

    void handleMessage(const juce::Message& m) override;

    juce::URL url;
    bool isPost;
    juce::String mimeType;
    t_jurl* jurl;
    ReceiverRecord record;
};

struct t_jurl {
    t_object ob;
    // Owned; null until the first request that names a receiver.
    ConnectionWorker* worker;
};

t_class* s_jurlclass = nullptr;

void* jurl_new() {
    auto* x = (t_jurl*)object_alloc(s_jurlclass);
    if (!x) return nullptr;
    // Set before the object is registered, because jurl_notify and jurl_free both test it.
    x->worker = nullptr;
    object_register(gensym("nobox"), symbol_unique(), x);
    return x;
}

// Undoes the attachment made in jurl_makerequest. If the receiver was freed first, jurl_notify has
// set it to null and there is nothing left to detach from.
ConnectionWorker::~ConnectionWorker() {
    if (record.receiver && record.jurl) object_detach_byptr(record.jurl, record.receiver);
}

void ConnectionWorker::handleMessage(const juce::Message& m) {
    auto& r = static_cast<const HTTPResponseMessage&>(m);
    if (!record.receiver) {
        // The receiver went away: freeing the "jurl" deletes this worker.
        object_free(jurl);
        return;
    }
    t_hashtab* headers = hashtab_fromstringpair(r.headers.get());
    std::string text = r.body ? r.body->toString().toStdString() : std::string();
    const char* m_name = record.method.empty() ? "response" : record.method.c_str();
    // The text and the header table last only for this call, so the receiver must copy what it
    // keeps. After a failure it gets an empty text, an empty table and status 0. Only locals are
    // used afterwards, since the receiver's method could free the jurl and this worker with it.
    object_method(record.receiver, gensym(m_name), jurl, text.c_str(), headers, (void*)(intptr_t)r.status);
    if (headers) object_free(headers);
}

// With a receiver the request goes to a worker and 0 comes back at once, leaving the text null.
// Without one the caller waits for the whole transfer, gets the body in text, and -1 means the
// request failed.
long jurl_makerequest(t_jurl* x, const juce::URL& url, bool post, const juce::String& mime, const ReceiverRecord& r,
                      char** text) {
    if (r.receiver) {
        // The old worker must go before the new attachment is made: its destructor detaches its
        // receiver, which may be the same object. jurl_dictionary has already turned the call away
        // if that worker's thread was still running.
        delete x->worker;
        x->worker = new ConnectionWorker(url, post, mime, x, r);
        // Attached before the thread starts, so that the receiver's end is noticed from the first
        // moment of the request.
        object_attach_byptr(x, r.receiver);
        x->worker->startThread();
        return 0;
    }
    // With neither a receiver nor a place for the text, no request is made.
    if (!text) return 0;
    auto stream = ConnectionWorker::createInputStream(url, post, mime, nullptr, nullptr);
    if (!stream) return -1;
    std::string utf8 = ConnectionWorker::readBody(*stream).toString().toStdString();
    // An empty body is a success that leaves the text null.
    if (utf8.empty()) return 0;
    *text = (char*)sysmem_newptr(long(utf8.size() + 1));
    // The copy includes the terminating zero: a body of "ok" takes 3 bytes. The memory comes from
    // sysmem_newptr and is the caller's to free.
    if (*text) std::memcpy(*text, utf8.c_str(), utf8.size() + 1);
    return 0;
}

long jurl_dictionary_method(t_jurl* x, t_object* d, char** text) { return jurl_dictionary((t_object*)x, d, text); }

// Runs when an attached object sends a notice. Clearing the pointer does not stop the transfer;
// handleMessage later finds it null and frees the jurl instead of calling a dead object.
void jurl_notify(t_jurl* x, t_symbol*, t_symbol* msg, void* sender, void*) {
    if (msg == gensym("free") && x->worker && x->worker->record.receiver == sender) x->worker->record.receiver = nullptr;
}

// Asks the thread to stop and waits up to five seconds for it. The worker is deleted before the
// jurl is unregistered because its destructor still uses the jurl to detach.
void jurl_free(t_jurl* x) {
    if (x->worker) {
        x->worker->stopThread(5000);
        delete x->worker;
        x->worker = nullptr;
    }
    object_unregister(x);
}

} // namespace

// The first library that opens decides alone: if "libcurl.so" opens but lacks one needed function,
// the result is false and "libcurl.so.4" is not tried.
bool jurl_curl_opens(std::initializer_list<const char*> names) {
    static const char* const needed[] = {
        "curl_easy_init",        "curl_easy_setopt",        "curl_easy_cleanup",    "curl_easy_getinfo",
        "curl_multi_add_handle", "curl_multi_cleanup",      "curl_multi_fdset",     "curl_multi_info_read",
        "curl_multi_init",       "curl_multi_perform",      "curl_multi_remove_handle", "curl_multi_timeout",
        "curl_slist_append",     "curl_slist_free_all",     "curl_version_info"};
    // The first name that opens is the library the toolkit takes, as it does.
    for (const char* name : names) {
        juce::DynamicLibrary lib;
        if (!lib.open(name)) continue;
        for (const char* f : needed)
            if (!lib.getFunction(f)) return false;
        return true;
    }
    return false;
}

// Null pairs give an empty table. The caller frees the result.
t_hashtab* hashtab_fromstringpair(const juce::StringPairArray* pairs) {
    t_hashtab* h = hashtab_new(0);
    if (!h || !pairs) return h;
    for (int i = 0; i < pairs->size(); ++i) {
        t_symbol* key = gensym(pairs->getAllKeys()[i].toRawUTF8());
        t_symbol* value = gensym(pairs->getAllValues()[i].toRawUTF8());
        // The flag marks the value as plain data: symbols are shared and must not be treated as
        // objects the table owns.
        hashtab_storeflags(h, key, (t_object*)value, OBJ_FLAG_DATA);
    }
    return h;
}

extern "C" {

// Checks the request, builds the address and body from the dictionary, and leaves the sending to
// jurl_makerequest. Returns -1 when the request is refused or fails and 0 otherwise; with a
// receiver, 0 says only that the worker was started.
KEL_API long jurl_dictionary(t_object* o, t_object* dobj, char** text) {
    auto* x = (t_jurl*)o;
    auto* d = (t_dictionary*)dobj;
    // Cleared first, so every early return leaves the caller a defined pointer.
    if (text) *text = nullptr;
    if (!x || !d) return -1;
    if (x->worker && x->worker->isThreadRunning()) {
        error("url is busy");
        return -1;
    }
    t_symbol* u = nullptr;
    if (dictionary_getsym(d, gensym("url"), &u) != 0 || !u) {
        object_error(o, "dictionary: no url");
        return -1;
    }
    // Local files and other schemes are never opened: a patch could read the user's files.
    if (!allowed_scheme(juce::String::fromUTF8(u->s_name))) {
        object_error(o, "url: only http requests are made, not %s", u->s_name);
        return -1;
    }
    if (!curl_usable()) {
        object_error(o, "url: libcurl could not be loaded, so no request is made");
        return -1;
    }
    juce::URL url(juce::String::fromUTF8(u->s_name));
    t_object* params = nullptr;
    if (dictionary_getdictionary(d, gensym("params"), &params) == 0 && params) {
        long n = 0;
        t_symbol** keys = nullptr;
        dictionary_getkeys_ordered((t_dictionary*)params, &n, &keys);
        for (long i = 0; i < n; ++i) {
            long ac = 0;
            t_atom* av = nullptr;
            // A key whose value can't be read is left out and the others are still sent.
            if (dictionary_getatoms((t_dictionary*)params, keys[i], &ac, &av) != 0) continue;
            char* t = nullptr;
            long size = 0;
            // A value of several atoms becomes one text, so the list 1 2 is sent as "1 2"; symbols
            // are written without added quotes.
            atom_gettext(ac, av, &size, &t, OBEX_UTIL_ATOM_GETTEXT_SYM_NO_QUOTE);
            url = url.withParameter(juce::String::fromUTF8(keys[i]->s_name), juce::String::fromUTF8(t ? t : ""));
            if (t) sysmem_freeptr(t);
        }
        if (keys) sysmem_freeptr(keys);
    }
    bool post = false;
    juce::String mime;
    const char* postdata = nullptr;
    // The presence of "postdata" alone turns the request into a POST, whatever the text holds.
    if (dictionary_getstring(d, gensym("postdata"), &postdata) == 0 && postdata) {
        post = true;
        const char* m = nullptr;
        mime = dictionary_getstring(d, gensym("postdatamimetype"), &m) == 0 && m && *m ? juce::String::fromUTF8(m)
                                                                                        : juce::String("application/json");
        url = url.withPOSTData(juce::String::fromUTF8(postdata));
    }
    ReceiverRecord r;
    r.jurl = x;
    t_object* receiver = nullptr;
    if (dictionary_getobject(d, gensym("receiver"), &receiver) == 0 && receiver) {
        r.receiver = receiver;
        const char* m = nullptr;
        t_symbol* ms = nullptr;
        // The method name may be stored as a string or as a symbol; if it is neither, the name
        // stays empty and the default applies.
        if (dictionary_getstring(d, gensym("receiver_method"), &m) == 0 && m) r.method = m;
        else if (dictionary_getsym(d, gensym("receiver_method"), &ms) == 0 && ms) r.method = ms->s_name;
    }
    return jurl_makerequest(x, url, post, mime, r, text);
}

KEL_API void jurl_initclass(void) {
    if (s_jurlclass) return;
    t_class* c = class_new("jurl", (method)jurl_new, (method)jurl_free, sizeof(t_jurl), nullptr, 0, 0);
    class_addmethod(c, (method)jurl_dictionary_method, "dictionary", A_CANT, 0);
    class_addmethod(c, (method)jurl_notify, "notify", A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_jurlclass = c;
}

// Sets up both classes, each behind its own test, so repeated calls register nothing twice.
KEL_API void jipcwrapper_initclass(void) {
    if (!s_ipcclass) {
        t_class* c = class_new("ipcwrapper", (method)ipc_new, (method)ipc_free, sizeof(t_ipcwrapper), nullptr, A_CANT, 0);
        class_addmethod(c, (method)ipc_connect, "connect", A_CANT, 0);
        class_addmethod(c, (method)ipc_sendmessage, "sendmessage", A_CANT, 0);
        class_addmethod(c, (method)ipc_disconnect, "disconnect", A_CANT, 0);
        class_register(gensym("nobox"), c);
        s_ipcclass = c;
    }
    jurl_initclass();
}

} // extern "C"
