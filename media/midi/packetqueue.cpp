// The MIDI packet queue: drivers append packets from their own threads under the
// global scheduler's clock mutex, the timer thread's poll takes them one at a time and
// the dispatch hands them to the input objects with the port's running status.
#include "media/midi/midi_impl.h"
#include "media/midi/kel_midi_hooks.h"

#include "sched/kel_sched.h"

#include <cstring>
#include <mutex>

using namespace kelmidi;


namespace {

// In the ring, a packet is one such header followed directly by its length payload bytes; a 3-byte
// message takes 35 bytes.
constexpr long kHeader = (long)sizeof(t_midipacketheader);
static_assert(sizeof(t_midipacketheader) == 32, "packet header is 32 bytes");
static_assert(offsetof(t_midipacketheader, length) == 16 && offsetof(t_midipacketheader, time) == 24, "header layout");
static_assert(offsetof(t_midiportinfo, p_type) == 56 && offsetof(t_midiportinfo, p_mappingenabled) == 96, "port layout");
static_assert(offsetof(t_mididriver, d_name) == sizeof(t_object) + 16, "driver name follows two private words");

// Used when no scheduler exists (a manager made before the scheduler, in tests).
std::mutex s_fallback;
t_systhread_mutex s_mutex = nullptr;

// lock and unlock each pick the mutex by s_mutex, so s_mutex must not change while the lock is
// held.
void lock() {
    if (s_mutex) systhread_mutex_lock(s_mutex);
    else s_fallback.lock();
}
void unlock() {
    if (s_mutex) systhread_mutex_unlock(s_mutex);
    else s_fallback.unlock();
}

bool debug_on() { return midi_hooks()->debugging && midi_hooks()->debugging(); }

t_atom_long free_space(const Fifo* f) { return f->size - f->ready.load(std::memory_order_relaxed) - 1; }

// Copies in up to two pieces without checking for room: the caller holds the lock and has made
// sure that n bytes fit. With size 8192, write 8180 and n 32, 12 bytes go to the end, 20 to the
// start, and write becomes 20.
void put(Fifo* f, const void* src, t_atom_long n) {
    auto* s = static_cast<const unsigned char*>(src);
    t_atom_long first = std::min(n, f->size - f->write);
    std::memcpy(f->buf + f->write, s, (size_t)first);
    if (n > first) std::memcpy(f->buf, s + first, (size_t)(n - first));
    f->write = (f->write + n) % f->size;
    // Raised after the copy and with release order, since sysmidi_haspacket reads ready without
    // the lock.
    f->ready.fetch_add(n, std::memory_order_release);
}
// A null dst skips the bytes but still moves read and ready. The caller has checked that n bytes
// are queued.
void get(Fifo* f, void* dst, t_atom_long n) {
    auto* d = static_cast<unsigned char*>(dst);
    t_atom_long first = std::min(n, f->size - f->read);
    if (d) {
        std::memcpy(d, f->buf + f->read, (size_t)first);
        if (n > first) std::memcpy(d + first, f->buf, (size_t)(n - first));
    }
    f->read = (f->read + n) % f->size;
    f->ready.fetch_sub(n, std::memory_order_release);
}

// Doubles the ring until need more bytes fit; the queued bytes keep their order.
bool grow(Fifo* f, t_atom_long need) {
    t_atom_long size = f->size;
    t_atom_long ready = f->ready.load(std::memory_order_relaxed);
    // With 8000 bytes queued in 8192 and 1032 needed, 191 are free, so the size becomes 16384,
    // which leaves 8383. Past kMaxFifo the old ring stays as it was and the packet is refused.
    while (size - ready - 1 < need) {
        size *= 2;
        if (size > kMaxFifo) return false;
    }
    if (size == f->size) return true;
    auto* nb = static_cast<unsigned char*>(sysmem_newptr((long)size));
    if (!nb) return false;
    // The queued bytes may wrap in the old ring. Copied from read onwards they start at 0 in the
    // new one, hence read 0 and write equal to ready.
    t_atom_long first = std::min(ready, f->size - f->read);
    std::memcpy(nb, f->buf + f->read, (size_t)first);
    if (ready > first) std::memcpy(nb + first, f->buf, (size_t)(ready - first));
    sysmem_freeptr(f->buf);
    f->buf = nb;
    f->size = size;
    f->read = 0;
    f->write = ready;
    return true;
}

// ---- the scheduler's seam ----
long seam_driver() { return sysmidi_usingdriver(); }
long seam_waiting() { return sysmidi_haspacket(); }
struct Taken {
    t_midircvbuf buf;
};
// A short packet's out->data points into this buffer, so it holds only until the same thread takes
// the next packet.
thread_local Taken t_taken;
// Takes packets until one still has a port, and returns 0 once the queue has no packet left.
long seam_take(t_sched_midi_packet* out) {
    t_midipacketheader h{};
    for (;;) {
        t_taken.buf.block = nullptr;
        if (sysmidi_rcvpacket(&h, &t_taken.buf) != 0) return 0;
        if (h.port) break;
        // A packet of a port that was removed: dropped.
        if (t_taken.buf.block) sysmem_freeptr(t_taken.buf.block);
    }
    out->time = h.time;
    out->length = (long)h.length;
    out->port = h.port;
    // Null for a packet of up to 16 bytes, so seam_release frees nothing for it.
    out->bigdata = t_taken.buf.block;
    out->data = t_taken.buf.block ? t_taken.buf.block : t_taken.buf.inline_data;
    return 1;
}
void seam_deliver(const t_sched_midi_packet* p, double time) {
    sched_midipacket_scheduler(static_cast<t_midiportinfo*>(p->port), p->data, p->length, scheduler_getglobal(), time);
}
void seam_release(t_sched_midi_packet* p) {
    if (p->bigdata) sysmem_freeptr(p->bigdata);
    p->bigdata = nullptr;
}
void seam_stop() { sysmidi_stop(); }

} // namespace

void kelmidi::install_seam() {
    static const t_sched_midi_seam seam{seam_driver, seam_waiting, seam_take, seam_deliver,
                                        seam_release, sysmidi_init, seam_stop};
    sched_midi_seam_set(&seam);
}

// The scheduler's MIDI start-up makes the manager through the seam.
static const bool s_seam_installed = (kelmidi::install_seam(), true);

t_systhread_mutex kelmidi::queue_mutex() { return s_mutex; }

void kelmidi::queue_init(Manager* m) {
    auto* f = new Fifo;
    f->size = 8192;
    f->buf = static_cast<unsigned char*>(sysmem_newptr((long)f->size));
    m->fifo = f;
    t_scheduler* g = scheduler_getglobal();
    // Without a global scheduler s_mutex is null, and lock uses s_fallback.
    s_mutex = g ? scheduler_get_clock_mutex(g) : nullptr;
}

// The ring is detached under the lock, so no put or get is halfway through it when its memory
// goes.
void kelmidi::queue_free(Manager* m) {
    lock();
    Fifo* f = m->fifo;
    m->fifo = nullptr;
    unlock();
    if (!f) return;
    sysmem_freeptr(f->buf);
    delete f;
}

// Must run before the port record is freed. Packets keep their place and length in the ring; only
// the port pointer is zeroed, and seam_take skips them later.
void kelmidi::queue_forget_port(t_midiportinfo* port) {
    Manager* m = manager();
    if (!m) return;
    lock();
    if (Fifo* f = m->fifo) {
        // Walk the queued headers in place; the port field is cleared so the taker drops them.
        t_atom_long at = f->read, left = f->ready.load(std::memory_order_relaxed);
        while (left >= kHeader) {
            t_midipacketheader h;
            t_atom_long first = std::min<t_atom_long>(kHeader, f->size - at);
            std::memcpy(&h, f->buf + at, (size_t)first);
            if (kHeader > first) std::memcpy(reinterpret_cast<char*>(&h) + first, f->buf, (size_t)(kHeader - first));
            if (h.port == port) {
                t_midiportinfo* none = nullptr;
                // The port is the header's first field, so its bytes start at the header itself.
                // They are cleared one by one because the pointer may wrap around the ring's end.
                for (size_t i = 0; i < sizeof none; ++i) f->buf[(at + (t_atom_long)i) % f->size] = 0;
            }
            t_atom_long step = kHeader + (h.length > 0 ? h.length : 0);
            if (step > left) break;
            at = (at + step) % f->size;
            left -= step;
        }
    }
    unlock();
}

KEL_API void sysmidi_enqbigpacket(t_midiportinfo* port, const unsigned char* data, t_atom_long length, long stampflag,
                                  double timestamp) {
    Manager* m = manager();
    // The acquire load pairs with the exchange in sysmidi_doportenable, which can switch the port
    // off from another thread.
    if (!m || !port || !__atomic_load_n(&port->p_enabled, __ATOMIC_ACQUIRE)) return;
    // An empty packet may have null data; a longer one may not.
    if (length < 0 || length > kMaxPacket || (length > 0 && !data)) return;
    t_midipacketheader h{};
    h.port = port;
    h.flags = stampflag ? 0x80 : 0;
    h.length = length;
    h.time = timestamp;
    lock();
    Fifo* f = m->fifo;
    // Header and payload go in under one lock, so a taker does not meet a header without its
    // bytes. When the ring cannot grow, the packet is dropped without a report.
    if (f && (free_space(f) >= length + kHeader || grow(f, length + kHeader))) {
        put(f, &h, kHeader);
        if (length) put(f, data, length);
        systimer_signal();
    }
    unlock();
}

// Only looks at ready and takes no lock, so the answer can be out of date by the time the caller
// acts on it.
KEL_API long sysmidi_haspacket(void) {
    Manager* m = manager();
    Fifo* f = m ? m->fifo : nullptr;
    return f && f->ready.load(std::memory_order_acquire) > 0 ? 1 : 0;
}

// Returns 0 when a packet was taken and -1 when there is none. A result of 0 can still carry a
// null port, which tells the caller to drop the packet.
KEL_API long sysmidi_rcvpacket(t_midipacketheader* header, t_midircvbuf* buf) {
    Manager* m = manager();
    if (!header || !buf || !m) return -1;
    lock();
    Fifo* f = m->fifo;
    t_atom_long ready = f ? f->ready.load(std::memory_order_relaxed) : 0;
    if (ready < kHeader) {
        unlock();
        return -1;
    }
    get(f, header, kHeader);
    ready -= kHeader;
    if (header->flags & 0x80) clock_getftime(&header->time);
    t_atom_long len = header->length;
    buf->block = nullptr;
    // ready no longer counts the header here, so len is compared with the payload bytes that can
    // really be read.
    if (len < 0 || len > ready) {
        // Never written by the queue: the rest cannot be trusted, so the ring is emptied.
        if (debug_on()) post("MIDI packet header contains bad length %ld", (long)len);
        get(f, nullptr, ready);
        header->length = 0;
        header->port = nullptr;
    } else if (len <= 16) {
        get(f, buf->inline_data, len);
    } else {
        // From 17 bytes on the payload gets its own block, which then belongs to the caller.
        buf->block = static_cast<unsigned char*>(sysmem_newptr((long)len));
        get(f, buf->block, len);   // without a block the bytes are skipped, and the packet is dropped
        if (!buf->block) header->port = nullptr;
    }
    if (debug_on()) post("got data %ld bytes port %ld", (long)header->length, (long)(intptr_t)header->port);
    unlock();
    return 0;
}

KEL_API void sysmidi_fifoinfo(t_atom_long* ready, t_atom_long* size) {
    Manager* m = manager();
    lock();
    Fifo* f = m ? m->fifo : nullptr;
    if (ready) *ready = f ? f->ready.load(std::memory_order_relaxed) : 0;
    if (size) *size = f ? f->size : 0;
    unlock();
}

// Returns 0 when nothing could be sent, else whatever the driver's send routine answers. Counts
// outside 1 to 3 do not reach the driver.
KEL_API long sysmidi_sendbytes(t_midiportinfo* port, long count, long b1, long b2, long b3) {
    if (!manager() || !port || !port->p_driver || !object_valid(port->p_driver)) return 0;
    auto* d = reinterpret_cast<t_mididriver*>(port->p_driver);
    if (!d->d_send) return 0;
    if (count < 1 || count > 3) return 0;
    return d->d_send(d, port, count, b1, b2, b3);
}

// A packet may start with a data byte; it then uses the type and channel the port kept from an
// earlier packet.
KEL_API void sched_midipacket_scheduler(t_midiportinfo* port, unsigned char* data, t_atom_long length, void* sched,
                                        double time) {
    if (!port || !data || length <= 0) return;
    if (!sched) sched = scheduler_getglobal();
    port->p_data = (t_atom_long)(intptr_t)data;
    port->p_length = length;
    evnum_incr();
    if (sched) scheduler_settime(static_cast<t_scheduler*>(sched), time);
    unsigned char first = data[0];
    // Real-time bytes may arrive in the middle of other messages, so they return before the
    // running status or the system-exclusive flag is touched.
    if (first >= 0xF8) {
        midiin_sendinput(1, sched, port, port, data, 1);
        return;
    }
    midiin_sendinput(2, sched, port, port, data, (long)length);
    const unsigned char* pos = data;
    if (first & 0x80) {
        // 0x90 gives 1 and 0xE0 gives 6. With an offset of 16, status 0x93 gives channel 3 + 16 =
        // 19.
        port->p_type = (first >> 4) & 7;
        port->p_channel = (first & 15) + port->p_offset;
        // pos stays on the 0xF0 or 0xF7 byte, so it is passed on with the system-exclusive data
        // below.
        if (first == 0xF0 || first == 0xF7) port->p_insysex = 1;
        else {
            port->p_insysex = 0;   // any other status byte ends a system-exclusive message
            ++pos;
        }
    }
    // Type 0 is a real type (status 0x80 to 0x8F), so -1 marks a port that has had no status byte
    // yet.
    if (port->p_type >= 0) stdin_sendinput(sched, port, port, pos);
    if (port->p_insysex) {
        long n = (long)(data + length - pos);
        midiin_sendinput(3, sched, port, port, pos, n);
        // The flag outlives the packet: a long message split over several packets stays
        // system-exclusive until one holds 0xF7.
        if (std::memchr(pos, 0xF7, (size_t)n)) port->p_insysex = 0;
    }
}
