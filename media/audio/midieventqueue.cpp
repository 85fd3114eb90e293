// A bounded single-writer, single-reader ring of 4-byte MIDI items; never blocks and
// never allocates after creation, so the audio thread can use either end.
#include "media/audio/kel_audio.h"

#include <atomic>
#include <new>
#include <vector>

struct _midieventqueue {
    std::vector<unsigned int> items;
    std::atomic<size_t> head{0};   // next to read
    std::atomic<size_t> tail{0};   // next to write
};

KEL_API t_midieventqueue* midieventqueue_new(long capacity) {
    if (capacity < 1 || capacity > (1L << 20)) return nullptr;
    auto* q = new (std::nothrow) t_midieventqueue();
    if (!q) return nullptr;
    q->items.assign(static_cast<size_t>(capacity) + 1, 0);
    return q;
}

KEL_API void midieventqueue_free(t_midieventqueue* q) { delete q; }

KEL_API long midieventqueue_push(t_midieventqueue* q, unsigned int item) {
    if (!q) return 0;
    const size_t t = q->tail.load(std::memory_order_relaxed);
    const size_t next = (t + 1) % q->items.size();
    if (next == q->head.load(std::memory_order_acquire)) return 0;
    q->items[t] = item;
    q->tail.store(next, std::memory_order_release);
    return 1;
}

KEL_API long midieventqueue_pop(t_midieventqueue* q, unsigned int* item) {
    if (!q || !item) return 0;
    const size_t h = q->head.load(std::memory_order_relaxed);
    if (h == q->tail.load(std::memory_order_acquire)) return 0;
    *item = q->items[h];
    q->head.store((h + 1) % q->items.size(), std::memory_order_release);
    return 1;
}
