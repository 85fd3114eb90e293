// File handles over memory, pointers, sub-files and disk files; text files in several encodings.
#include <cstring>
#include <string>

#include "files_fixture.h"

using keltest::FilesTest;

namespace {

// The handle ends up exactly as long as the bytes, with no terminating NUL, so sizes checked later
// are the text's own. The caller frees it with sysmem_freehandle.
t_handle handle_of(const std::string& bytes, long extra = 0) {
    t_handle h = sysmem_newhandle(long(bytes.size()) + extra);
    memcpy(*h, bytes.data(), bytes.size());
    if (extra) sysmem_resizehandle(h, long(bytes.size()));
    return h;
}
// Takes the length from the handle and not from a NUL, so embedded and trailing zero bytes count
// in comparisons.
std::string text_of(t_handle h) { return std::string(*h, size_t(sysmem_handlesize(h))); }

class Sysfile : public FilesTest {};

TEST_F(Sysfile, MemoryReadsStopAtTheEndWithoutError) {
    t_handle h = handle_of("0123456789");
    t_filehandle* fh = nullptr;
    ASSERT_EQ(sysfile_openhandle(h, 0, &fh), 0);
    char buf[32];
    // The count goes in as the size wanted and comes out as the size read, so it has to be set
    // again before each call.
    t_atom_long n = 20;
    EXPECT_EQ(sysfile_read(fh, &n, buf), 0);
    EXPECT_EQ(n, 10);
    n = 20;
    // A read that starts at the end of memory still answers 0, and only the count tells the caller
    // that nothing came. Disk handles answer SYSFILE_EOF_ERR in the same place.
    EXPECT_EQ(sysfile_read(fh, &n, buf), 0);
    EXPECT_EQ(n, 0);
    n = 1;
    EXPECT_EQ(sysfile_write(fh, &n, "x"), -1) << "not writable";
    sysfile_close(fh);
    EXPECT_EQ(sysmem_handlesize(h), 10) << "the caller's handle stays";
    sysmem_freehandle(h);
}

// Two lengths matter here: the logical end, which sysfile_geteof reports, and the handle's size,
// which may run ahead of it while the file is open.
TEST_F(Sysfile, GrowableMemoryDoublesAndIsTrimmedOnClose) {
    t_handle h = handle_of("0123456789");
    t_filehandle* fh = nullptr;
    ASSERT_EQ(sysfile_openhandle(h, SYSFILE_WRITEABLE | SYSFILE_OPENRESIZE, &fh), 0);
    ASSERT_EQ(sysfile_setpos(fh, SYSFILE_FROMSTART, 8), 0);
    t_atom_long n = 5;
    ASSERT_EQ(sysfile_write(fh, &n, "abcde"), 0);
    t_atom_long len = 0;
    sysfile_geteof(fh, &len);
    // Five bytes written at position 8 overwrite the last two and add three: 8 + 5 = 13.
    EXPECT_EQ(len, 13);
    // The handle grows to twice the length needed, 2 * 13 = 26, so the 13 bytes past the end are
    // spare room and not text.
    EXPECT_EQ(sysmem_handlesize(h), 26);
    sysfile_close(fh);
    // Until the close, the handle's size cannot be used as the text length.
    EXPECT_EQ(sysmem_handlesize(h), 13);
    EXPECT_EQ(text_of(h), "01234567abcde");
    sysmem_freehandle(h);
}

TEST_F(Sysfile, WritingPastTheEndOfFixedMemoryIsCut) {
    t_handle h = handle_of("0123456789");
    t_filehandle* fh = nullptr;
    ASSERT_EQ(sysfile_openhandle(h, SYSFILE_WRITEABLE, &fh), 0);
    sysfile_setpos(fh, SYSFILE_FROMSTART, 8);
    t_atom_long n = 5;
    // Without SYSFILE_OPENRESIZE only positions 8 and 9 are left. The short write still answers 0,
    // so a caller has to look at the count to notice the loss.
    EXPECT_EQ(sysfile_write(fh, &n, "abcde"), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(sysfile_seteof(fh, 11), -1) << "beyond the handle";
    EXPECT_EQ(sysfile_seteof(fh, 4), 0);
    t_atom_long pos = -1;
    sysfile_getpos(fh, &pos);
    // The position stood at 10 after the write, beyond the new end of 4.
    EXPECT_EQ(pos, 4) << "pulled back to the new end";
    sysfile_close(fh);
    // Moving the end to 4 changes only the logical length: the handle still has its ten bytes,
    // including the two written ones.
    EXPECT_EQ(text_of(h).substr(0, 10), "01234567ab");
    sysmem_freehandle(h);
    char raw[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(sysfile_openptrsize(raw, 4, SYSFILE_OPENRESIZE, &fh), -1) << "pointers never grow";
}

// An offset out of range is not an error: the call answers 0 and the position stops at 0 or at the
// length, here 10.
TEST_F(Sysfile, SetPosClampsIntoTheFile) {
    t_handle h = handle_of("0123456789");
    t_filehandle* fh = nullptr;
    ASSERT_EQ(sysfile_openhandle(h, 0, &fh), 0);
    // In the row that starts from 10, moving back by 3 from the mark leaves the position at 10 and
    // not at 7. SYSFILE_ATMARK ignores its offset, so 6 stays 6.
    struct Case { long mode; t_atom_long from, offset, to; } cases[] = {
        {SYSFILE_FROMLEOF, 0, -3, 7}, {SYSFILE_FROMLEOF, 0, 3, 10}, {SYSFILE_FROMSTART, 4, -5, 0},
        {SYSFILE_FROMSTART, 0, 42, 10}, {SYSFILE_FROMMARK, 4, 3, 7}, {SYSFILE_FROMMARK, 4, -9, 0},
        {SYSFILE_FROMMARK, 10, -3, 10}, {SYSFILE_ATMARK, 6, 3, 6}, {SYSFILE_FROMLEOF, 0, -30, 0},
    };
    for (const auto& c : cases) {
        // The relative modes depend on the current position, so each row sets its own starting
        // point first.
        sysfile_setpos(fh, SYSFILE_FROMSTART, c.from);
        EXPECT_EQ(sysfile_setpos(fh, c.mode, c.offset), 0);
        t_atom_long pos = -1;
        sysfile_getpos(fh, &pos);
        EXPECT_EQ(pos, c.to) << "mode " << c.mode << " from " << c.from << " offset " << c.offset;
    }
    sysfile_close(fh);
    sysmem_freehandle(h);
}

TEST_F(Sysfile, SubfilesOfMemoryAndDisk) {
    std::string big(1200, '.');
    // Letters inside the range and dots outside it, so a window that is off at either edge shows
    // up in the comparison.
    for (size_t i = 1000; i < 1100; ++i) big[i] = char('a' + i % 26);
    std::string f = write("sub.bin", big);
    t_filehandle* disk = nullptr;
    ASSERT_EQ(path_opensysfile("sub.bin", id(""), &disk, PATH_READ_PERM), 0);
    t_handle h = handle_of(big);
    t_filehandle* mem = nullptr;
    ASSERT_EQ(sysfile_openhandle(h, 0, &mem), 0);
    // One set of checks for both kinds of handle, so that they agree except in what a read at the
    // end answers.
    for (t_filehandle* fh : {mem, disk}) {
        const char* kind = fh == mem ? "memory" : "disk";
        // From here on, lengths and positions are relative to the window: byte 1000 of the whole
        // becomes position 0 and the end is at 100.
        ASSERT_EQ(sysfile_subfile(fh, 1000, 100), 0);
        t_atom_long len = 0, pos = -1;
        sysfile_geteof(fh, &len);
        sysfile_getpos(fh, &pos);
        EXPECT_EQ(len, 100) << kind;
        EXPECT_EQ(pos, 0) << kind;
        char buf[256];
        // Asks for more than the window holds, though the file itself has another 100 bytes after
        // it; the read must stop at the window's end.
        t_atom_long n = 200;
        sysfile_read(fh, &n, buf);
        EXPECT_EQ(n, 100) << kind;
        EXPECT_EQ(std::string(buf, 100), big.substr(1000, 100)) << kind;
        n = 10;
        long r = sysfile_read(fh, &n, buf);
        EXPECT_EQ(n, 0) << kind;
        EXPECT_EQ(r, fh == mem ? 0 : SYSFILE_EOF_ERR) << kind;
        // Counts back from the end of the window, 100 - 10 = 90, and not from the end of the file.
        sysfile_setpos(fh, SYSFILE_FROMLEOF, -10);
        sysfile_getpos(fh, &pos);
        EXPECT_EQ(pos, 90) << kind;
    }
    t_atom_long n = 1;
    EXPECT_EQ(sysfile_write(disk, &n, "x"), -1) << "disk sub-files are read-only";
    sysfile_close(disk);
    sysfile_close(mem);
    sysmem_freehandle(h);
}

TEST_F(Sysfile, DiskFilesReadWriteAndCopy) {
    t_filehandle* out = nullptr;
    ASSERT_EQ(path_createsysfile("d.bin", id(""), 0, &out), 0);
    std::string payload(10000, 'q');
    // Marked first and last bytes make a copy that loses or shifts either end differ from the run
    // of q's.
    payload[0] = 'A';
    payload[9999] = 'Z';
    t_atom_long n = t_atom_long(payload.size());
    ASSERT_EQ(sysfile_write(out, &n, payload.data()), 0);
    EXPECT_EQ(n, 10000);
    sysfile_close(out);
    t_filehandle* in = nullptr;
    ASSERT_EQ(path_opensysfile("d.bin", id(""), &in, PATH_READ_PERM), 0);
    t_filehandle* copy = nullptr;
    ASSERT_EQ(path_createsysfile("c.bin", id(""), 0, &copy), 0);
    // A size of 0 copies everything, here all 10000 bytes.
    ASSERT_EQ(sysfile_spoolcopy(in, copy, 0), 0);
    sysfile_close(copy);
    EXPECT_EQ(read(dir + "/c.bin"), payload);
    // The copy has read through the source, so it goes back to the start before the next full
    // read.
    sysfile_setpos(in, SYSFILE_FROMSTART, 0);
    char** h = nullptr;
    // This call makes the handle itself, which is why h starts as null; the test has to free it.
    ASSERT_EQ(sysfile_readtohandle(in, &h), 0);
    EXPECT_EQ(text_of(h), payload);
    sysmem_freehandle(h);
    char buf[16];
    sysfile_setpos(in, SYSFILE_FROMLEOF, 0);
    n = 16;
    EXPECT_EQ(sysfile_read(in, &n, buf), SYSFILE_EOF_ERR);
    EXPECT_EQ(n, 0);
    sysfile_close(in);
}

// Reads bytes through sysfile_readtextfile from a disk file; answers the result and the text.
std::pair<long, std::string> read_text(FilesTest& t, const std::string& bytes, long flags, t_atom_long limit = 0) {
    // A fresh name for each call, so the loops that call this many times in one test do not reuse
    // a file.
    static int counter = 0;
    std::string name = "text" + std::to_string(counter++);
    std::string full = t.dir + "/" + name;
    FILE* f = fopen(full.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    t_filehandle* fh = nullptr;
    // 99 is a result no test expects, so a failed open cannot pass for an answer from
    // sysfile_readtextfile.
    if (path_opensysfile(name.c_str(), path_new_fromposix(t.dir.c_str()), &fh, PATH_READ_PERM) != 0) return {99, ""};
    // Starts empty; sysfile_readtextfile has to size the handle to the converted text, and text_of
    // relies on that size. A limit of 0 reads the whole file.
    t_handle h = sysmem_newhandle(0);
    long r = sysfile_readtextfile(fh, h, limit, flags);
    // Taken whatever the result was, because the binary case checks the bytes that come with a -1.
    std::string text = text_of(h);
    sysmem_freehandle(h);
    sysfile_close(fh);
    return {r, text};
}

TEST_F(Sysfile, SixtyFourBitPositionsPassFourGigabytes) {
    t_filehandle* fh = nullptr;
    ASSERT_EQ(path_createsysfile("big.bin", id(""), 0, &fh), 0);
    // 5 GiB + 7 is 5368709127. Cut to 32 bits it would be 1073741831, so a narrow variable
    // anywhere on the way shows up at once.
    const int64_t big = (int64_t(5) << 30) + 7;   // sparse on disk
    ASSERT_EQ(sysfile_seteof_64(fh, big), 0);
    int64_t v = 0;
    EXPECT_EQ(sysfile_geteof_64(fh, &v), 0);
    EXPECT_EQ(v, big);
    // The rows run in order on one handle: SYSFILE_FROMMARK starts from the big - 3 left by the
    // first row and reaches big - 2. The last row leaves the position at 4 GiB, where the write
    // below goes.
    struct Case { long mode; int64_t offset; int64_t pos; } cases[] = {
        {SYSFILE_FROMSTART, big - 3, big - 3}, {SYSFILE_FROMMARK, 1, big - 2}, {SYSFILE_FROMLEOF, -big, 0}, {SYSFILE_FROMSTART, int64_t(1) << 32, int64_t(1) << 32},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sysfile_setpos_64(fh, c.mode, c.offset), 0) << c.mode << " " << c.offset;
        EXPECT_EQ(sysfile_getpos_64(fh, &v), 0);
        EXPECT_EQ(v, c.pos) << c.mode << " " << c.offset;
    }
    t_atom_long n = 2;
    ASSERT_EQ(sysfile_write(fh, &n, "hi"), 0);
    sysfile_setpos_64(fh, SYSFILE_FROMSTART, int64_t(1) << 32);
    t_filehandle* mem = nullptr;
    char** h = sysmem_newhandle(0);
    ASSERT_EQ(sysfile_openhandle(h, SYSFILE_WRITEABLE | SYSFILE_OPENRESIZE, &mem), 0);
    // With a size given, only that many bytes are copied from the current position, not the
    // remaining gigabyte.
    EXPECT_EQ(sysfile_spoolcopy_64(fh, mem, 2), 0);
    EXPECT_EQ(sysfile_geteof_64(mem, &v), 0);
    EXPECT_EQ(v, 2);
    // The growable handle may have spare room until it is closed, so just the two valid bytes are
    // compared.
    EXPECT_EQ(std::string(*h, 2), "hi");
    sysfile_close(mem);
    sysmem_freehandle(h);
    sysfile_close(fh);
}

TEST_F(Sysfile, TextLineBreaksByFlag) {
    const std::string in = "a\rb\r\nc\nd";
    // With no flag the mixed breaks stay as they are. TEXT_NULL_TERMINATE adds one byte that the
    // handle's size includes: seven characters become eight bytes.
    struct Case { long flags; std::string out; } cases[] = {
        {0, in},
        {TEXT_LB_UNIX, "a\nb\nc\nd"},
        {TEXT_LB_NATIVE, "a\nb\nc\nd"},
        {TEXT_LB_MAC, "a\rb\rc\rd"},
        {TEXT_LB_PC, "a\r\nb\r\nc\r\nd"},
        {TEXT_LB_PC | TEXT_LB_MAC, "a\rb\rc\rd"},   // the lowest bit decides
        {TEXT_LB_UNIX | TEXT_NULL_TERMINATE, std::string("a\nb\nc\nd\0", 8)},
        {TEXT_NULL_TERMINATE, in + std::string(1, '\0')},
    };
    for (const auto& c : cases) {
        auto [r, text] = read_text(*this, in, c.flags);
        EXPECT_EQ(r, 0) << c.flags;
        EXPECT_EQ(text, c.out) << c.flags;
    }
    // Mixed line ends in one text: a CR LF b CR c LF.
    EXPECT_EQ(read_text(*this, "a\r\nb\rc\n", TEXT_LB_UNIX).second, "a\nb\nc\n");
    // The CR LF already there must stay a single break; treating CR and LF one by one would give
    // two.
    EXPECT_EQ(read_text(*this, "a\r\nb\rc\n", TEXT_LB_PC).second, "a\r\nb\r\nc\r\n");
    // A CR LF pair split by a block border stays one break.
    std::string across(4095, 'x');
    // After 4095 letters the CR is the last byte of the first 4096 and the LF the first byte of
    // the next.
    across += "\r\ny";
    EXPECT_EQ(read_text(*this, across, TEXT_LB_UNIX).second, std::string(4095, 'x') + "\ny");
    EXPECT_EQ(read_text(*this, "abcdef", 0, 3).second, "abc") << "a limit cuts the read";
}

TEST_F(Sysfile, TextEncodingsBecomeUtf8) {
    const std::string utf8 = "gr\xc3\xbc\xc3\x9f \xe2\x82\xac";   // "grüß €"
    // Bytes such as fc df are not valid UTF-8, so they are read as Latin-1, where fc becomes c3
    // bc. The binary row gets -1, yet its bytes come through unchanged. Some literals are split so
    // that a hex escape does not swallow a following "a".
    struct Case { const char* what; std::string bytes; long flags; long result; std::string out; } cases[] = {
        {"utf-8", utf8, 0, 0, utf8},
        {"utf-8 bom", "\xef\xbb\xbf" + utf8, 0, 0, utf8},
        {"utf-8 bom kept", "\xef\xbb\xbf" + utf8, TEXT_ENCODING_USE_FILE, 0, "\xef\xbb\xbf" + utf8},
        {"utf-16le bom", std::string("\xff\xfeg\0r\0\xfc\0\xac\x20", 10), 0, 0, "gr\xc3\xbc\xe2\x82\xac"},
        {"utf-16be bom", std::string("\xfe\xff\0g\0r\0\xfc\x20\xac", 10), 0, 0, "gr\xc3\xbc\xe2\x82\xac"},
        {"utf-16le bom, lines", std::string("\xff\xfe" "a\0\r\0\n\0b\0", 10), TEXT_LB_UNIX, 0, "a\nb"},
        {"latin-1", "gr\xfc\xdf", 0, 0, "gr\xc3\xbc\xc3\x9f"},
        {"latin-1 lines", "\xe9\r\n\xe8", TEXT_LB_UNIX, 0, "\xc3\xa9\n\xc3\xa8"},
        {"empty", "", 0, 0, ""},
        {"binary", std::string("\x00\x01\x02\x03\x00\x00\x07", 7), 0, -1, std::string("\x00\x01\x02\x03\x00\x00\x07", 7)},
    };
    for (const auto& c : cases) {
        auto [r, text] = read_text(*this, c.bytes, c.flags);
        EXPECT_EQ(r, c.result) << c.what;
        EXPECT_EQ(text, c.out) << c.what;
    }
}

// In the first row the text is three bytes with its NUL; the file must get x, CR and LF and no
// zero byte.
TEST_F(Sysfile, WriteTextConvertsEveryBreakAndDropsTheTrailingNul) {
    struct Case { std::string text; long flags; std::string out; } cases[] = {
        {std::string("x\n\0", 3), TEXT_LB_PC, "x\r\n"},
        {"a\r\nb\rc\n", TEXT_LB_UNIX, "a\nb\nc\n"},
        {"a\r\nb\rc\n", TEXT_LB_MAC, "a\rb\rc\r"},
        {"a\r\nb\rc\n", 0, "a\r\nb\rc\n"},
    };
    int i = 0;
    for (const auto& c : cases) {
        std::string name = "w" + std::to_string(i++);
        // The old content is longer than any of the outputs, so a writer that failed to cut the
        // file would leave a tail behind.
        write(name, "something much longer than the text");
        t_filehandle* fh = nullptr;
        ASSERT_EQ(path_opensysfile(name.c_str(), id(""), &fh, PATH_RW_PERM), 0);
        t_handle h = handle_of(c.text);
        EXPECT_EQ(sysfile_writetextfile(fh, h, c.flags), 0);
        t_atom_long len = 0;
        sysfile_geteof(fh, &len);
        // The length is checked on the open handle, and the content after the close by reading the
        // file by name.
        EXPECT_EQ(len, t_atom_long(c.out.size()));
        sysfile_close(fh);
        sysmem_freehandle(h);
        EXPECT_EQ(read(dir + "/" + name), c.out) << c.flags;
    }
}

// The functions swap in place through the pointer. Comparing values and not bytes makes the test
// hold on either kind of machine.
TEST_F(Sysfile, ByteOrderSwaps) {
    uint16_t a = 0x0102;
    uint32_t b = 0x01020304;
    uint64_t c = 0x0102030405060708ULL;
    byteorder_swap_pointer_16(&a);
    byteorder_swap_pointer_32(&b);
    byteorder_swap_pointer_64(&c);
    EXPECT_EQ(a, 0x0201);
    EXPECT_EQ(b, 0x04030201u);
    EXPECT_EQ(c, 0x0807060504030201ULL);
}

} // namespace

namespace {

// Answers the same name for any bytes, so detection is fully in the test's hands. The string is a
// literal and must not be freed.
const char* says_latin1(const char*, long) { return "iso-8859-1"; }
// Ignores the character set name and changes the text visibly, so the result proves that this hook
// ran. It allocates the output with sysmem_newptr and does not free it; that is left to the
// calling side.
long shouts(const char*, const char* bytes, long n, char** out, long* outlen) {
    *out = (char*)sysmem_newptr(n);
    // The cast matters: toupper is undefined for negative values, which a plain char above 0x7f
    // can be.
    for (long i = 0; i < n; ++i) (*out)[i] = char(toupper((unsigned char)bytes[i]));
    *outlen = n;
    return 0;
}

TEST_F(Sysfile, TheCharacterSetServiceCanTakeOverDetectionAndConversion) {
    sysfile_setcharsethooks(&says_latin1, &shouts);
    auto [r, text] = read_text(*this, "quiet", 0);
    // The hooks stay set across calls, so they are taken out before anything else reads text;
    // otherwise later tests would get upper case too.
    sysfile_setcharsethooks(nullptr, nullptr);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(text, "QUIET");
    // The same bytes now come back unchanged, which shows that null hooks restore the built-in
    // handling.
    EXPECT_EQ(read_text(*this, "quiet", 0).second, "quiet");
}

} // namespace

namespace {

// Every encoding with every line-break flag: the text "é CR LF x CR y LF z".
TEST_F(Sysfile, EveryEncodingWithEveryLineBreakFlag) {
    // Writes the byte order mark and then two bytes per unit: 00e9 becomes e9 00 in the
    // little-endian form and 00 e9 in the big-endian one.
    auto utf16 = [](const std::u16string& s, bool big) {
        std::string out = big ? std::string("\xfe\xff", 2) : std::string("\xff\xfe", 2);
        for (char16_t c : s) {
            char hi = char(c >> 8), lo = char(c & 0xff);
            out += big ? hi : lo;
            out += big ? lo : hi;
        }
        return out;
    };
    const std::u16string text16 = u"\u00e9\r\nx\ry\nz";
    // Five spellings of one text. The Latin-1 row has a lone e9, which cannot be UTF-8 when a CR
    // follows it.
    struct Enc { const char* name; std::string bytes; } encs[] = {
        {"utf-8", "\xc3\xa9\r\nx\ry\nz"},
        {"utf-8 bom", "\xef\xbb\xbf\xc3\xa9\r\nx\ry\nz"},
        {"utf-16le", utf16(text16, false)},
        {"utf-16be", utf16(text16, true)},
        {"latin-1", "\xe9\r\nx\ry\nz"},
    };
    // The expected output depends on the flag alone, because each encoding ends up as the same
    // UTF-8 before it is compared.
    struct Flag { long flags; std::string out; } flagcases[] = {
        {TEXT_LB_UNIX, "\xc3\xa9\nx\ny\nz"},
        {TEXT_LB_NATIVE, "\xc3\xa9\nx\ny\nz"},
        {TEXT_LB_MAC, "\xc3\xa9\rx\ry\rz"},
        {TEXT_LB_PC, "\xc3\xa9\r\nx\r\ny\r\nz"},
        {0, "\xc3\xa9\r\nx\ry\nz"},
    };
    for (const auto& e : encs)
        for (const auto& f : flagcases) {
            auto [r, text] = read_text(*this, e.bytes, f.flags);
            EXPECT_EQ(r, 0) << e.name << " flags " << f.flags;
            EXPECT_EQ(text, f.out) << e.name << " flags " << f.flags;
            // The terminator is one byte added after the conversion, even when the source was
            // UTF-16 with two bytes per unit.
            auto [r2, withnul] = read_text(*this, e.bytes, f.flags | TEXT_NULL_TERMINATE);
            EXPECT_EQ(withnul, f.out + std::string(1, '\0')) << e.name << " flags " << f.flags << " with NUL";
        }
}

} // namespace
