// Small helpers: bounded string copies, case, version texts, ticks, random
// numbers, event serials, key state, system information, diagnostics.
#include "kernel/kel.h"
#include "kernel/kel_util.h"
#include "kernel/kel_locale.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <string>
#include <sys/utsname.h>
#include <unistd.h>

// ---- strings ----

char* strncpy_zero(char* dst, const char* src, long size) {
    // size is the whole buffer including the terminator: with size 4, "hello" becomes "hel", and
    // with size 1 the result is empty.
    if (!dst || !src || size <= 0) return nullptr;
    // The search for the end stops at size - 1, so a longer src is not read past what will be
    // copied.
    size_t n = strnlen(src, size_t(size - 1));
    std::memmove(dst, src, n);
    dst[n] = 0;
    return dst;
}

char* strncat_zero(char* dst, const char* src, long size) {
    if (!dst || !src || size <= 0) return nullptr;
    size_t have = strnlen(dst, size_t(size));
    // A full buffer gives null, as does a dst with no terminator within size. Merely cutting src
    // short still returns dst: size 8, "abcde" plus "xyz" gives "abcdexy".
    if (have >= size_t(size - 1)) return nullptr;
    size_t room = size_t(size - 1) - have;
    size_t n = strnlen(src, room);
    std::memmove(dst + have, src, n);
    dst[have + n] = 0;
    return dst;
}

// Returns what vsnprintf returns, the length the full text needs, so a result of size or more
// means it was cut short.
int vsnprintf_zero(char* buffer, size_t size, const char* fmt, va_list args) {
    if (!buffer || size == 0 || !fmt) return 0;
    kel::CLocale c;
    int n = std::vsnprintf(buffer, size, fmt, args);
    // After a negative result the buffer's contents are not certain, so the last byte is forced to
    // zero.
    if (n < 0 || size_t(n) >= size - 1) buffer[size - 1] = 0;
    return n;
}

int snprintf_zero(char* buffer, size_t size, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf_zero(buffer, size, fmt, ap);
    va_end(ap);
    return n;
}

// Only ASCII letters change, whatever the locale; bytes of UTF-8 sequences pass through untouched.
char char_tolower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c; }
char char_toupper(char c) { return (c >= 'a' && c <= 'z') ? char(c - ('a' - 'A')) : c; }

char* lower_string(char* text) {
    if (text)
        for (char* p = text; *p; p++) *p = char_tolower(*p);
    return text;
}

char* upper_string(char* text) {
    if (text)
        for (char* p = text; *p; p++) *p = char_toupper(*p);
    return text;
}

// Works in place and strips one layer per round: "[[a]]" becomes "[a]", then "a". The last
// character goes without being compared, so "[ab" becomes "a".
char* debracket(char* text) {
    if (!text) return text;
    size_t n = std::strlen(text);
    while (n > 0 && text[0] == '[') {
        std::memmove(text, text + 1, n - 1);
        n -= 1;
        if (n > 0) n -= 1;      // and the last character
        // The move leaves out the old terminator, so a new one is written each round; for "["
        // alone this makes the text empty.
        text[n] = 0;
    }
    return text;
}

// The length must fit in one byte, so text is cut at 255 characters; pascal needs room for that
// many plus the length byte.
void ctopcpy(unsigned char* pascal, const char* text) {
    if (!pascal) return;
    size_t n = text ? strnlen(text, 255) : 0;
    // The characters move before the length byte is written, which lets text and pascal be the
    // same buffer.
    std::memmove(pascal + 1, text ? text : "", n);
    pascal[0] = (unsigned char)n;
}

void ptoccpy(char* text, const unsigned char* pascal) {
    if (!text) return;
    if (!pascal) { text[0] = 0; return; }
    // Read before the move, which overwrites it when both pointers are the same. text needs n + 1
    // bytes, at most 256.
    size_t n = pascal[0];
    std::memmove(text, pascal + 1, n);
    text[n] = 0;
}

const char* OSTypeString(uint32_t code) {
    // One buffer per thread: the result lasts until the next call on the same thread, so two calls
    // cannot feed one print statement.
    thread_local char buf[8];
    for (int i = 0; i < 4; i++) {
        // Takes the highest byte first: 0x54455854 gives "TEXT".
        unsigned char c = (unsigned char)(code >> (24 - 8 * i));
        buf[i] = (c >= 32 && c < 127) ? char(c) : '?';
    }
    buf[4] = 0;
    return buf;
}

// Wraps each underscore and percent sign in square brackets, so "a_b" becomes "a[_]b". The new
// string comes from sysmem_newptr and belongs to the caller.
char* sqlstring_escape(const char* text) {
    if (!text) return nullptr;
    size_t n = 0;
    // Must count exactly what the second loop writes, 3 characters for a wrapped one and 1
    // otherwise, or the copy would overrun the block.
    for (const char* p = text; *p; p++) n += (*p == '_' || *p == '%') ? 3 : 1;
    char* out = static_cast<char*>(sysmem_newptr(long(n + 1)));
    if (!out) return nullptr;
    char* q = out;
    for (const char* p = text; *p; p++) {
        if (*p == '_' || *p == '%') { *q++ = '['; *q++ = *p; *q++ = ']'; }
        else *q++ = *p;
    }
    *q = 0;
    return out;
}

namespace {
// "major.minor.patch" with an optional "-prerelease"; fewer parts count as 0.
struct Version {
    long part[3] = {0, 0, 0};
    std::string pre;
};

bool parse_version(const char* s, Version& v) {
    if (!s) return false;
    if (*s == 'v' || *s == 'V') s++;
    for (int i = 0; i < 3; i++) {
        if (*s < '0' || *s > '9') return false;
        char* end;
        // strtol reports overflow through errno but does not reset it on success, so an old value
        // would reject a good number.
        errno = 0;
        long n = std::strtol(s, &end, 10);
        if (errno) return false;
        v.part[i] = n;
        s = end;
        // Stopping early leaves the other parts at 0, so "1.2" equals "1.2.0". After a dot within
        // the first two parts another digit is required.
        if (*s != '.') break;
        s++;
    }
    if (*s == '-') { v.pre = s + 1; if (v.pre.empty()) return false; s += std::strlen(s); }
    if (*s == '+') s += std::strlen(s);   // build metadata does not order
    return *s == 0;
}

// Pre-release identifiers: numeric ones numerically and below alphanumeric ones.
int compare_pre(const std::string& a, const std::string& b) {
    // Having no pre-release ranks higher: "1.0.0" comes after "1.0.0-rc".
    if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        size_t ie = a.find('.', i), je = b.find('.', j);
        if (ie == std::string::npos) ie = a.size();
        if (je == std::string::npos) je = b.size();
        std::string x = a.substr(i, ie - i), y = b.substr(j, je - j);
        bool xn = !x.empty() && x.find_first_not_of("0123456789") == std::string::npos;
        bool yn = !y.empty() && y.find_first_not_of("0123456789") == std::string::npos;
        int c;
        // More digits means larger, and equal lengths compare as text. No conversion is needed, so
        // long numbers cannot overflow: "rc.2" comes before "rc.10".
        if (xn && yn) c = x.size() != y.size() ? (x.size() < y.size() ? -1 : 1) : x.compare(y);
        else if (xn != yn) c = xn ? -1 : 1;
        else c = x.compare(y);
        if (c) return c < 0 ? -1 : 1;
        i = ie + 1; j = je + 1;
    }
    // All shared identifiers were equal, so the longer list wins: "rc" comes before "rc.1".
    bool amore = i < a.size(), bmore = j < b.size();
    return amore == bmore ? 0 : (amore ? 1 : -1);
}
} // namespace

// The sign is the reverse of strcmp: 1 when a is older, -1 when it is newer, so "1.2" against
// "1.10" gives 1. Zero means equal or that either text could not be parsed.
long versioncmp(const char* a, const char* b) {
    Version x, y;
    if (!parse_version(a, x) || !parse_version(b, y)) return 0;
    int c = 0;
    for (int i = 0; i < 3 && !c; i++)
        if (x.part[i] != y.part[i]) c = x.part[i] < y.part[i] ? -1 : 1;
    if (!c) c = compare_pre(x.pre, y.pre);
    return c < 0 ? 1 : (c > 0 ? -1 : 0);
}

// ---- ticks ----

namespace {
constinit std::atomic<uint32_t> g_last_tick{0};
}

uint32_t UniqueTickCount(void) {
    timespec ts;
    // The divisor used below is a sixtieth of a second rounded up, which keeps the fraction at 0
    // to 59 even for 999999999 nanoseconds.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Ticks of 1/60 second, as the system tick count runs.
    uint32_t now = uint32_t(uint64_t(ts.tv_sec) * 60 + uint64_t(ts.tv_nsec) / 16666667);
    uint32_t last = g_last_tick.load(std::memory_order_relaxed);
    for (;;) {
        // The signed difference keeps the order right when the counter wraps. If the clock has not
        // moved past last, one is added: last 100 and now 100 give 101, so fast callers run ahead
        // of the clock.
        uint32_t next = (int32_t(now - last) > 0) ? now : last + 1;
        // On failure last is reloaded with the other thread's value and next is worked out again,
        // so two threads cannot take the same tick.
        if (g_last_tick.compare_exchange_weak(last, next, std::memory_order_relaxed)) return next;
    }
}

// ---- random numbers ----

namespace {
constinit std::mutex g_rand_mutex;
constinit uint64_t g_rand_state = 0x853c49e6748fea9bULL;

// The caller must hold g_rand_mutex, since the state is a plain variable.
uint32_t rand_next_locked() {
    // xorshift64*: fast, good enough for the kernel's own draws.
    uint64_t x = g_rand_state;
    x ^= x >> 12; x ^= x << 25; x ^= x >> 27;
    g_rand_state = x;
    return uint32_t((x * 0x2545F4914F6CDD1DULL) >> 32);
}
} // namespace

void rand_setseed(unsigned long seed) {
    std::lock_guard<std::mutex> lock(g_rand_mutex);
    // The low bit is set because a zero state would stay zero for good; seed 0 therefore starts
    // from state 1.
    g_rand_state = (uint64_t(seed) * 0x9E3779B97F4A7C15ULL) | 1;
}

long rerand(void) {
    std::lock_guard<std::mutex> lock(g_rand_mutex);
    return long(rand_next_locked() & 0x7fffffff);
}

long rerand_below(long n) {
    if (n <= 1) return 0;
    std::lock_guard<std::mutex> lock(g_rand_mutex);
    // Scales the 32-bit draw instead of taking a remainder: a draw of 0x80000000 with n 6 gives 3.
    // n may not exceed 2 to the 32nd, or the product overflows.
    return long(uint64_t(rand_next_locked()) * uint64_t(n) >> 32);
}

namespace {
constexpr int32_t kIA = 16807, kIM = 2147483647, kIQ = 127773, kIR = 2836, kNTAB = 32;
constexpr int32_t kNDIV = 1 + (kIM - 1) / kNTAB;   // 67108864

// Multiplies by kIA modulo kIM within 32 bits, which works because kIM equals kIA * kIQ + kIR. For
// s 127773, k is 1 and the result is -2836, which becomes 2147480811.
inline int32_t schrage(int32_t s) {
    int32_t k = s / kIQ;
    s = kIA * (s - k * kIQ) - kIR * k;
    if (s < 0) s += kIM;
    return s;
}
} // namespace

// The whole state lives with the caller, so separate sequences do not disturb each other; table
// must hold 32 entries.
long ran1s(int32_t* seed, int32_t* table, int32_t* last) {
    if (!seed || !table || !last) return 0;
    // A seed of zero or less, or a last of 0, restarts the sequence. The first 8 draws are thrown
    // away and the next 32 fill the table from the top down.
    if (*seed <= 0 || *last == 0) {
        int32_t s = *seed == INT32_MIN ? INT32_MAX : (*seed < 0 ? -*seed : *seed);
        if (s == 0) s = 1;
        for (int j = kNTAB + 7; j >= 0; j--) {
            s = schrage(s);
            if (j < kNTAB) table[j] = s;
        }
        *seed = s;
        *last = table[0];
    }
    *seed = schrage(*seed);
    // The slot is chosen by the previous output, not by the new draw, which shuffles the order.
    // kNDIV maps values below kIM to 0 to 31.
    int j = *last / kNDIV;
    if (j < 0 || j >= kNTAB) j = 0;
    *last = table[j];
    table[j] = *seed;
    return *last;
}

// ---- event serials ----

namespace {
constinit std::atomic<long> g_evnum_main{0};
constinit std::atomic<long> g_evnum_high{0};
const std::thread::id g_main_thread = std::this_thread::get_id();   // set when the program loads
}

void evnum_incr(void) {
    // The main thread has its own counter and all other threads share the second, so serials are
    // comparable only within one of these groups.
    if (std::this_thread::get_id() == g_main_thread) g_evnum_main.fetch_add(1, std::memory_order_relaxed);
    else g_evnum_high.fetch_add(1, std::memory_order_relaxed);
}

long evnum_get(void) {
    return std::this_thread::get_id() == g_main_thread ? g_evnum_main.load(std::memory_order_relaxed)
                                                       : g_evnum_high.load(std::memory_order_relaxed);
}

// ---- key state ----

namespace {
constinit std::atomic<t_kel_keystate_fn> g_keystate{nullptr};
short key_state(long key) {
    // Loaded once, so a hook removed between the test and the call cannot turn into a null call.
    // Without a hook the keys read as up.
    t_kel_keystate_fn fn = g_keystate.load(std::memory_order_acquire);
    return fn ? fn(key) : 0;
}
} // namespace

// Returns the previous hook, so a caller can put it back later.
t_kel_keystate_fn kel_set_keystate_hook(t_kel_keystate_fn fn) { return g_keystate.exchange(fn); }
short CmdKeyDown(void) { return key_state(KEL_KEY_COMMAND); }
short ShiftKeyDown(void) { return key_state(KEL_KEY_SHIFT); }
short OptionKeyDown(void) { return key_state(KEL_KEY_OPTION); }
short CmdPeriodDown(void) { return key_state(KEL_KEY_CMDPERIOD); }

// ---- system information ----

namespace {
std::once_flag g_sysinfo_once;
char g_appname[256] = "Kel";
char g_osversion[512];
long g_os_major = 0, g_os_minor = 0, g_os_third = 0;

void sysinfo_gather() {
    char path[4096];
    // readlink writes no terminator, so one byte is kept free for it. If it fails, the default
    // name stays.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) {
        path[n] = 0;
        const char* base = std::strrchr(path, '/');
        strncpy_zero(g_appname, base ? base + 1 : path, sizeof g_appname);
    }
    utsname u;
    if (uname(&u) == 0) {
        // Reads the leading numbers only: "6.8.0-45-generic" gives 6, 8 and 0. Numbers that are
        // absent stay 0.
        std::sscanf(u.release, "%ld.%ld.%ld", &g_os_major, &g_os_minor, &g_os_third);
        snprintf_zero(g_osversion, sizeof g_osversion, "%s %s %s", u.sysname, u.release, u.machine);
    } else {
        strncpy_zero(g_osversion, "Linux", sizeof g_osversion);
    }
}
} // namespace

// Gathers once; threads arriving meanwhile wait, and afterwards the values are only read.
void sysinfo_acquire(void) { std::call_once(g_sysinfo_once, sysinfo_gather); }

void sysinfo_getappname(void) {
    sysinfo_acquire();
    // The name is not returned but left in s_thing of this symbol, where readers pick it up.
    gensym("__#appname#__")->s_thing = gensym(g_appname);
}

const char* sysinfo_getosversionstring(void) {
    sysinfo_acquire();
    return g_osversion;
}

void sysinfo_getosversion(long* major, long* minor, long* third) {
    sysinfo_acquire();
    if (major) *major = g_os_major;
    if (minor) *minor = g_os_minor;
    if (third) *third = g_os_third;
}

// ---- kernel diagnostics ----

namespace {
// The small-block heaps are the system allocator here; the counters stay for the report.
constinit std::atomic<long> g_heap_counts[4] = {};
constinit std::atomic<long> g_usecontext{0};
char g_context[4] = "000";
}

void utils_init(void) { gensym("willfree"); }

void utils_report(void) {
    post("s_util_heap_max_mem: gb %ld, fb %ld", g_heap_counts[0].load(), g_heap_counts[1].load());
    post("s_util_heap_max_16mem: gb %ld, fb %ld", g_heap_counts[2].load(), g_heap_counts[3].load());
}

void utils_resetcount(void) {
    for (auto& c : g_heap_counts) c.store(0);
}

// Any nonzero flag is stored as 1, and the previous setting is returned so it can be restored.
long utils_usecontext(long flag) { return g_usecontext.exchange(flag ? 1 : 0); }

void utils_setcontext(void* x, t_atom_long n) {
    if (n < 0) n = -n;
    // Keeps the last three decimal digits, padded with zeros: 1234 gives "234" and -7 gives "007".
    // The fourth byte stays the terminator.
    g_context[0] = char('0' + n / 100 % 10);
    g_context[1] = char('0' + n / 10 % 10);
    g_context[2] = char('0' + n % 10);
}

const char* utils_getcontext(void) { return g_context; }
