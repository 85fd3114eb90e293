// The typed-name history: recency, search, and the file it is kept in.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "tests/support/post_capture.h"
#include "tests/ui/widgets/ui_fixture.h"
#include "patcher/kel_userhistory.h"
#include "patcher/userhistory_impl.h"

using namespace keltest;

namespace {

// Gives each test an empty history: both the entries in memory and the saved file are cleared
// before and after it. Both must go, because after a reset the next search loads whatever file is
// in the preferences folder.
class History : public ::testing::Test {
protected:
    std::string prefs;
    void SetUp() override {
        short p = 0;
        preferences_path(nullptr, 1, &p);
        char buf[4096];
        path_toabsolutesystempath(p, "", buf);
        prefs = buf;
        std::remove(file().c_str());
        kelui_userhistory_reset_for_testing();
    }
    void TearDown() override {
        kelui_userhistory_reset_for_testing();
        std::remove(file().c_str());
    }
    std::string file() const { return prefs + "/userhistory.kelpref"; }
    // "text:date" of each entry found, in list order.
    static std::string found(const char* context, const char* text) {
        long n = 0;
        t_historyentry** e = nullptr;
        // The count and array start at zero and null, so a search that finds nothing yields an
        // empty string and frees nothing.
        userhistory_search(gensym(context), text, &n, &e);
        std::string out;
        for (long i = 0; i < n; ++i) out += std::string(i ? " " : "") + e[i]->text->s_name + ":" + std::to_string(e[i]->date);
        // The caller frees the array; the entries it points to are left alone.
        if (e) sysmem_freeptr(e);
        return out;
    }
    static void typed(const char* text) { userhistory_add(gensym("newobj"), gensym(text), gensym("object"), gensym("")); }
};

TEST_F(History, TypingAgainMovesTheNameToTheFront) {
    typed("metro");
    typed("print");
    typed("metro");
    // Dates are a running count, not clock times: "metro" gets 1, "print" 2, then "metro" is
    // redated to 3 instead of being listed twice.
    EXPECT_EQ(found("newobj", ""), "metro:3 print:2");
    EXPECT_EQ(found("othercontext", ""), "");
}

TEST_F(History, SearchIsACaseSensitiveSubstring) {
    for (const char* t : {"Metro", "metronome", "route", "trigger"}) typed(t);
    const struct {
        const char* text;
        const char* want;
    } cases[] = {
        {"metro", "metronome:2"}, {"Metro", "Metro:1"}, {"r", "trigger:4 route:3 metronome:2 Metro:1"},
        {"ro", "route:3 metronome:2 Metro:1"}, {"xyz", ""}, {"", "trigger:4 route:3 metronome:2 Metro:1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(found("newobj", c.text), c.want);
    }
}

TEST_F(History, RestoredEntriesAreRenumberedInFileOrder) {
    // The bare string and the entry without "text" are skipped, leaving three. The stored dates 7,
    // 3 and 9 are ignored: file order counts down from 3 to 1.
    write_file(prefs, "userhistory.kelpref", R"({"newobj": [
        {"kind": "object", "date": 7, "text": "first"},
        {"kind": "object", "othertext": "x", "date": 3, "text": "second"},
        "not an entry", {"kind": "object", "date": 1},
        {"kind": "object", "date": 9, "text": "third"}], "empty": [], "odd": 5})");
    EXPECT_EQ(found("newobj", ""), "first:3 second:2 third:1");
    // Numbering goes on from the highest restored date, so this entry gets 4.
    typed("fourth");
    EXPECT_EQ(found("newobj", "fourth"), "fourth:4");
}

TEST_F(History, SavedFileReadsBack) {
    typed("metro");
    userhistory_add(gensym("newobj"), gensym("gate 2"), gensym("object"), gensym("note"));
    userhistory_save();
    std::string text = read_file(file());
    // Each find gives the first match, so the order checks also need "gate 2", the newest entry,
    // to be written first: "metro" has no "othertext", and its date would come too early.
    size_t kind = text.find("\"kind\""), other = text.find("\"othertext\""), date = text.find("\"date\""),
           name = text.find("\"text\"");
    ASSERT_NE(kind, std::string::npos);
    EXPECT_LT(kind, other);
    EXPECT_LT(other, date);
    EXPECT_LT(date, name);
    EXPECT_EQ(text.find("\"othertext\"", other + 1), std::string::npos);   // only the entry that has one
    // Forgets the entries in memory, so the search below has to read the file.
    kelui_userhistory_reset_for_testing();
    EXPECT_EQ(found("newobj", ""), "gate 2:2 metro:1");
}

TEST_F(History, EmptyHistoryWritesNothingAndBadFilesStartEmpty) {
    userhistory_save();
    EXPECT_EQ(read_file(file()), "");
    write_file(prefs, "userhistory.kelpref", "{\"newobj\": [");
    // Must exist before the search, which is what loads the broken file and posts the complaint.
    PostCapture posts;
    EXPECT_EQ(found("newobj", ""), "");
    EXPECT_FALSE(posts.texts().empty());
}

} // namespace
