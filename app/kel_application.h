// The toolkit application class and the run options of one process.
#ifndef KEL_APPLICATION_H
#define KEL_APPLICATION_H

#include <juce_events/juce_events.h>

#include <string>

namespace kelapp {

struct Options {
    bool headless = false;
    bool trace = false;
    double run_for_ms = -1;
};
Options& options();

// Opens one patcher file; false after one console error saying why.
bool open_file(const std::string& path);

class KelApplication : public juce::JUCEApplicationBase {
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

private:
    bool started_ = false;
};

} // namespace kelapp

#endif
