// µs per message of the main lyst modes, through the bundle loaded as the application
// loads it; beside the sorts, sort_baseline_32767: a plain std::stable_sort of a copy of
// the same random atoms by the same order (numbers by value, before symbols). Lists of 256 atoms and of the largest capacity, 32,767; the 100,000-atom
// message is cut to the capacity on arrival.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kernel/kel.h"
#include "kernel/kel_loader.h"

namespace {

enum class Fill { ints, sorted, symbols, floats };

std::vector<t_atom> make(long n, Fill f) {
    std::vector<t_atom> v((size_t)n);
    unsigned r = 12345;
    for (long i = 0; i < n; ++i) {
        r = r * 1103515245u + 12345u;
        switch (f) {
        case Fill::ints: atom_setlong(&v[i], (r >> 8) % 1000000); break;
        case Fill::sorted: atom_setlong(&v[i], i); break;
        case Fill::floats: atom_setfloat(&v[i], (double)((r >> 8) % 1000000) / 7.0); break;
        case Fill::symbols: atom_setsym(&v[i], gensym(("s" + std::to_string((r >> 8) % 50000)).c_str())); break;
        }
    }
    return v;
}

// Sends the list to the left inlet until about 50 ms have passed; µs per message.
double measure(t_object* x, std::vector<t_atom>& atoms) {
    using clock = std::chrono::steady_clock;
    long count = 0;
    auto start = clock::now();
    double us = 0;
    do {
        object_method_typed(x, gensym("list"), (long)atoms.size(), atoms.data(), nullptr);
        ++count;
        us = std::chrono::duration<double, std::micro>(clock::now() - start).count();
    } while (us < 50000 && count < 100000);
    return us / (double)count;
}

void bench(const char* name, const char* box, long n, Fill fill, bool right = false) {
    long ac = 0;
    t_atom* av = nullptr;
    atom_setparse(&ac, &av, box);
    std::vector<t_atom> args(av + 1, av + ac);
    sysmem_freeptr(av);
    // A second list comes in with the creation arguments, as a message to the right inlet would.
    if (right)
        for (const t_atom& a : make(n, Fill::ints)) args.push_back(a);
    t_object* x = static_cast<t_object*>(newinstance(gensym("lyst"), (long)args.size(), args.data()));
    if (!x) {
        std::printf("%s failed -\n", name);
        return;
    }
    std::vector<t_atom> atoms = make(n, fill);
    std::printf("%s %.3f us/message\n", name, measure(x, atoms));
    object_free(x);
}

// The yardstick for lyst's sort: copy the atoms and stable-sort them, µs per sort.
void baseline(const char* name, long n) {
    using clock = std::chrono::steady_clock;
    const std::vector<t_atom> atoms = make(n, Fill::ints);
    auto before = [](const t_atom& a, const t_atom& b) {
        int ca = a.a_type == A_SYM ? 1 : 0, cb = b.a_type == A_SYM ? 1 : 0;
        if (ca != cb) return ca < cb;
        double x = a.a_type == A_LONG ? (double)a.a_w.w_long : a.a_w.w_float;
        double y = b.a_type == A_LONG ? (double)b.a_w.w_long : b.a_w.w_float;
        return ca == 0 && x < y;
    };
    long count = 0;
    auto start = clock::now();
    double us = 0;
    do {
        std::vector<t_atom> v = atoms;
        std::stable_sort(v.begin(), v.end(), before);
        asm volatile("" : : "g"(v.data()) : "memory");
        ++count;
        us = std::chrono::duration<double, std::micro>(clock::now() - start).count();
    } while (us < 50000 && count < 100000);
    std::printf("%s %.3f us/sort\n", name, us / (double)count);
}

} // namespace

int main() {
    obex_init();
    std::string dir = std::string(KEL_BENCH_BINARY_DIR) + "/externals";
    kel_loader_addfolder(dir.c_str());
    if (external_load("lyst", 0, gensym("lyst")) != 0) {
        std::fprintf(stderr, "lyst bundle not found in %s\n", dir.c_str());
        return 1;
    }
    const long big = 32767;
    bench("lyst_rev_256", "lyst rev", 256, Fill::ints);
    bench("lyst_rev_32767", "lyst 32767 rev", big, Fill::ints);
    bench("lyst_cut_100000_to_32767", "lyst 32767 len", 100000, Fill::ints);
    bench("lyst_group4_32767", "lyst 32767 group 4", big, Fill::ints);
    bench("lyst_rot_32767", "lyst 32767 rot 5", big, Fill::ints);
    bench("lyst_scramble_32767", "lyst 32767 scramble", big, Fill::ints);
    bench("lyst_sort_256", "lyst sort", 256, Fill::ints);
    bench("lyst_sort_random_32767", "lyst 32767 sort", big, Fill::ints);
    baseline("sort_baseline_32767", big);
    bench("lyst_sort_symbols_32767", "lyst 32767 sort", big, Fill::symbols);
    bench("lyst_sort_sorted_32767", "lyst 32767 sort", big, Fill::sorted);
    bench("lyst_median_256", "lyst median", 256, Fill::floats);
    bench("lyst_median_ints_32767", "lyst 32767 median", big, Fill::ints);
    bench("lyst_median_sorted_32767", "lyst 32767 median", big, Fill::sorted);
    bench("lyst_sum_32767", "lyst 32767 sum", big, Fill::floats);
    bench("lyst_thin_32767", "lyst 32767 thin", big, Fill::ints);
    bench("lyst_sub_32767", "lyst 32767 sub 1 2", big, Fill::ints);
    bench("lyst_sect_256", "lyst sect", 256, Fill::ints, true);
    bench("lyst_sect_32767", "lyst 32767 sect", big, Fill::ints, true);
    bench("lyst_unique_32767", "lyst 32767 unique", big, Fill::ints, true);
    bench("lyst_stream8_256", "lyst stream 8", 256, Fill::ints);
    bench("lyst_stream256_32767", "lyst 32767 stream 256", big, Fill::ints);
    bench("lyst_queue_256", "lyst queue", 256, Fill::ints);
    return 0;
}
