// Message buffers and atom buffers edited in place, and global symbols.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/kel.h"
#include "tests/kernel/kernel_fixture.h"
#include "tests/support/atom_text.h"

using keltest::parse_atoms;
using keltest::show_atoms;

namespace {

// Only the notification tests below share objects beyond one test; the buffers are made and freed
// inside each test.
struct BinbufExtras : keltest::KernelTest {};

// Semicolon and comma atoms are spelled here and every other atom goes singly through show_atoms.
// Because a space precedes each atom after the first, a separator always stands apart, as in "2 ;
// third".
std::string contents(t_binbuf* b) {
    std::string s;
    for (long i = 0; i < b->b_count; ++i) {
        if (i) s += ' ';
        const t_atom& a = b->b_atoms[i];
        s += a.a_type == A_SEMI ? ";" : a.a_type == A_COMMA ? "," : show_atoms(1, &a);
    }
    return s;
}

// The atoms go in through binbuf_insq, which stores them without processing. The caller owns the
// buffer and must release it with object_free.
t_binbuf* buffer_of(const char* text) {
    t_binbuf* b = binbuf_new();
    auto atoms = parse_atoms(text);
    binbuf_insq(b, nullptr, (short)atoms.size(), atoms.data());
    return b;
}

TEST_F(BinbufExtras, TextIsAddedAfterWhatIsThere) {
    t_binbuf* b = buffer_of("first 1");
    const char* more = "second 2; third";
    // The handle holds the bare characters with no terminating zero, so the text's length has to
    // come from the size passed along with it.
    t_handle h = sysmem_newhandle(long(std::strlen(more)));
    std::memcpy(*h, more, std::strlen(more));
    EXPECT_EQ(binbuf_addtext(b, h, sysmem_handlesize(h)), KEL_ERR_NONE);
    EXPECT_EQ(contents(b), "first 1 second 2 ; third");
    // A null handle is refused even with a size of zero.
    EXPECT_NE(binbuf_addtext(b, nullptr, 0), KEL_ERR_NONE);
    sysmem_freehandle(h);
    object_free(b);
}

TEST_F(BinbufExtras, RangesOfAtomsOrMessagesAreDeleted) {
    struct Case {
        long fromtype, totype, from, to;
        t_kel_err err;
        const char* want;
    };
    // Both ends of a range are included, and each end is counted in its own unit. In "a b ; c d ;
    // e f ;" atoms 1 to 2 are "b ;". Atom 1 to message 0 deletes the same two, as message 0 ends
    // at atom 2. Message 2 to atom 7 removes atoms 6 and 7, "e f", and leaves the last semicolon.
    // An end past the last message is cut to what exists, while a reversed or negative range fails
    // and changes nothing.
    const Case cases[] = {
        {BINBUF_ATOMS, BINBUF_ATOMS, 1, 2, KEL_ERR_NONE, "a c d ; e f ;"},
        {BINBUF_MESSAGES, BINBUF_MESSAGES, 1, 1, KEL_ERR_NONE, "a b ; e f ;"},
        {BINBUF_MESSAGES, BINBUF_MESSAGES, 0, 9, KEL_ERR_NONE, ""},
        {BINBUF_ATOMS, BINBUF_MESSAGES, 1, 0, KEL_ERR_NONE, "a c d ; e f ;"},
        {BINBUF_MESSAGES, BINBUF_ATOMS, 2, 7, KEL_ERR_NONE, "a b ; c d ; ;"},
        {BINBUF_ATOMS, BINBUF_ATOMS, 5, 2, KEL_ERR_GENERIC, "a b ; c d ; e f ;"},
        {BINBUF_ATOMS, BINBUF_ATOMS, -1, 2, KEL_ERR_GENERIC, "a b ; c d ; e f ;"},
    };
    for (const Case& c : cases) {
        // Each row needs a fresh buffer because the deletion edits it in place.
        t_binbuf* b = buffer_of("a b ; c d ; e f ;");
        EXPECT_EQ(binbuf_delete(b, c.fromtype, c.totype, c.from, c.to), c.err) << c.want;
        EXPECT_EQ(contents(b), c.want);
        object_free(b);
    }
}

TEST_F(BinbufExtras, HandlesCarryAtomsOutAndBackIn) {
    t_binbuf* b = buffer_of("1 two 3.5 ;");
    t_handle h = binbuf_gethandle(b);
    ASSERT_TRUE(h);
    // The semicolon counts as an atom, which makes four. The handle is the caller's to free, apart
    // from the buffer it came from.
    EXPECT_EQ(sysmem_handlesize(h), long(4 * sizeof(t_atom)));
    t_binbuf* c = binbuf_new();
    EXPECT_EQ(binbuf_inshandle(c, h), KEL_ERR_NONE);
    EXPECT_EQ(contents(c), "1 two 3.5f ;");
    // A word that is no atom value never comes in, nor a handle that holds no whole atoms.
    reinterpret_cast<t_atom*>(*h)[1].a_type = A_OBJ;
    // One bad atom refuses the whole handle: the valid ones around it are not inserted either, as
    // the unchanged contents show further down.
    EXPECT_NE(binbuf_inshandle(c, h), KEL_ERR_NONE);
    sysmem_resizehandle(h, 5);
    EXPECT_NE(binbuf_inshandle(c, h), KEL_ERR_NONE);
    EXPECT_EQ(contents(c), "1 two 3.5f ;");
    sysmem_freehandle(h);
    object_free(b);
    object_free(c);
}

TEST_F(BinbufExtras, AtomBuffersGrowAtEitherEndAndAreReplacedInParts) {
    auto start = parse_atoms("b c");
    t_atombuf* b = atombuf_new((long)start.size(), start.data());
    auto front = parse_atoms("a");
    auto back = parse_atoms("d e");
    // The calls take the address of b so that they can put another block in its place. Read the
    // atoms through b after each call, never through an older pointer.
    EXPECT_EQ(atombuf_prepend(&b, 1, front.data()), KEL_ERR_NONE);
    EXPECT_EQ(atombuf_append(&b, 2, back.data()), KEL_ERR_NONE);
    EXPECT_EQ(show_atoms(b->a_argc, b->a_argv), "a b c d e");
    auto mid = parse_atoms("X Y Z");
    // Positions 1 and 2 are both included, so "b c" makes way for three atoms and "d e" moves up
    // by one.
    EXPECT_EQ(atombuf_replace(&b, 1, 2, 3, mid.data()), KEL_ERR_NONE);
    EXPECT_EQ(show_atoms(b->a_argc, b->a_argv), "a X Y Z d e");
    // A range whose end lies before its start is refused.
    EXPECT_NE(atombuf_replace(&b, 5, 3, 0, nullptr), KEL_ERR_NONE);
    // Its own atoms may be put back into it.
    EXPECT_EQ(atombuf_append(&b, 2, b->a_argv), KEL_ERR_NONE);
    // The source lay inside the buffer being grown, so its first two atoms, "a X", must be taken
    // before the old block is given up.
    EXPECT_EQ(show_atoms(b->a_argc, b->a_argv), "a X Y Z d e a X");
    auto only = parse_atoms("only");
    EXPECT_EQ(atombuf_set(&b, 1, only.data()), KEL_ERR_NONE);
    EXPECT_EQ(show_atoms(b->a_argc, b->a_argv), "only");
    // Setting no atoms empties the buffer but leaves one that can still be counted and must still
    // be freed.
    EXPECT_EQ(atombuf_set(&b, 0, nullptr), KEL_ERR_NONE);
    EXPECT_EQ(atombuf_count(b), 0);
    atombuf_free(b);
}

// ---- global symbols ----

struct t_ref {
    // The object header comes first so that a pointer to the struct also serves as a pointer to
    // its object.
    t_object ob;
    // Borrowed from the test, which must keep the vector alive until the object is freed.
    std::vector<std::string>* heard;
};
t_class* s_ref = nullptr;
// Records the message before the name, for example "changed" followed by the symbol's name. Sender
// and data are not recorded.
void* ref_notify(t_ref* x, t_symbol* name, t_symbol* msg, void* sender, void* data) {
    x->heard->push_back(std::string(msg->s_name) + " " + name->s_name);
    return nullptr;
}
// The class is made on the first call and kept for later ones, so both tests below use the same
// one.
t_ref* new_ref(std::vector<std::string>* heard) {
    if (!s_ref) {
        s_ref = class_new("globalsym_ref", nullptr, nullptr, (long)sizeof(t_ref), nullptr, 0);
        class_addmethod(s_ref, (method)ref_notify, "notify", A_CANT, 0);
        class_register(gensym("nobox"), s_ref);
    }
    auto* x = static_cast<t_ref*>(object_alloc(s_ref));
    x->heard = heard;
    return x;
}

TEST_F(BinbufExtras, GlobalSymbolsTellWhoRefersToThem) {
    std::string name = keltest::unique_name("globalsym");
    std::vector<std::string> heard, other;
    t_ref* r = new_ref(&heard);
    // Nothing is bound yet, so the answer is null, but the reference is remembered: the later
    // binding is reported to r.
    EXPECT_EQ(globalsymbol_reference(&r->ob, name.c_str(), "globalsym_ref"), nullptr);
    t_ref* holder = new_ref(&other);
    EXPECT_EQ(globalsymbol_bind(&holder->ob, name.c_str(), 0), KEL_ERR_NONE);
    EXPECT_EQ(gensym(name.c_str())->s_thing, holder);
    EXPECT_EQ(globalsymbol_reference(&r->ob, name.c_str(), "globalsym_ref"), holder);
    // The bound object is only returned when its class name matches the one asked for.
    EXPECT_EQ(globalsymbol_reference(&r->ob, name.c_str(), "someotherclass"), nullptr);
    t_ref* rival = new_ref(&other);
    // A name has one holder at a time, and below only that holder can unbind it. Neither failed
    // call by the rival leaves an entry in heard.
    EXPECT_NE(globalsymbol_bind(&rival->ob, name.c_str(), 0), KEL_ERR_NONE);
    globalsymbol_notify(&holder->ob, name.c_str(), gensym("changed"), nullptr);
    EXPECT_NE(globalsymbol_unbind(&rival->ob, name.c_str(), 0), KEL_ERR_NONE);
    EXPECT_EQ(globalsymbol_unbind(&holder->ob, name.c_str(), 0), KEL_ERR_NONE);
    EXPECT_EQ(gensym(name.c_str())->s_thing, nullptr);
    EXPECT_EQ(globalsymbol_bind(&rival->ob, name.c_str(), 0), KEL_ERR_NONE);
    object_free(rival);   // lets the name go
    EXPECT_EQ(gensym(name.c_str())->s_thing, nullptr);
    globalsymbol_dereference(&r->ob, name.c_str(), "globalsym_ref");
    // r no longer refers to the name, so this message must not appear in the list that follows.
    globalsymbol_notify(nullptr, name.c_str(), gensym("unheard"), nullptr);
    std::string n = name;
    EXPECT_EQ(heard, (std::vector<std::string>{"globalsymbol_binding " + n, "changed " + n,
                                               "globalsymbol_unbinding " + n, "globalsymbol_binding " + n,
                                               "globalsymbol_unbinding " + n}));
    // The holder and the rival never referred to the name, so binding it brings them no
    // notifications.
    EXPECT_TRUE(other.empty());
    object_free(holder);
    object_free(r);
}

// The start-up's registration comes after names are already bound (the application's own
// name among them): it registers the class once and keeps those bindings.
TEST_F(BinbufExtras, GlobalSymbolClassRegistersOnceAndKeepsEarlierBindings) {
    std::string name = keltest::unique_name("globalsym_early");
    std::vector<std::string> heard, none;
    t_ref* holder = new_ref(&none);
    t_ref* r = new_ref(&heard);
    ASSERT_EQ(globalsymbol_bind(&holder->ob, name.c_str(), 0), KEL_ERR_NONE);
    globalsymbol_reference(&r->ob, name.c_str(), nullptr);
    globalsymbol_initclass();
    t_class* c = class_findbyname(gensym("nobox"), gensym("globalsymbol"));
    ASSERT_NE(c, nullptr);
    globalsymbol_initclass();
    EXPECT_EQ(class_findbyname(gensym("nobox"), gensym("globalsymbol")), c);
    EXPECT_EQ(globalsymbol_reference(&r->ob, name.c_str(), "globalsym_ref"), holder);
    globalsymbol_notify(&holder->ob, name.c_str(), gensym("after"), nullptr);
    // r referred to the name twice, yet hears the message once. It hears of no binding because
    // that came before its first reference.
    EXPECT_EQ(heard, std::vector<std::string>{"after " + name});
    // Freeing the holder releases the name while r still refers to it, so r and its vector must
    // still exist here.
    object_free(holder);
    object_free(r);
}

} // namespace
