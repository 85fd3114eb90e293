// The file formats registry: suffixes, type codes and descriptions, and the
// sniffers that decide a file's type from its first bytes.
#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include "files/files_internal.h"

using namespace kelfiles;

namespace {

// Keeps one process-wide registry that links suffixes to four-character type codes, and works out
// a file's type from its name, its leading bytes or both. The registry is filled with built-in
// rows and sniffers on first use, and later calls can add more. Lookups by suffix take the
// earliest registered format, so registration order decides between types that share a suffix.
// fileformat_filetype_foldertest joins the parts: it checks for a folder or package, then looks up
// the suffix, and reads the contents only if sniffing is asked for and the suffix is unknown or
// ambiguous. Registry changes happen under one recursive mutex.
struct Format {
    t_symbol* suffix;
    t_fourcc type;
    long flags;
    t_symbol* description;
    short ambiguous;
    std::string lsuffix;   // lower case
};

// bytes is how much of the file's start fn wants to see; sniff_impl caps it at 256. data is handed
// to fn untouched and is not freed through this struct.
struct Sniffer {
    t_fourcc type;
    long bytes;
    t_sniff_fn fn;
    void* data;
};

// list owns the Format objects, while bytype and bysuffix hold the same pointers, so a format must
// be deleted through list alone. matchdata owns the patterns that match_test receives as its data.
struct Registry {
    std::vector<Format*> list;
    std::unordered_map<t_fourcc, std::vector<Format*>> bytype;
    std::unordered_map<std::string, std::vector<Format*>> bysuffix;   // lower-case suffix
    std::vector<Sniffer> sniffers;
    std::vector<std::vector<uint16_t>*> matchdata;
};

Registry* g_reg = nullptr;
// Recursive because fileformat_init holds it while calling fileformat_add and
// fileformat_installsniffer, which lock it again on the same thread.
std::recursive_mutex g_reg_mu;

// Creates a registry without the built-in rows if there is none. Call ensure() or fileformat_init
// first: once g_reg is set, fileformat_init returns early and the built-ins would stay out.
Registry& reg() {
    if (!g_reg) g_reg = new Registry;
    return *g_reg;
}

t_symbol* empty_sym() { return gensym(""); }

// One control byte outside the listed white space, such as 0, rules text out. With avail 0 the
// loop never runs and the answer is 1, so an empty file counts as text.
long text_test(t_filehandle*, const unsigned char* buf, long, long avail, t_atom_long, void*) {
    for (long i = 0; i < avail; ++i) {
        unsigned char c = buf[i];
        if (c >= 128) continue;   // bytes from 128 up count as text of some character set
        if (!(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || (c >= 0x21 && c < 0x7f))) return 0;
    }
    return 1;
}

long oldpatcher_test(t_filehandle*, const unsigned char* buf, long, long avail, t_atom_long, void*) {
    return avail >= 2 && (buf[0] == 2 || buf[0] == 3) && buf[1] == 0;
}

// Values 0-255 match that byte, 0xffff any byte. A file shorter than the pattern
// does not match: a short or empty file is not evidence of a header.
long match_test(t_filehandle*, const unsigned char* buf, long, long avail, t_atom_long, void* data) {
    auto* v = (std::vector<uint16_t>*)data;
    // avail is checked before the loop, which reads buf up to the pattern's length.
    if (!v || avail < long(v->size())) return 0;
    for (size_t i = 0; i < v->size(); ++i)
        if ((*v)[i] != 0xffff && (*v)[i] != buf[i]) return 0;
    return 1;
}

// The registry keeps the pattern until shutdown, even when fileformat_installsniffer ignores it
// because the type already has a sniffer.
void install_match(t_fourcc type, std::vector<uint16_t> values) {
    auto* v = new std::vector<uint16_t>(std::move(values));
    reg().matchdata.push_back(v);
    fileformat_installsniffer(type, match_test, long(v->size()), v);
}

std::vector<uint16_t> pattern(const char* s) {
    std::vector<uint16_t> v;
    for (const char* p = s; *p; ++p) v.push_back(*p == '?' ? 0xffff : uint16_t((unsigned char)*p));
    return v;
}

void ensure() {
    if (!g_reg) fileformat_init();
}

// The suffix must already be lower case, dot included, as the map's keys are. The pointer belongs
// to the registry, so callers hold the lock while they use it.
const Format* first_for_suffix(const std::string& lsuf) {
    auto it = reg().bysuffix.find(lsuf);
    return (it == reg().bysuffix.end() || it->second.empty()) ? nullptr : it->second.front();
}

// Gives the suffix with its dot and in its original case: "a.b.txt" gives ".txt", while ".txt"
// alone and "a.b/c" give an empty string.
std::string last_suffix(const char* name) {
    const char* dot = strrchr(name, '.');
    if (!dot || dot == name) return std::string();
    // A dot inside a folder part is not a suffix.
    if (strchr(dot, '/')) return std::string();
    return dot;
}

bool type_claims(t_fourcc type, const std::string& lsuf) {
    auto it = reg().bysuffix.find(lsuf);
    if (it == reg().bysuffix.end()) return false;
    for (Format* f : it->second)
        if (f->type == type) return true;
    return false;
}

// Finds the part of the name that one of the given types has registered, in lower case. Without a
// type list nothing is claimed.
std::string claimed_suffix(const char* name, const t_fourcc* types, short numtypes) {
    if (!name || numtypes <= 0 || !types) return std::string();
    std::string lsuf = lower(last_suffix(name));
    if (lsuf.empty()) return lsuf;
    auto claimed = [&](const std::string& s) {
        for (short i = 0; i < numtypes; ++i)
            if (type_claims(types[i], s)) return true;
        return false;
    };
    // A double suffix is tried first for .xml: "x.foo.xml" gives ".foo.xml" if a listed type
    // claims it. Otherwise ".xml" comes back, even when none of the types claims it.
    if (lsuf == ".xml") {
        char two[256];
        fileformat_suffix2(name, two);
        std::string l2 = lower(two);
        if (!l2.empty() && claimed(l2)) return l2;
        return lsuf;
    }
    return claimed(lsuf) ? lsuf : std::string();
}

// Works from memory (data set, fh null) or from an open file (data null, fh set). type is written
// only when a sniffer accepts.
long sniff_impl(const unsigned char* data, long datalen, t_filehandle* fh, t_atom_long filesize, t_fourcc* type, const t_fourcc* types, short numtypes) {
    unsigned char buf[256];
    long have = 0;
    if (data) {
        have = std::min<long>(datalen, 256);
        memcpy(buf, data, size_t(have));
    }
    auto try_sniffer = [&](const Sniffer& s) -> bool {
        long want = std::min<long>(s.bytes, 256);
        // Bytes already read are kept for the next sniffer and only the shortfall is fetched.
        // After a 16-byte test on a long file, one that wants 40 reads 24 more from offset 16; a
        // 10-byte file is not read again once have is 10.
        if (fh && have < want && have < filesize) {
            t_atom_long n = std::min<t_atom_long>(want, filesize) - have;
            if (n > 0) {
                sysfile_setpos(fh, SYSFILE_FROMSTART, have);
                sysfile_read(fh, &n, buf + have);
                have += long(n);
            }
        }
        // avail is cut to what the sniffer asked for, so its answer does not depend on how much an
        // earlier sniffer caused to be read.
        return s.fn(fh, buf, 0, std::min(have, want), filesize, s.data) != 0;
    };
    // The list is copied under the lock and run after its release, so file reads do not hold up
    // other registry users. The copies share their data pointers with the registry.
    std::vector<Sniffer> sn;
    {
        std::lock_guard<std::recursive_mutex> g(g_reg_mu);
        sn = reg().sniffers;
    }
    // With no type list, sniffers run in the order they were installed and the first to accept
    // wins.
    if (numtypes <= 0 || !types) {
        for (const Sniffer& s : sn)
            if (try_sniffer(s)) {
                *type = s.type;
                return 1;
            }
        return 0;
    }
    // With a list, the caller's order decides instead. A type has at most one sniffer, so the
    // inner loop can stop after trying it; types without a sniffer are passed over.
    for (short i = 0; i < numtypes; ++i)
        for (const Sniffer& s : sn)
            if (s.type == types[i]) {
                if (try_sniffer(s)) {
                    *type = s.type;
                    return 1;
                }
                break;
            }
    return 0;
}

} // namespace

KEL_API void fileformat_init(void) {
    std::lock_guard<std::recursive_mutex> g(g_reg_mu);
    if (g_reg) return;
    // The registry must exist before the rows are added: fileformat_add calls fileformat_init when
    // g_reg is null, and the two would otherwise call each other without end.
    reg();
    struct Row { const char* suf; const char* type; long flags; const char* desc; const char* kind; };
    // Order matters where a suffix repeats: .pat is listed as kelb before TEXT, so kelb is the
    // answer when the contents are not sniffed. Flag 1, set on the help rows, keeps a suffix from
    // being stripped by default.
    static const Row rows[] = {
        {".txt", "TEXT", 0, nullptr, "textfile"},   {".klo", "iLaX", 0, nullptr, "object"},
        {".app", "APPL", 0, "Application", "application"},
        {".pat", "kelb", 0, nullptr, "patcher"},    {".klb", "kelb", 0, nullptr, "patcher"},
        {".pat", "TEXT", 0, nullptr, "patcher"},    {".klf", "kl@c", 0, "Collective", "collective"},
        {".help", "kelb", 1, nullptr, "helpfile"},  {".help", "TEXT", 1, nullptr, "helpfile"},
        {".kelpat", "JSON", 0, "Kel 5 patcher", "patcher"}, {".kelhelp", "JSON", 1, "Kel 5 help file", "helpfile"},
        {".strings", "TEXT", 0, nullptr, "stringsfile"}, {".bkld", "bkld", 0, "Kel for Rovi device", "kelforrovi"},
        {".kelsnap", "kl@s", 0, "Kel Snapshot", "kelsnapshot"},
        {".kelproj", "mPrj", 0, "Kel Project", "project"},
        {".kelzip", "mZip", 0, "Kel Project Archive", "projectarchive"},
        {".kelpack", "mPak", 0, "Kel Package", "packagearchive"},
        {".kelmap", "mMap", 0, "Kel Mappings", "mappings"},
        {".kelcoll", "mQur", 0, "Kel Collection", "collection"},
        {".kelsnip", "mSnp", 0, "Kel Snippet", "snippetfile"},
        {".kellesson", "mLsn", 0, "Kel Lesson", "lesson"},
        // A chosen file's type is its suffix's: a MIDI file picked in a dialog reads as MIDI.
        {".mid", "Midi", 0, "MIDI File", "midifile"}, {".midi", "Midi", 0, "MIDI File", "midifile"},
    };
    for (const Row& r : rows) {
        fileformat_add(gensym(r.suf), gensym(r.type), r.flags, r.desc ? gensym(r.desc) : nullptr, gensym(r.kind));
        if (!strcmp(r.suf, ".app")) filekind_iconfileforname(gensym("object"), gensym("object_icon.png"));
    }
    // text_test goes in first, so without a type list it is asked before the header patterns.
    fileformat_installsniffer(KEL_FOURCC('T', 'E', 'X', 'T'), text_test, 16, nullptr);
    fileformat_installsniffer(KEL_FOURCC('k', 'e', 'l', 'b'), oldpatcher_test, 16, nullptr);
    install_match(KEL_FOURCC('k', 'l', '@', 'c'), pattern("kl@c"));
    // Stopping after "AIF" lets both AIFF and AIFC headers match.
    install_match(KEL_FOURCC('A', 'I', 'F', 'F'), pattern("FORM????AIF"));
    install_match(KEL_FOURCC('N', 'x', 'T', 'S'), pattern(".snd"));
    install_match(KEL_FOURCC('W', 'A', 'V', 'E'), pattern("RIFF????WAVE"));
    install_match(KEL_FOURCC('M', 'i', 'd', 'i'), pattern("MThd"));
    install_match(KEL_FOURCC('G', 'I', 'F', 'f'), pattern("GIF"));
    // JPEG: start-of-image, an APPn marker, its length, then "JF" or "Ex".
    install_match(KEL_FOURCC('J', 'P', 'E', 'G'), {0xff, 0xd8, 0xff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff});
    install_match(KEL_FOURCC('M', 'o', 'o', 'V'), pattern("????moov"));
}

// Formats and patterns are freed before the registry that lists them. Data passed directly to
// fileformat_installsniffer stays with its owner. A later call that goes through ensure() starts
// again with only the built-in entries.
KEL_API void fileformat_shutdown(void) {
    std::lock_guard<std::recursive_mutex> g(g_reg_mu);
    if (!g_reg) return;
    for (Format* f : g_reg->list) delete f;
    for (auto* v : g_reg->matchdata) delete v;
    delete g_reg;
    g_reg = nullptr;
}

// A pair is identified by lower-case suffix and type code. Adding a known pair again replaces only
// its description, and a null description resets it to empty_sym(); the first flags stay. The kind
// is passed on to filekind_add in both cases.
KEL_API void fileformat_add(t_symbol* suffix, t_symbol* type, long flags, t_symbol* description, t_symbol* kind) {
    if (!suffix || !type) return;
    std::lock_guard<std::recursive_mutex> g(g_reg_mu);
    if (!g_reg) fileformat_init();
    Registry& r = reg();
    t_fourcc code = fileformat_symtofiletype(type);
    std::string lsuf = lower(suffix->s_name);
    auto& same = r.bysuffix[lsuf];
    bool existed = false;
    for (Format* f : same)
        if (f->type == code) {
            f->description = description ? description : empty_sym();
            existed = true;
            break;
        }
    if (!existed) {
        auto* f = new Format{suffix, code, flags, description ? description : empty_sym(), 0, lsuf};
        r.list.push_back(f);
        r.bytype[code].push_back(f);
        same.push_back(f);
    }
    // Every format that shares the suffix is marked, including those added earlier: the TEXT row
    // for .pat also turns the kelb one ambiguous.
    if (same.size() > 1)
        for (Format* f : same) f->ambiguous = 1;
    if (kind && kind->s_name[0]) filekind_add(kind, suffix, type);
}

// The format is registered once, with the first kind; the remaining kinds only need filekind_add.
// Null entries after the first are skipped.
KEL_API void fileformat_addmulti(t_symbol* suffix, t_symbol* type, long flags, t_symbol* description, long count, t_symbol** kinds) {
    fileformat_add(suffix, type, flags, description, count > 0 && kinds ? kinds[0] : nullptr);
    for (long i = 1; i < count && kinds; ++i)
        if (kinds[i]) filekind_add(kinds[i], suffix, type);
}

// The first sniffer for a type stays and later ones are silently ignored. data is kept as a bare
// pointer, so it must outlive the registry.
KEL_API void fileformat_installsniffer(t_fourcc type, t_sniff_fn fn, long bytes, void* data) {
    if (!fn) return;
    std::lock_guard<std::recursive_mutex> g(g_reg_mu);
    if (!g_reg) fileformat_init();
    for (const Sniffer& s : reg().sniffers)
        if (s.type == type) return;
    reg().sniffers.push_back({type, bytes, fn, data});
}

// The first atom names the type and each later one stands for one byte from the start of the file.
// Patterns stop at 256 values, the size of the buffer in sniff_impl.
KEL_API void fileformat_definesniffer(void* receiver, t_symbol* s, long argc, t_atom* argv) {
    if (argc < 1 || !argv || argv[0].a_type != A_SYM) return;
    ensure();
    std::vector<uint16_t> values;
    for (long i = 1; i < argc && values.size() < 256; ++i) {
        const t_atom& a = argv[i];
        // The mask keeps a number a byte value: 0x1ff becomes 0xff, and no number can turn into
        // the any-byte value 0xffff.
        if (a.a_type == A_LONG) values.push_back(uint16_t(a.a_w.w_long & 0xff));
        else if (a.a_type == A_SYM && a.a_w.w_sym) {
            const char* t = a.a_w.w_sym->s_name;
            // A symbol counts by its first character only; "*" or an empty one matches any byte,
            // as do atoms of other types.
            values.push_back(!strcmp(t, "*") || !*t ? 0xffff : uint16_t((unsigned char)t[0]));
        } else values.push_back(0xffff);
    }
    if (values.empty()) return;
    install_match(fileformat_symtofiletype(argv[0].a_w.w_sym), std::move(values));
}

// Short names are padded with spaces and long ones cut at four characters, so "abc" becomes 'a',
// 'b', 'c', ' '. A null symbol gives four spaces.
KEL_API t_fourcc fileformat_symtofiletype(t_symbol* s) {
    char c[4] = {' ', ' ', ' ', ' '};
    if (s)
        for (int i = 0; i < 4 && s->s_name[i]; ++i) c[i] = s->s_name[i];
    return KEL_FOURCC(c[0], c[1], c[2], c[3]);
}

// out5 must hold five bytes; the high byte of the code comes first.
KEL_API void fileformat_typetostring(t_fourcc type, char* out5) {
    if (!out5) return;
    out5[0] = char(type >> 24);
    out5[1] = char(type >> 16);
    out5[2] = char(type >> 8);
    out5[3] = char(type);
    out5[4] = 0;
}

KEL_API t_symbol* fileformat_filetypetosym(t_fourcc type) {
    char s[5];
    fileformat_typetostring(type, s);
    // Trailing spaces are dropped to undo the padding that fileformat_symtofiletype adds to short
    // names.
    int n = 4;
    while (n > 0 && s[n - 1] == ' ') s[--n] = 0;
    return gensym(s);
}

KEL_API t_fourcc fileformat_suffixtotype(t_symbol* suffix) {
    if (!suffix) return 0;
    ensure();
    std::lock_guard<std::recursive_mutex> g(g_reg_mu);
    const Format* f = first_for_suffix(lower(suffix->s_name));
    return f ? f->type : 0;
}

// The arrays come from sysmem_newptr and pass to the caller. Both list the formats in registration
// order, so equal indexes belong together. For an unknown type the count is 0 and the pointers are
// null.
KEL_API long fileformat_typetosuffix_description(t_fourcc type, long* count, t_symbol*** suffixes, t_symbol*** descriptions) {
    ensure();
    std::lock_guard<std::recursive_mutex> g(g_reg_mu);
    auto it = reg().bytype.find(type);
    long n = it == reg().bytype.end() ? 0 : long(it->second.size());
    if (count) *count = n;
    if (suffixes) *suffixes = nullptr;
    if (descriptions) *descriptions = nullptr;
    if (!n) return 0;
    if (suffixes) {
        *suffixes = (t_symbol**)sysmem_newptr(long(sizeof(t_symbol*)) * n);
        for (long i = 0; i < n; ++i) (*suffixes)[i] = it->second[size_t(i)]->suffix;
    }
    if (descriptions) {
        *descriptions = (t_symbol**)sysmem_newptr(long(sizeof(t_symbol*)) * n);
        for (long i = 0; i < n; ++i) (*descriptions)[i] = it->second[size_t(i)]->description;
    }
    return 0;
}

KEL_API long fileformat_typetosuffix(t_fourcc type, long* count, t_symbol*** suffixes) {
    return fileformat_typetosuffix_description(type, count, suffixes, nullptr);
}

// Gives the suffix registered first for the type, or empty_sym() for an unknown one.
KEL_API t_symbol* fileformat_typetofirstsuffix(t_fourcc type) {
    ensure();
    std::lock_guard<std::recursive_mutex> g(g_reg_mu);
    auto it = reg().bytype.find(type);
    if (it == reg().bytype.end() || it->second.empty()) return empty_sym();
    return it->second.front()->suffix;
}

// out must have room for MAX_PATH_CHARS. Unlike last_suffix, this also accepts a dot at the very
// start of the name.
KEL_API void fileformat_suffix(const char* name, char* out) {
    if (!out) return;
    out[0] = 0;
    if (!name) return;
    const char* dot = strrchr(name, '.');
    if (dot) snprintf(out, MAX_PATH_CHARS, "%s", dot);
}

KEL_API void fileformat_suffix2(const char* name, char* out) {
    if (!out) return;
    out[0] = 0;
    if (!name) return;
    // Only the first 256 characters of the name are looked at.
    std::string s(name, strnlen(name, 256));
    size_t last = s.rfind('.');
    // A last dot at position 0 has to stop here: last - 1 would wrap to npos and search the whole
    // string again.
    if (last == std::string::npos || last == 0) return;
    size_t prev = s.rfind('.', last - 1);
    // Two dots are required: "a.foo.xml" gives ".foo.xml", but "a.xml" leaves out empty.
    if (prev == std::string::npos) return;
    snprintf(out, 256, "%s", s.c_str() + prev);
}

// Splits at the last dot, which goes to ext: "a.b.c" becomes "a.b" and ".c". A name with no dot,
// or only a leading one, goes whole into base. Either output may be null.
KEL_API void fileformat_divide(const char* name, char* base, char* ext) {
    std::string s = name ? name : "";
    size_t dot = s.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        if (base) snprintf(base, MAX_PATH_CHARS, "%s", s.c_str());
        if (ext) ext[0] = 0;
        return;
    }
    if (base) snprintf(base, MAX_PATH_CHARS, "%s", s.substr(0, dot).c_str());
    if (ext) snprintf(ext, MAX_PATH_CHARS, "%s", s.c_str() + dot);
}

KEL_API void fileformat_typesuffix(const char* name, char* out, const t_fourcc* types, short numtypes) {
    if (!out) return;
    ensure();
    std::lock_guard<std::recursive_mutex> g(g_reg_mu);
    std::string s = claimed_suffix(name, types, numtypes);
    snprintf(out, 256, "%s", s.c_str());
}

// Cuts the claimed suffix off in place. A format with flag 1 keeps its suffix unless flag is
// nonzero, so with kelb listed "x.help" stays whole by default.
KEL_API void fileformat_stripsuffixnosub(char* name, const t_fourcc* types, short numtypes, long flag) {
    if (!name) return;
    ensure();
    std::lock_guard<std::recursive_mutex> g(g_reg_mu);
    std::string suf = claimed_suffix(name, types, numtypes);
    if (suf.empty()) return;
    const Format* f = first_for_suffix(suf);
    if (f && (f->flags & 1) && !flag) return;
    size_t n = strlen(name);
    // claimed_suffix returns lower case, but its length equals that of the suffix in name, so
    // cutting by length works for "X.PAT" too.
    if (n >= suf.size()) name[n - suf.size()] = 0;
}

KEL_API void fileformat_stripsuffix(char* name, const t_fourcc* types, short numtypes) { fileformat_stripsuffixnosub(name, types, numtypes, 0); }

// A result of 0 means either no flags or an unknown suffix; fileformat_subok tells those apart for
// flag 1.
KEL_API long fileformat_getflags(const char* name) {
    if (!name) return 0;
    ensure();
    std::lock_guard<std::recursive_mutex> g(g_reg_mu);
    const Format* f = first_for_suffix(lower(last_suffix(name)));
    return f ? f->flags : 0;
}

KEL_API long fileformat_subok(const char* suffix) {
    if (!suffix) return 0;
    ensure();
    std::lock_guard<std::recursive_mutex> g(g_reg_mu);
    const Format* f = first_for_suffix(lower(suffix));
    return f && !(f->flags & 1) ? 1 : 0;
}

// A name without a suffix could be any type, so the answer is 1. A suffix that is not registered
// for the type gives 0.
KEL_API long fileformat_suffixcouldmap(const char* name, t_fourcc type) {
    if (!name) return 0;
    std::string suf = lower(last_suffix(name));
    if (suf.empty()) return 1;
    ensure();
    std::lock_guard<std::recursive_mutex> g(g_reg_mu);
    return type_claims(type, suf) ? 1 : 0;
}

// The result says only that the name has a suffix. An unregistered one still returns 1 with type
// set to 0, so callers need to check both.
KEL_API long fileformat_type(const char* name, t_fourcc* type) {
    if (!g_reg || !name) return 0;
    std::string suf = lower(last_suffix(name));
    if (suf.empty()) return 0;
    std::lock_guard<std::recursive_mutex> g(g_reg_mu);
    const Format* f = first_for_suffix(suf);
    if (type) *type = f ? f->type : 0;
    return 1;
}

KEL_API long fileformat_sniffdata(const unsigned char* data, long size, t_fourcc* type, const t_fourcc* types, short numtypes) {
    if (!type) return 0;
    ensure();
    t_fourcc t = 0;
    long r = sniff_impl(data ? data : (const unsigned char*)"", data ? size : 0, nullptr, data ? size : 0, &t, types, numtypes);
    if (r) *type = t;
    return r;
}

// type is left untouched when the file cannot be opened or no sniffer accepts. The handle is
// closed on both outcomes of the sniff.
KEL_API long fileformat_sniff(const char* name, short path, t_fourcc* type, const t_fourcc* types, short numtypes) {
    if (!name || !type) return 0;
    ensure();
    t_filehandle* fh = nullptr;
    if (path_opensysfile(name, path, &fh, PATH_READ_PERM) != 0) return 0;
    t_atom_long size = 0;
    sysfile_geteof(fh, &size);
    t_fourcc t = 0;
    long r = sniff_impl(nullptr, 0, fh, size, &t, types, numtypes);
    sysfile_close(fh);
    if (r) *type = t;
    return r;
}

// suffix needs 256 bytes and receives the dot and original case, whereas package_by_name gives its
// extension without the dot.
KEL_UNEXPORTED long fileformat_ispkg(const char* name, short path, char* suffix, t_fourcc* type) {
    if (!name) return 0;
    t_fileref ref;
    if (fileref_frompath(&ref, path, name) != 0) return 0;
    if (!fileref_ispackage(&ref)) return 0;
    std::string suf = last_suffix(name);
    if (suffix) snprintf(suffix, 256, "%s", suf.c_str());
    if (type) *type = ref.type;
    return 1;
}

// Sniffs only for the types registered under this suffix, at most 16. For ".pat" those are kelb,
// then TEXT: a file starting with bytes 2 and 0 is kelb, a plain text one TEXT.
KEL_API long fileformat_sniffambiguous(const char* name, short path, t_fourcc* type, const char* suffix) {
    if (!g_reg || !name || !type || !suffix) return 0;
    std::vector<t_fourcc> candidates;
    {
        std::lock_guard<std::recursive_mutex> g(g_reg_mu);
        auto it = reg().bysuffix.find(lower(suffix));
        if (it == reg().bysuffix.end()) return 0;
        for (Format* f : it->second)
            if (candidates.size() < 16) candidates.push_back(f->type);
    }
    t_fourcc t = 0;
    if (candidates.empty() || !fileformat_sniff(name, path, &t, candidates.data(), short(candidates.size()))) return 0;
    *type = t;
    return 1;
}

namespace kelfiles {
bool package_by_name(const char* name, t_fourcc* type, char* ext) {
    // A package is a folder that stands for one file: an external bundle or a plug-in.
    std::string l = lower(name ? name : "");
    static const struct { const char* suffix; t_fourcc type; } packages[] = {
        {".klo", KEL_FOURCC_S("iLaX")}, {".component", KEL_FOURCC_S("AUpi")},
    };
    for (const auto& pk : packages) {
        size_t n = strlen(pk.suffix);
        // The name must be longer than the suffix, so ".klo" alone is not a package. The
        // comparison is on lower case, so "X.KLO" is.
        if (l.size() > n && l.compare(l.size() - n, n, pk.suffix) == 0) {
            if (ext) snprintf(ext, 256, "%s", pk.suffix + 1);
            if (type) *type = pk.type;
            return true;
        }
    }
    return false;
}
} // namespace kelfiles

// Flag 1 of a file reference marks a folder, unlike flag 1 of a Format; a plain file named like a
// package is turned down.
KEL_UNEXPORTED long fileformat_ispackage(t_fileref* ref, char* ext, t_fourcc* type) {
    if (!ref || !ref->name || !(ref->flags & 1)) return 0;
    return package_by_name(ref->name->s_name, type, ext) ? 1 : 0;
}

KEL_API long fileformat_filetype_foldertest(const char* name, short path, t_fourcc* type, const t_fourcc* types, short numtypes, long sniff, long foldertest) {
    if (!g_reg || !name || !type) return 0;
    std::string suf;
    t_fourcc pkgtype = 0;
    if (foldertest) {
        // One look tells a package, a folder, or neither.
        t_fileref ref;
        bool there = fileref_frompath(&ref, path, name) == 0;
        if (there && fileref_ispackage(&ref)) {
            suf = last_suffix(name);
            pkgtype = ref.type;
            // Sniffing is switched off for a package, which is a folder and has no leading bytes
            // of its own to read.
            sniff = 0;
        } else if (there && (ref.flags & 1)) {
            *type = KEL_FOURCC_FOLDER;
            return 1;
        } else {
            suf = last_suffix(name);
        }
    } else {
        suf = last_suffix(name);
    }
    std::string lsuf = lower(suf);
    bool ambiguous = false;
    t_fourcc first = 0;
    {
        std::lock_guard<std::recursive_mutex> g(g_reg_mu);
        auto it = lsuf.empty() ? reg().bysuffix.end() : reg().bysuffix.find(lsuf);
        if (it != reg().bysuffix.end() && !it->second.empty()) {
            first = it->second.front()->type;
            ambiguous = it->second.front()->ambiguous;
        }
    }
    // A registered suffix settles the type. Contents are read only when several types share it,
    // and if that sniff finds nothing the first registered type stands.
    if (first) {
        if (sniff && ambiguous && fileformat_sniffambiguous(name, path, type, lsuf.c_str())) return 1;
        *type = first;
        return 1;
    }
    if (sniff) {
        t_fourcc t = 0;
        if (fileformat_sniff(name, path, &t, types, numtypes)) {
            *type = t;
            return 1;
        }
    }
    *type = pkgtype;
    // An unknown suffix still returns 1, with type holding the package's type or 0. Only a name
    // without a suffix returns 0 here.
    return lsuf.empty() ? 0 : 1;
}

KEL_API long fileformat_filetype(const char* name, short path, t_fourcc* type, const t_fourcc* types, short numtypes, long sniff) {
    return fileformat_filetype_foldertest(name, path, type, types, numtypes, sniff, 1);
}

KEL_API void fileformat_printlist(void) {
    ensure();
    std::lock_guard<std::recursive_mutex> g(g_reg_mu);
    for (Format* f : reg().list) {
        char t[5];
        fileformat_typetostring(f->type, t);
        post_line("%s -> %s, flags %ld, ambiguous %d", f->suffix->s_name, t, f->flags, int(f->ambiguous));
    }
}

// Arguments run suffix, type, flags, description, then up to 16 kinds. Only the first two are
// required, and atoms of the wrong type after them count as left out.
KEL_API long fileformat_fileformatmessage(void* receiver, t_symbol* s, long argc, t_atom* argv) {
    if (argc < 2 || argv[0].a_type != A_SYM || argv[1].a_type != A_SYM) {
        post_error("fileformat: expected a suffix and a type");
        return -1;
    }
    long flags = argc > 2 && argv[2].a_type == A_LONG ? long(argv[2].a_w.w_long) : 0;
    t_symbol* desc = argc > 3 && argv[3].a_type == A_SYM ? argv[3].a_w.w_sym : empty_sym();
    t_symbol* kinds[16];
    long nk = 0;
    for (long i = 4; i < argc && nk < 16; ++i)
        if (argv[i].a_type == A_SYM) kinds[nk++] = argv[i].a_w.w_sym;
    if (nk == 0) kinds[nk++] = empty_sym();
    fileformat_addmulti(argv[0].a_w.w_sym, argv[1].a_w.w_sym, flags, desc, nk, kinds);
    return 0;
}
