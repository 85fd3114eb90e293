// Test harness for built-in boxes: an object made by name, a feeder outlet into every
// inlet and a capture object on every outlet, recording what leaves in order.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/kel.h"
#include "objects/kel_objects.h"
#include "tests/support/post_capture.h"

namespace objtest {

// Starts the kernel and registers the built-in classes once.
class ObjectsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
};

// Text of one message as captured: "sel a b c"; ints as 5, floats with a trailing f
// (2.5f, 3f), symbols as their text, the empty symbol as ''.
std::string message_text(t_symbol* s, long ac, const t_atom* av);
std::vector<t_atom> parse(const char* text);

// Posted lines as the console shows them: "name: text" for a print, the text alone for an
// unnamed print, any other line in parentheses.
std::vector<std::string> shown(const keltest::PostCapture& posts);

// Every message out of every outlet of a watched object lands here as "outlet: message".
struct Log {
    std::vector<std::string> lines;
    std::vector<std::string> take() {
        std::vector<std::string> r;
        r.swap(lines);
        return r;
    }
};

// A capture object: records each message it gets with its tag.
t_object* capture_new(Log* log, int tag);

class Box {
public:
    // The box text: class name then arguments, created as an object box would be
    // (the factory, then the box class by name). Null object when creation failed.
    explicit Box(const char* text);
    ~Box();
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;

    t_object* obj() const { return obj_; }
    bool ok() const { return obj_ != nullptr; }
    // Sends a message into an inlet: "5" an int, "2.5" a float, "1 2" a list, "foo 1" a message, "bang".
    void send(int inlet, const char* text);
    void send(const char* text) { send(0, text); }
    // What left the outlets since the last call.
    std::vector<std::string> out() { return log_.take(); }
    long outlets() const { return outlet_count(obj_); }
    long inlets() const { return inlet_count(obj_); }
    std::string assist(long io, long index);

private:
    t_object* obj_ = nullptr;
    Log log_;
    std::vector<t_object*> captures_;
    std::vector<t_object*> feeders_;
};

using Lines = std::vector<std::string>;

// One table row for a box: its text, the (inlet, message) steps sent in order, and
// every outlet line they must produce.
struct Step {
    int inlet;
    const char* msg;
};
struct Case {
    const char* box;
    std::vector<Step> steps;
    Lines expect;
};

// Makes the box, sends the steps and compares everything that left it.
inline void run_case(const Case& c) {
    Box b(c.box);
    ASSERT_TRUE(b.ok()) << c.box;
    for (const Step& s : c.steps) b.send(s.inlet, s.msg);
    EXPECT_EQ(b.out(), c.expect) << c.box;
}

} // namespace objtest
