// The file formats registry (suffixes, types, sniffers) and file kinds.
#include <cstring>
#include <string>
#include <vector>

#include "files_fixture.h"
#include "kernel/kel_attr.h"
#include "tests/support/post_capture.h"

using keltest::FilesTest;

namespace {

// Tests two linked registries: one ties file suffixes to four-character types and byte patterns,
// the other groups suffix and type pairs under named kinds that have parents, folders and icons.
// Many tests are tables of cases run through one call, with files written by the fixture where the
// disk matters. Formats and kinds are registered without a handle and are not removed here, so a
// new case should use suffixes and kind names that no other test relies on. Arrays returned by the
// registries are freed by the test with sysmem_freeptr.
#define BYTES(s) std::string(s, sizeof(s) - 1)

// Reads four characters without checking the length, so shorter codes must be padded, as in "abc
// ".
t_fourcc fc(const char* s) { return KEL_FOURCC(s[0], s[1], s[2], s[3]); }

std::string type_text(t_fourcc t) {
    // Four characters of the type and the terminating zero.
    char buf[5];
    fileformat_typetostring(t, buf);
    return buf;
}

class FileFormats : public FilesTest {};

TEST_F(FileFormats, TypeOfFilesOnDisk) {
    // Data with embedded zeros goes through BYTES or an explicit length, because a std::string
    // built from a bare literal stops at the first zero. For old.pat the 9 counts two leading
    // bytes, "kelb" and three dots. An empty type column marks a case where only a wrong match is
    // ruled out.
    struct Case { const char* name; std::string bytes; const char* type; } cases[] = {
        {"empty", "", "TEXT"},
        {"old.pat", std::string("\x02\x00kelb...", 9), "kelb"},
        {"text.pat", "max v2;\n#N vpatcher;", "TEXT"},
        {"coll", BYTES("kl@c\0\0\0\0"), "kl@c"},
        {"short-coll", "kl", ""},
        {"snd", BYTES("FORM\0\0\0\0AIFF"), "AIFF"},
        {"wave", BYTES("RIFF\0\0\0\0WAVEfmt "), "WAVE"},
        {"midi", BYTES("MThd\0\0\0\6"), "Midi"},
        {"au", BYTES(".snd\0\0\0\x18"), "NxTS"},
        {"movie", BYTES("\0\0\0\x10moov"), "MooV"},
        {"pic.gif", BYTES("GIF89a\x01\0\x01\0\x80"), "GIFf"},
        {"printable.gif", "GIF89a", "TEXT"},   // the text test comes first
        {"a.kelpat", "{}", "JSON"},
        {"A.KELPAT", "{}", "JSON"},
        {"notes.txt", "\x01\x02\x03 binary", "TEXT"},   // a known suffix decides without sniffing
    };
    for (const auto& c : cases) {
        write(std::string("ft/") + c.name, c.bytes);
        t_fourcc type = 0;
        long r = fileformat_filetype(c.name, id("ft"), &type, nullptr, 0, 1);
        if (*c.type) {
            EXPECT_EQ(r, 1) << c.name;
            EXPECT_EQ(type_text(type), c.type) << c.name;
        } else {
            // The two bytes "kl" begin the four-byte mark "kl@c", so a comparison that ignored the
            // file's length could accept them. What the call returns instead is left open.
            EXPECT_NE(type_text(type), "kl@c") << c.name << ": a short file does not match a longer header";
        }
    }
    // A folder is answered too, with the type "fold", though it has no bytes to sniff.
    mkdir("ft/sub");
    t_fourcc type = 0;
    EXPECT_EQ(fileformat_filetype("sub", id("ft"), &type, nullptr, 0, 1), 1);
    EXPECT_EQ(type_text(type), "fold");
}

TEST_F(FileFormats, SniffingMemoryAndWantedTypes) {
    // An empty type list accepts whatever type is recognised, otherwise the answer must be among
    // those listed. The mark "kl@c" needs the four bytes after it: with eight bytes the type is
    // kl@c, with the mark alone the data counts as printable text.
    struct Case { std::string bytes; std::vector<t_fourcc> types; long found; const char* type; } cases[] = {
        {BYTES("kl@c\0\0\0\x10"), {}, 1, "kl@c"},
        {"kl@c", {}, 1, "TEXT"},
        {"kl@c", {fc("TEXT")}, 1, "TEXT"},   // printable: the text test passes
        {"kl", {fc("kl@c")}, 0, ""},
        {"", {fc("kl@c")}, 0, ""},
        {std::string("\x03\x00", 2), {fc("kelb"), fc("TEXT")}, 1, "kelb"},
        {std::string("\x00\x01\x02", 3), {fc("TEXT")}, 0, ""},
    };
    for (const auto& c : cases) {
        t_fourcc type = 0;
        // An empty list is passed as a null pointer with count 0. The length is passed separately
        // because the data may hold zeros.
        long r = fileformat_sniffdata((const unsigned char*)c.bytes.data(), long(c.bytes.size()), &type,
                                      c.types.empty() ? nullptr : c.types.data(), short(c.types.size()));
        EXPECT_EQ(r, c.found) << c.bytes;
        if (c.found) { EXPECT_EQ(type_text(type), c.type) << c.bytes; }
    }
}

// The message carries the type first and then one atom for each byte of the pattern: 0x5a is 'Z',
// "*" accepts any byte, "Qx" stands for its first character only, and 7 is a byte value.
TEST_F(FileFormats, DefineSnifferWithWildcards) {
    t_atom av[5];
    atom_setsym(av, gensym("ZzQq"));
    atom_setlong(av + 1, 0x5a);
    atom_setsym(av + 2, gensym("*"));
    atom_setsym(av + 3, gensym("Qx"));
    atom_setlong(av + 4, 7);
    fileformat_definesniffer(nullptr, gensym("definesniffer"), 5, av);
    t_fourcc want = fc("ZzQq");
    // "Z?Q" and byte 7 fit the four positions, and bytes after the pattern do not matter, as
    // "tail" shows. "Y?Q" fails at the first byte, and "Z?Q" alone is one byte too short.
    struct Case { std::string bytes; long found; } cases[] = {
        {std::string("Z?Q\x07", 4), 1}, {std::string("Z\xffQ\x07tail", 8), 1}, {std::string("Y?Q\x07", 4), 0}, {"Z?Q", 0}};
    for (const auto& c : cases) {
        t_fourcc type = 0;
        // Only the new type is wanted. Without that limit the printable "Z?Q" could be answered as
        // TEXT and the case would not test the pattern.
        EXPECT_EQ(fileformat_sniffdata((const unsigned char*)c.bytes.data(), long(c.bytes.size()), &type, &want, 1), c.found)
            << c.bytes;
    }
}

TEST_F(FileFormats, ConversionsAndSuffixes) {
    // Short names are padded with spaces to four characters, and the way back drops the padding:
    // "abc" becomes "abc " and then "abc" again.
    EXPECT_EQ(fileformat_symtofiletype(gensym("abc")), fc("abc "));
    EXPECT_EQ(fileformat_symtofiletype(gensym("")), fc("    "));
    EXPECT_STREQ(fileformat_filetypetosym(fc("abc "))->s_name, "abc");
    // Suffix lookup ignores case. An unknown suffix gives type 0, and an unknown type gives the
    // empty symbol, not null.
    EXPECT_EQ(fileformat_suffixtotype(gensym(".KLF")), fc("kl@c"));
    EXPECT_EQ(fileformat_suffixtotype(gensym(".nosuch")), 0u);
    EXPECT_STREQ(fileformat_typetofirstsuffix(fc("JSON"))->s_name, ".kelpat");
    EXPECT_STREQ(fileformat_typetofirstsuffix(fc("none"))->s_name, "");
    long count = 0;
    t_symbol** sufs = nullptr;
    // The call allocates the array and the caller frees it, but not the symbols in it. The order
    // matters as well, since .pat is expected first.
    ASSERT_EQ(fileformat_typetosuffix(fc("kelb"), &count, &sufs), 0);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(sufs[0]->s_name, ".pat");
    EXPECT_STREQ(sufs[1]->s_name, ".klb");
    EXPECT_STREQ(sufs[2]->s_name, ".help");
    sysmem_freeptr(sufs);
    // For "a.b.c" the last suffix is .c, the two-part one is .b.c, and dividing leaves the base
    // a.b. A leading dot is treated in two ways: fileformat_suffix returns all of ".hidden", while
    // fileformat_divide takes it as a base without extension.
    struct Names { const char* name; const char* suffix; const char* suffix2; const char* base; const char* ext; } names[] = {
        {"a.b.c", ".c", ".b.c", "a.b", ".c"}, {"plain", "", "", "plain", ""}, {".hidden", ".hidden", "", ".hidden", ""}};
    for (const auto& n : names) {
        char s1[512], s2[512], base[512], ext[512];
        fileformat_suffix(n.name, s1);
        fileformat_suffix2(n.name, s2);
        fileformat_divide(n.name, base, ext);
        EXPECT_STREQ(s1, n.suffix) << n.name;
        EXPECT_STREQ(s2, n.suffix2) << n.name;
        EXPECT_STREQ(base, n.base) << n.name;
        EXPECT_STREQ(ext, n.ext) << n.name;
    }
    EXPECT_EQ(fileformat_subok(".kelpat"), 1);
    EXPECT_EQ(fileformat_subok(".kelhelp"), 0) << "kept suffix";
    EXPECT_EQ(fileformat_subok(".nosuch"), 0);
    // A name without a suffix could still be completed to one of the type, so it counts as
    // possible. A suffix of another type rules the name out.
    EXPECT_EQ(fileformat_suffixcouldmap("x", fc("JSON")), 1);
    EXPECT_EQ(fileformat_suffixcouldmap("x.KELPAT", fc("JSON")), 1);
    EXPECT_EQ(fileformat_suffixcouldmap("x.txt", fc("JSON")), 0);
}

TEST_F(FileFormats, StrippingKeepsKeptSuffixesUnlessForced) {
    const t_fourcc json = fc("JSON");
    // .kelhelp belongs to JSON but is a kept suffix, so it goes only when force is 1. "doc.txt"
    // stays whole because .txt is not a suffix of the wanted type.
    struct Case { const char* name; long force; const char* out; } cases[] = {
        {"doc.kelhelp", 0, "doc.kelhelp"}, {"doc.kelhelp", 1, "doc"}, {"doc.kelpat", 0, "doc"}, {"doc.txt", 0, "doc.txt"}};
    for (const auto& c : cases) {
        char buf[512];
        // Stripping edits the buffer in place, so each case works on a copy and not on the literal
        // in the table.
        strcpy(buf, c.name);
        fileformat_stripsuffixnosub(buf, &json, 1, c.force);
        EXPECT_STREQ(buf, c.out) << c.name << " " << c.force;
    }
    char buf[512] = "doc.kelhelp";
    // This variant has no force argument and must act like force 0.
    fileformat_stripsuffix(buf, &json, 1);
    EXPECT_STREQ(buf, "doc.kelhelp");
}

TEST_F(FileFormats, TwoPartSuffixesEndingInXml) {
    fileformat_add(gensym(".kelref.xml"), gensym("RefX"), 0, gensym("reference"), gensym(""));
    fileformat_add(gensym(".xml"), gensym("XML "), 0, nullptr, gensym(""));
    // For "Page.KelRef.xml" the wanted type decides how much counts as the suffix: RefX takes both
    // parts in their registered spelling, XML takes the last. JSON matches neither and still gets
    // .xml, while an empty type list gives an empty string.
    struct Case { std::vector<t_fourcc> types; const char* out; } cases[] = {
        {{fc("RefX")}, ".kelref.xml"}, {{fc("XML ")}, ".xml"}, {{fc("JSON")}, ".xml"}, {{}, ""}};
    for (const auto& c : cases) {
        // The junk shows that the empty answer is written, and not just left over from an empty
        // buffer.
        char out[512] = "junk";
        fileformat_typesuffix("Page.KelRef.xml", out, c.types.empty() ? nullptr : c.types.data(), short(c.types.size()));
        EXPECT_STREQ(out, c.out);
    }
}

TEST_F(FileFormats, RegisteringAgainOnlyReplacesTheDescription) {
    long before = 0;
    t_symbol** s = nullptr;
    t_symbol** d = nullptr;
    // The count is taken before the second registration. This array is freed at once because s is
    // used again for the next one.
    fileformat_typetosuffix(fc("TEXT"), &before, &s);
    sysmem_freeptr(s);
    // .TXT differs from the registered .txt in case only, so it must find the existing entry: the
    // count stays the same and just the description changes.
    fileformat_add(gensym(".TXT"), gensym("TEXT"), 0, gensym("plain text"), gensym(""));
    long after = 0;
    ASSERT_EQ(fileformat_typetosuffix_description(fc("TEXT"), &after, &s, &d), 0);
    EXPECT_EQ(after, before);
    // Guards the reads of s[0] and d[0] below. The two arrays run in parallel, so one index names
    // a suffix and its description.
    ASSERT_GE(after, 1);
    EXPECT_STREQ(s[0]->s_name, ".txt");
    EXPECT_STREQ(d[0]->s_name, "plain text");
    sysmem_freeptr(s);
    sysmem_freeptr(d);
}

// The five atoms are suffix, type, flags, description and kind. One message therefore feeds both
// registries, which the suffix, flag and kind lookups below confirm one by one.
TEST_F(FileFormats, TheFileformatMessageAndTheList) {
    t_atom av[5];
    atom_setsym(av, gensym(".zork"));
    atom_setsym(av + 1, gensym("Zork"));
    atom_setlong(av + 2, 1);
    atom_setsym(av + 3, gensym("Zork game"));
    atom_setsym(av + 4, gensym("zorkfile"));
    fileformat_fileformatmessage(nullptr, gensym("fileformat"), 5, av);
    EXPECT_EQ(fileformat_suffixtotype(gensym(".zork")), fc("Zork"));
    EXPECT_EQ(fileformat_getflags("game.zork"), 1);
    t_symbol* kind = nullptr;
    EXPECT_EQ(filekind_suffixtokindname(gensym(".zork"), gensym("Zork"), &kind), 0);
    EXPECT_STREQ(kind->s_name, "zorkfile");
    keltest::PostCapture cap;
    fileformat_printlist();
    EXPECT_TRUE(cap.contains(".zork -> Zork, flags 1, ambiguous 0"));
    // The suffix .pat is ambiguous because its files may be kelb or TEXT, depending on their
    // content.
    EXPECT_TRUE(cap.contains(".pat -> kelb, flags 0, ambiguous 1"));
}

class FileKinds : public FilesTest {};

// Both kinds claim the same suffix and type. The lookup from suffix to kind has one answer, the
// first registered, yet each kind still lists the type as its own.
TEST_F(FileKinds, TheFirstKindKeepsASharedSuffix) {
    filekind_add(gensym("firstkind"), gensym(".shr"), gensym("Shr "));
    filekind_add(gensym("secondkind"), gensym(".shr"), gensym("Shr "));
    t_symbol* kind = nullptr;
    ASSERT_EQ(filekind_suffixtokindname(gensym(".shr"), gensym("Shr "), &kind), 0);
    EXPECT_STREQ(kind->s_name, "firstkind");
    for (const char* k : {"firstkind", "secondkind"}) {
        long count = 0;
        t_fourcc* types = nullptr;
        char alloc = 0;
        ASSERT_EQ(filekind_getfiletypes(gensym(k), &count, &types, &alloc), 0) << k;
        ASSERT_EQ(count, 1) << k;
        EXPECT_EQ(types[0], fc("Shr ")) << k;
        // The flag tells whether the array was allocated for the caller. Freeing it regardless
        // could release memory the registry still uses.
        if (alloc) sysmem_freeptr(types);
    }
    long count = 0;
    t_fourcc* types = nullptr;
    char alloc = 0;
    EXPECT_EQ(filekind_getfiletypes(gensym("no-such-kind"), &count, &types, &alloc), -1);
    keltest::PostCapture cap;
    filekind_dump();
    auto texts = cap.texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], "current kind mappings:");
    // The two spaces before the arrow are meant: one is the padding of the type "Shr ", the other
    // the separator.
    EXPECT_TRUE(cap.contains(" suff_.shr/type_Shr  -> firstkind"));
    EXPECT_TRUE(cap.contains(" suff_.kelpat/type_JSON -> patcher"));
}

TEST_F(FileKinds, DefineKindWithParentShowExtensionAndFolder) {
    // The suffix belongs to the parent. A lookup starts from that kind and moves to a child only
    // when the file lies below the child's folder.
    fileformat_add(gensym(".pk"), gensym("PKnd"), 0, nullptr, gensym("parentkind"));
    t_atom av[7];
    atom_setsym(av, gensym("childkind"));
    atom_setsym(av + 1, gensym("@parent"));
    atom_setsym(av + 2, gensym("parentkind"));
    atom_setsym(av + 3, gensym("@showextension"));
    // Any nonzero value would do: 5 is stored as a flag and read back as 1.
    atom_setlong(av + 4, 5);
    atom_setsym(av + 5, gensym("@folder"));
    atom_setsym(av + 6, gensym("childfolder"));
    filekind_define(nullptr, gensym("definekind"), 7, av);
    EXPECT_STREQ(filekind_getparent(gensym("childkind"))->s_name, "parentkind");
    EXPECT_EQ(filekind_getshowextension(gensym("childkind")), 1);
    EXPECT_STREQ(filekind_getdefinedfoldername(gensym("childkind"))->s_name, "childfolder");
    atom_setsym(av, gensym("orphankind"));
    atom_setsym(av + 2, gensym("no-such-parent"));
    // The atom array is used again with a count of 3, so the old @showextension and @folder pairs
    // are not passed. An unknown parent leaves the kind defined, with an empty parent name.
    filekind_define(nullptr, gensym("definekind"), 3, av);
    EXPECT_STREQ(filekind_getparent(gensym("orphankind"))->s_name, "");
    // Files below the child's folder get the child kind, at most four levels up.
    struct Case { const char* rel; const char* kind; } cases[] = {
        {"childfolder/a/b/f.pk", "childkind"},
        {"childfolder/f.pk", "childkind"},
        {"childfolder/a/b/c/d/e/f.pk", "parentkind"},
        {"elsewhere/f.pk", "parentkind"},
    };
    for (const auto& c : cases) {
        std::string rel = c.rel;
        write(rel, "x");
        std::string folder = rel.substr(0, rel.rfind('/'));
        t_symbol* kind = nullptr;
        EXPECT_EQ(filekind_getname("f.pk", id(folder), &kind), 0) << c.rel;
        EXPECT_STREQ(kind->s_name, c.kind) << c.rel;
        t_filekind* obj = nullptr;
        EXPECT_EQ(filekind_getobj("f.pk", id(folder), &obj), 0) << c.rel;
        EXPECT_EQ(obj, filekind_find(gensym(c.kind))) << c.rel;
    }
    // A pointer that is not null shows that a failed lookup clears the result. It is only compared
    // and must not be followed.
    t_filekind* none = reinterpret_cast<t_filekind*>(1);
    EXPECT_EQ(filekind_getobj("x.unknownsuffix", id("elsewhere"), &none), -1);
    EXPECT_EQ(none, nullptr);
    // The kind's fields read as attributes.
    auto* child = reinterpret_cast<t_object*>(filekind_find(gensym("childkind")));
    ASSERT_NE(child, nullptr);
    // The icon file was not given in the definition. Its value is made from the kind's name with
    // "_icon.png" added.
    struct Attr { const char* name; const char* value; } attrs[] = {
        {"name", "childkind"}, {"parent", "parentkind"}, {"definedfoldername", "childfolder"}, {"iconfile", "childkind_icon.png"},
    };
    for (const auto& a : attrs) EXPECT_STREQ(object_attr_getsym(child, gensym(a.name))->s_name, a.value) << a.name;
    EXPECT_EQ(object_attr_getlong(child, gensym("showextension")), 1);
    EXPECT_EQ(object_attr_getlong(child, gensym("definedpath")), 0) << "no folder of that name on the search path";
    // A parent cannot be made a child of its own child; moving a child leaves the old parent.
    filekind_addchild(filekind_find(gensym("childkind")), filekind_find(gensym("parentkind")));
    EXPECT_STREQ(filekind_getparent(gensym("parentkind"))->s_name, "");
    filekind_addchild(filekind_find(gensym("orphankind")), filekind_find(gensym("childkind")));
    EXPECT_STREQ(filekind_getparent(gensym("childkind"))->s_name, "orphankind");
    // This file lies below childfolder as before, but childkind now hangs under orphankind. The
    // lookup that starts from parentkind no longer meets it.
    write("childfolder/again/f.pk", "x");
    t_symbol* kind = nullptr;
    EXPECT_EQ(filekind_getname("f.pk", id("childfolder/again"), &kind), 0);
    EXPECT_STREQ(kind->s_name, "parentkind") << "the old parent no longer chooses the moved child";
}

TEST_F(FileKinds, NamesOfFilesWithoutKind) {
    write("nk/x.unknownsuffix", "x");
    mkdir("nk/sub");
    t_symbol* kind = nullptr;
    EXPECT_EQ(filekind_getname("x.unknownsuffix", id("nk"), &kind), -1);
    // The call reports -1 but still fills in a usable name, "file" or "folder".
    EXPECT_STREQ(kind->s_name, "file");
    EXPECT_EQ(filekind_getname("sub", id("nk"), &kind), -1);
    EXPECT_STREQ(kind->s_name, "folder");
    EXPECT_EQ(filekind_getname_fromfilename("a.kelpat", 0, &kind), 0);
    EXPECT_STREQ(kind->s_name, "patcher");
    // The name has no suffix, so the type given decides the kind. With type 0 there is nothing to
    // go by, and the answer is "file".
    EXPECT_EQ(filekind_getname_fromfilename("noext", fc("kl@c"), &kind), 0);
    EXPECT_STREQ(kind->s_name, "collective");
    EXPECT_EQ(filekind_getname_fromfilename("noext", 0, &kind), -1);
    EXPECT_STREQ(kind->s_name, "file");
    EXPECT_STREQ(filekind_geticonfile(gensym("object"))->s_name, "object_icon.png");
    long count = 0;
    t_symbol** names = nullptr;
    ASSERT_EQ(filekind_getnames(&count, &names), 0);
    ASSERT_GT(count, 1);
    // A strict comparison of neighbours proves both that the names are sorted and that none occurs
    // twice.
    for (long i = 1; i < count; ++i) EXPECT_LT(strcmp(names[i - 1]->s_name, names[i]->s_name), 0);
    sysmem_freeptr(names);
}

// Stands in for an icon loader and counts what is asked of it. The hooks are plain function
// pointers, so the state is static. Icons are heap strings, and ref returns the same pointer
// without a real reference count, so an icon may be released just once.
struct FakeIcons {
    static inline std::vector<std::string> loaded;
    static inline long refs = 0, released = 0;
    static void* load(const char* file, short) {
        loaded.push_back(file);
        return new std::string(file);
    }
    static void* ref(void* icon) {
        ++refs;
        return icon;
    }
    static void release(void* icon) {
        ++released;
        delete static_cast<std::string*>(icon);
    }
};

TEST_F(FileKinds, IconsComeFromTheFileIconsFolderAndKnownKindsKeepTheirs) {
    filekind_seticonhooks(&FakeIcons::load, &FakeIcons::ref, &FakeIcons::release);
    EXPECT_EQ(filekind_nametoicon(gensym("object")), nullptr) << "no icon folder on the search path yet";
    EXPECT_TRUE(FakeIcons::loaded.empty());
    mkdir("ic/interfaces/fileicons");
    path_addpath(id("ic/interfaces"), 0, 0);
    filekind_add(gensym("iconkind"), gensym(".ick"), gensym("Ick "));
    filekind_add(gensym("noiconkind"), gensym(".nik"), gensym("Nik "));
    // An empty icon file name means the kind has no icon: the lookup gives null and does not call
    // the loader.
    filekind_iconfileforname(gensym("noiconkind"), gensym(""));
    // A null in the last column means that no load is expected. An unknown kind still has a file
    // name tried, made from its name, and the empty name asks for bogus_icon.png.
    struct Case { const char* kind; bool icon; const char* loads; } cases[] = {
        {"iconkind", true, "iconkind_icon.png"},
        {"iconkind", true, nullptr},   // kept: not loaded again
        {"nosuchkind", true, "nosuchkind_icon.png"},
        {"", true, "bogus_icon.png"},
        {"noiconkind", false, nullptr},
    };
    std::vector<void*> unknown;
    for (const auto& c : cases) {
        size_t before = FakeIcons::loaded.size();
        void* icon = filekind_nametoicon(gensym(c.kind));
        EXPECT_EQ(icon != nullptr, c.icon) << c.kind;
        ASSERT_EQ(FakeIcons::loaded.size(), before + (c.loads ? 1 : 0)) << c.kind;
        if (c.loads) { EXPECT_EQ(FakeIcons::loaded.back(), c.loads); }
        // Icons of unknown kinds are not kept by the registry, so the test collects them and
        // releases them itself.
        if (icon && !filekind_find(gensym(c.kind))) unknown.push_back(icon);
    }
    EXPECT_EQ(FakeIcons::refs, 2) << "each answer for a known kind is the caller's reference";
    for (void* u : unknown) FakeIcons::release(u);
    path_removepath(id("ic/interfaces"));
    // Taken after the unknown icons were released, so the only step left to count is iconkind's
    // kept icon. Clearing the hooks must release it through the old hook before that is forgotten.
    long before = FakeIcons::released;
    filekind_seticonhooks(nullptr, nullptr, nullptr);
    EXPECT_EQ(FakeIcons::released, before + 1) << "the kept icon goes back to its loader";
}

} // namespace
