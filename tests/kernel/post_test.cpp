/*
 * Checks what the posting calls deliver: the kind, flags and text of each line, the running error
 * count, the mirror to a syslog sink and the error listener. Each test sets up a PostCapture
 * before it posts and compares what was caught. The sink, listener, mirror switch and locale
 * outlast a single test, so a test that changes one sets it back before it ends.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "kernel/kel.h"
#include "kernel/kel_post.h"
#include "tests/support/post_capture.h"

TEST(Post, KindsFlagsAndErrorCount) {
    keltest::PostCapture cap;
    // The count runs on across tests, so only the difference is checked. Of the eight calls, error
    // and object_error raise it; warnings and bugs do not.
    long errors = error_count();
    post("p %d", 1);
    error("e %s", "x");
    warn("w");
    bug("b");
    t_object* none = nullptr;
    object_post(none, "op");
    object_error(none, "oe");
    object_warn(none, "ow");
    object_bug(none, "ob");
    auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 8u);
    const long kinds[] = {0, 1, 2, 3, 0, 1, 2, 3};
    const char* texts[] = {"p 1", "e x", "w", "b", "op", "oe", "ow", "ob"};
    for (size_t i = 0; i < 8; i++) {
        EXPECT_EQ(lines[i].kind, kinds[i]) << i;
        EXPECT_EQ(lines[i].flags, POST_LINE_FLAGS) << i;
        EXPECT_EQ(lines[i].text, texts[i]) << i;
    }
    EXPECT_EQ(error_count(), errors + 2);
}

TEST(Post, LinesAreCutAt2048Bytes) {
    keltest::PostCapture cap;
    std::string big(5000, 'z');
    post("%s", big.c_str());
    auto t = cap.texts();
    ASSERT_EQ(t.size(), 1u);
    // The limit includes the closing zero, which leaves 2047 of the 5000 characters.
    EXPECT_EQ(t[0], std::string(2047, 'z'));
}

TEST(Post, TextIsNeverAFormat) {
    keltest::PostCapture cap;
    object_poststring(nullptr, POST_KIND_POST, POST_LINE_FLAGS, "%s %n %d");
    ASSERT_EQ(cap.texts().size(), 1u);
    EXPECT_EQ(cap.texts()[0], "%s %n %d");
}

namespace {
// The sink and listener are plain functions without a context argument, so what they hear goes
// into globals that the test clears first.
std::vector<std::string> g_syslog;
void syslog_sink(const char* text) { g_syslog.push_back(text); }
std::vector<std::string> g_errors;
void error_listener(t_object*, const char* text) { g_errors.push_back(text); }
} // namespace

TEST(Post, MirrorCpostAndErrorListener) {
    keltest::PostCapture cap;
    g_syslog.clear();
    t_syslog_sink old = kel_set_syslog_sink(&syslog_sink);
    cpost("debug %d", 7);
    EXPECT_TRUE(cap.texts().empty());   // never to the console
    post("not mirrored");
    kel_set_mirrortoconsole(1);
    post("mirrored");
    error("mirrored error");
    kel_set_mirrortoconsole(0);
    kel_set_syslog_sink(old);
    // Mirrored lines end in a newline while cpost text is passed on as written.
    EXPECT_EQ(g_syslog, (std::vector<std::string>{"debug 7", "mirrored\n", "mirrored error\n"}));
    EXPECT_EQ(cap.texts().size(), 3u);

    g_errors.clear();
    t_error_listener prev = kel_set_error_listener(&error_listener);
    error("one");
    post("not an error");
    object_error(nullptr, "two");
    kel_set_error_listener(prev);
    EXPECT_EQ(g_errors, (std::vector<std::string>{"one", "two"}));
}

TEST(Post, NumbersUseTheCLocale) {
    const char* old = setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string it returned.
    std::string saved = old ? old : "C";
    bool have = setlocale(LC_NUMERIC, "de_DE.UTF-8") || setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    keltest::PostCapture cap;
    post("%.2f", 1.5);
    setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(cap.texts()[0], "1.50");
    if (!have) GTEST_SKIP() << "no locale with a decimal comma installed";
}
