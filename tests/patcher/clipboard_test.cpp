// The patcher clipboard over an in-memory system clipboard: what the clipboard is
// said to hold, object counts and copy text of old text, the change-number cache,
// JSON in and out (plain and compressed), and text from other programs that is not
// what it claims to be.
#include "patcher_env.h"

#include "patcher/kel_controller.h"

#include "data/kel_compress.h"
#include "kernel/kel_binbuf.h"
#include "kernel/kel_text.h"
#include "patcher/kel_boxservices.h"
#include "sched/kel_systemclip.h"

#include <cstring>
#include <string>
#include <vector>

using namespace kptest;

namespace {

// The clipboard of "another program": text, and a change number that moves on every write.
struct MemoryClip {
    // The state is static because the back end is a table of plain functions, with no place for an
    // object pointer. It is shared by all tests of the file and outlives each of them.
    static std::string text;
    static bool has_text;
    // Never reset: a number that only grows cannot repeat a value under which an answer was kept
    // in an earlier test.
    static long changes;
    // Counts calls to get, also those that find no text. Tests compare differences, since the
    // count runs on from test to test.
    static long reads;
    // Takes exactly n bytes, so t needs no terminator and may hold more than is to be put. The
    // change number has to move on each write, even of equal text, or kept answers would pass for
    // current ones.
    static void put(const char* t, long n) {
        text.assign(t, size_t(n));
        has_text = true;
        changes++;
    }
    // Hands out a fresh block that the receiver has to free with the sysmem functions. With no
    // text it returns null and leaves *n as it was.
    static char* get(long* n) {
        reads++;
        if (!has_text) return nullptr;
        // One byte more than the text, for the terminator that c_str() supplies: "abc" takes 4
        // bytes, all 4 are copied, and *n says 3.
        char* out = (char*)sysmem_newptr(long(text.size()) + 1);
        std::memcpy(out, text.c_str(), text.size() + 1);
        *n = long(text.size());
        return out;
    }
    static long change() { return changes; }
    // Goes through put, so to the code under test it looks like a copy made in another program,
    // change number included.
    static void set(const std::string& t) { put(t.data(), long(t.size())); }
};
std::string MemoryClip::text;
bool MemoryClip::has_text = false;
long MemoryClip::changes = 0;
long MemoryClip::reads = 0;

// Each test gets a new clipboard object working over MemoryClip. The object is reached by message
// name through object_method, so a misspelt selector shows up at run time and not when compiling.
class Clipboard : public ::testing::Test {
protected:
    void SetUp() override {
        init();
        received().clear();
        // Static, because only the address is handed over: the table stays valid for as long as
        // the back end is installed.
        static const t_systemclip_backend b = {MemoryClip::put, MemoryClip::get, MemoryClip::change};
        systemclip_setbackend(&b);
        // This hides the text a former test left; the string itself is not emptied. The step of
        // the change number then makes answers kept from that test out of date.
        MemoryClip::has_text = false;
        MemoryClip::changes++;
        clip = (t_object*)object_new_typed(gensym("nobox"), gensym("clipboard"), 0, nullptr);
        ASSERT_NE(clip, nullptr);
    }
    // The object goes first, while its back end is still there. Taking the back end out afterwards
    // keeps other tests of the program from reading MemoryClip.
    void TearDown() override {
        object_free(clip);
        systemclip_setbackend(nullptr);
    }
    // Arguments travel as pointers, so an integer has to be cast through t_atom_long to void*, and
    // ones left out arrive as null. The answer is narrowed to long, which does for counts, flags
    // and error codes but not for a returned pointer; newfrom is therefore called through
    // object_method directly.
    long call(const char* sel, void* a = nullptr, void* b = nullptr, void* c = nullptr) {
        return (long)(t_atom_long)object_method(clip, gensym(sel), a, b, c);
    }
    long datatypes() { return call("datatypes"); }
    long objectcount() { return call("objectcount"); }
    t_object* clip = nullptr;
};

// Gives the compressed form of a JSON text, for cases that need it as clipboard content. The
// string is built from the handle up to the first zero byte, so this relies on the compressed form
// being terminated text, and it is copied out before the handle is freed.
std::string compressed(const std::string& json) {
    t_handle h = sysmem_newhandle(0);
    compression_compressjson(json.c_str(), long(json.size()), h);
    std::string s(*h);
    sysmem_freehandle(h);
    return s;
}

// The smallest patcher used here: one box and no lines. Unlike the short JSON cases it has "boxes"
// one level down, inside "patcher", so it shows that the search is not confined to the top level.
const char* const kPatcherJson = "{\n\t\"patcher\" : {\n\t\t\"boxes\" : [ {\n\t\t\t\"box\" : {\n\t\t\t\t\"kelclass\" : "
                                 "\"newobj\", \"text\" : \"kptest_sink a\", \"id\" : \"obj-1\"\n\t\t\t}\n\t\t} ]\n\t}\n}\n";

} // namespace

TEST_F(Clipboard, DataTypesNameWhatTheTextIs) {
    struct Case {
        std::string text;
        long types;
    };
    // The expected value is a sum of bits: 1 for having text at all, 2 for old message text, 4 for
    // JSON with "boxes", 16 for JSON with "attributes". Where both words occur "boxes" decides,
    // giving 5 and not 21. Blanks and line ends before the first character are skipped, but
    // another byte there, such as \x80, leaves just 1. The word "boxes" counts only in text that
    // starts as JSON.
    const Case cases[] = {
        {"kel v2;\r#N vpatcher 10 10 20 20;", 1 | 2},
        {"  \r\n #P newex 10 10 50 kptest_sink;", 1 | 2},
        {"\n\t#N vpatcher 1 2 3 4;", 1 | 2},
        {"   \n{ \"boxes\" : [] }", 1 | 4},
        {"{ \"attributes\" : { } }", 1 | 16},
        {"{ \"attributes\" : 1, \"boxes\" : [] }", 1 | 4},
        {"{ \"something\" : 1 }", 1},
        {"plain words \"boxes\"", 1},
        {compressed(kPatcherJson), 1 | 4},
        {"", 0},
        {"\x80{ \"boxes\" : [] }", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MemoryClip::set(c.text);
        EXPECT_EQ(datatypes(), c.types);
        EXPECT_EQ(jclipboard_datatypes(), c.types) << "asked without a clipboard object of one's own";
        // The question takes the bit itself, 4, and the answer is 1 or 0, not the masked value.
        EXPECT_EQ(call("hasdatatype", (void*)(t_atom_long)4), (c.types & 4) ? 1 : 0);
    }
}

TEST_F(Clipboard, AnswersAreKeptUntilTheClipboardChanges) {
    MemoryClip::set("kel v2;\r#P newex 1 2 3 a;\r");
    // The starting value is noted because the counter is never set back.
    long before = MemoryClip::reads;
    EXPECT_EQ(datatypes(), 3);
    EXPECT_EQ(datatypes(), 3);
    EXPECT_EQ(MemoryClip::reads - before, 1) << "the second question reads the clipboard again";
    EXPECT_EQ(objectcount(), 1);
    EXPECT_EQ(objectcount(), 1);
    // Two reads for four questions: the types and the count are kept separately, and each costs
    // one read of its own.
    EXPECT_EQ(MemoryClip::reads - before, 2);
    // The write moves the change number, so both kept answers have to go: the types turn from 3 to
    // 5 and the count from 1 to 0.
    MemoryClip::set("{ \"boxes\" : [] }");   // another program copies
    EXPECT_EQ(datatypes(), 5);
    EXPECT_EQ(objectcount(), 0);
}

TEST_F(Clipboard, ObjectCounts) {
    struct Case {
        std::string text;
        long count;
    };
    // The count goes no further than 2, which stands for "more than one": copycount 7 gives 2, and
    // so do three newex lines. With a copycount line its number is used; without one the box lines
    // are counted, and connect, pop, fasten and window lines are not boxes. In JSON a "box" counts
    // only within "boxes", so the one inside "attributes" gives 0.
    const Case cases[] = {
        {"kel v2;\r#P window clipboard copycount 7;\r", 2},
        {"kel v2;\r#P window clipboard copycount 1;\r", 1},
        {"kel v2;\r#P window clipboard copycount 0;\r", 0},
        {"kel v2;\r#P window clipboard copycount", 0},   // the number would lie beyond the text
        {"kel v2;\r#P connect 0 0 1 0;\r#P pop;\r#P newex 10 10 50 kptest_sink;\r", 1},
        {"kel v2;\r#P window setfont Arial 9.;\r#P window linecount 1;\r#P fasten 1 0 0 0 1 1;\r", 0},
        {"kel v2;\r#P newex 1 1 1 a;\r#P newex 2 2 2 b;\r#P newex 3 3 3 c;\r", 2},
        {kPatcherJson, 1},
        {"{ \"boxes\" : [ { \"box\" : { \"a\" : 1 } }, { \"box\" : { \"b\" : 2 } } ] }", 2},
        {"{ \"boxes\" : [ { \"box\" : { \"a\" : [ 1, 2 } } ] }", 0},   // the object never ends
        {"{ \"boxes\" : [] }", 0},
        {"{ \"attributes\" : { \"box\" : { } } }", 0},
        {"just text", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MemoryClip::set(c.text);
        EXPECT_EQ(objectcount(), c.count);
    }
}

TEST_F(Clipboard, CopyTextOfOldText) {
    struct Case {
        std::string text;
        bool copied;
        std::string copy;
    };
    // The copy text runs from after the word copytext to the ";#E" that closes it. One quote is
    // taken off at each end and those between stay, so "a "quoted" b"" becomes a "quoted" b" with
    // its last inner quote kept. Without the closing mark there is no copy text, and text that
    // starts as JSON has none even if the words occur in it.
    const Case cases[] = {
        {"kel v2;\r#P window clipboard copytext \"hello world\";#E", true, "hello world"},
        {"kel v2;\r#P window clipboard copytext \"a \"quoted\" b\"\";#E", true, "a \"quoted\" b\""},
        {"kel v2;\r#P window clipboard copytext plain words;#E", true, "plain words"},
        {"kel v2;\r#P window clipboard copytext", false, ""},
        {"kel v2;\r#P window clipboard copytext#E", false, ""},   // "#E" lies before where the text starts
        {"kel v2;\r#P newex 1 2 3 a;\r", false, ""},
        {"{ \"boxes\" : [] } window clipboard copytext x #E", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MemoryClip::set(c.text);
        // The handle starts empty, and staying at size 0 is how "no copy text" is told.
        t_handle h = sysmem_newhandle(0);
        call("getcopytext", h);
        if (c.copied) {
            // A fatal check, since the next line reads through the handle and must not do so when
            // it holds nothing.
            ASSERT_GT(sysmem_handlesize(h), 0);
            EXPECT_EQ(std::string(*h), c.copy);
        } else {
            EXPECT_EQ(sysmem_handlesize(h), 0);
        }
        sysmem_freehandle(h);
    }
}

TEST_F(Clipboard, OldTextIsWrappedOnlyWhenAsked) {
    struct Case {
        const char* text;
        // The flag goes both ways: on the way in it asks for the wrapper, on the way out it says
        // whether the text brought its own header. In the third case the wrapper is asked for but
        // not added, because the header is there: 3 atoms of "kel v2;" and 7 of the newex line
        // make 10.
        long flag_in, flag_out;
        long atoms;
    };
    // "#P newex 1 2 3 a;" is seven atoms with its semicolon; the wrapper adds "kel v2;" (3),
    // the vpatcher line (7) and "#P pop;" (3).
    const Case cases[] = {
        {"#P newex 1 2 3 a;", 0, 0, 7},
        {"#P newex 1 2 3 a;", 1, 0, 20},
        {"kel v2;\r#P newex 1 2 3 a;", 1, 1, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MemoryClip::set(c.text);
        t_binbuf* b = binbuf_new();
        // A copy for each case, as the call writes its answer over the request.
        long flag = c.flag_in;
        EXPECT_EQ(call("tobinbuf", b, &flag), 0);
        EXPECT_EQ(flag, c.flag_out);
        EXPECT_EQ(binbuf_countatoms(b), c.atoms);
        object_free(b);
    }
}

// Old message text has no quoting: a lone '"' in a comment must not swallow the messages after it,
// and the reader of the following parses is the current one again.
TEST_F(Clipboard, OldTextReadsQuotesAsOrdinaryCharacters) {
    MemoryClip::set("kel v2;\r#P comment 1 2 3 say \"hi;\r#P newex 4 5 6 print;\r");
    t_binbuf* b = binbuf_new();
    long flag = 0;
    ASSERT_EQ(call("tobinbuf", b, &flag), 0);
    EXPECT_EQ(flag, 1);
    // "kel v2 ;" 3, the comment line 8, the newex line 7.
    std::vector<t_atom> atoms;
    // Both variables carry the reading place from one call to the next and must start at 0. The
    // loop ends at the first answer that is not 0.
    long pos = 0, cursor = 0;
    for (t_atom a; binbuf_getatom(b, &pos, &cursor, &a) == 0;) atoms.push_back(a);
    // Fatal, because the checks below index up to 16. Had the quote opened a string, the semicolon
    // and the newex line would have gone into one symbol and the number of atoms would be smaller.
    ASSERT_EQ(atoms.size(), 18u);
    // Atoms 0 to 2 are the header and 3 to 10 the comment line, so the word with the quote is at 9
    // and its semicolon at 10. The newex line fills 11 to 17, with print at 16.
    EXPECT_EQ(atom_getsym(&atoms[9]), gensym("\"hi"));
    EXPECT_EQ(atoms[10].a_type, A_SEMI);
    EXPECT_EQ(atom_getsym(&atoms[16]), gensym("print"));
    // Setting the switch gives back its former state, so 0 means that tobinbuf had already turned
    // the old reading off.
    EXPECT_EQ(cmdlex_setoldreadatom(0), 0);
    object_free(b);
}

TEST_F(Clipboard, OldTextGoesOutThroughTheMessageBuffer) {
    t_binbuf* b = binbuf_new();
    // The L suffixes matter: the arguments are variadic and "l" is read as a long.
    binbuf_vinsert(b, "ssll", gensym("#P"), gensym("newex"), 3L, 4L);
    call("frombinbuf", b);
    object_free(b);
    // rfind with position 0 tests for a beginning only; how the line ends is left open.
    EXPECT_EQ(MemoryClip::text.rfind("#P newex 3 4", 0), 0u) << MemoryClip::text;
    EXPECT_EQ(datatypes(), 3);
}

TEST_F(Clipboard, PatcherCopiedPlainAndCompressedPastesAndComputes) {
    // The same round trip is made with plain and with compressed text, and only the form on the
    // clipboard and the object count may differ.
    for (long compress : {0L, 1L}) {
        SCOPED_TRACE(compress);
        t_jpatcher* from = jpatcher_load(fixture_path("flat.kelpat").c_str(), 0);
        ASSERT_NE(from, nullptr);
        // Whatever loading left behind is dropped, so that the check at the end of the round
        // speaks for the pasted patcher.
        received().clear();
        t_dictionary* d = dictionary_new();
        ASSERT_EQ(jpatcher_appendtodictionary(from, d), 0);
        EXPECT_EQ(call("fromdictionary_compress", d, (void*)(t_atom_long)compress), 0);
        // Freed before anything is pasted: from here on the patcher exists only as clipboard text.
        object_free(d);
        EXPECT_EQ(compression_istextcompressedjson(MemoryClip::text.c_str(), long(MemoryClip::text.size())) != 0, compress != 0);
        EXPECT_EQ(datatypes(), 5);
        // The count reads the text as it is: compressed text names no box.
        EXPECT_EQ(objectcount(), compress ? 0 : 2);

        // The dictionary made from the text belongs to the caller, who frees it once the paste has
        // read it.
        t_dictionary* pasted = nullptr;
        ASSERT_EQ(call("todictionary", &pasted), 0);
        ASSERT_NE(pasted, nullptr);
        t_atom a;
        atom_setlong(&a, 0);
        auto* to = (t_jpatcher*)object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr);
        ASSERT_NE(to, nullptr);
        ASSERT_EQ(jpatcher_pastefromdictionary(to, pasted), 0);
        object_free(pasted);
        EXPECT_EQ(jpatcher_get_count(to), jpatcher_get_count(from));
        // The lines are counted on both sides. The check for more than 0 keeps the comparison from
        // passing on two patchers without lines.
        long lines = 0;
        for (t_jpatchline* l = jpatcher_get_firstline(to); l; l = jpatchline_get_nextline(l)) lines++;
        long from_lines = 0;
        for (t_jpatchline* l = jpatcher_get_firstline(from); l; l = jpatchline_get_nextline(l)) from_lines++;
        EXPECT_EQ(lines, from_lines);
        EXPECT_GT(lines, 0);
        // Only the pasted patcher is fired, so anything received has come through its own boxes.
        jpatcher_loadbang(to);
        EXPECT_FALSE(received().empty()) << "the pasted boxes do not compute";
        object_free(to);
        object_free(from);
    }
}

TEST_F(Clipboard, TextThatIsNotAPatcherPastesNothing) {
    struct Case {
        std::string text;
        long answer;            // 0, -1, or the reader's error (> 0)
        bool posts;
    };
    // Two characters in the middle are overwritten and the length stays, so the text still begins
    // like compressed JSON and the damage comes to light only on unpacking.
    std::string damaged = compressed(kPatcherJson);
    damaged[damaged.size() / 2] = '!';
    damaged[damaged.size() / 2 + 1] = '!';
    // Well-formed JSON that is not a dictionary, such as a list or a number, is turned down with
    // -1 and no message. Text the reader cannot parse gives its error and is reported. For those
    // only the sign is compared, so the 1 and 2 in the table are not checked exactly.
    const Case cases[] = {
        {"just some words", 1, true},
        {"[ 1, 2, 3 ]", -1, false},
        {"42", -1, false},
        {"{ \"boxes\" : [ ", 2, true},
        {damaged, 1, true},
        {"", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MemoryClip::set(c.text);
        Capture cap;
        // Starts as a non-null value, so finding null afterwards proves that the call wrote it on
        // failure too.
        t_dictionary* d = (t_dictionary*)1;
        long r = call("todictionary", &d);
        EXPECT_EQ(d, nullptr);
        if (c.answer > 0) {
            EXPECT_GT(r, 0);
        } else {
            EXPECT_EQ(r, c.answer);
        }
        EXPECT_EQ(cap.has("clipboard JSON conversion"), c.posts) << cap.all();
        if (c.posts) {
            EXPECT_EQ(cap.lines.size(), 2u) << cap.all();
        }
    }
    // The clipboard still holds the empty text of the last case, which would give a positive
    // error. The -1 is therefore the answer to the missing destination.
    EXPECT_EQ(call("todictionary", nullptr), -1);
}

TEST_F(Clipboard, ClassesThatDoNotExistPasteAsPlaceholders) {
    // Neither the object in the first box nor the class of the second exists, and the line starts
    // at index 3 of the object that cannot be made. The paste has to get past all of this and
    // still keep both boxes.
    MemoryClip::set("{ \"patcher\" : { \"boxes\" : [ { \"box\" : { \"kelclass\" : \"newobj\", \"text\" : \"nosuchthing 1\", "
                    "\"id\" : \"obj-1\", \"patching_rect\" : [ 1, 2, 3, 4 ] } }, { \"box\" : { \"kelclass\" : \"nosuchui\", "
                    "\"id\" : \"obj-2\", \"patching_rect\" : [ 5, 6, 7, 8 ] } } ], \"lines\" : [ { \"patchline\" : { "
                    "\"source\" : [ \"obj-1\", 3 ], \"destination\" : [ \"obj-2\", 0 ] } } ] } }");
    t_dictionary* d = nullptr;
    ASSERT_EQ(call("todictionary", &d), 0);
    auto* to = (t_jpatcher*)object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr);
    {
        // Kept in a block of its own so that capturing covers the paste alone.
        Capture cap;
        jpatcher_pastefromdictionary(to, d);
        EXPECT_TRUE(cap.has("no such object")) << cap.all();
    }
    object_free(d);
    EXPECT_EQ(jpatcher_get_count(to), 2);
    object_free(to);
}

TEST_F(Clipboard, DataInAndOut) {
    // The accented letter takes two bytes, so the 12 characters are 13 bytes. Sizes here are bytes
    // without the terminator, hence sizeof less one.
    const char text[] = "caf\xc3\xa9 au lait";
    EXPECT_EQ(call("setdata", (void*)(t_atom_long)(sizeof text - 1), (void*)(t_atom_long)1, (void*)text), 0);
    EXPECT_EQ(MemoryClip::text, text);
    EXPECT_EQ(call("getdatasize", (void*)(t_atom_long)1), long(sizeof text - 1));
    t_handle h = sysmem_newhandle(0);
    EXPECT_EQ(call("getdata", h, (void*)(t_atom_long)1), 0);
    EXPECT_STREQ(*h, text);
    sysmem_freehandle(h);
    // Images are neither put nor found.
    EXPECT_EQ(call("setdata", (void*)(t_atom_long)3, (void*)(t_atom_long)8, (void*)"abc"), -1);
    EXPECT_EQ(MemoryClip::text, text);
    t_jsurface* img = (t_jsurface*)1;
    EXPECT_EQ(call("getimage", &img), -1);
    // The message is answered with 0, but the system's text stays where it is.
    EXPECT_EQ(call("clear"), 0);
    EXPECT_EQ(MemoryClip::text, text);
}

// No fixture here: the functions beneath the clipboard object are called directly, so the test
// installs and removes the back end itself.
TEST(SystemClipboard, TextCrossesByteForByte) {
    static const t_systemclip_backend b = {MemoryClip::put, MemoryClip::get, MemoryClip::change};
    systemclip_setbackend(&b);
    // Three bytes, three plain characters and four bytes make 10.
    const char text[] = "\xe2\x82\xac 5 \xf0\x9f\x8e\xb5";
    EXPECT_EQ(systemclip_puttext(text, long(sizeof text - 1)), 0);
    t_handle h = sysmem_newhandle(0);
    long n = -1;
    EXPECT_EQ(systemclip_gettext(&n, h), 0);
    EXPECT_EQ(n, long(sizeof text - 1));
    // The comparison takes in the terminator, so the handle has to hold one byte more than the
    // length told.
    EXPECT_EQ(std::memcmp(*h, text, sizeof text), 0);
    n = -1;
    EXPECT_EQ(systemclip_gettext(&n, nullptr), -1) << "without a handle";
    EXPECT_EQ(n, long(sizeof text - 1)) << "the length is still told";
    // Only the given length is put; a null text puts the empty text.
    systemclip_puttext("abcdef", 3);
    EXPECT_EQ(MemoryClip::text, "abc");
    // The length of 5 is ignored with a null text. The result still counts as text that was put,
    // as has_text shows, and differs from a clipboard without any.
    systemclip_puttext(nullptr, 5);
    EXPECT_EQ(MemoryClip::text, "");
    EXPECT_TRUE(MemoryClip::has_text);
    EXPECT_EQ(systemclip_clear(), -1);
    EXPECT_EQ(systemclip_getimage(nullptr), -1);
    EXPECT_EQ(systemclip_privatechangenumber(), 0);
    long before = systemclip_changenumber();
    MemoryClip::set("x");
    EXPECT_NE(systemclip_changenumber(), before);
    // The depth is compared with its value at the start, not with 0. Two begins and one end leave
    // one more, and the last end restores it.
    long depth = systemclip_patchercontextdepth();
    systemclip_beginpatchercontext();
    systemclip_beginpatchercontext();
    systemclip_endpatchercontext();
    EXPECT_EQ(systemclip_patchercontextdepth(), depth + 1);
    systemclip_endpatchercontext();
    sysmem_freehandle(h);
    // No back end: an empty clipboard that takes nothing.
    systemclip_setbackend(nullptr);
    systemclip_puttext("lost", 4);
    h = sysmem_newhandle(0);
    // n still holds 10 from above, so 0 shows that it was written. The handle gets a terminated
    // empty text, so readers need no special case.
    EXPECT_EQ(systemclip_gettext(&n, h), 0);
    EXPECT_EQ(n, 0);
    EXPECT_STREQ(*h, "");
    sysmem_freehandle(h);
}

TEST_F(Clipboard, NewFromClipboardOpensThePatcherAndFiresItsLoadbangs) {
    t_jpatcher* from = jpatcher_load(fixture_path("flat.kelpat").c_str(), 0);
    ASSERT_NE(from, nullptr);
    t_dictionary* d = dictionary_new();
    jpatcher_appendtodictionary(from, d);
    call("fromdictionary", d);
    object_free(d);
    // Copied out, because each case below puts its own text over it.
    const std::string json = MemoryClip::text;
    received().clear();
    // The source patcher is fired to learn what its loadbangs send. The copy taken next is what
    // the new patcher has to match, in the same order.
    jpatcher_loadbang(from);
    const std::vector<std::string> fired = received();
    struct Case {
        const char* what;
        std::string text;    // what another program or a copy left on the clipboard
        long count;
        double x, y;         // a box's place, kept as copied
        std::vector<std::string> loadbangs;
    } cases[] = {
        {"JSON patcher", json, jpatcher_get_count(from), jpatcher_get_lastobject(from)->patching_rect.x,
         jpatcher_get_lastobject(from)->patching_rect.y, fired},
        {"old text with its header", "kel v2;\r#P newex 30 40 80 196617 kptest_sink old;\r", 1, 30, 40, {}},
        {"old text without it", "  \n#P newex 60 70 80 196617 kptest_sink bare;\r#P newex 5 6 80 196617 kptest_sink two;\r", 2,
         5, 6, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryClip::set(c.text);
        received().clear();
        // Not through call(), which would cut the returned pointer down to a long.
        auto* p = (t_jpatcher*)object_method(clip, gensym("newfrom"));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(object_classname(p), gensym("jpatcher"));
        EXPECT_EQ(std::string(p->name->s_name).rfind("Untitled", 0), 0u) << p->name->s_name;
        EXPECT_EQ(p->locked, 0);
        EXPECT_EQ(jpatcher_get_dirty(p), 1);
        EXPECT_EQ(jpatcher_get_count(p), c.count);
        EXPECT_EQ(received(), c.loadbangs) << "the new patcher's loadbangs fire once";
        // The paste is the new patcher's first step, named after the command, places kept.
        t_object* ctl = jpatcher_get_controller(p);
        EXPECT_STREQ(jpatchercontroller_topundoname(ctl), "New From Clipboard");
        bool placed = false;
        // Any box at the expected place will do, so the order of boxes in the new patcher does not
        // matter. The bare text is checked by its second box, at 5, 6.
        for (t_jbox* b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b))
            placed = placed || (b->patching_rect.x == c.x && b->patching_rect.y == c.y);
        EXPECT_TRUE(placed) << "no box at " << c.x << ", " << c.y;
        // One undo has to empty the patcher, which shows that all boxes came in as a single step.
        jpatchercontroller_undo(ctl);
        EXPECT_EQ(jpatcher_get_count(p), 0);
        object_free(p);
    }
    object_free(from);
    // Plain text opens no patcher.
    MemoryClip::set("no patcher here");
    EXPECT_EQ(object_method(clip, gensym("newfrom")), nullptr);
}
