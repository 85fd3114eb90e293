#include "sched_fixture.h"

#include "sched/kel_systhread.h"

namespace schedtest {

std::atomic<double> FakePump::now{0};
std::atomic<int> FakePump::posts{0};
std::atomic<int> FakePump::delayed{0};
std::atomic<long> FakePump::last_delay{0};

namespace {
double fake_now() { return FakePump::now.load(); }
void fake_post() { FakePump::posts.fetch_add(1); }
void fake_post_after(long ms) {
    FakePump::delayed.fetch_add(1);
    FakePump::last_delay.store(ms);
}
t_class* g_test_class = nullptr;

class SchedEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        systhread_init();
        sched_hooks_install();
        obex_init();
        g_test_class = class_new("schedtestobject", nullptr, nullptr, sizeof(t_object) + 16, nullptr, 0, 0);
        class_register(gensym("nobox"), g_test_class);
        // Clocks run on the main thread's polls unless a test turns overdrive on.
        sched_setoverdrive(0);
        FakePump::install();
    }
};
const auto* g_env = ::testing::AddGlobalTestEnvironment(new SchedEnvironment);

// Tests that poll the global scheduler move its time far ahead; each test starts at a
// fresh process's time, so clocks set after a delay fall due when it expects.
class GlobalTimeReset : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { scheduler_settime(nullptr, 0); }
};
const bool g_reset = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new GlobalTimeReset);
    return true;
}();
} // namespace

t_object* new_object() { return static_cast<t_object*>(object_alloc(g_test_class)); }

void FakePump::install() {
    static const t_kel_pump_seam seam = {fake_now, fake_post, fake_post_after, nullptr};
    kel_pump_seam_set(&seam);
}

void FakePump::reset() {
    posts = 0;
    delayed = 0;
    last_delay = 0;
    // Empty whatever earlier tests left queued, far from any spacing limit.
    for (int i = 0; i < 4; ++i) {
        now = now.load() + 1000;
        kel_pump_invoke();
        sched_dequeue();
        sysqelem_dequeue();
    }
    now = now.load() + 1000;
    kel_pump_invoke();
    posts = 0;
    delayed = 0;
}

} // namespace schedtest
