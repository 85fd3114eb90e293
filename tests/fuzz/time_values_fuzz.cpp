// Fuzz target: time values as patchers give them: atoms (numbers of any size, infinity
// and not-a-number included, and words) parsed in every unit, converted to bars.beats.units
// and back under any time signature, and formatted again; no crash or undefined behaviour.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "kernel/kel.h"
#include "sched/kel_itm.h"

namespace {
void quiet(t_object*, long, long, const char*) {}

// The next value of the input: 8 bytes as a double (so infinities and NaN come), or a
// long, or a word, chosen by a leading byte.
struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t byte() { return n ? (n--, *p++) : 0; }
    double number() {
        double d = 0;
        size_t k = n < sizeof d ? n : sizeof d;
        std::memcpy(&d, p, k);
        p += k;
        n -= k;
        return d;
    }
    long integer() { return long(int64_t(std::llround(std::fmod(number(), 1e9)))) ^ (long(byte()) << 56); }
};

const char* const kUnits[] = {"ticks", "bbu", "barbeatunits", "ms", "hz", "samples", "notevalues", "hh:mm:ss",
                              "4n", "nonsense"};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        obex_init();
        kel_set_post_sink(quiet);
        itm_initclass();
        return true;
    }();
    (void)ready;
    Reader in{data, size};
    t_atom av[4];
    long ac = 1 + in.byte() % 4;
    for (long i = 0; i < ac; ++i) {
        switch (in.byte() % 4) {
        case 0: atom_setfloat(av + i, in.number()); break;
        case 1: {
            double d = in.number();
            atom_setlong(av + i, std::isfinite(d) ? t_atom_long(std::fmod(d, 9e18)) : INT64_MIN);
            break;
        }
        case 2: atom_setsym(av + i, gensym(kUnits[in.byte() % (sizeof kUnits / sizeof kUnits[0])])); break;
        default: {
            char word[16];
            size_t k = in.byte() % (sizeof word - 1);
            for (size_t j = 0; j < k; ++j) word[j] = char(in.byte() | 0x20);
            word[k] = 0;
            atom_setsym(av + i, gensym(word));
        }
        }
    }
    t_itm* x = itm_getglobal();
    long num = in.integer(), den = in.integer();
    double ticks = in.number(), ms = in.number();
    for (const char* u : kUnits) {
        t_symbol* unit = gensym(u);
        double t = 0, m = 0;
        t_symbol* out = nullptr;
        t_itm_bbu bbu;
        char asbbu = 0;
        itm_parse_list(x, ac, av, 0, &t, &m, unit, &out, &bbu, &asbbu);
        itm_parse(x, ac, av, 0, &t, &m, &out, &bbu, &asbbu);
        long fac = 0;
        t_atom* fav = nullptr;
        if (itm_format(x, 0, unit, &fac, &fav, ms, ticks) == KEL_ERR_NONE && fav) sysmem_freeptr(fav);
    }
    long b = 0, bt = 0, bars = in.integer(), beats = in.integer();
    double u = 0, back = 0;
    for (long onebased : {0L, 1L}) {
        itm_tickstobarbeatunits_timesig(num, den, &b, &bt, &u, onebased, ticks);
        itm_barbeatunitstoticks_timesig(num, den, bars, beats, &back, onebased, in.number());
    }
    for (long position : {0L, 1L}) {
        itm_tickstobarbeatunits(x, &b, &bt, &u, position, ticks);
        itm_barbeatunitstoticks(x, bars, beats, &back, position, in.number());
    }
    itm_tickstoms(x, ticks);
    itm_mstoticks(x, ms);
    itm_mstosamps(x, ms);
    itm_sampstoms(x, ms);
    itm_tickstosamps(x, ticks);
    itm_notevalue_name(long(std::fmod(std::isfinite(ticks) ? ticks : 0, 1e15)));
    return 0;
}
