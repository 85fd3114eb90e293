// The text editor object on a virtual display, with a recording owner: "edclose" carries the
// whole text at free, text in through the charset layer, saving writes LF line ends and
// renames the window, the owner may keep a save ("edsave"), the error texts of a file that
// cannot be created or written leave the document dirty, a new suffix brings its tokeniser
// and keeps the errors, "scroll", find next and previous with wrapping, "selectline", and
// the close query of a scratch editor.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files/kel_path.h"
#include "files/kel_safewrite.h"
#include "kernel/kel_attr.h"
#include "tests/app/xdisplay.h"
#include "tests/patcher/patcher_env.h"
#include "tests/support/post_capture.h"
#include "ui/widgets/bars/kel_findbar_juce.h"
#include "ui/widgets/editor/kel_jed.h"
#include "ui/widgets/editor/kel_jededitor.h"
#include "ui/widgets/editor/kel_tokenisers.h"
#include "kernel/kel_eventcontext.h"
#include "kernel/kel_obex.h"
#include "patcher/jpatcher.h"
#include "ui/windows/kel_windows.h"
#include "ui/windows/kel_windows_juce.h"

using namespace kel::widgets;
namespace fs = std::filesystem;

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// The t_object must stay the first field, because the tests cast between Owner* and t_object*. The
// strings go into a vector owned by the fixture, so the owners of one test write into a single
// list, in the order the messages arrive.
struct Owner {
    t_object ob;
    std::vector<std::string>* heard;
    // Nonzero means the owner has taken the save itself and the editor writes no file; 0 lets the
    // editor write.
    long keep;          // what "edsave" answers
    short closeAnswer;  // -1 leaves the close answer alone
};
// The text comes as a handle and a byte count, so the string is built from exactly n bytes and
// needs no terminating zero.
void* owner_edclose(Owner* x, char** h, long n, t_object*) {
    x->heard->push_back("edclose " + std::to_string(n) + " " + std::string(*h, (size_t)n));
    return nullptr;
}
// Noting the text and name before answering lets a test check what the editor offered even when it
// then fails to write. The long answer travels back in the pointer-sized return value.
void* owner_edsave(Owner* x, char** h, long n, const char* name, short) {
    x->heard->push_back("edsave " + std::string(*h, (size_t)n) + " " + name);
    return (void*)x->keep;
}
void* owner_eddidsave(Owner* x, const char* name, short) {
    x->heard->push_back(std::string("eddidsave ") + name);
    return nullptr;
}
// Writes through result only for an answer of 0 or more. With -1 the value the editor settles on
// stays in place, which lets a test see the editor's own default.
void* owner_okclose(Owner* x, char*, short* result) {
    if (x->closeAnswer >= 0) *result = x->closeAnswer;
    return nullptr;
}
// The class is made once, on the first call, and kept in a static, since class_new and
// class_register must not run again for each owner. The four messages take raw C arguments
// (handles, char pointers, a short to fill in), hence A_CANT and the casts to method.
Owner* owner_new(std::vector<std::string>* heard) {
    static t_class* c = [] {
        t_class* k = class_new("jedtest_recorder", nullptr, nullptr, sizeof(Owner), nullptr, 0);
        class_addmethod(k, (method)owner_edclose, "edclose", A_CANT, 0);
        class_addmethod(k, (method)owner_edsave, "edsave", A_CANT, 0);
        class_addmethod(k, (method)owner_eddidsave, "eddidsave", A_CANT, 0);
        class_addmethod(k, (method)owner_okclose, "okclose", A_CANT, 0);
        class_register(sym("nobox"), k);
        return k;
    }();
    // The memory comes from object_alloc and not from new, so the fields are given their values by
    // hand; a field added to Owner needs a line here too.
    auto* x = (Owner*)object_alloc(c);
    x->heard = heard;
    x->keep = 0;
    x->closeAnswer = -1;
    return x;
}

// Reads in binary so that CR and LF arrive as they stand in the file, which the line-end checks
// depend on. A file that cannot be opened gives an empty string.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test calls start() itself, after KEL_NEEDS_DISPLAY, instead of having it run as SetUp, so
// the display is checked before JUCE's GUI is brought up. GoogleTest runs TearDown even when the
// body returned early; the lists are then empty and gui is null, so it has nothing to free.
struct Jed : ::testing::Test {
    void start() {
        // JUCE counts a process as a standalone application when createInstance is set. The
        // function returns null because the tests run no application object of their own.
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        // The GUI comes first because the windows and editors made later are built from JUCE
        // components; TearDown lets go of it last for the same reason.
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        kptest::init();
        kel_windows_install();
        jed_initclass();
        // The process id in the name keeps test processes running side by side out of each other's
        // files.
        dir = fs::temp_directory_path() / ("kel_jed_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        folder = path_new_fromposix(dir.c_str());
    }
    // Editors go before their owners, because freeing an editor sends "edclose" to its owner. A
    // test may already have freed an editor, directly or by closing its window, so object_valid is
    // asked first; the owners in the list get no such check, so a test must not free one of those
    // itself.
    void TearDown() override {
        for (t_jed* x : made)
            if (object_valid((t_object*)x)) object_free(x);
        for (Owner* o : owners) object_free(o);
        std::error_code ec;
        fs::remove_all(dir, ec);
        gui.reset();
    }
    // Keeps the editor in the list for TearDown. A test that frees it early can leave it there, as
    // the list is checked for validity before freeing.
    t_jed* make(Owner* owner = nullptr) {
        t_jed* x = jed_new((t_object*)owner, 1);
        made.push_back(x);
        return x;
    }
    Owner* owner() {
        owners.push_back(owner_new(&heard));
        return owners.back();
    }
    static std::string text(t_jed* x) {
        char* t = nullptr;
        object_method(x, sym("gettext"), &t);
        std::string s = t ? t : "<none>";
        if (t) sysmem_freeptr(t);
        return s;
    }
    // Gives the selection as "start-end" in character positions, the end not included; a bare
    // caret reads as two equal numbers, such as "10-10".
    static std::string selected(t_jed* x) {
        auto& ed = jed_editor(x)->getEditor();
        auto r = ed.getHighlightedRegion();
        return std::to_string(r.getStart()) + "-" + std::to_string(r.getEnd());
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::vector<t_jed*> made;
    std::vector<Owner*> owners;
    std::vector<std::string> heard;
    fs::path dir;
    short folder = 0;
};

TEST_F(Jed, EdcloseCarriesTheWholeTextAtFree) {
    KEL_NEEDS_DISPLAY("Jed.EdcloseCarriesTheWholeTextAtFree");
    start();
    Owner* o = owner();
    t_jed* x = make(o);
    EXPECT_EQ((long)object_method(x, sym("settext"), (void*)"line one\nline two", nullptr), 0);
    jed_editor(x)->getEditor().moveCaretToEnd(false);
    // Unlike "settext", which takes a null encoding and works it out, "inserttext" refuses one.
    // The text is the same in both calls, so a wrongly accepted first call would show as a second
    // "three" in the final string.
    EXPECT_EQ((long)object_method(x, sym("inserttext"), (void*)"\nthree", nullptr), (long)KEL_ERR_GENERIC)
        << "no encoding: nothing inserted";
    EXPECT_EQ((long)object_method(x, sym("inserttext"), (void*)"\nthree", sym("utf-8")), 0);
    EXPECT_EQ(object_attr_getlong(x, sym("dirty")), 1);
    // The editor is freed by hand here, so it leaves the list first and TearDown does not look at
    // it again.
    made.clear();
    object_free(x);
    // The count is 8 + 1 + 8 + 1 + 5 = 23: two lines of eight characters, the word "three" and two
    // line ends. Comparing the whole list also shows that nothing else was sent to the owner.
    EXPECT_EQ(heard, (std::vector<std::string>{"edclose 23 line one\nline two\nthree"}));
}

TEST_F(Jed, TheOlderNamesMakeShowAndFill) {
    KEL_NEEDS_DISPLAY("Jed.TheOlderNamesMakeShowAndFill");
    start();
    Owner* o = owner();
    auto* x = (t_jed*)ed_new((t_object*)o);
    ASSERT_NE(x, nullptr);
    made.push_back(x);
    EXPECT_EQ(x->owner, (t_object*)o);
    EXPECT_EQ(x->visible, 1) << "shown at once";
    // A handle is a pointer to a pointer, so h stands in for one. Six bytes are there but a count
    // of 3 is passed, which proves that the count and not the terminating zero ends the text.
    char bytes[] = "abcdef";
    char* h = bytes;
    ed_settext((t_object*)x, &h, 3);
    EXPECT_EQ(text(x), "abc") << "the handle's first bytes only";
    object_method(x, sym("invis"));
    EXPECT_EQ(x->visible, 0);
    ed_vis((t_object*)x);
    EXPECT_EQ(x->visible, 1);
}

TEST_F(Jed, TextComesInAsUtf8OrMacRoman) {
    KEL_NEEDS_DISPLAY("Jed.TextComesInAsUtf8OrMacRoman");
    start();
    t_jed* x = make();
    EXPECT_EQ(object_attr_getsym(x, sym("syntax")), sym("")) << "no owner, no file: plain text";
    EXPECT_EQ(jed_editor(x)->getTokeniser(), nullptr);
    struct Case {
        const char* bytes;
        const char* encoding;
        const char* utf8;
    } cases[] = {{"caf\x8e", nullptr, "caf\xc3\xa9"},        // not UTF-8: Mac Roman
                 {"caf\xc3\xa9", nullptr, "caf\xc3\xa9"},    // valid UTF-8 stays
                 {"\x80", "macroman", "\xc3\x84"}};
    // One editor takes all the cases in turn, so each "settext" must replace the text before it.
    // It must also leave the document not dirty: text set from outside is the starting point, not
    // an edit.
    for (const Case& c : cases) {
        EXPECT_EQ((long)object_method(x, sym("settext"), (void*)c.bytes, c.encoding ? sym(c.encoding) : nullptr), 0);
        EXPECT_EQ(text(x), c.utf8);
        EXPECT_EQ(object_attr_getlong(x, sym("dirty")), 0);
    }
    // The text expected afterwards is that of the last case above, so a conversion that emptied
    // the document before failing would be noticed.
    EXPECT_NE((long)object_method(x, sym("settext"), (void*)"abc", sym("no-such-charset")), 0);
    EXPECT_EQ(text(x), "\xc3\x84") << "a failed conversion leaves the text";
}

TEST_F(Jed, SavingWritesLfEndsAndANewSuffixBringsItsTokeniser) {
    KEL_NEEDS_DISPLAY("Jed.SavingWritesLfEndsAndANewSuffixBringsItsTokeniser");
    start();
    t_jed* x = make();
    // The text mixes CRLF, a lone CR and LF. In the file all three must become LF, while the
    // document in the editor keeps its own, as the two text checks below show.
    object_method(x, sym("settext"), (void*)"var a = 1;\r\nvar b = 2;\rend\n", sym("utf-8"));
    t_dictionary* d = dictionary_new();
    dictionary_appendlong(d, sym("line"), 2);
    dictionary_appendstring(d, sym("msg"), "kept");
    t_atom a;
    atom_setobj(&a, d);
    object_method_typed(x, sym("seterror"), 1, &a, nullptr);
    // The dictionary is freed straight after the call, so the error found at the end must be held
    // by the editor itself and not read from this object.
    object_free(d);
    // The caret stands at the start after "settext", so this turns the first line into a comment
    // and makes the document dirty. It goes in through the editor component, as typing would.
    jed_editor(x)->getEditor().insertTextAtCaret("// ");
    EXPECT_EQ(object_attr_getlong(x, sym("dirty")), 1);
    // The folder's short id is widened to pointer size because untyped method arguments are passed
    // as pointers.
    EXPECT_EQ((long)object_method(x, sym("saveto"), (void*)"code.js", (void*)(intptr_t)folder), 0);
    EXPECT_EQ(read_file(dir / "code.js"), "// var a = 1;\nvar b = 2;\nend\n");
    EXPECT_EQ(object_attr_getlong(x, sym("dirty")), 0);
    EXPECT_EQ(object_attr_getsym(x, sym("title")), sym("code.js"));
    EXPECT_EQ(object_attr_getsym(x, sym("filename")), sym("code.js"));
    EXPECT_EQ(x->syntax, sym(".js"));
    EXPECT_NE(dynamic_cast<JSCodeTokeniser*>(jed_editor(x)->getTokeniser()), nullptr) << "rebuilt with the new tokeniser";
    EXPECT_EQ(text(x), "// var a = 1;\r\nvar b = 2;\rend\n") << "the text carried over";
    // This one is an ASSERT because the next line reads annotation 0, which must exist.
    ASSERT_EQ(jed_editor(x)->getAnnotations().getNumAnnotations(), 1) << "and the errors";
    EXPECT_EQ(jed_editor(x)->getAnnotations().getAnnotation(0)->message.toStdString(), "kept");
}

TEST_F(Jed, AnOwnerMayKeepTheSave) {
    KEL_NEEDS_DISPLAY("Jed.AnOwnerMayKeepTheSave");
    start();
    // With 1 the owner takes the save and no file may appear; with 0 the editor writes it. In both
    // cases the save counts as done: the call returns 0, the dirty flag clears and "eddidsave"
    // follows "edsave".
    for (long keep : {1L, 0L}) {
        heard.clear();
        Owner* o = owner();
        o->keep = keep;
        t_jed* x = make(o);
        object_method(x, sym("settext"), (void*)"abc", nullptr);
        jed_editor(x)->getEditor().insertTextAtCaret("X");
        std::string name = "kept" + std::to_string(keep) + ".txt";
        EXPECT_EQ((long)object_method(x, sym("saveto"), (void*)name.c_str(), (void*)(intptr_t)folder), 0);
        EXPECT_EQ(fs::exists(dir / name), keep == 0) << keep;
        EXPECT_EQ(object_attr_getlong(x, sym("dirty")), 0);
        EXPECT_EQ(heard, (std::vector<std::string>{"edsave Xabc " + name, "eddidsave " + name}));
    }
}

TEST_F(Jed, AFileThatCannotBeMadeOrWrittenIsReportedAndStaysDirty) {
    KEL_NEEDS_DISPLAY("Jed.AFileThatCannotBeMadeOrWrittenIsReportedAndStaysDirty");
    start();
    Owner* o = owner();
    t_jed* x = make(o);
    object_method(x, sym("settext"), (void*)"abc", nullptr);
    jed_editor(x)->getEditor().insertTextAtCaret("X");
    // Nobody, not even the superuser, makes a plain file in /proc; /dev/full takes no bytes.
    struct Case {
        const char* folder;
        const char* name;
        const char* error;
    } cases[] = {{"/proc", "new.txt", "new.txt: error "}, {"/dev", "full", "full: error "}};
    for (const Case& c : cases) {
        short path = path_new_fromposix(c.folder);
        ASSERT_NE(path, 0) << c.folder;
        // Made anew for each folder, so a message left from the first failure cannot satisfy the
        // second.
        keltest::PostCapture posts;
        object_method(x, sym("saveto"), (void*)c.name, (void*)(intptr_t)path);
        bool said = false;
        // The message must begin with the file's name and also name the step that failed. The
        // second letter of the folder picks the step: "/proc" fails at creating the file, "/dev"
        // at writing to it.
        for (auto& t : posts.texts())
            if (t.rfind(c.error, 0) == 0 && t.find(c.folder[1] == 'p' ? "creating file" : "writing file") != std::string::npos)
                said = true;
        EXPECT_TRUE(said) << c.folder << ": " << ::testing::PrintToString(posts.texts());
        EXPECT_EQ(object_attr_getlong(x, sym("dirty")), 1) << c.folder;
        // A failed save must not give the editor the new name, or a later save would go to a file
        // that was never written.
        EXPECT_NE(object_attr_getsym(x, sym("filename")), sym(c.name));
    }
    // The owner was asked first and let the editor write; no "eddidsave" after either failure.
    EXPECT_EQ(heard, (std::vector<std::string>{"edsave Xabc new.txt", "edsave Xabc full"}));
}

std::string file_text(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream t;
    t << f.rdbuf();
    return t.str();
}

// A save onto a disk that fills up half way keeps the old file whole, says why in words
// and leaves the text dirty; the next save, with room again, writes it.
TEST_F(Jed, ASaveOnAFullDiskKeepsTheOldFileAndSaysWhy) {
    KEL_NEEDS_DISPLAY("Jed.ASaveOnAFullDiskKeepsTheOldFileAndSaysWhy");
    start();
    t_jed* x = make();
    std::string old;
    // The loop stops at the first whole line past the limit, giving 148914 bytes; the new text has
    // 18 more, and the X one more. With 200000 bytes allowed, a copy of the old text leaves about
    // 51000, so the new text runs out part of the way through.
    for (int i = 0; old.size() < 148890; ++i) old += "line " + std::to_string(i) + " of the text as it was saved\n";
    std::ofstream(dir / "long.txt") << old;
    std::string now = old + "and one line more\n";
    object_method(x, sym("settext"), (void*)now.c_str(), nullptr);
    jed_editor(x)->getEditor().insertTextAtCaret("X");
    short folder = path_new_fromposix(dir.c_str());
    keltest::PostCapture posts;
    kelfiles::safe_write_fail_after(200000, ENOSPC);   // room for the old copy, not for the new text
    object_method(x, sym("saveto"), (void*)"long.txt", (void*)(intptr_t)folder);
    // The limit is process-wide, so it is lifted before the checks; the second save below needs
    // the room, and so do later tests.
    kelfiles::safe_write_fail_after(-1, 0);
    EXPECT_TRUE(posts.contains("long.txt: error writing file: No space left on device")) << ::testing::PrintToString(posts.texts());
    EXPECT_EQ(file_text(dir / "long.txt"), old) << "the old file is whole";
    // The half-written temporary file must be gone too, not only the old file kept.
    EXPECT_FALSE(fs::exists(dir / "long.txt.kel-tmp"));
    EXPECT_EQ(object_attr_getlong(x, sym("dirty")), 1);
    object_method(x, sym("saveto"), (void*)"long.txt", (void*)(intptr_t)folder);
    EXPECT_EQ(object_attr_getlong(x, sym("dirty")), 0);
    EXPECT_EQ(file_text(dir / "long.txt"), "X" + now);
}

TEST_F(Jed, ScrollFindAndSelectLine) {
    KEL_NEEDS_DISPLAY("Jed.ScrollFindAndSelectLine");
    start();
    t_jed* x = make();
    // The positions used below: "beta" stands at 6-10, 11-15 and 22-26, the line ends at 10 and
    // 21, and the text ends at 30.
    object_method(x, sym("settext"), (void*)"alpha beta\nBeta gamma\nbeta end", nullptr);
    object_method(x, sym("scroll"), (void*)10, (void*)30);
    EXPECT_EQ(selected(x), "10-20") << "the end is the second value less the first";
    // 15 less 10 gives 5, which lies before the start, so the end is held at the start and only a
    // caret is left.
    object_method(x, sym("scroll"), (void*)10, (void*)15);
    EXPECT_EQ(selected(x), "10-10");
    t_atom rv;
    object_method_typed(x, sym("find"), 0, nullptr, &rv);   // a command: a typed call
    auto* bar = x->frame->getFindComponent();
    EXPECT_TRUE(bar->isVisible());
    bar->setFindText("beta");
    // Searching goes on from the caret or selection, so the caret is put at 0 to make the match at
    // 6 the first one found.
    jed_editor(x)->setCaretPosition(0);
    const char* steps[] = {"findnextclicked", "findnextclicked", "findreturnkeypressed", "findnextclicked"};
    const char* want[] = {"6-10", "11-15", "22-26", "6-10"};   // any case, and round to the first
    for (int i = 0; i < 4; ++i) {
        object_method(x, sym(steps[i]));
        EXPECT_EQ(selected(x), want[i]) << i;
    }
    object_method(x, sym("findprevclicked"));
    EXPECT_EQ(selected(x), "22-26") << "before the first: round to the last";
    object_method(x, sym("findprevclicked"));
    EXPECT_EQ(selected(x), "11-15");
    bar->setFindText("nowhere");
    object_method(x, sym("findnextclicked"));
    EXPECT_EQ(selected(x), "11-15") << "no match changes nothing";
    object_method(x, sym("finddoneclicked"));
    EXPECT_FALSE(bar->isVisible());
    object_method(x, sym("selectline"), (void*)2);
    EXPECT_EQ(selected(x), "11-21");
    object_method(x, sym("selectline"), (void*)0);
    EXPECT_EQ(selected(x), "0-10");
}

// The search scans ASCII by bytes and the rest by characters: the answers are character
// positions either way, and case is ignored beyond ASCII too.
TEST(JedFind, AnswersCharacterPositionsOnLinesWithAndWithoutAscii) {
    // next is the first match starting at or after from; last is the last match that ends at or
    // before end; -1 means none. In the first case the two-byte letter puts "NEEDLE" at byte 4 but
    // at character 3, and 3 is the answer wanted.
    struct Case {
        const char* text;
        const char* what;
        int from;
        int next;   // findIgnoreCase
        int end;
        int last;   // findLastIgnoreCase
    } cases[] = {
        {"a\xc3\xa9 NEEDLE\nx", "needle", 0, 3, 9, 3},            // after a two-byte letter
        {"\xc3\x84" "BC \xc3\xa4" "bc", "\xc3\xa4" "bc", 1, 4, 7, 4},   // folded beyond ASCII
        {"abc\nxyz ABC", "abc", 1, 8, 11, 8},
        {"abc\nxyz ABC", "ABC", 0, 0, 10, 0},                        // the one at 8 ends past 10
        {"\xc3\xa9t\xc3\xa9 ete", "ETE", 0, 4, 7, 4},              // an ASCII needle after other letters
        {"no match here", "zz", 0, -1, 13, -1},
        {"nnNEEDLE nEedle", "needle", 0, 2, 15, 9},                  // both cases of the first letter, tried in turn
        {"abc \xc3\xa9 ABC", "abc", 1, 6, 9, 6},                     // an ASCII needle on a line with more
    };
    for (const Case& c : cases) {
        juce::CodeDocument doc;
        // fromUTF8 is needed because a juce::String built from a plain char pointer expects ASCII.
        doc.replaceAllContent(juce::String::fromUTF8(c.text));
        juce::String what = juce::String::fromUTF8(c.what);
        EXPECT_EQ(findIgnoreCase(doc, what, c.from), c.next) << c.text << " / " << c.what;
        EXPECT_EQ(findLastIgnoreCase(doc, what, c.end), c.last) << c.text << " / " << c.what;
    }
}

TEST_F(Jed, ScratchEditorsCloseWithoutAsking) {
    KEL_NEEDS_DISPLAY("Jed.ScratchEditorsCloseWithoutAsking");
    start();
    struct Case {
        bool withOwner;
        char scratch;
        short ownerAnswer;
        short want;
    } cases[] = {{false, 1, -1, 3}, {false, 0, -1, 0}, {true, 1, -1, 3}, {true, 1, 1, 1}, {true, 0, 2, 2}};
    // Without a word from the owner, a scratch editor answers 3 and an ordinary one 0. An owner
    // that does answer wins over both: 1 replaces the 3 of a scratch editor, and 2 replaces the 0.
    for (const Case& c : cases) {
        Owner* o = c.withOwner ? owner() : nullptr;
        if (o) o->closeAnswer = c.ownerAnswer;
        t_jed* x = make(o);
        object_attr_setlong(x, sym("scratch"), c.scratch);
        // -7 is none of the expected answers, so a query that never wrote its result would fail.
        short result = -7;
        object_method(x, sym("okclose"), (void*)"Save?", &result);
        EXPECT_EQ(result, c.want) << c.withOwner << " " << (int)c.scratch;
    }
}

// An owner in a subpatcher: the commands of its editor run inside an event of its top-level
// patcher, so what they do is undone and posted there; an owner in no patcher opens none.
struct InPatcher {
    t_object ob;
    t_eventcontext* seen;   // the context the owner's command ran in
    long type;
    t_object* subject;
};
// Runs inside the editor's command, the one moment at which the event context can be seen, so it
// copies the type and object out instead of leaving the test to read them from the context after
// it has ended. With no context the type is -1. Setting rv to 0 tells the editor that the command
// was not handled here.
t_kel_err inpatcher_selectall(InPatcher* x, t_symbol*, long, t_atom*, t_atom* rv) {
    x->seen = eventcontext_get();
    x->type = x->seen ? x->seen->ec_type : -1;
    x->subject = x->seen ? x->seen->ec_object : nullptr;
    if (rv) atom_setlong(rv, 0);   // left to the editor's own handler
    return KEL_ERR_NONE;
}

TEST_F(Jed, CommandsRunInAnEventOfTheOwnersTopLevelPatcher) {
    KEL_NEEDS_DISPLAY("Jed.CommandsRunInAnEventOfTheOwnersTopLevelPatcher");
    start();
    static t_class* c = [] {
        t_class* k = class_new("jedtest_inpatcher", nullptr, nullptr, sizeof(InPatcher), nullptr, 0);
        class_addmethod(k, (method)inpatcher_selectall, "selectall", A_GIMMEBACK, 0);
        class_register(sym("nobox"), k);
        return k;
    }();
    // A patcher with one box that holds an inner patcher, giving two levels; with a single level
    // the test could not tell the owner's own patcher from the top-level one.
    t_jpatcher* top = kptest::load_string(
        "{\"patcher\":{\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"p inner\",\"id\":\"obj-1\","
        "\"patching_rect\":[20,20,80,22],\"patcher\":{\"boxes\":[],\"lines\":[]}}}],\"lines\":[]}}");
    ASSERT_TRUE(top);
    auto* inner = (t_jpatcher*)jbox_get_object(jpatcher_getboxfromid(top, sym("obj-1")));
    ASSERT_TRUE(inner && inner != top);
    struct Case {
        t_jpatcher* patcher;
        bool context;
    } cases[] = {{inner, true}, {nullptr, false}};
    for (const Case& k : cases) {
        auto* o = (InPatcher*)object_alloc(c);
        // The patcher stored under "#P" is how the editor learns where its owner lives. The second
        // case stores none, so there is no patcher to open an event for.
        if (k.patcher) object_obex_store(o, sym("#P"), (t_object*)k.patcher);
        // The cast only suits make()'s parameter, which is passed on as a t_object*; the fields of
        // Owner are never read from this object.
        t_jed* x = make((Owner*)o);
        object_method(x, sym("settext"), (void*)"one two", sym("utf-8"));
        // Taken before the command as the baseline: the owner without a patcher must see this same
        // context, and both cases must be back to it afterwards.
        t_eventcontext* before = eventcontext_get();
        t_atom rv;
        object_method_typed(x, sym("selectall"), 0, nullptr, &rv);
        if (k.context) {
            EXPECT_EQ(o->type, (long)EVENTCONTEXT_PATCHER);
            EXPECT_EQ(o->subject, (t_object*)top) << "the top-level patcher, not the owner's own";
        } else EXPECT_EQ(o->seen, before) << "no context of its own";
        EXPECT_EQ(eventcontext_get(), before) << "the context ends with the command";
        EXPECT_EQ(selected(x), "0-7") << "the owner left it to the editor";
        // The editor goes before its owner, and the patcher only after the loop, since the owner
        // in the first case refers to it. This owner is not in the fixture's list, so it has to be
        // freed here.
        object_free(x);
        object_free(o);
    }
    object_free(top);
}

// The close alert's "Don't Save" may be hidden process-wide; an owner whose class carries the
// discardable flag clears that before its close query, so its editor can always be discarded.
TEST_F(Jed, ADiscardableOwnersCloseAlertKeepsDontSave) {
    KEL_NEEDS_DISPLAY("Jed.ADiscardableOwnersCloseAlertKeepsDontSave");
    start();
    static t_class* flagged = [] {
        t_class* k = class_new("jedtest_discardable", nullptr, nullptr, sizeof(Owner), nullptr, 0);
        class_addmethod(k, (method)owner_okclose, "okclose", A_CANT, 0);
        // The flag is added to those the class already has. It belongs to the class, not to one
        // object, which is why a second class is needed beside the plain recorder.
        class_setflags(k, class_getflags(k) | JED_OWNERFLAG_DONTSAVE);
        class_register(sym("nobox"), k);
        return k;
    }();
    struct Case {
        bool discardable;   // the owner's class flag
        long hidden;        // the option before the close
        bool closes;        // "Don't Save" (the third button) was there to press
        long hiddenAfter;
    } cases[] = {{true, 1, true, 0}, {false, 1, false, 1}, {false, 0, true, 0}, {true, 0, true, 0}};
    // The close alert is answered with its third button without anyone pressing it. If "Don't
    // Save" is hidden there is no such button, and the close does not go through.
    setenv("KEL_TEST_DIALOGS", "button3", 1);
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.discardable) + " " + std::to_string(k.hidden));
        // The plain owner is made in either case and freed by TearDown, even when a flagged one
        // takes its place below.
        Owner* o = owner();
        if (k.discardable) {
            o = (Owner*)object_alloc(flagged);
            o->heard = &heard;
            o->closeAnswer = -1;
            owners.push_back(o);
        }
        t_jed* x = make(o);
        // A document with changes is what makes the close ask at all.
        object_attr_setchar(x, sym("dirty"), 1);
        jwind_sethidedontsave(k.hidden);
        t_object* w = nullptr;
        object_method(x, sym("getwind"), &w);
        // 0 means the window closed and took its editor with it; -1 means it stayed open and the
        // editor is still valid, to be freed in TearDown.
        long r = jwind_close(w);
        EXPECT_EQ(r, k.closes ? 0 : -1);
        EXPECT_EQ(object_valid((t_object*)x) != 0, !k.closes) << "closed, its editor freed";
        // With a flagged owner, 1 has become 0 and stays so after the close; with a plain owner it
        // is still 1. That is why the loop sets the option afresh for each case.
        EXPECT_EQ(jwind_gethidedontsave(), k.hiddenAfter);
    }
    // Both settings outlive the test in this process, so they are put back for the tests that run
    // after it.
    unsetenv("KEL_TEST_DIALOGS");
    jwind_sethidedontsave(0);
}

} // namespace
