// The scheduler's hooks, as the application's start-up installs them: without them a freed
// object's deferred calls stay queued and later run on whatever took its memory (a lesson
// player freed with its working patcher was refreshed inside a later test's object).
#include "sched/sched_seam.h"

#include <gtest/gtest.h>

namespace {
struct SchedHooks : ::testing::Environment {
    void SetUp() override { sched_hooks_install(); }
};
[[maybe_unused]] ::testing::Environment* const s_sched = ::testing::AddGlobalTestEnvironment(new SchedHooks);
} // namespace
