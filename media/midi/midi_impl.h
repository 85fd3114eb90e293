// Internals shared by the MIDI manager's source files.
#pragma once

#include "media/midi/kel_midi.h"

#include "kernel/kel.h"
#include "sched/kel_systhread.h"

#include <atomic>
#include <cstdint>

#pragma GCC diagnostic ignored "-Wcast-function-type"

// Functions of layers that may be missing from a build (the application shell).
#define KEL_MIDI_WEAK __attribute__((weak))

namespace kelmidi {

// The byte ring of the packet queue: one byte is always kept empty.
struct Fifo {
    unsigned char* buf = nullptr;
    t_atom_long size = 0;
    t_atom_long read = 0;
    t_atom_long write = 0;
    std::atomic<t_atom_long> ready{0};
};

struct Manager {
    t_object ob;
    Fifo* fifo;
    short inchans;
    short outchans;
    t_linklist* drivers;
    t_linklist* inports;
    t_linklist* outports;
    char opened;
};

Manager* manager();
t_systhread_mutex queue_mutex();
void queue_init(Manager* m);
void queue_free(Manager* m);
// Packets of a port about to be freed are dropped from the queue.
void queue_forget_port(t_midiportinfo* port);
void install_seam();

// Limits on what a driver can make the queue hold.
constexpr t_atom_long kMaxPacket = 1 << 20;
constexpr t_atom_long kMaxFifo = 1 << 24;

} // namespace kelmidi
