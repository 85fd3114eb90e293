// Captures posted lines for the duration of a test.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "kernel/kel.h"

namespace keltest {

struct PostedLine {
    t_object* object;
    long kind;
    long flags;
    std::string text;
};

// While alive, every posted line is recorded here instead of reaching standard error.
class PostCapture {
public:
    PostCapture();
    ~PostCapture();
    PostCapture(const PostCapture&) = delete;
    PostCapture& operator=(const PostCapture&) = delete;

    std::vector<PostedLine> lines() const;
    // Texts of the recorded lines, optionally only those of one kind.
    std::vector<std::string> texts(long kind = -1) const;
    bool contains(const std::string& text) const;
    void clear();

private:
    static void sink(t_object* x, long kind, long flags, const char* text);
    t_post_sink previous_;
};

} // namespace keltest
