// The system clipboard on a real X display: Kel's copy is read by another program,
// another program's copy moves the change number and is read back byte for byte,
// and a patcher copied from one patcher is pasted into another through the X
// clipboard, where its boxes compute over their cords.
#include "patcher/kel_boxservices.h"
#include "sched/kel_systemclip.h"
#include "tests/app/xdisplay.h"
#include "tests/patcher/patcher_env.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool have(const char* program) {
    std::string path = std::string("/usr/bin/") + program;
    return access(path.c_str(), X_OK) == 0;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs a program while the toolkit's loop keeps answering the X server (a program
// that reads our clipboard waits for our answer); false when it does not end in time.
bool run_pumping(std::vector<std::string> args) {
    pid_t pid = -1;
    xdisplay::run(std::move(args), false, &pid);
    if (pid <= 0) return false;
    int status = 0;
    bool done = xdisplay::pump_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 5000);
    return done && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Another program copies the text: xclip keeps serving it in the background.
bool other_program_copies(const std::string& text) {
    std::string file = kptest::temp_dir() + "/clip.txt";
    std::ofstream(file, std::ios::binary) << text;
    return run_pumping({"xclip", "-selection", "clipboard", "-i", file});
}

std::string clip_text() {
    t_handle h = sysmem_newhandle(0);
    long n = 0;
    systemclip_gettext(&n, h);
    std::string s(*h, size_t(n));
    sysmem_freehandle(h);
    return s;
}

long ask(t_object* clip, const char* sel, void* a = nullptr, void* b = nullptr) {
    return (long)(t_atom_long)object_method(clip, gensym(sel), a, b);
}

} // namespace

TEST(SystemClipboardX, TextAndChangeNumbersBetweenPrograms) {
    KEL_NEEDS_DISPLAY("SystemClipboardX.TextAndChangeNumbersBetweenPrograms");
    if (!have("xclip")) GTEST_SKIP() << "xclip is not installed";
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI gui;
    kptest::init();
    ASSERT_EQ(systemclip_usetoolkit(), 1);

    // Another program's copy, with characters beyond ASCII.
    const std::string theirs = "caf\xc3\xa9 \xe2\x82\xac 5 \xf0\x9f\x8e\xb5";
    long before = systemclip_changenumber();
    ASSERT_TRUE(other_program_copies(theirs));
    long after = systemclip_changenumber();
    EXPECT_NE(after, before) << "another program's copy must move the change number";
    EXPECT_EQ(clip_text(), theirs);
    EXPECT_EQ(systemclip_changenumber(), after) << "reading changes nothing";

    // Kel's copy, read by another program.
    const std::string ours = "ours \xc3\xa9t\xc3\xa9";
    systemclip_puttext(ours.data(), long(ours.size()));
    EXPECT_NE(systemclip_changenumber(), after);
    EXPECT_EQ(clip_text(), ours);
    std::string out = kptest::temp_dir() + "/out.txt";
    ASSERT_TRUE(run_pumping({"sh", "-c", "xclip -o -selection clipboard > '" + out + "'"}));
    EXPECT_EQ(read_file(out), ours);

    // Two copies in a row by other programs move it each time.
    long n0 = systemclip_changenumber();
    ASSERT_TRUE(other_program_copies("one"));
    long n1 = systemclip_changenumber();
    ASSERT_TRUE(other_program_copies("two"));
    long n2 = systemclip_changenumber();
    EXPECT_NE(n1, n0);
    EXPECT_NE(n2, n1);
    EXPECT_EQ(clip_text(), "two");
    EXPECT_EQ(systemclip_getimage(nullptr), -1);
    systemclip_setbackend(nullptr);
}

TEST(SystemClipboardX, PatcherCopiedInOnePastesIntoAnother) {
    KEL_NEEDS_DISPLAY("SystemClipboardX.PatcherCopiedInOnePastesIntoAnother");
    if (!have("xclip")) GTEST_SKIP() << "xclip is not installed";
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI gui;
    kptest::init();
    ASSERT_EQ(systemclip_usetoolkit(), 1);
    t_object* clip = (t_object*)object_new_typed(gensym("nobox"), gensym("clipboard"), 0, nullptr);
    ASSERT_NE(clip, nullptr);

    t_jpatcher* from = jpatcher_load(kptest::fixture_path("flat.kelpat").c_str(), 0);
    ASSERT_NE(from, nullptr);
    t_dictionary* d = dictionary_new();
    ASSERT_EQ(jpatcher_appendtodictionary(from, d), 0);
    ASSERT_EQ(ask(clip, "fromdictionary_compress", d, (void*)(t_atom_long)1), 0);
    object_free(d);
    EXPECT_EQ(ask(clip, "datatypes"), 5);

    // The copy travels through another program and back, as a paste in a second
    // instance would see it.
    std::string copied = kptest::temp_dir() + "/copied.txt";
    ASSERT_TRUE(run_pumping({"sh", "-c", "xclip -o -selection clipboard > '" + copied + "'"}));
    ASSERT_TRUE(other_program_copies(read_file(copied)));
    EXPECT_EQ(ask(clip, "datatypes"), 5) << "the cache must see the other program's copy";

    t_dictionary* pasted = nullptr;
    ASSERT_EQ(ask(clip, "todictionary", &pasted), 0);
    auto* to = (t_jpatcher*)object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr);
    ASSERT_EQ(jpatcher_pastefromdictionary(to, pasted), 0);
    object_free(pasted);
    long lines = 0, from_lines = 0;
    for (t_jpatchline* l = jpatcher_get_firstline(to); l; l = jpatchline_get_nextline(l)) lines++;
    for (t_jpatchline* l = jpatcher_get_firstline(from); l; l = jpatchline_get_nextline(l)) from_lines++;
    EXPECT_EQ(jpatcher_get_count(to), jpatcher_get_count(from));
    EXPECT_EQ(lines, from_lines);
    kptest::received().clear();
    jpatcher_loadbang(from);
    std::vector<std::string> expect = kptest::received();
    ASSERT_FALSE(expect.empty());
    kptest::received().clear();
    jpatcher_loadbang(to);
    EXPECT_EQ(kptest::received(), expect) << "the pasted boxes compute as the copied ones";

    // Text that is no patcher, and a damaged compressed patcher, paste nothing.
    for (std::string bad : {std::string("just words"), read_file(copied).replace(120, 6, "!!!!!!")}) {
        ASSERT_TRUE(other_program_copies(bad));
        kptest::Capture cap;
        t_dictionary* none = nullptr;
        EXPECT_NE(ask(clip, "todictionary", &none), 0);
        EXPECT_EQ(none, nullptr);
        EXPECT_TRUE(cap.has("clipboard JSON conversion")) << cap.all();
    }
    object_free(to);
    object_free(from);
    object_free(clip);
    systemclip_setbackend(nullptr);
}
