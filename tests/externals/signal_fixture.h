// The signal bundles' tests load the built bundles by name and run their chains offline.
#pragma once

#include <cstdlib>
#include "app/kel_patcherclasses.h"
#include <string>

#include "kernel/kel_loader.h"
#include "media/dsp/kel_dsp.h"
#include "patcher/jpatcher.h"
#include "tests/objects/harness.h"

namespace signaltest {

class SignalTest : public objtest::ObjectsTest {
protected:
    static void SetUpTestSuite() {
        objtest::ObjectsTest::SetUpTestSuite();
        kel_patcherclasses_init();
        const char* b = std::getenv("KEL_TEST_BINARY_DIR");
        kel_loader_addfolder((std::string(b ? b : ".") + "/externals").c_str());
        z_sysinit(0);
    }
};

} // namespace signaltest
