// Whole MIDI messages from bytes sent one at a time (the raw "midiout" stream), for
// drivers whose service takes complete messages. Running status is kept; a system-
// exclusive message longer than the buffer is dropped.
#pragma once

#include <cstddef>

namespace kelmididrv {

class Assembler {
public:
    static constexpr size_t kMax = 4096;

    // Calls emit(bytes, count) for every message the byte completes.
    template <class Emit> void feed(unsigned char b, Emit&& emit) {
        if (b >= 0xF8) {
            emit(&b, 1);
            return;
        }
        if (b & 0x80) {
            if (b == 0xF7 && n_ && buf_[0] == 0xF0) {
                buf_[n_++] = b;
                emit(buf_, n_);
                n_ = 0;
                return;
            }
            buf_[0] = b;
            n_ = 1;
            want_ = length(b);
        } else {
            if (n_ == 0) return;   // data without a status
            if (n_ >= kMax - 1) {
                n_ = 0;
                return;
            }
            buf_[n_++] = b;
        }
        if (want_ && n_ == want_) {
            emit(buf_, n_);
            n_ = buf_[0] < 0xF0 ? 1 : 0;
        }
    }

private:
    // Bytes a message of this status holds, status included; 0 up to the end of exclusive.
    static size_t length(unsigned char status) {
        if (status == 0xF0) return 0;
        switch (status & 0xF0) {
        case 0xC0:
        case 0xD0: return 2;
        case 0xF0: return status == 0xF2 ? 3 : (status == 0xF1 || status == 0xF3) ? 2 : 1;
        default: return 3;
        }
    }
    unsigned char buf_[kMax];
    size_t n_ = 0;
    size_t want_ = 0;
};

} // namespace kelmididrv
