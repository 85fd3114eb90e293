#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kernel/kel.h"
#include "kernel/kel_symbol.h"
#include "tests/support/post_capture.h"

TEST(Symbol, OneRecordPerText) {
    t_symbol* a = gensym("frobnicate");
    char buf[] = "frobnicate";
    EXPECT_EQ(a, gensym(buf));
    EXPECT_STREQ(a->s_name, "frobnicate");
    EXPECT_NE(a->s_name, buf);          // the text is copied
    EXPECT_NE(a, gensym("frobnicatE"));
    EXPECT_EQ(gensym(nullptr), gensym(""));
    EXPECT_EQ(a->s_thing, nullptr);
}

namespace {
// 6,000 names laid end to end in one read-only array ("rn0", "rn1", ...), more than the
// table of read-only texts has slots, so that texts share slots.
constexpr int kReadOnlyNames = 6000;
constexpr auto kNameBlock = [] {
    std::array<char, kReadOnlyNames * 8> b{};
    size_t at = 0;
    for (int i = 0; i < kReadOnlyNames; ++i) {
        b[at++] = 'r';
        b[at++] = 'n';
        char d[8];
        int n = 0;
        for (int v = i; n == 0 || v; v /= 10) d[n++] = char('0' + v % 10);
        while (n) b[at++] = d[--n];
        b[at++] = 0;
    }
    return b;
}();
} // namespace

// A text in the program's read-only memory is found by its address: every such text gives
// the same symbol as a copy of it elsewhere, the address of one text never stands for
// another, and a writable buffer's new contents give their own symbol.
TEST(Symbol, ReadOnlyAndWritableTextsGiveTheSameSymbols) {
    std::vector<const char*> texts;
    for (size_t at = 0; texts.size() < size_t(kReadOnlyNames); at += std::strlen(&kNameBlock[at]) + 1)
        texts.push_back(&kNameBlock[at]);
    for (int pass = 0; pass < 2; ++pass)   // the second finds them by address
        for (const char* t : texts) {
            std::string copy(t);
            t_symbol* s = gensym(t);
            ASSERT_EQ(s, gensym(copy.c_str())) << t;
            ASSERT_STREQ(s->s_name, t);
        }
    // Two read-only arrays of one text are one symbol.
    static const char one[] = "same_text_twice";
    static const char two[] = "same_text_twice";
    EXPECT_EQ(gensym(one), gensym(two));
    // A writable buffer at one address holds one text, then another.
    static char buf[32];
    for (const char* t : {"first_in_buffer", "second_in_buffer", "first_in_buffer"}) {
        std::strcpy(buf, t);
        t_symbol* s = gensym(buf);
        EXPECT_STREQ(s->s_name, t);
        EXPECT_EQ(s, gensym(std::string(t).c_str()));
    }
}

TEST(Symbol, LongTextKeepsItsFirst32767Bytes) {
    std::string big(40000, 'x');
    big[100] = 'y';
    t_symbol* s = gensym(big.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::strlen(s->s_name), 32767u);
    EXPECT_EQ(kel_symbol_length(s), 32767);
    EXPECT_EQ(s, gensym(big.substr(0, 32767).c_str()));
    EXPECT_NE(s, gensym(big.substr(0, 32766).c_str()));
}

// A read-only text serves as its symbol's name when whole; one past the longest name is cut
// like any other text, not taken as it is.
TEST(Symbol, LongReadOnlyTextIsCutToo) {
    static constexpr auto kLong = [] {
        std::array<char, 40001> b{};
        for (size_t i = 0; i < 40000; ++i) b[i] = char('a' + (i * 7) % 26);
        return b;
    }();
    t_symbol* s = gensym(kLong.data());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::strlen(s->s_name), 32767u);
    EXPECT_EQ(kel_symbol_length(s), 32767);
    EXPECT_EQ(s, gensym(std::string(kLong.data(), 32767).c_str()));
    EXPECT_EQ(s, gensym(kLong.data()));   // again, found by its address
    static const char whole[] = "read_only_whole_name_q7";
    t_symbol* w = gensym(whole);
    EXPECT_STREQ(w->s_name, whole);
    EXPECT_EQ(kel_symbol_length(w), long(sizeof whole - 1));
    EXPECT_EQ(w, gensym(std::string(whole).c_str()));
}

TEST(Symbol, FindNeverCreates) {
    EXPECT_EQ(kel_symbol_find("never interned 8a7sd6f"), nullptr);
    t_symbol* s = gensym("interned 8a7sd6f");
    EXPECT_EQ(kel_symbol_find("interned 8a7sd6f"), s);
}

// Interning races: each thread interns a shared set and a private set in a
// different order; every thread must see one record per text, also for texts
// made while the table grows.
TEST(Symbol, ConcurrentInterningGivesOneRecordPerText) {
    constexpr int kThreads = 8, kShared = 20000, kOwn = 5000;
    std::vector<std::vector<t_symbol*>> shared(kThreads, std::vector<t_symbol*>(kShared));
    std::vector<std::vector<t_symbol*>> own(kThreads, std::vector<t_symbol*>(kOwn));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            ready++;
            while (ready.load() < kThreads) {}
            char buf[64];
            for (int i = 0; i < kShared; i++) {
                int k = (t % 2) ? kShared - 1 - i : (i * 7919 + t * 13) % kShared;
                snprintf(buf, sizeof buf, "race-shared-%d", k);
                shared[t][k] = gensym(buf);
                if (i < kOwn) {
                    snprintf(buf, sizeof buf, "race-own-%d-%d", t, i);
                    own[t][i] = gensym(buf);
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    std::set<t_symbol*> all;
    char buf[64];
    for (int k = 0; k < kShared; k++) {
        snprintf(buf, sizeof buf, "race-shared-%d", k);
        t_symbol* s = gensym(buf);
        ASSERT_STREQ(s->s_name, buf);
        for (int t = 0; t < kThreads; t++) ASSERT_EQ(shared[t][k], s) << buf << " thread " << t;
        all.insert(s);
    }
    for (int t = 0; t < kThreads; t++)
        for (int i = 0; i < kOwn; i++) {
            snprintf(buf, sizeof buf, "race-own-%d-%d", t, i);
            ASSERT_EQ(own[t][i], gensym(buf));
            all.insert(own[t][i]);
        }
    EXPECT_EQ(all.size(), size_t(kShared + kThreads * kOwn));
}

// A table replaced by a larger one gives its pages back while other threads may still be
// looking in it: every look-up of a symbol made before finds that symbol all the same.
TEST(Symbol, LookUpsWhileTheTableGrowsFindEverySymbol) {
    constexpr int kKnown = 2000, kReaders = 4, kNew = 150000;
    std::vector<std::string> names;
    std::vector<t_symbol*> known;
    for (int i = 0; i < kKnown; i++) {
        names.push_back("grow-known-" + std::to_string(i));
        known.push_back(gensym(names.back().c_str()));
    }
    std::atomic<bool> done{false};
    std::atomic<long> wrong{0}, looks{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < kReaders; t++)
        readers.emplace_back([&, t] {
            while (!done.load(std::memory_order_relaxed))
                for (int i = 0; i < kKnown; i++) {
                    const std::string& n = names[size_t(i)];
                    t_symbol* got = nullptr;
                    switch ((i + t) % 3) {
                    case 0: got = kel_symbol_find(n.c_str()); break;
                    case 1: got = gensym(n.c_str()); break;
                    default: got = kel_gensym_hashed(n.c_str(), n.size(), kel_symbol_hash(n.c_str(), n.size())); break;
                    }
                    if (got != known[size_t(i)]) wrong++;
                    looks++;
                }
        });
    char buf[64];
    for (int i = 0; i < kNew; i++) {
        snprintf(buf, sizeof buf, "grow-new-%d", i);
        gensym(buf);
    }
    done = true;
    for (auto& th : readers) th.join();
    EXPECT_GT(looks.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
    for (int i = 0; i < kKnown; i++) ASSERT_EQ(kel_symbol_find(names[size_t(i)].c_str()), known[size_t(i)]);
}

TEST(Symbol, UniqueNamesFollowThePatternAndAreNew) {
    std::set<t_symbol*> seen;
    for (int i = 0; i < 200; i++) {
        t_symbol* s = symbol_unique();
        ASSERT_EQ(std::strlen(s->s_name), 10u) << s->s_name;
        EXPECT_EQ(s->s_name[0], 'u');
        for (int j = 1; j < 10; j++) EXPECT_TRUE(s->s_name[j] >= '0' && s->s_name[j] <= '9') << s->s_name;
        EXPECT_TRUE(seen.insert(s).second);
    }
}

TEST(Symbol, ReleasedUniqueNamesAreReusedOldestFirstAboveTheThreshold) {
    std::vector<t_symbol*> released;
    for (int i = 0; i < 10001; i++) {
        t_symbol* s = symbol_unique();
        released.push_back(s);
        kel_symbol_unique_release(s);
    }
    // A pooled name that got bound meanwhile is skipped.
    int dummy;
    released[0]->s_thing = &dummy;
    EXPECT_EQ(symbol_unique(), released[1]);
    released[0]->s_thing = nullptr;
    // 10,000 left in the pool: no longer above the threshold, so a new name.
    t_symbol* fresh = symbol_unique();
    EXPECT_NE(fresh, released[0]);
    for (t_symbol* s : released) EXPECT_NE(fresh, s);
}

TEST(Symbol, ArraySortIsByteOrderAndStable) {
    t_symbol* v[] = {gensym("b"), gensym("B"), gensym("a"), gensym(""), gensym("ab"), gensym("a")};
    ASSERT_EQ(symbolarray_sort(6, v), 0);
    const char* want[] = {"", "B", "a", "a", "ab", "b"};
    for (int i = 0; i < 6; i++) EXPECT_STREQ(v[i]->s_name, want[i]);
    EXPECT_EQ(symbolarray_sort(2, nullptr), -1);
    EXPECT_EQ(symbolarray_sort(0, nullptr), 0);
}

TEST(Symbol, TotalCountsEverySymbolAndPosts) {
    mess_init();
    mess_init();   // idempotent
    keltest::PostCapture cap;
    long before = symtab_total();
    gensym("a text never seen before 9f8e7d");
    EXPECT_EQ(symtab_total(), before + 1);
    auto texts = cap.texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].find(" static symbols"), std::string::npos);
}
