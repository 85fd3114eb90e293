/*
 * Replaces the kernel's post sink with one that appends lines to a process-wide list under a
 * mutex. The destructor restores the previous sink, so nested captures must end in reverse order.
 * Readers get copies.
 */
#include "tests/support/post_capture.h"

namespace keltest {

namespace {
std::mutex g_mutex;
std::vector<PostedLine> g_lines;
}

PostCapture::PostCapture() {
    // The list is shared, so starting a nested capture also drops the lines of the outer one.
    clear();
    previous_ = kel_set_post_sink(&PostCapture::sink);
}

PostCapture::~PostCapture() { kel_set_post_sink(previous_); }

void PostCapture::sink(t_object* x, long kind, long flags, const char* text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.push_back({x, kind, flags, text ? text : ""});
}

std::vector<PostedLine> PostCapture::lines() const {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_lines;
}

std::vector<std::string> PostCapture::texts(long kind) const {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<std::string> out;
    for (auto& l : g_lines)
        if (kind < 0 || l.kind == kind) out.push_back(l.text);
    return out;
}

bool PostCapture::contains(const std::string& text) const {
    // texts() takes the lock itself; holding g_mutex here as well would deadlock.
    for (auto& t : texts())
        if (t == text) return true;
    return false;
}

void PostCapture::clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.clear();
}

} // namespace keltest
