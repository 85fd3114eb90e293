// The toolkit's message manager, the kernel and Kel's audio classes for the whole test
// program, on a private folder tree.
#include "tests/media/audio/toolkit/audio_env.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "files/kel_path.h"
#include "media/audio/kel_audio.h"
#include "tests/support/temp_home.h"

namespace audiotest {

namespace {
// Sets up one temporary root, JUCE and the class registrations before the first test, and shuts
// down the audio wrapper and JUCE after the last. g_root is filled in SetUp, so scratch gives a
// folder under it only from then on.
std::string g_root;
}

std::string scratch(const char* name, short* path) {
    std::string dir = g_root + "/" + name;
    keltest::make_dirs(dir);
    if (path) *path = path_new_fromposix(dir.c_str());
    return dir;
}

} // namespace audiotest

namespace {
class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        audiotest::g_root = keltest::make_temp_home("kel-audio-test");
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        init = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        obex_init();
        path_init();
        jsoundfile_initclass();
        jaw_typelist_initclass();
        jaudiowrapper_initclass();
        jpluginwrapper_initclass();
    }
    void TearDown() override {
        // Runs while JUCE is still initialised; init goes last.
        jaudiowrapper_quit();
        init.reset();
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> init;
};
// Registered during static initialisation, before the tests run; GoogleTest takes ownership of the
// object.
const auto* registered = ::testing::AddGlobalTestEnvironment(new Environment);
} // namespace
