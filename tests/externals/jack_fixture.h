// Signal tests with a dummy JACK server of the suite's own, started once for the suite
// and stopped after it; each test skips when jackd is missing.
#pragma once

#include <gtest/gtest.h>

#include "tests/externals/jack_recorder.h"
#include "tests/externals/signal_fixture.h"

namespace jacktest {

class JackSignalTest : public signaltest::SignalTest {
protected:
    static Server* server;
    static void SetUpTestSuite() {
        signaltest::SignalTest::SetUpTestSuite();
        server = new Server;
        if (!server->start()) {
            delete server;
            server = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        if (!server) GTEST_SKIP() << "needs jackd (scripts/setup.sh)";
    }
};

} // namespace jacktest
