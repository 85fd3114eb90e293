// The structural check of Standard MIDI Files. Files come from anywhere, so nothing is
// trusted: each length is compared with what is left before anything is read.
#include "media/midi/kel_midifile.h"

#include <cstdint>
#include <cstring>

namespace {

// Big-endian, as the file format stores its numbers. The casts come before the shifts because a
// byte of 0x80 or more shifted by 24 would not fit a signed int.
uint32_t be32(const unsigned char* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }
uint16_t be16(const unsigned char* p) { return (uint16_t)(p[0] << 8 | p[1]); }

// A variable-length number of at most four bytes ending before end; false when it does not.
bool varlen(const unsigned char*& p, const unsigned char* end, uint32_t& out) {
    // Seven bits a byte, the high bit meaning that more follow: 0x81 0x48 gives 1 * 128 + 72 =
    // 200. p moves on even when the result is false.
    out = 0;
    for (int i = 0; i < 4; ++i) {
        if (p >= end) return false;
        unsigned char b = *p++;
        out = out << 7 | (b & 0x7F);
        if (!(b & 0x80)) return true;
    }
    return false;
}

// Bytes after the status of a channel message.
int data_bytes(unsigned char status) { return (status & 0xE0) == 0xC0 ? 1 : 2; }

// Returns null or the reason. events runs on across the tracks of a file, so the limit holds for
// their sum.
const char* check_track(const unsigned char* p, const unsigned char* end, long& events) {
    unsigned char running = 0;
    while (p < end) {
        uint32_t delta = 0;
        if (!varlen(p, end, delta)) return "bad delta time";
        if (p >= end) return "event missing after delta time";
        if (++events > SMF_MAX_EVENTS) return "too many events";
        // b is only looked at, not consumed: without a status byte it is already the first data
        // byte of a message under running status.
        unsigned char b = *p;
        if (b == 0xFF) {
            if (end - p < 2) return "truncated meta event";
            p += 2;
            uint32_t len = 0;
            if (!varlen(p, end, len)) return "bad meta event length";
            // The length is compared with the bytes left, not added to p first, so a huge length
            // cannot push the pointer past the end.
            if (len > (uint32_t)(end - p)) return "meta event longer than its track";
            p += len;
        } else if (b == 0xF0 || b == 0xF7) {
            ++p;
            uint32_t len = 0;
            if (!varlen(p, end, len)) return "bad sysex length";
            if (len > (uint32_t)(end - p)) return "sysex longer than its track";
            p += len;
        } else if (b >= 0xF0) {
            return "system message in a track";
        } else {
            if (b & 0x80) {
                // After 0x90 0x3C 0x40, an event of just 0x3E 0x40 is another message with status
                // 0x90 and again two data bytes.
                running = b;
                ++p;
            } else if (!running) {
                return "data byte without a status";
            }
            int n = data_bytes(running);
            if (end - p < n) return "truncated channel message";
            for (int i = 0; i < n; ++i)
                if (p[i] & 0x80) return "status byte inside a channel message";
            p += n;
        }
    }
    return nullptr;
}

} // namespace

extern "C" const char* smf_check(const unsigned char* data, size_t size, t_smf_info* info) {
    // Cleared first and filled only at the end, so a refused file leaves zeros.
    if (info) std::memset(info, 0, sizeof *info);
    if (!data || size < 14) return "too short for a MIDI file";
    // This limit also keeps the casts of end - p to 32 bits below exact.
    if (size > SMF_MAX_BYTES) return "file too large";
    if (std::memcmp(data, "MThd", 4) != 0) return "no MIDI file header";
    if (be32(data + 4) != 6) return "bad header length";
    uint16_t format = be16(data + 8), tracks = be16(data + 10), division = be16(data + 12);
    if (format > 2) return "unknown file format";
    if (format == 0 && tracks != 1) return "format 0 with more than one track";
    // With the top bit set, the high byte is a negative frame rate and the low byte the ticks per
    // frame: 0xE728 is -25 and 40, so 25 frames of 40 ticks.
    if (division & 0x8000) {
        int frames = -(int)(int8_t)(division >> 8);
        if ((frames != 24 && frames != 25 && frames != 29 && frames != 30) || !(division & 0xFF))
            return "bad time division";
    } else if (division == 0) {
        return "bad time division";
    }
    const unsigned char* p = data + 14;
    const unsigned char* end = data + size;
    long events = 0, mtrk = 0;
    for (unsigned t = 0; t < tracks; ++t) {
        if (end - p < 8) return "missing track";
        uint32_t len = be32(p + 4);
        // A chunk of another type is stepped over unread, but its length must fit the file too.
        bool is_track = std::memcmp(p, "MTrk", 4) == 0;
        p += 8;
        if (len > (uint32_t)(end - p)) return "chunk longer than the file";
        if (is_track) {
            if (const char* e = check_track(p, p + len, events)) return e;
            ++mtrk;
        }
        p += len;
    }
    if (p != end) return "bytes after the last track";
    if (info) {
        info->format = format;
        info->tracks = mtrk;
        info->division = division;
        info->events = events;
    }
    return nullptr;
}
