// The application's web engine: a "kel-webview" child per web view, started beside the
// application without a shell, its page embedded through the toolkit's XEmbed component,
// spoken to in JSON lines over two pipes.
#include "help/kel_webcomponent.h"

#include "ui/view/kel_uievent.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Finds the child program in the folder of the running one: "/opt/kel/kel" gives
// "/opt/kel/kel-webview". readlink writes no terminating zero, so the string is built from the
// returned length. An empty result means the link could not be read.
std::string program_path() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string p(buf, (size_t)n);
    return p.substr(0, p.rfind('/') + 1) + "kel-webview";
}

// The embedded page's native window is placed against the window's own; it follows when a
// box above it moves (a drawer opening, a toolbar shown at the side), not only the page itself.
class FollowAncestors : public juce::ComponentMovementWatcher {
public:
    explicit FollowAncestors(juce::XEmbedComponent& e) : juce::ComponentMovementWatcher(&e), embed(e) {}
    void componentMovedOrResized(bool, bool) override { embed.updateEmbeddedBounds(); }
    void componentPeerChanged() override { embed.updateEmbeddedBounds(); }
    void componentVisibilityChanged() override {}

private:
    // Refers to a component owned by ProcessEngine, so this watcher has to be destroyed before it;
    // stop() keeps that order.
    juce::XEmbedComponent& embed;
};

class ProcessEngine : public kelweb::WebEngine, private juce::Timer {
public:
    explicit ProcessEngine(MyWebComponent& c) : component(c) {}
    ~ProcessEngine() override { stop(); }

    // Creates the embedding component first, because the child receives its host window ID as an
    // argument, then the pipes and the process. On failure it returns false with the pipes closed;
    // what remains is cleared by stop() in the destructor.
    bool start() {
        std::string path = program_path();
        if (path.empty() || access(path.c_str(), X_OK) != 0) return false;
        embed = std::make_unique<juce::XEmbedComponent>(true, false);
        follow = std::make_unique<FollowAncestors>(*embed);
        std::string socket = std::to_string(embed->getHostWindowID());
        int in[2], out[2];
        // Close-on-exec keeps the child from inheriting the parent's ends. If it held the writing
        // end of its own input, closing toChild would not give it an end of input. The copies made
        // onto 0 and 1 do not carry the flag and stay open.
        if (pipe2(in, O_CLOEXEC) != 0) return false;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return false;
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        char* args[] = {(char*)path.c_str(), (char*)socket.c_str(), nullptr};
        int rc = posix_spawn(&pid, path.c_str(), &fa, nullptr, args, environ);
        posix_spawn_file_actions_destroy(&fa);
        // The parent gives up the child's ends. With out[1] still open here, reading would not
        // report the end when the child exits.
        close(in[0]);
        close(out[1]);
        if (rc != 0) {
            // posix_spawn leaves pid unspecified on failure, and stop() must not wait for a
            // process that was not started.
            pid = -1;
            close(in[1]);
            close(out[0]);
            return false;
        }
        toChild = in[1];
        fromChild = out[0];
        // Non-blocking reads let pump() take whatever is there and return, so the timer does not
        // hold up the message thread.
        fcntl(fromChild, F_SETFL, fcntl(fromChild, F_GETFL) | O_NONBLOCK);
        component.setPage(embed.get());
        startTimer(5);
        return true;
    }

    // The bridge tells which tags it keeps, while the child wants those to remove. So tags 0 to 31
    // are put through the bridge's filter and the missing ones are sent.
    void sendMenuRule(KelWeb* bridge) {
        std::vector<int> all;
        for (int t = 0; t < 32; t++) all.push_back(t);
        std::vector<int> kept = bridge->contextMenuItems(all);
        juce::Array<juce::var> removed;
        for (int t : all)
            if (std::find(kept.begin(), kept.end(), t) == kept.end()) removed.add(t);
        send("menu", {{"remove", removed}});
    }

    void load(const std::string& url) override { send("load", {{"url", juce::String::fromUTF8(url.c_str())}}); }
    void loadHtml(const std::string& html) override { send("html", {{"html", juce::String::fromUTF8(html.c_str())}}); }
    void reload() override { send("reload", {}); }
    // Sends the order and waits for the reply with the same id. No reply within await()'s two
    // seconds counts as not found, which also ends the counting loop in SearchBackward.
    bool find(const std::string& text, bool wrap) override {
        long id = nextId++;
        send("find", {{"text", juce::String::fromUTF8(text.c_str())}, {"wrap", wrap}, {"id", (juce::int64)id}});
        juce::var reply = await("found", id);
        return (bool)reply.getProperty("value", false);
    }
    void edit(const char* command) override { send("edit", {{"command", command}}); }
    // Answers from the last state the child reported in a "can" event, without asking it. A
    // command not yet reported counts as false.
    bool canEdit(const char* command) override { return can[command]; }
    void setScroll(double x, double y) override { send("scroll", {{"x", x}, {"y", y}}); }
    std::string documentHtml() override {
        long id = nextId++;
        send("source", {{"id", (juce::int64)id}});
        return await("html", id).getProperty("html", "").toString().toStdString();
    }
    // Becomes true when the child reports that its page is plugged in. Since setHostWindow() does
    // nothing here, the bridge's host window calls do not change it.
    bool hasHostWindow() override { return plugged; }
    void setHostWindow(unsigned long) override {}

private:
    void send(const char* op, std::initializer_list<std::pair<const char*, juce::var>> fields) {
        if (toChild < 0) return;
        // The object is reference counted; wrapping it in a juce::var below takes ownership, so it
        // is not deleted by hand.
        auto* o = new juce::DynamicObject();
        o->setProperty("op", op);
        for (auto& [k, v] : fields) o->setProperty(k, v);
        // One-line output is essential: the newline marks the end of an order, and line breaks
        // inside a text are escaped by JSON.
        std::string line = juce::JSON::toString(juce::var(o), true).toStdString() + "\n";
        if (!write_all(toChild, line)) {
            // The program has gone (killed, or its engine crashed): no more orders to it.
            close(toChild);
            toChild = -1;
        }
    }

    // Writes the whole line; false when the program is gone. A write to a pipe whose
    // reader has ended raises SIGPIPE, which would end Kel: it is held back on this thread
    // while writing, and one it raised is taken before it is let through again.
    static bool write_all(int fd, const std::string& line) {
        sigset_t pipe_only, before;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // Noted before blocking, so that a SIGPIPE already waiting from elsewhere is left for its
        // own receiver.
        const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_only, &before);
        size_t done = 0;
        bool broken = false;
        while (done < line.size()) {
            ssize_t n = write(fd, line.data() + done, line.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                broken = n < 0 && errno == EPIPE;
                break;
            }
            // A pipe may take only part of a long line; the loop goes on from the first byte not
            // yet written.
            done += (size_t)n;
        }
        if (broken && !was_pending) {
            const timespec now{0, 0};
            // The zero timeout takes the waiting signal without blocking; the loop repeats only if
            // another signal interrupts it.
            while (sigtimedwait(&pipe_only, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return done == line.size();
    }

    // Reads what the child wrote; false when it has gone.
    bool pump(int waitMs) {
        if (fromChild < 0) return false;
        pollfd p{fromChild, POLLIN, 0};
        if (waitMs > 0 && poll(&p, 1, waitMs) <= 0) return true;
        char buf[65536];
        for (;;) {
            ssize_t n = read(fromChild, buf, sizeof buf);
            if (n > 0) {
                input.append(buf, (size_t)n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // A read of 0 bytes means that the writing end is closed. The lines already received
            // are still parsed below before false is returned.
            if (n == 0) {
                close(fromChild);
                fromChild = -1;
            }
            break;
        }
        size_t nl;
        while ((nl = input.find('\n')) != std::string::npos) {
            juce::var v = juce::JSON::parse(juce::String::fromUTF8(input.data(), (int)nl));
            input.erase(0, nl + 1);
            // A line that is not a JSON object is dropped here, so handlers can rely on having
            // named fields.
            if (v.isObject()) events.push_back(v);
        }
        return fromChild >= 0;
    }

    // The answer to one order; the events before it are kept for the timer.
    juce::var await(const char* ev, long id) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (;;) {
            for (auto it = events.begin(); it != events.end(); ++it)
                if (it->getProperty("ev", "").toString() == ev && (long)(juce::int64)it->getProperty("id", 0) == id) {
                    juce::var v = *it;
                    events.erase(it);
                    return v;
                }
            // The time left is worked out anew in each round, so a stream of other events does not
            // extend the two seconds.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
            if (left <= 0 || !pump((int)left)) return {};
        }
    }

    void timerCallback() override {
        KEL_UI_EVENT_FOR(Async, &component);
        bool alive = pump(0);
        while (!events.empty()) {
            juce::var v = events.front();
            // Removed before it is handled, because a handler may call find() or documentHtml(),
            // whose await() changes this same queue.
            events.pop_front();
            handle(v);
            // A callback may have ended the bridge, and the remaining events then have nobody to
            // go to.
            if (!component.bridge) return;
        }
        // Tested after the queue is empty, so the last events of a child that has ended are still
        // delivered.
        if (!alive) stopTimer();
    }

    void handle(const juce::var& v) {
        KelWeb* web = component.bridge;
        if (!web) return;
        juce::String ev = v.getProperty("ev", "").toString();
        // A missing field gives an empty text, which the bridge treats as no title or no address.
        auto text = [&](const char* k) { return v.getProperty(k, "").toString().toStdString(); };
        if (ev == "plug") {
            plugged = true;
            // The menu rule is sent once the page is plugged in.
            sendMenuRule(web);
        } else if (ev == "started") web->provisionalLoadStarted();
        else if (ev == "title") web->titleReceived(text("title").c_str(), text("uri").c_str());
        else if (ev == "finished") web->loadFinished(text("uri").c_str());
        else if (ev == "within") web->locationChangedWithinPage(text("title").c_str(), text("uri").c_str());
        else if (ev == "failed")
            web->loadFailed(text("domain").c_str(), (int)v.getProperty("code", 0), text("text").c_str(), text("uri").c_str());
        else if (ev == "resource") {
            juce::String what = v.getProperty("what", "").toString();
            if (what == "start") {
                // The resource has to be counted before willSendRequest() reports, or the report
                // would lack it.
                web->identifierForInitialRequest();
                web->willSendRequest();
            } else if (what == "finish") web->resourceFinished();
            else web->resourceFailed();
        } else if (ev == "can") can[text("command")] = (bool)v.getProperty("value", false);
        else if (ev == "policy") decide(web, v);
        else if (ev == "key") windowKey(v);
    }

    // A window chord pressed over the page: the window takes it as if pressed in it, once
    // this event is done with (closing the window ends this engine).
    void windowKey(const juce::var& v) {
        juce::KeyPress key = key_of(v);
        if (!key.isValid()) return;
        // The call runs later, when the window may be gone; the safe pointer is then null and the
        // key is dropped.
        juce::Component::SafePointer<juce::Component> top(component.getTopLevelComponent());
        juce::MessageManager::callAsync([top, key] {
            if (top)
                if (auto* peer = top->getPeer()) peer->handleKeyPress(key);
        });
    }

    // Looks among the named keys first, then the function keys, then the visible ASCII characters.
    // A key found in none of them gives an invalid KeyPress, which windowKey() ignores.
    static juce::KeyPress key_of(const juce::var& v) {
        int keyval = (int)v.getProperty("keyval", 0), ch = (int)v.getProperty("char", 0);
        int mods = ((bool)v.getProperty("ctrl", false) ? juce::ModifierKeys::commandModifier : 0) |
                   ((bool)v.getProperty("shift", false) ? juce::ModifierKeys::shiftModifier : 0) |
                   ((bool)v.getProperty("alt", false) ? juce::ModifierKeys::altModifier : 0);
        // The toolkit's key symbols of the keys that have no character.
        static const std::map<int, int> named = {
            {0xff0d, juce::KeyPress::returnKey},   {0xff1b, juce::KeyPress::escapeKey},
            {0xff09, juce::KeyPress::tabKey},      {0xff08, juce::KeyPress::backspaceKey},
            {0xffff, juce::KeyPress::deleteKey},   {0xff51, juce::KeyPress::leftKey},
            {0xff52, juce::KeyPress::upKey},       {0xff53, juce::KeyPress::rightKey},
            {0xff54, juce::KeyPress::downKey},     {0xff50, juce::KeyPress::homeKey},
            {0xff57, juce::KeyPress::endKey},      {0xff55, juce::KeyPress::pageUpKey},
            {0xff56, juce::KeyPress::pageDownKey}};
        int code = 0;
        if (auto it = named.find(keyval); it != named.end()) code = it->second;
        else if (keyval >= 0xffbe && keyval <= 0xffc9) code = juce::KeyPress::F1Key + (keyval - 0xffbe);
        else if (ch > 0x20 && ch < 0x7f) code = ch;
        if (code == 0) return {};
        return juce::KeyPress(code, juce::ModifierKeys(mods), 0);
    }

    // Puts the child's question to the bridge and answers with the same id. Only Use lets the
    // child go on; Ignore and Handled both send false. A missing "gesture" counts as no click and
    // a missing "main" as the main frame.
    void decide(KelWeb* web, const juce::var& v) {
        kelweb::Navigation n;
        n.url = v.getProperty("url", "").toString().toStdString();
        n.source = v.getProperty("source", "").toString().toStdString();
        n.mainFrame = (bool)v.getProperty("main", true);
        n.userGesture = (bool)v.getProperty("gesture", false);
        juce::var id = v.getProperty("id", 0);
        kelweb::Policy p = web->decidePolicy(n);
        bool use = p == kelweb::Policy::Use;
        // A new window's page loads in this view instead.
        if (use && (bool)v.getProperty("newwindow", false)) {
            use = false;
            // The refusal of the new window goes out before the order to load its address here.
            send("decide", {{"id", id}, {"use", false}});
            web->createWebViewWithRequest(n.url);
            return;
        }
        send("decide", {{"id", id}, {"use", use}});
    }

    // Takes everything down in order: the timer first, so no event is handled meanwhile, then the
    // child's input, the process and last the embedded page. It also works after a start() that
    // failed halfway, since each step allows for what was not created.
    void stop() {
        stopTimer();
        if (toChild >= 0) close(toChild);
        toChild = -1;
        if (pid > 0) {
            // The child ends on end of input; one that does not is told to.
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            int status = 0;
            // Looks every 5 ms whether the child has ended, which also collects its exit status.
            // After two seconds it gets SIGTERM, and the next wait lasts until it is gone.
            while (waitpid(pid, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > until) {
                    kill(pid, SIGTERM);
                    waitpid(pid, &status, 0);
                    break;
                }
                usleep(5000);
            }
        }
        pid = -1;
        if (fromChild >= 0) close(fromChild);
        fromChild = -1;
        // The component lets go of the page before it is destroyed, and the watcher goes before
        // the page it refers to.
        component.setPage(nullptr);
        follow.reset();
        if (embed) embed->removeClient();
        embed.reset();
    }

    MyWebComponent& component;
    std::unique_ptr<juce::XEmbedComponent> embed;
    std::unique_ptr<FollowAncestors> follow;
    pid_t pid = -1;
    int toChild = -1, fromChild = -1;
    long nextId = 1;
    bool plugged = false;
    // Holds bytes received after the last complete line.
    std::string input;
    // Parsed events in order of arrival, filled by pump() and emptied by the timer; await() takes
    // its own answer out of the middle.
    std::deque<juce::var> events;
    std::map<std::string, bool> can;
};

} // namespace

// Returns null when the child could not be started; the engine made here is then destroyed, and
// its destructor clears what start() had set up.
std::unique_ptr<kelweb::WebEngine> kelweb_process_engine(MyWebComponent& component) {
    auto e = std::make_unique<ProcessEngine>(component);
    if (!e->start()) return nullptr;
    return e;
}
