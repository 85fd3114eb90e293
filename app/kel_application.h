// The toolkit application class and the run options of one process.
#ifndef KEL_APPLICATION_H
#define KEL_APPLICATION_H

#include "app/kel_entry.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>

namespace kelapp {

struct Options {
    bool headless = false;
    bool trace = false;
    bool trace_times = false;   // each start-up step with the time it took
    double run_for_ms = -1;
    bool restore = false;   // a headless run takes the crash recovery only when asked
    // --write-refpages FOLDER [--refpage-digests FILE] [--refpage-bundles FILE]: the build's
    // step that writes the reference pages, then ends.
    std::string refpages, refdigests, refbundles;
    // --write-docpages FOLDER (with --write-refpages): the documentation pages written from
    // Kel's tables and the reference pages just written.
    std::string docpages;
};
Options& options();

// Opens one patcher file; false after one console error saying why.
bool open_file(const std::string& path);

// A one-shot timer on the message loop's own poll (a timerfd): no timer thread, and
// one wake-up of the main thread per expiry. Main thread only.
class LoopTimer {
public:
    explicit LoopTimer(std::function<void()> fn);
    ~LoopTimer();
    LoopTimer(const LoopTimer&) = delete;
    LoopTimer& operator=(const LoopTimer&) = delete;
    void start(double ms);   // (re)arms; at least a microsecond
    void stop();

private:
    std::function<void()> fn_;
    int fd_ = -1;
    bool armed_ = false;
};

// Runs the main-thread passes of the scheduler's pump (its queues, the system queue
// and the poll) from the message loop: a pass is posted to the loop, or after a wait
// with a one-shot loop timer, as the pump's spacing asks.
class MainThreadEventHandler : public juce::MessageListener {
public:
    MainThreadEventHandler();
    ~MainThreadEventHandler() override;
    void handleMessage(const juce::Message&) override;
    void invoke();
    void postMessage();
    void postAfter(long ms);
    static double millisecondsUntilNextMessageisAllowed();
    static void triggerSchedDequeue();
    static void triggerSysqelemDequeue();
    static void triggerSchedPoll();

private:
    void doFirstTimeInit();
    bool firstpassdone_ = false;
    LoopTimer timer_;
};

class KelApplication : public juce::JUCEApplication, public juce::FocusChangeListener {
public:
    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted(const juce::String& commandLine) override;
    void systemRequestedQuit() override;
    void suspended() override {}
    void resumed() override {}
    void unhandledException(const std::exception*, const juce::String&, int) override {}
    void earlyInitialize();
    void processCommandLine(const juce::StringArray& arguments);
    void globalFocusChanged(juce::Component* focused) override;
    // Hides every temporary top-level window, last to first.
    static void hideAllTemporaryWindows();
    // The innermost visible component under a screen point that accept takes, or null:
    // the front-most window containing the point decides.
    static juce::Component* findAcceptableComponentAt(juce::Point<int> screenPoint,
                                                      const std::function<bool(juce::Component*)>& accept);
    // The same search inside one component, the point in its own coordinates.
    static juce::Component* getAcceptableComponentAt(juce::Component* c, juce::Point<int> p,
                                                     const std::function<bool(juce::Component*)>& accept);

private:
    bool inactive_ = false;
    bool started_ = false;
};

} // namespace kelapp

#endif
