// The toolkit application: its message loop drives the main-thread pump; headless
// runs open their files, run until nothing is pending and quit.
#include "app/kel_app.h"
#include "app/kel_application.h"
#include "ui/platform/kel_panels.h"
#include "app/kel_supportinfo.h"
#include "ui/platform/kel_platformui.h"
#include "ui/widgets/dialogs/kel_jdialog.h"
#include "ui/widgets/interface/kel_interface.h"

#include "console/kel_console.h"
#include "console/kel_controller.h"
#include "console/kel_consolewindow.h"
#include "browser/kel_unibrowser.h"
#include "files/kel_path.h"
#include "files/kel_pathextra.h"
#include "help/kel_docpages.h"
#include "help/kel_refpages.h"
#include "media/dsp/kel_dsp.h"
#include "kernel/kel_loader.h"
#include "kernel/kel_post.h"
#include "media/midi/kel_midi.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_fileload.h"
#include "patcher/kel_processending.h"
#include "patcher/kel_workspace.h"
#include "sched/kel_qelem.h"
#include "sched/kel_remote.h"
#include "sched/kel_sched.h"
#include "sched/sched_seam.h"

#include <filesystem>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

extern "C" {
// The window, menu and font panel layers, once they exist.
__attribute__((weak)) void jwind_notifyprocessactive(long active);
__attribute__((weak)) void jmenu_startup(void);
__attribute__((weak)) void fontpanel_refresh(void);
__attribute__((weak)) void kel_windows_install(void);
__attribute__((weak)) void kel_windows_install_commands(void);
__attribute__((weak)) void kel_refreshall(void);
__attribute__((weak)) long jwind_closeall(void);
__attribute__((weak)) long jwind_visiblecount(void);
__attribute__((weak)) void patcherview_lookandfeel_ondemand(long on);
}

namespace kelapp {

Options& options() {
    static Options o;
    return o;
}

namespace {

// The documents the command line opened, by name: closing a document's window frees
// the patcher, so only one the loader still lists as open is there to free.
struct Document {
    t_jpatcher* patcher;
    std::string file;
    short path;
};
std::vector<Document> g_documents;
char* g_commandline = nullptr;   // all arguments joined by blanks; kept for the process
long g_opened = 0;
long g_failed = 0;

MainThreadEventHandler* g_handler = nullptr;   // the run object's; main thread
void pump_post() {
    // Any thread: the message goes to the loop, which hands it to the handler.
    if (g_handler) g_handler->postMessage();
    else juce::MessageManager::callAsync([] { kel_pump_invoke(); });
}
void pump_post_after(long ms) {
    if (juce::MessageManager::getInstance()->isThisTheMessageThread() && g_handler) g_handler->postAfter(ms);
    else juce::MessageManager::callAsync([ms] {
        if (g_handler) g_handler->postAfter(ms);
        else kel_pump_invoke();
    });
}

// Any thread: the toolkit's message post wakes the loop through its own descriptor.
void pump_call(void (*fn)(void*), void* arg) {
    juce::MessageManager::callAsync([fn, arg] { fn(arg); });
}

// While the reference pages are written, only the writer's own rows ("refpages: ...") are
// printed: the boxes it makes to read their ports post what they would in a patcher
// (arguments missing, no window to show), which says nothing about the pages.
bool g_writing_refpages = false;

// Headless console: rows of error kinds to standard error, the others to standard output.
void print_row(const t_postrow* r) {
    if (g_writing_refpages && std::strncmp(r->text, "refpages: ", 10) != 0) return;
    FILE* f = (r->kind == 1 || r->kind == 3) ? stderr : stdout;
    const char* src = r->refname ? r->refname->s_name : "";
    if (*src) std::fprintf(f, "%s: %s\n", src, r->text);
    else std::fprintf(f, "%s\n", r->text);
    std::fflush(f);
}
void syslog_to_stderr(const char* text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
}

long close_documents() {
    // Documents close newest first, as windows close from the front.
    while (!g_documents.empty()) {
        Document d = g_documents.back();
        g_documents.pop_back();
        if (loader_findtoplevelwindow(d.file.c_str(), d.path) == (t_object*)d.patcher) object_free(d.patcher);
    }
    return 0;
}
// A windowed quit first closes the windows, each asking to save its changes; one
// refusal (Cancel) keeps the application running.
bool quit_ends_main_loop();
long close_windows_then_documents() {
    if (!options().headless && jwind_closeall && jwind_closeall() != 0) return -1;
    // A headless quit that ends the main loop with nothing queued is the process's end:
    // what only memory would free is left to the exit.
    bool ending = options().headless && quit_ends_main_loop() && !kel_pump_pending();
    if (ending) jpatcher_setprocessending(1);
    return close_documents();
}
// After a nested loop (a modal alert) the toolkit's outer loop can go back to sleep
// without looking at the quit it was told of; with no window left nothing would wake it.
// A byte on a pipe of the loop's own does.
void wake_loop() {
    static int fds[2] = {-1, -1};
    if (fds[0] < 0) {
        if (pipe(fds) != 0) return;
        juce::LinuxEventLoop::registerFdCallback(fds[0], [](int fd) {
            char b[16];
            [[maybe_unused]] ssize_t n = read(fd, b, sizeof b);
        });
    }
    char b = 1;
    [[maybe_unused]] ssize_t n = write(fds[1], &b, 1);
}
// The quit sequence ends the loop through the run object.
void end_loop() {
    if (t_object* run = (t_object*)gensym("kelapplication")->s_thing) object_method(run, gensym("quit"), (void*)1);
    else juce::JUCEApplicationBase::quit();
    if (!options().headless && juce::MessageManager::getInstance()->hasStopMessageBeenSent()) wake_loop();
}

bool nothing_pending() {
    if (kel_pump_pending()) return false;
    if (sysmidi_listening()) return false;   // a patch waits for MIDI
    if (sys_getdspstate()) return false;     // audio runs until it is switched off
    // A listening object server waits for its clients until "quit".
    if (t_object* server = kelserver_instance(); server && kelserver_islistening(server)) return false;
    // A clock function still running may set its clock again at its end.
    if (sched_clocksfiring()) return false;
    // A file watcher's clock only waits out a burst of changes to refresh what Kel knows
    // of its files: a batch run that is done does not wait for it.
    return !scheduler_hasclocks_besides(scheduler_getglobal(), gensym("filewatcher"));
}

// Watches a headless run: quits after --run-for, or once two looks in a row find
// nothing waiting. A look is cheap and runs on a loop timer (a headless run starts no
// timer thread): right after start-up and right after a look that found nothing the
// next comes at once, on the loop's next pass (a quarter millisecond between them had
// been half a millisecond of every batch run spent waiting), so a batch run ends as soon
// as it is done; while work is pending the looks space out, doubling up to 20 ms.
class IdleWatch {
public:
    IdleWatch() : timer_([this] { look(); }) {
        started_ = juce::Time::getMillisecondCounterHiRes();
        // The watch's start counts as the look before the first: a clock that fired during
        // start-up shows in what it waits for, so the first look need not be spent on it.
        runs_ = sched_clockruns();
        timer_.start(kSoonMs);
    }

private:
    static constexpr double kSoonMs = 0.001, kLongMs = 20;
    void look() {
        const Options& o = options();
        double elapsed = juce::Time::getMillisecondCounterHiRes() - started_;
        if (o.run_for_ms >= 0 && elapsed >= o.run_for_ms) {
            quit("quit");
            return;
        }
        // A clock that fired since the last look may be about to be set again.
        long runs = sched_clockruns();
        if (nothing_pending() && runs == runs_) {
            // Nothing is queued to go before it: the quit sequence starts at once rather
            // than from the low-priority queue, whose passes are spaced out.
            if (++idle_ >= 2) {
                quit("quitnow");
                return;
            }
            interval_ = kSoonMs;
        } else {
            idle_ = 0;
            interval_ = std::min(kLongMs, interval_ * 2);
        }
        runs_ = runs;
        double next = interval_;
        if (o.run_for_ms >= 0) next = std::min(next, std::max(kSoonMs, o.run_for_ms - elapsed));
        timer_.start(next);
    }
    void quit(const char* message) {
        timer_.stop();
        t_object* kel = kel_globalobject();
        if (kel) typedmess(kel, gensym(message), 0, nullptr);
    }
    LoopTimer timer_;
    double started_ = 0;
    double interval_ = kSoonMs;
    int idle_ = 0;
    long runs_ = -1;
};
std::unique_ptr<IdleWatch> g_watch;

// The run object "kelapplication": nested message loops and the end of the main one.
struct t_kelapplication {
    t_object ob;
    t_atom_long depth;
    MainThreadEventHandler* handler;
};
t_class* s_runclass = nullptr;
t_kelapplication* s_run = nullptr;

// No nested loop runs: the quit ends the main one.
bool quit_ends_main_loop() { return !s_run || s_run->depth == 0; }

void* run_run(t_kelapplication* x) {
    t_atom_long n = ++x->depth;
    auto* mm = juce::MessageManager::getInstance();
    while (x->depth == n) {
        if (!mm->runDispatchLoopUntil(10)) break;   // the application is quitting
    }
    return nullptr;
}
void* run_quit(t_kelapplication* x, long flag) {
    if (x->depth > 0) --x->depth;
    else if (flag) juce::JUCEApplicationBase::quit();
    return nullptr;
}
void* run_notify(t_kelapplication* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    t_object* kel = kel_globalobject();
    if (msg == gensym("attr_modified") && sender == kel && data) {
        t_symbol* name = (t_symbol*)object_method(data, gensym("getname"));
        if (name == gensym("eventinterval"))
            kel_pump_seteventinterval((double)object_attr_getlong(kel, gensym("eventinterval")));
    }
    return nullptr;
}
void* run_new() {
    t_kelapplication* x = (t_kelapplication*)object_alloc(s_runclass);
    if (!x) return nullptr;
    x->depth = 0;
    x->handler = new MainThreadEventHandler();
    g_handler = x->handler;
    return x;
}
void run_free(t_kelapplication* x) {
    if (g_handler == x->handler) g_handler = nullptr;
    delete x->handler;
    x->handler = nullptr;
}

void kelapplication_initclass() {
    if (s_runclass) return;
    s_runclass = class_new("kelapplication", (method)run_new, (method)run_free, sizeof(t_kelapplication), nullptr,
                           A_CANT, 0);
    class_addmethod(s_runclass, (method)run_run, "run", A_CANT, 0);
    class_addmethod(s_runclass, (method)run_quit, "quit", A_CANT, 0);
    class_addmethod(s_runclass, (method)run_notify, "notify", A_CANT, 0);
    class_register(gensym("nobox"), s_runclass);
}

void kelapplication_init() {
    kelapplication_initclass();
    s_run = (t_kelapplication*)run_new();
    gensym("kelapplication")->s_thing = &s_run->ob;
    if (t_object* kel = kel_globalobject()) {
        object_attach_byptr(s_run, kel);
        kel_pump_seteventinterval((double)object_attr_getlong(kel, gensym("eventinterval")));
    }
    kelapplication_triggersysqelemdequeue();
    kelapplication_triggerscheddequeue();
}
void kelapplication_free() {
    if (!s_run) return;
    if (gensym("kelapplication")->s_thing == &s_run->ob) gensym("kelapplication")->s_thing = nullptr;
    object_free(s_run);
    s_run = nullptr;
}

} // namespace

// A command-line path becomes a folder and a file name; the loader opens it by its kind.
bool open_file(const std::string& arg) {
    char file[MAX_PATH_CHARS];
    short path = 0;
    // Names on the command line are relative to the folder Kel was started in.
    std::error_code ec;
    std::string full = arg.empty() || arg[0] == '/' ? arg : std::filesystem::absolute(arg, ec).string();
    if (ec) full = arg;
    if (path_frompathname(full.c_str(), &path, file) != 0) {
        error("Kel: unable to open %s", arg.c_str());
        return false;
    }
    if (!file[0]) {   // the name was a folder's
        error("Kel: unable to open %s: it is a folder", arg.c_str());
        return false;
    }
    if (!dropload(file, path)) return false;   // the loader has said what was wrong
    if (auto* p = (t_jpatcher*)loader_findtoplevelwindow(file, path)) {
        if (std::none_of(g_documents.begin(), g_documents.end(), [&](const Document& d) { return d.patcher == p; }))
            g_documents.push_back({p, file, path});
        // With a display the document opens in its window.
        if (!options().headless && zgetfn((t_object*)p, gensym("vis"))) object_method(p, gensym("vis"));
    }
    return true;
}

void process_commandline_args(const juce::StringArray& args) {
    for (const juce::String& raw : args) {
        juce::String a = raw.trim().unquoted();
        std::string s = a.toStdString();
        if (s == "/sms") break;
        long n = 0;
        char rest = 0;
        if (std::sscanf(s.c_str(), "kfr_%ld%c", &n, &rest) == 1) break;
        if (s.empty() || s[0] == '-') continue;
        if (open_file(s)) ++g_opened;
        else ++g_failed;
    }
}

namespace {
// The options README.md describes; every other argument that begins with "-" is skipped.
constexpr const char* kUsage =
    "Usage: kel [OPTION]... [FILE]...\n"
    "Opens each FILE (patchers, help files, collectives, snapshots, devices) in Kel.\n"
    "\n"
    "  --headless        run without windows (also when there is no display): console\n"
    "                    rows go to standard output as SOURCE: TEXT, errors to standard\n"
    "                    error; quits when idle, on \"quit\", or after --run-for\n"
    "  --run-for MS      quit after MS milliseconds\n"
    "  --trace-startup   list the start-up steps as they run\n"
    "  --restore         let a headless run reopen the documents a crashed run left\n"
    "  --help            show this help and quit\n"
    "  --version         show the version and quit\n"
    "\n"
    "Other arguments that begin with \"-\" are skipped.\n";
} // namespace

bool print_information(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help")) {
            std::fputs(kUsage, stdout);
            return true;
        }
        if (!std::strcmp(argv[i], "--version")) {
            char version[512] = "";
            sysabout_getversion(version);
            std::printf("Kel %s\n", version);
            return true;
        }
    }
    return false;
}

juce::JUCEApplicationBase* create_application() { return new KelApplication(); }

bool valued(const juce::String& a) {
    return a == "--write-refpages" || a == "--refpage-digests" || a == "--refpage-bundles" || a == "--write-docpages";
}

// Options take their value from the next argument; they are left in the list, since
// the command line skips every argument that begins with "-".
void parse_options(const juce::StringArray& args) {
    Options& o = options();
    for (int i = 0; i < args.size(); ++i) {
        const juce::String& a = args[i];
        if (a == "--headless") o.headless = true;
        else if (a == "--trace-startup") o.trace = true;
        else if (a == "--restore") o.restore = true;
        else if (a == "--run-for" && i + 1 < args.size()) {
            o.run_for_ms = args[i + 1].getDoubleValue();
            ++i;
        } else if (valued(a) && i + 1 < args.size()) {
            std::string v = args[++i].toStdString();
            (a == "--write-refpages"    ? o.refpages
             : a == "--refpage-digests" ? o.refdigests
             : a == "--write-docpages"  ? o.docpages
                                        : o.refbundles) = v;
            if (a == "--write-refpages" || a == "--write-docpages") o.headless = true;
        }
    }
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) o.headless = true;
    if (const char* t = std::getenv("KEL_TRACE"))
        if (std::strstr(t, "startup")) {
            o.trace = true;
            o.trace_times = std::strstr(t, "startup-times") != nullptr;
        }
}

juce::StringArray strip_option_values(const juce::StringArray& args) {
    juce::StringArray out;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--run-for" || valued(args[i])) {
            ++i;
            continue;
        }
        out.add(args[i]);
    }
    return out;
}

} // namespace kelapp

KEL_API const char* kel_savedcommandline(void) { return kelapp::g_commandline; }

namespace kelapp {

// ---- the application object ----

const juce::String KelApplication::getApplicationName() { return "Kel"; }
const juce::String KelApplication::getApplicationVersion() { return "6.0"; }

bool KelApplication::moreThanOneInstanceAllowed() {
    earlyInitialize();
    return true;
}

void KelApplication::earlyInitialize() {
    static bool done = false;
    if (done) return;
    done = true;
    parse_options(getCommandLineParameterArray());
    // A file grown past the size limit fails its write (said and retried as on a full disk)
    // instead of ending the program with the user's work.
    std::signal(SIGXFSZ, SIG_IGN);
    kel_set_steptrace(options().trace_times ? 2 : options().trace ? 1 : 0);
    kel_console_install();
    // System-log lines are for whoever traces a run; otherwise they go to the user's system log.
    if (options().trace) kel_set_syslog_sink(syslog_to_stderr);
    // Windowed runs print the console's rows too (tests of whole runs read them there).
    kelwindow_setrowlistener(print_row);
    // Short runs (a headless batch) end before folder watching starts, and so never pay
    // for tearing the watches down at exit.
    folderwatch_setarmdelay(2000);
    // The arming waits on the loop, so a short run starts no watcher thread either.
    folderwatch_setarmtimer([](long ms) {
        static LoopTimer* timer = new LoopTimer([] { folderwatch_armdue(); });   // for the process
        timer->start(double(ms));
    });
    kel_early_startup();
    // Bundles built with the application sit beside it in a build tree; an installed
    // application's are in <bin>/../lib/kel/externals.
    // The application's folder as the system ran it, not as the command named it: a program
    // found through PATH was named without a folder.
    char app[MAX_PATH_CHARS] = "";
    if (path_toposix(path_getapppath(), app) != 0) return;
    juce::File bin(juce::String::fromUTF8(app));
    for (const juce::File& bundles : {bin.getChildFile("externals"), bin.getParentDirectory().getChildFile("lib/kel/externals")})
        if (bundles.isDirectory()) {
            kel_loader_addfolder(bundles.getFullPathName().toRawUTF8());
            path_addnamed(1, bundles.getFullPathName().toRawUTF8(), 0);
            break;
        }
}

namespace {
// A termination asked by the system (SIGTERM: a logout, a service stop; SIGHUP: the
// terminal gone) ends the run as an interrupt does, through the shutdown, so the quit
// tasks run and outside connections (the JACK client, the object server) are closed
// instead of dropped. The handler only writes a byte; the loop does the rest.
int g_quitpipe[2] = {-1, -1};
void on_quit_signal(int) {
    char b = 1;
    [[maybe_unused]] ssize_t n = write(g_quitpipe[1], &b, 1);
}
void install_quit_signals() {
    if (g_quitpipe[0] >= 0 || pipe2(g_quitpipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    juce::LinuxEventLoop::registerFdCallback(g_quitpipe[0], [](int fd) {
        char b[16];
        [[maybe_unused]] ssize_t n = read(fd, b, sizeof b);
        juce::JUCEApplicationBase::quit();
    });
    struct sigaction sa {};
    sa.sa_handler = on_quit_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}
} // namespace

void KelApplication::initialise(const juce::String&) {
    earlyInitialize();
    install_quit_signals();
    juce::StringArray args = getCommandLineParameterArray();
    // Headless there is no desktop to watch.
    if (!options().headless) juce::Desktop::getInstance().addFocusChangeListener(this);
    juce::String joined = args.joinIntoString(" ");
    if (joined.isNotEmpty() && !g_commandline) g_commandline = strdup(joined.toRawUTF8());
    started_ = true;
    static const t_kel_quit_seam seam{close_windows_then_documents, end_loop};
    kel_quit_seam_set(&seam);
    if (options().headless) sysmidi_ondemand(1);
    if (options().headless) interface_ondemand(1);
    if (options().headless && patcherview_lookandfeel_ondemand) patcherview_lookandfeel_ondemand(1);
    kel_startup_setheadless(options().headless ? 1 : 0);
    if (kel_startup() != 0) {
        quit();
        return;
    }
    kelwindow_initclass();
    if (options().headless) dsp_devicescan_ondemand();
    // A windowed run takes the last run's crash recovery, unless another live run owns
    // it; a headless batch never consumes it unless asked to.
    kelworkspace_claim(!options().headless || options().restore ? 1 : 0);
    kel_jdialog_install(options().headless ? 0 : 1);
    // With a display, patchers open in windows, and the engine's alerts (Stop Scheduler's
    // note among them) show as alert windows rather than console errors.
    if (!options().headless && kel_windows_install) {
        kel_windows_install();
        // The global object's cursor, menu-bar and refresh messages reach the windows from now on.
        t_kel_shell_hooks* shell = kel_shell_hooks();
        shell->showcursor = [](long visible) {
            if (visible) cocoa_utils_showcursor();
            else cocoa_utils_hidecursor();
        };
        shell->showmenubar = [](long visible) { cocoa_utils_showmenubar(visible); };
        if (kel_refreshall) shell->refreshall = kel_refreshall;
    }
    if (kel_windows_install_commands) kel_windows_install_commands();
    if (!options().headless) sched_setalerthandler([](const char* text) { ouchstring("%s", text); });
    if (!options().headless) kel::watch_cancel_key(true);
    fileload_setglobalobject(kel_globalobject());
    // The message loop now carries the main-thread pump, through the run object's handler:
    // made first, so calls queued during start-up reach it and its first pass starts the menus.
    kelapplication_init();
    static const t_kel_pump_seam pump{nullptr, pump_post, pump_post_after, pump_call};
    kel_pump_seam_set(&pump);
    // Windowed, the console window opens before the documents, which then come in front.
    if (!options().headless) kel::console_window_startup();
    if (!options().headless) unibrowser_atstartup();
    if (!options().refpages.empty()) {
        kelwindow_flush();   // the start-up's rows are printed as ever
        g_writing_refpages = true;
        long n = refpages_writeall(options().refpages.c_str(), options().refdigests.c_str(), options().refbundles.c_str());
        kelwindow_flush();
        g_writing_refpages = false;
        if (n < 0) setApplicationReturnValue(1);
        else std::printf("refpages: %ld pages written\n", n);
    }
    if (!options().docpages.empty()) {
        long n = docpages_writeall(options().docpages.c_str(), options().refpages.c_str());
        if (n < 0) setApplicationReturnValue(1);
        else std::printf("docpages: %ld pages written\n", n);
    }
    processCommandLine(strip_option_values(args));
    kelwindow_flush();
    defer_low(nullptr, (method)(void*)+[](void*, t_symbol*, long, t_atom*) -> void* {
        kel_startup_phase2();
        return nullptr;
    }, nullptr, 0, nullptr);
    // The windows carry the menus: a start that opened none (no file, the console closed at
    // the last quit) shows the console, so a person can open, make or quit.
    if (!options().headless && jwind_visiblecount)
        defer_low(nullptr, (method)(void*)+[](void*, t_symbol*, long, t_atom*) -> void* {
            if (jwind_visiblecount() <= 0) kelwindow_show();   // -1: no window made yet
            return nullptr;
        }, nullptr, 0, nullptr);
    if (options().headless) {
        if (g_opened == 0 && g_failed > 0) setApplicationReturnValue(1);
        g_watch = std::make_unique<IdleWatch>();
    }
}

void KelApplication::shutdown() {
    if (!options().headless) juce::Desktop::getInstance().removeFocusChangeListener(this);
    kel::watch_cancel_key(false);
    g_watch.reset();
    kelapplication_free();
    kel_pump_seam_set(nullptr);
    close_documents();
    kel::console_window_shutdown();
    if (started_) kel_shutdown();
    kelwindow_flush();
}

void KelApplication::anotherInstanceStarted(const juce::String& commandLine) {
    juce::StringArray a;
    a.addTokens(commandLine, true);
    processCommandLine(a);
}

void KelApplication::systemRequestedQuit() {
    if (kel_quitting()) {
        quit();
        return;
    }
    if (t_object* kel = kel_globalobject()) typedmess(kel, gensym("quit"), 0, nullptr);
}

void KelApplication::processCommandLine(const juce::StringArray& arguments) { process_commandline_args(arguments); }

// The window layer hears when the application comes to the front or leaves it.
void KelApplication::globalFocusChanged(juce::Component*) {
    bool front = juce::Process::isForegroundProcess();
    if (front && inactive_) {
        inactive_ = false;
        if (jwind_notifyprocessactive) jwind_notifyprocessactive(1);
    } else if (!front && !inactive_) {
        inactive_ = true;
        hideAllTemporaryWindows();
        if (jwind_notifyprocessactive) jwind_notifyprocessactive(0);
    }
}

void KelApplication::hideAllTemporaryWindows() {
    if (options().headless) return;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents() - 1; i >= 0; --i) {
        juce::Component* c = desktop.getComponent(i);
        juce::ComponentPeer* peer = c ? c->getPeer() : nullptr;
        if (peer && (peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary)) c->setVisible(false);
    }
}

juce::Component* KelApplication::getAcceptableComponentAt(juce::Component* c, juce::Point<int> p,
                                                          const std::function<bool(juce::Component*)>& accept) {
    if (!c || !c->isVisible() || p.x < 0 || p.y < 0 || p.x >= c->getWidth() || p.y >= c->getHeight()) return nullptr;
    for (int i = c->getNumChildComponents() - 1; i >= 0; --i) {
        juce::Component* child = c->getChildComponent(i);
        if (juce::Component* r = getAcceptableComponentAt(child, child->getLocalPoint(c, p), accept)) return r;
    }
    return accept && accept(c) ? c : nullptr;
}

juce::Component* KelApplication::findAcceptableComponentAt(juce::Point<int> screenPoint,
                                                           const std::function<bool(juce::Component*)>& accept) {
    if (options().headless) return nullptr;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents() - 1; i >= 0; --i) {
        juce::Component* c = desktop.getComponent(i);
        if (!c) continue;
        juce::Point<int> local = c->getLocalPoint(nullptr, screenPoint);
        if (c->getLocalBounds().contains(local)) return getAcceptableComponentAt(c, local, accept);
    }
    return nullptr;
}

// ---- the loop timer ----

LoopTimer::LoopTimer(std::function<void()> fn) : fn_(std::move(fn)) {
    fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0) return;
    juce::LinuxEventLoop::registerFdCallback(fd_, [this](int fd) {
        uint64_t expiries = 0;
        [[maybe_unused]] ssize_t n = read(fd, &expiries, sizeof expiries);
        if (!armed_) return;
        armed_ = false;
        fn_();
    });
}
LoopTimer::~LoopTimer() {
    if (fd_ < 0) return;
    juce::LinuxEventLoop::unregisterFdCallback(fd_);
    close(fd_);
}
void LoopTimer::start(double ms) {
    if (fd_ < 0) {   // no timer to be had: the call goes to the loop at once
        armed_ = false;
        juce::MessageManager::callAsync([f = fn_] { f(); });
        return;
    }
    long long ns = std::max(1000LL, (long long)(ms * 1e6));
    itimerspec t{};
    t.it_value.tv_sec = (time_t)(ns / 1000000000LL);
    t.it_value.tv_nsec = (long)(ns % 1000000000LL);
    armed_ = true;
    timerfd_settime(fd_, 0, &t, nullptr);
}
void LoopTimer::stop() {
    armed_ = false;
    if (fd_ < 0) return;
    itimerspec t{};
    timerfd_settime(fd_, 0, &t, nullptr);
}

// ---- the main-thread pump's handler ----

MainThreadEventHandler::MainThreadEventHandler() : timer_([this] { invoke(); }) {}
MainThreadEventHandler::~MainThreadEventHandler() { timer_.stop(); }

void MainThreadEventHandler::handleMessage(const juce::Message&) { invoke(); }
void MainThreadEventHandler::postMessage() { juce::MessageListener::postMessage(new juce::Message()); }
void MainThreadEventHandler::postAfter(long ms) { timer_.start((double)std::max(1L, ms)); }

void MainThreadEventHandler::invoke() {
    if (!firstpassdone_) {
        firstpassdone_ = true;
        doFirstTimeInit();
    }
    kel_pump_invoke();
}

// The menus start with the first pass; a font panel already shown is brought up to date.
void MainThreadEventHandler::doFirstTimeInit() {
    if (jmenu_startup) jmenu_startup();
    if (fontpanel_refresh && cocoa_utils_fontpanel_isvisible()) fontpanel_refresh();
}

double MainThreadEventHandler::millisecondsUntilNextMessageisAllowed() { return kel_pump_wait(); }
void MainThreadEventHandler::triggerSchedDequeue() { kelapplication_triggerscheddequeue(); }
void MainThreadEventHandler::triggerSysqelemDequeue() { kelapplication_triggersysqelemdequeue(); }
void MainThreadEventHandler::triggerSchedPoll() { kelapplication_triggerschedpoll(); }

} // namespace kelapp
