// The MIDI objects over the loopback driver: its ports started once, each test begins
// with the packets heard and nothing recorded as sent.
#pragma once

#include "objects/midi_common.h"
#include "tests/objects/harness.h"
#include "tests/support/midi_loop.h"

namespace objtest {

class MidiTest : public ObjectsTest {
protected:
    static void SetUpTestSuite() {
        midiloop::start();
        ObjectsTest::SetUpTestSuite();
    }
    void SetUp() override {
        midiloop::poll();
        midiloop::clear_sent();
    }
    static t_midihead* head(Box& b) { return reinterpret_cast<t_midihead*>(b.obj()); }
};

} // namespace objtest
