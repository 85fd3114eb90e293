// The toolkit's message manager and the kernel for the whole test program, on a private
// folder tree. Windows open only in the tests that run themselves under a display.
#include <gtest/gtest.h>
#include "app/kel_patcherclasses.h"
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "kernel/kel.h"
#include "patcher/jpatcher.h"
#include "tests/support/temp_home.h"

namespace {
class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        keltest::make_temp_home("kel-interaction-test");
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        init = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        obex_init();
        path_init();
        fileformat_init();
        kel_patcherclasses_init();
    }
    void TearDown() override { init.reset(); }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> init;
};
const auto* registered = ::testing::AddGlobalTestEnvironment(new Environment);
} // namespace
