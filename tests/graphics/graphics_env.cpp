// The toolkit's message manager for the whole test program (SVG drawables take
// its lock), and a path resolver over a temporary folder.
#include "graphics_fixture.h"

namespace gfxtest {

juce::File tempFolder() {
    // Both statics run on the first call, so the folder is made once and each later call returns
    // the same one.
    static juce::TemporaryFile dir("kel-graphics-test");
    static bool made = dir.getFile().createDirectory().wasOk();
    (void)made;
    return dir.getFile();
}

// Refuses any id but kTempPath. With mustexist false a name with no file yet still resolves, which
// lets a picture be written to a new file.
static bool resolve(const char* name, short path, bool mustexist, juce::String& out) {
    if (path != kTempPath) return false;
    juce::File f = tempFolder().getChildFile(juce::String::fromUTF8(name));
    if (mustexist && !f.existsAsFile()) return false;
    out = f.getFullPathName();
    return true;
}

// Leaves *path untouched when the file is absent.
static bool locate(const char* name, short* path) {
    if (!tempFolder().getChildFile(juce::String::fromUTF8(name)).existsAsFile()) return false;
    *path = kTempPath;
    return true;
}

void installTestResolvers() {
    kelgfx::setPathResolver(resolve);
    kelgfx::setFileLocator(locate);
}

namespace {
class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        init = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        obex_init();
        installTestResolvers();
    }
    void TearDown() override {
        // The drawing layer shuts down while the toolkit still runs; init goes last for that
        // reason.
        jgraphics_shutdown();
        jgraphics_cleanup();
        tempFolder().deleteRecursively();
        init.reset();
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> init;
};
// Registered during static initialisation, before the tests run. GoogleTest takes ownership, so
// nothing here deletes it.
const auto* registered = ::testing::AddGlobalTestEnvironment(new Environment);
} // namespace

} // namespace gfxtest
