// The archiver "kelzlib": round trips of folders, archives made by other zip tools,
// and hostile archives that must leave nothing outside (or half-written inside) the target.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <zlib.h>

#include "data/atomarray.h"
#include "files/kel_path.h"
#include "kernel/kel.h"
#include "projects/kel_archives.h"
#include "projects/kel_zip.h"
#include "tests/support/post_capture.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;

namespace {

// Reads in binary mode, so contents compare byte for byte. A file that can't be opened gives an
// empty string.
std::string slurp(const std::string& f) {
    std::ifstream in(f, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes missing parent folders, so a test can name a deep path directly. The stream is a temporary
// that closes at the end of the statement, so the bytes are written out before the next line runs.
// An existing file is replaced.
void spit(const std::string& f, const std::string& s) {
    fs::create_directories(fs::path(f).parent_path());
    std::ofstream(f, std::ios::binary) << s;
}

// Every entry below the folder: "d" for folders, the bytes for files, "l" for links.
std::map<std::string, std::string> tree(const std::string& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    if (!fs::exists(root, ec)) return out;
    // The error code overloads end the walk at the first error instead of throwing, and the map
    // then holds what was found so far.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::string rel = fs::relative(it->path(), root).string();
        // Links are tested first because is_directory follows them: a link to a folder would
        // otherwise be listed as "d".
        if (it->is_symlink()) out[rel] = "l";
        else if (it->is_directory()) out[rel] = "d";
        else out[rel] = slurp(it->path().string());
    }
    return out;
}

// Bytes of an archive written field by field, so that a test can make any archive,
// hostile ones included, without going through Kel's writer.
struct RawEntry {
    // The tests fill this by position (name, data, method, mode, size, crc), so the order of the
    // fields matters.
    std::string name, data;
    int method = 0;           // 0 stored, 8 deflated
    uint32_t mode = 0100644;  // Unix mode in the external attributes
    // Signed and wider than the 32-bit field it ends up in, so -1 can't be mistaken for a size
    // that a test wants to claim.
    long long size = -1;      // the size the directory claims (-1: the real one)
    long long crc = -1;
};

// These three append numbers with the low byte first, as ZIP stores them: p32 of 0x04034b50 gives
// the bytes 50 4b 03 04.
void p16(std::string& s, uint32_t v) { s += char(v & 255), s += char(v >> 8 & 255); }
void p32(std::string& s, uint32_t v) { p16(s, v & 0xffff), p16(s, v >> 16); }
void p64(std::string& s, uint64_t v) { p32(s, uint32_t(v)), p32(s, uint32_t(v >> 32)); }

std::string deflated(const std::string& in) {
    z_stream z{};
    // Negative window bits give a bare deflate stream without zlib's header and checksum, which is
    // what a ZIP entry holds.
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    // The output is packed by a single deflate call, so the buffer must hold the whole result from
    // the start; it is cut to the real length afterwards.
    std::string out(compressBound(uLong(in.size())) + 64, '\0');
    z.next_in = (Bytef*)in.data();
    z.avail_in = uInt(in.size());
    z.next_out = (Bytef*)out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Builds the local entries and the central directory side by side, then joins them and adds the
// end record. Nothing is checked, so names, sizes and checksums go in as the test gives them.
std::string raw_zip(const std::vector<RawEntry>& entries) {
    std::string body, central;
    for (const RawEntry& e : entries) {
        std::string packed = e.method == 8 ? deflated(e.data) : e.data;
        // The checksum covers the unpacked bytes, whatever the method. A value given by the test
        // replaces it, and the size below works the same way.
        uint32_t crc = e.crc >= 0 ? uint32_t(e.crc) : uint32_t(crc32(0, (const Bytef*)e.data.data(), uInt(e.data.size())));
        uint32_t size = e.size >= 0 ? uint32_t(e.size) : uint32_t(e.data.size());
        // Taken before the entry is appended, so it is the position of the entry's own local
        // header.
        uint32_t offset = uint32_t(body.size());
        // The 26 bytes that both headers share. Writing them in one place means that a false size
        // or checksum is repeated in both, so the two headers never contradict each other.
        auto common = [&](std::string& h) {
            p16(h, 20), p16(h, 0x800), p16(h, uint32_t(e.method)), p16(h, 0), p16(h, 0x21);
            p32(h, crc), p32(h, uint32_t(packed.size())), p32(h, size), p16(h, uint32_t(e.name.size())), p16(h, 0);
        };
        p32(body, 0x04034b50);
        common(body);
        body += e.name + packed;
        p32(central, 0x02014b50), p16(central, 3 << 8 | 20);
        common(central);
        // The Unix mode goes into the upper 16 bits of the external attributes: 0100644 is 0x81a4
        // and is stored as 0x81a40000.
        p16(central, 0), p16(central, 0), p16(central, 0), p32(central, e.mode << 16), p32(central, offset);
        central += e.name;
    }
    std::string out = body + central;
    uint64_t n = entries.size();
    // The plain end record counts entries in 16 bits. Above 65,535 a ZIP64 record carries the full
    // count, followed by a locator that points to it, and the plain record says 0xffff.
    if (n > 0xffff) {
        uint64_t at = out.size();
        // The 44 is the length of what follows the size field: 2 + 2 + 4 + 4 bytes and four 8-byte
        // numbers.
        p32(out, 0x06064b50), p64(out, 44), p16(out, 45), p16(out, 45), p32(out, 0), p32(out, 0);
        p64(out, n), p64(out, n), p64(out, central.size()), p64(out, body.size());
        p32(out, 0x07064b50), p32(out, 0), p64(out, at), p32(out, 1);
    }
    uint32_t n16 = n > 0xffff ? 0xffff : uint32_t(n);
    p32(out, 0x06054b50), p16(out, 0), p16(out, 0), p16(out, n16), p16(out, n16);
    // The closing zero is an empty archive comment. It keeps the end record at exactly 22 bytes, a
    // length that overlapping_zip and the truncated directory case count on.
    p32(out, uint32_t(central.size())), p32(out, uint32_t(body.size())), p16(out, 0);
    return out;
}

// One packed entry listed `n` times under other names, every record pointing at its bytes.
std::string overlapping_zip(size_t n, const std::string& data) {
    std::string one = raw_zip({{"e0", data, 8}});
    size_t cd = one.find(std::string("\x50\x4b\x01\x02", 4));
    // Splits the archive into the local entry, its one directory record, and the 22-byte end
    // record, which is dropped and written anew below.
    std::string body = one.substr(0, cd), record = one.substr(cd, one.size() - 22 - cd), central;
    for (size_t i = 0; i < n; ++i) {
        std::string name = "e" + std::to_string(i);
        // A directory record is 46 fixed bytes and then the name. Bytes 0 to 27 are kept, the name
        // length at 28 is replaced, and the 16 bytes from 30 on are kept, including the offset
        // that makes each copy point to the same data. For "e10" the new length bytes are 3 and 0.
        std::string r = record.substr(0, 46 - 18) + char(name.size() & 255) + char(name.size() >> 8) + record.substr(30, 16) + name;
        central += r;
    }
    std::string out = body + central;
    // The count is written in 16 bits with no ZIP64 record, so n has to stay below 65,536.
    p32(out, 0x06054b50), p16(out, 0), p16(out, 0), p16(out, uint32_t(n)), p16(out, uint32_t(n));
    p32(out, uint32_t(central.size())), p32(out, uint32_t(body.size())), p16(out, 0);
    return out;
}

// The fixed seed gives the same bytes on every run. Unsigned arithmetic wraps, so the
// multiplication can overflow without harm.
std::string pseudo_random(size_t n) {
    std::string s(n, '\0');
    uint32_t v = 12345;
    for (size_t i = 0; i < n; ++i) {
        v = v * 1103515245u + 12345u;
        // There are 64 possible characters, from 32 to 95, so about 6 bits of each byte carry
        // information and deflate can save only around a quarter.
        s[i] = char((v >> 16) % 64 + 32);   // printable, packs a little
    }
    return s;
}

// Gives each test a temporary folder of its own, removed afterwards, and a capture of the posted
// messages, so that a test can check the words of a refusal as well as the result.
class ArchiveTest : public ::testing::Test {
protected:
    std::string dir;
    keltest::PostCapture posts;

    static void SetUpTestSuite() {
        obex_init();
        path_init();
    }
    void SetUp() override { dir = keltest::make_temp_dir("kel-archive"); }
    void TearDown() override { fs::remove_all(dir); }

    // Sends one message with two string arguments to a newly made archiver, so no state carries
    // over from one call to the next. The result is 0 on success and something else on failure.
    long send(const char* msg, const std::string& a, const std::string& b) {
        t_object* z = kelzlib_create();
        EXPECT_NE(z, nullptr);
        long r = (long)(intptr_t)object_method(z, gensym(msg), a.c_str(), b.c_str());
        object_free(z);
        return r;
    }
};

struct RoundTrip {
    // The label names the case in a failure message. The function below gets the path of a source
    // folder that already exists and puts the contents into it.
    const char* label;
    std::function<void(const std::string&)> fill;
};

TEST_F(ArchiveTest, FoldersComeBackAsTheyWerePacked) {
    const RoundTrip cases[] = {
        {"nested", [](const std::string& f) {
             spit(f + "/a/b/c/deep.txt", "deep");
             spit(f + "/a/top.txt", "top");
         }},
        {"empty folders", [](const std::string& f) {
             // No file lies below these folders, so they come back only if the archive has entries
             // for the folders themselves.
             fs::create_directories(f + "/hollow/inner");
             spit(f + "/x.txt", "x");
         }},
        {"utf-8 names", [](const std::string& f) { spit(f + "/Grüße/äöü – ♪.kelpat", "{}"); }},
        {"empty file", [](const std::string& f) { spit(f + "/nothing", ""); }},
        {"20 MB file", [](const std::string& f) { spit(f + "/big.bin", pseudo_random(20 << 20)); }},
        {"nothing at all", [](const std::string& f) { fs::create_directories(f); }},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.label);
        std::string src = dir + "/src/Folder", out = dir + "/out";
        // The output has to be cleared between cases, since unpacking refuses a top folder that is
        // already there.
        fs::remove_all(dir + "/src"), fs::remove_all(out);
        fs::create_directories(src), fs::create_directories(out);
        c.fill(src);
        std::string archive = dir + "/a.zip";
        fs::remove(archive);
        ASSERT_EQ(send("kelzip", src, archive), 0);
        ASSERT_EQ(send("unzip", archive, out), 0);
        // The archive holds the packed folder itself and not just its contents, so the result lies
        // one level down, in out/Folder.
        EXPECT_EQ(tree(out + "/Folder"), tree(src));
        EXPECT_EQ(tree(out).count("Folder"), 1u);
        // Another zip tool reads Kel's archive as well.
        if (std::system("command -v unzip >/dev/null 2>&1") == 0) {
            // Runs only where the shell finds unzip. The -t option tests the archive without
            // writing files, and the quotes keep the path one word for the shell.
            EXPECT_EQ(std::system(("unzip -tqq '" + archive + "' >/dev/null 2>&1").c_str()), 0);
        }
    }
}

TEST_F(ArchiveTest, ArchivesOfOtherToolsUnpackAlike) {
    for (const char* name : {"infozip.zip", "pyzip.zip"}) {
        SCOPED_TRACE(name);
        std::string out = dir + "/" + name;
        fs::create_directories(out);
        ASSERT_EQ(send("unzip", std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/tests/projects/archives/" + name, out), 0);
        auto t = tree(out + "/other");
        EXPECT_EQ(t["readme.txt"], "hello from another tool\n");
        EXPECT_EQ(t["sub/grüße-ü.txt"], "grüße\n");
        EXPECT_EQ(t["sub/empty.txt"], "");
        EXPECT_EQ(t["emptydir"], "d");
        ASSERT_EQ(t["big.txt"].size(), 101690u);
        // The first line is 33 characters with its newline; the 34th is the start of the next
        // line, which shows that the newline wasn't changed.
        EXPECT_EQ(t["big.txt"].substr(0, 34), "line 0 of a text that packs well\nl");
        // Six entries are the five looked up above and the folder "sub".
        EXPECT_EQ(t.size(), 6u);
    }
}

struct Hostile {
    const char* label;
    // A function and not a finished string, so an archive is built when its turn comes and the big
    // ones are not all in memory at once.
    std::function<std::string()> make;
};

TEST_F(ArchiveTest, HostileArchivesLeaveNothingBehind) {
    // Several cases put this good entry before the bad one. Refusing the archive then has to leave
    // no trace of the good entry either.
    std::string ok = "a good entry that comes first";
    const Hostile cases[] = {
        {"parent name", [] { return raw_zip({{"../x", "escaped"}}); }},
        {"absolute name", [] { return raw_zip({{"/abs", "escaped"}}); }},
        {"climbing name", [&] { return raw_zip({{"a/ok.txt", ok}, {"a/../../x", "escaped"}}); }},
        {"drive prefix", [] { return raw_zip({{"C:\\x", "escaped"}}); }},
        {"backslashes", [] { return raw_zip({{"a\\..\\x", "escaped"}}); }},
        {"empty component", [] { return raw_zip({{"a//x", "x"}}); }},
        {"NUL in a name", [] { return raw_zip({{std::string("a\0b", 3), "x"}}); }},
        {"symlink entry", [&] { return raw_zip({{"ok.txt", ok}, {"link", "/etc/passwd", 0, 0120777}}); }},
        {"device entry", [] { return raw_zip({{"dev", "", 0, 020644}}); }},
        {"100,000 entries", [] {
             // More than 16 bits can count, so this one also takes the ZIP64 branch of raw_zip.
             std::vector<RawEntry> many(100000);
             for (size_t i = 0; i < many.size(); ++i) many[i].name = "f" + std::to_string(i);
             return raw_zip(many);
         }},
        {"ratio bomb", [] { return raw_zip({{"bomb", std::string(60 << 20, '\0'), 8}}); }},
        {"an entry of exactly 1 MiB packed 1,000:1", [] { return raw_zip({{"bomb", std::string(1 << 20, '\0'), 8}}); }},
        {"overlapping entries", [] { return overlapping_zip(300, std::string(256 << 10, '\0')); }},
        {"two records of one entry", [&] { return overlapping_zip(2, ok); }},
        {"many small entries, the whole archive too tight", [] {
             std::vector<RawEntry> many(200);
             for (size_t i = 0; i < many.size(); ++i) many[i] = {"z" + std::to_string(i), std::string(64 << 10, '\0'), 8};
             return raw_zip(many);
         }},
        {"size that lies", [&] { return raw_zip({{"ok.txt", ok}, {"lie", std::string(5000, 'z'), 8, 0100644, 10}}); }},
        {"bad checksum", [&] { return raw_zip({{"ok.txt", ok}, {"sum", "data", 0, 0100644, -1, 1234}}); }},
        {"same name twice", [&] { return raw_zip({{"ok.txt", ok}, {"ok.txt", "again"}}); }},
        {"truncated directory", [&] {
             std::string z = raw_zip({{"ok.txt", ok}, {"two.txt", "2"}, {"three.txt", "3"}});
             // Cut the last directory record; the end record still claims three.
             size_t end = z.size() - 22, cut = z.rfind(std::string("\x50\x4b\x01\x02", 4));
             // The record of three.txt is left out and the 22-byte end record is put back
             // unchanged, so its count and directory size no longer fit what comes before it.
             return z.substr(0, cut) + z.substr(end);
         }},
        {"cut short", [&] { return raw_zip({{"ok.txt", ok}, {"two.txt", pseudo_random(4000)}}).substr(0, 2000); }},
    };
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.label);
        // The target sits one level inside the folder that is compared. An entry "../x" that got
        // out would land beside keep.txt and be seen by tree(base).
        std::string base = dir + "/sentinel", target = base + "/target";
        fs::remove_all(base);
        fs::create_directories(target);
        spit(base + "/keep.txt", "untouched");
        // Kept outside base, so the archive itself isn't counted among the entries found there.
        std::string archive = dir + "/hostile.zip";
        spit(archive, c.make());
        EXPECT_NE(send("unzip", archive, target), 0);
        auto t = tree(base);
        EXPECT_EQ(t.size(), 2u);   // keep.txt and the empty target, nothing else anywhere
        EXPECT_EQ(t["keep.txt"], "untouched");
        EXPECT_EQ(t["target"], "d");
        // Covers one level further up, which tree(base) doesn't reach.
        EXPECT_FALSE(fs::exists(dir + "/x"));
    }
}

// A bomb is refused with its reason in words, before a byte of it is written.
TEST_F(ArchiveTest, BombsAreRefusedWithTheirReason) {
    const struct {
        const char* label;
        std::function<std::string()> make;
        const char* reason;
    } cases[] = {
        {"one stream listed 300 times", [] { return overlapping_zip(300, pseudo_random(64 << 10)); },
         "the entries e0 and e1 overlap"},
        {"an entry of 1 MiB from 1 KB", [] { return raw_zip({{"tight", std::string(1 << 20, '\0'), 8}}); },
         "the entry tight is packed too tightly to be trusted"},
        {"entries each fine, the whole too tight", [] {
             std::vector<RawEntry> many(200);
             // 64 KiB of zeros in each of 200 entries makes 12.5 MiB from a small archive. The
             // reason expected below is the one for the whole archive, so no single entry may be
             // refused first.
             for (size_t i = 0; i < many.size(); ++i) many[i] = {"z" + std::to_string(i), std::string(64 << 10, '\0'), 8};
             return raw_zip(many);
         },
         "the archive is packed too tightly to be trusted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string target = dir + "/bomb-target", archive = dir + "/bomb.zip";
        fs::remove_all(target);
        fs::create_directories(target);
        spit(archive, c.make());
        // Without this, a message left from the case before could satisfy the check below.
        posts.clear();
        EXPECT_NE(send("unzip", archive, target), 0);
        EXPECT_TRUE(posts.contains(std::string("kelzlib: unzip: ") + c.reason)) << ::testing::PrintToString(posts.texts());
        EXPECT_TRUE(fs::is_empty(target));
    }
    // A text that packs as well as real files do still unpacks.
    std::string text;
    // The running number keeps the lines from being identical, so the text packs well but not like
    // a run of zeros. At 4 MiB it is larger than the refused 1 MiB entry, which shows that size
    // alone is no reason to refuse.
    for (int i = 0; text.size() < (4u << 20); ++i) text += "line " + std::to_string(i) + " of a patcher's text\n";
    spit(dir + "/fine.zip", raw_zip({{"fine.txt", text, 8}}));
    fs::create_directories(dir + "/fine");
    EXPECT_EQ(send("unzip", dir + "/fine.zip", dir + "/fine"), 0) << ::testing::PrintToString(posts.texts());
    EXPECT_EQ(slurp(dir + "/fine/fine.txt"), text);
}

TEST_F(ArchiveTest, UnpackingNeverOverwritesAndClearsSetuid) {
    std::string target = dir + "/target";
    spit(target + "/keep/mine.txt", "mine");
    spit(dir + "/a.zip", raw_zip({{"keep/new.txt", "theirs"}}));
    // No file clashes here, since the archive would only add keep/new.txt. That the top folder
    // "keep" exists already is enough for a refusal.
    EXPECT_NE(send("unzip", dir + "/a.zip", target), 0);
    EXPECT_EQ(tree(target), (std::map<std::string, std::string>{{"keep", "d"}, {"keep/mine.txt", "mine"}}));

    spit(dir + "/b.zip", raw_zip({{"tool", "#!/bin/sh\n", 0, 0104755}}));
    // The same target, no longer empty, accepts this archive because nothing in it is called
    // "tool" yet.
    ASSERT_EQ(send("unzip", dir + "/b.zip", target), 0);
    struct stat st;
    ASSERT_EQ(stat((target + "/tool").c_str(), &st), 0);
    // The mask 07000 covers setuid, setgid and the sticky bit. The entry asks for 04755, so the
    // 04000 must have been dropped while the execute bit tested next stays.
    EXPECT_EQ(st.st_mode & 07000, 0u);
    EXPECT_EQ(st.st_mode & 0100, 0100u);   // still runnable by its owner
}

TEST_F(ArchiveTest, PackingFollowsNoLinkOutOfTheFolder) {
    std::string src = dir + "/P";
    spit(src + "/real.txt", "inside");
    spit(dir + "/secret.txt", "outside");
    fs::create_directories(dir + "/elsewhere");
    spit(dir + "/elsewhere/s.txt", "outside too");
    fs::create_symlink(dir + "/secret.txt", src + "/out-file");
    fs::create_symlink(dir + "/elsewhere", src + "/out-folder");
    // This link has an absolute target like the other two, but it leads back into the folder. What
    // counts is where a link ends up, not how it is written.
    fs::create_symlink(src + "/real.txt", src + "/in-file");
    ASSERT_EQ(send("kelzip", src, dir + "/p.zip"), 0);
    std::vector<kelzip::Entry> all;
    std::string why;
    ASSERT_TRUE(kelzip::list(dir + "/p.zip", all, why)) << why;
    std::vector<std::string> names;
    for (auto& e : all) names.push_back(e.name);
    // The two links that lead outside are left out without making the packing fail. The vectors
    // are compared in order, so the sequence of the entries is checked too.
    EXPECT_EQ(names, (std::vector<std::string>{"P/", "P/in-file", "P/real.txt"}));
    std::string bytes;
    ASSERT_TRUE(kelzip::read(dir + "/p.zip", "P/in-file", bytes, 100, why));
    // The entry holds the contents of the file linked to, not the path of the link.
    EXPECT_EQ(bytes, "inside");
}

TEST_F(ArchiveTest, FileListAndFileData) {
    spit(dir + "/pkg.zip", raw_zip({{"Foo/", "", 0, 040755},
                                    {"Foo/package-info.json", R"({"name": "Foo"})", 8},
                                    {"Bar/package-info.json", std::string((1 << 20) + 1, ' '), 0}}));
    t_object* z = kelzlib_create();
    auto* list = (t_atomarray*)object_method(z, gensym("getfilelist"), (dir + "/pkg.zip").c_str());
    ASSERT_NE(list, nullptr);
    long ac = 0;
    t_atom* av = nullptr;
    atomarray_getatoms(list, &ac, &av);
    ASSERT_EQ(ac, 3);
    // The list holds string objects and not symbols, so each atom is read through its object. The
    // caller frees the list.
    EXPECT_STREQ(string_getptr((t_string*)atom_getobj(&av[0])), "Foo/");
    EXPECT_STREQ(string_getptr((t_string*)atom_getobj(&av[1])), "Foo/package-info.json");
    object_free(list);

    char* data = nullptr;
    long size = 0;
    // Null means success here, as an error code of 0. The bytes come back through data and size,
    // and the caller releases them with sysmem_freeptr.
    ASSERT_EQ(object_method(z, gensym("getfiledata"), (dir + "/pkg.zip").c_str(), "Foo/package-info.json", &data, &size),
              nullptr);
    EXPECT_EQ(std::string(data), R"({"name": "Foo"})");   // zero-terminated
    // The size counts the 15 characters of the text and leaves out the terminating zero.
    EXPECT_EQ(size, 15);
    sysmem_freeptr(data);
    // A description over 1 MiB is not read.
    EXPECT_NE(object_method(z, gensym("getfiledata"), (dir + "/pkg.zip").c_str(), "Bar/package-info.json", &data, &size),
              nullptr);
    // Until that call, data still held the pointer freed above, so null shows that a refused read
    // clears it.
    EXPECT_EQ(data, nullptr);
    // For a list, null is the failure result, the reverse of getfiledata.
    EXPECT_EQ(object_method(z, gensym("getfilelist"), (dir + "/missing.zip").c_str()), nullptr);
    object_free(z);
}

} // namespace
