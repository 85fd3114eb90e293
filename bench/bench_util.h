// Small helpers shared by the benchmark programs.
#pragma once
#include <fcntl.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kelbench {

using clock = std::chrono::steady_clock;

inline double seconds_since(clock::time_point t0) {
    return std::chrono::duration<double>(clock::now() - t0).count();
}

// CPU time of the calling thread: other work on a shared machine does not count.
inline double thread_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The median over rounds of one figure over another taken in the same round: on a host whose
// speed drifts between rounds, each round's pair meets the same state, where a ratio of the
// two medians can pair a fast round of one with a slow round of the other.
inline double median_ratio(const std::vector<double>& num, const std::vector<double>& den) {
    std::vector<double> r;
    for (size_t i = 0; i < num.size() && i < den.size(); ++i)
        if (num[i] >= 0 && den[i] > 0) r.push_back(num[i] / den[i]);   // a failed run reads < 0
    return median(r);
}

// One figure per line: NAME VALUE UNIT.
inline void report(const char* name, double value, const char* unit) {
    std::printf("%s %.3f %s\n", name, value, unit);
    std::fflush(stdout);
}

// In a forked child before its exec: the program's output goes nowhere.
inline void silence_output() {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
    }
}

// Keeps the optimiser from dropping a computed value.
template <class T> inline void keep(T const& v) { asm volatile("" : : "g"(&v) : "memory"); }

// Pins the program to the CPU it runs on, so that its figures and those of a program it
// starts (which inherit the mask) come from one core; KEL_BENCH_CPU names another.
inline void pin_to_one_cpu() {
    int cpu = sched_getcpu();
    if (const char* e = std::getenv("KEL_BENCH_CPU")) cpu = std::atoi(e);
    if (cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) std::fprintf(stderr, "bench: cannot pin to cpu %d\n", cpu);
}

inline bool have_pd() { return std::system("command -v pd >/dev/null 2>&1") == 0; }

// Pd's cost per hop of `hops` chained [+ 1] fed `sends` times by [until] -> [f 0], timed
// by its own [realtime] around the loop, less the same loop with nothing after [f 0];
// negative when Pd does not run. The patch goes to `file`.
inline double pd_plus_chain_ns_per_hop(const std::string& file, long hops, long sends) {
    std::vector<std::string> objs, cords;
    auto obj = [&objs](const std::string& t) {
        objs.push_back("#X obj 10 10 " + t + ";");
        return long(objs.size() - 1);
    };
    auto msg = [&objs](const std::string& t) {
        objs.push_back("#X msg 10 10 " + t + ";");
        return long(objs.size() - 1);
    };
    auto cord = [&cords](long a, int out, long b, int in) {
        cords.push_back("#X connect " + std::to_string(a) + " " + std::to_string(out) + " " + std::to_string(b) + " " +
                        std::to_string(in) + ";");
    };
    const long start = obj("loadbang"), seq = obj("t b b b"), quit = msg("\\; pd quit");
    cord(start, 0, seq, 0);
    cord(seq, 0, quit, 0);
    // Right to left: the loop alone, then the loop into the chain, then quit.
    auto timed = [&](int from, const char* name, long n) {
        const long t = obj("t b b b"), clock = obj("realtime"), count = msg(std::to_string(sends));
        const long loop = obj("until"), value = obj("f 0"), print = obj(std::string("print ") + name);
        cord(seq, from, t, 0);
        cord(t, 2, clock, 0);
        cord(t, 1, count, 0);
        cord(t, 0, clock, 1);
        cord(count, 0, loop, 0);
        cord(loop, 0, value, 0);
        cord(clock, 0, print, 0);
        long prev = value;
        for (long i = 0; i < n; ++i) {
            const long plus = obj("+ 1");
            cord(prev, 0, plus, 0);
            prev = plus;
        }
    };
    timed(2, "loop_ms", 0);
    timed(1, "chain_ms", hops);
    std::string text = "#N canvas 0 0 800 600 12;\n";
    for (auto& l : objs) text += l + "\n";
    for (auto& l : cords) text += l + "\n";
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return -1;
    const bool wrote = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !wrote) return -1;
    FILE* p = popen(("pd -nogui -batch -noaudio -noprefs '" + file + "' 2>&1").c_str(), "r");
    if (!p) return -1;
    char line[512];
    double loop = -1, chain = -1, v;
    while (std::fgets(line, sizeof line, p)) {
        if (std::sscanf(line, "loop_ms: %lf", &v) == 1) loop = v;
        if (std::sscanf(line, "chain_ms: %lf", &v) == 1) chain = v;
    }
    if (pclose(p) != 0 || loop < 0 || chain < 0) return -1;
    return (chain - loop) * 1e6 / (double(hops) * double(sends));
}

// Kel's figure beside Pd's: five runs of each taken in turn, the medians printed as NAME and
// pd_NAME, and the median of the rounds' ratios as PREFIX_kel_over_pd (Kel's alone when Pd
// does not run).
template <class F>
inline void against_pd(const char* name, const char* prefix, long hops, long sends, F kel_ns_per_hop) {
    static const bool pd = have_pd();
    if (!pd) std::fprintf(stderr, "bench: no pd on PATH: %s without Pd's figure\n", name);
    char dir[] = "/tmp/kel-bench-pd-XXXXXX";
    const bool tmp = pd && mkdtemp(dir);
    const std::string file = std::string(dir) + "/plus_chain.pd";
    std::vector<double> k, q;
    for (int run = 0; run < 5; ++run) {
        k.push_back(kel_ns_per_hop());
        if (tmp) q.push_back(pd_plus_chain_ns_per_hop(file, hops, sends));
    }
    if (tmp) {
        unlink(file.c_str());
        rmdir(dir);
    }
    report(name, median(k), "ns");
    if (!tmp || median(q) <= 0) return;
    report((std::string("pd_") + name).c_str(), median(q), "ns");
    report((std::string(prefix) + "_kel_over_pd").c_str(), median_ratio(k, q), "ratio");
}

} // namespace kelbench
