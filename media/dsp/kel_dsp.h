// Kel's signal layer: signal classes, the chain that runs them once per vector on the
// audio thread, and the engine object bound to "dsp". Chains are compiled on the main
// thread and handed to the audio thread by one atomic swap; the audio thread never
// locks, allocates or calls an outlet.
#ifndef KEL_DSP_H
#define KEL_DSP_H

#include "kernel/kel_types.h"
#include "patcher/jpatcher.h"

#include <stdint.h>

KEL_BEGIN_C

typedef intptr_t t_dspint;
typedef struct _dspchain t_dspchain;

// The signal header every signal object carries right after its object (or box) record.
typedef struct _dspheader {
    long d_disabled;      // nonzero: the object's 32-bit routines do nothing
    long d_nsigins;       // signal inlets given by z_dsp_setup
    long d_inletnum;      // the proxies' inlet number (proxy_getinlet)
    void** d_proxies;     // inlets 1 .. n-1
} t_dspheader;

typedef struct _dspobject {
    t_object d_ob;
    t_dspheader d_sig;
} t_dspobject;

typedef struct _dspbox {
    t_jbox d_box;
    t_dspheader d_sig;
} t_dspbox;

// One 32-bit signal as the "dsp" method sees it.
typedef struct _signal {
    long s_n;
    float* s_vec;
    float s_sr;
} t_signal;

typedef void (*t_perfroutine64)(t_object* x, t_dspchain* chain, double** ins, long numins, double** outs,
                                long numouts, long frames, long flags, void* userparam);
typedef t_dspint* (*t_perfroutine)(t_dspint* w);
// "dsp64": (object, chain, connected words, sample rate, largest vector size, flags).
typedef void (*t_dsp64method)(t_object* x, t_dspchain* chain, short* count, double sr, long maxvs, long flags);
typedef void (*t_dsp32method)(t_object* x, t_signal** sp, short* count);

// What a patcher's plug-in host object ("##pluginterface##" in its registry) answers to
// "plugsyncinfo": the host's transport, rewritten by the host before each block.
typedef struct _plugsyncinfo {
    double p_sampleposition;
    double p_beatposition;        // in quarter notes
    double p_samplesperquarter;
    long p_playing;
    unsigned char p_flags;        // PLUGSYNC_FLAG_*
} t_plugsyncinfo;
enum {
    PLUGSYNC_FLAG_BEATS = 2,      // the host keeps a beat position: locked ramps follow it
    PLUGSYNC_FLAG_CURRENT = 8     // the positions and tempo are this block's
};

KEL_API void class_dspinit(t_class* c);
KEL_API void class_dspinitjbox(t_class* c);
KEL_API void z_dsp_setup(t_object* x, long nsignals);
KEL_API void z_dsp_free(t_object* x);
KEL_API void dsp_add64(t_dspchain* chain, t_object* x, t_perfroutine64 f, long flags, void* userparam);
KEL_API void dsp_add(t_perfroutine f, int n, ...);
KEL_API float sys_getsr(void);
KEL_API int sys_getblksize(void);
KEL_API long sys_getdspstate(void);
KEL_API long sys_getdspobjdspstate(t_object* x);
// The layer's start-up: makes the engine object and binds it to "dsp".
KEL_API void z_sysinit(long unused);

// Runs the current chain on the calling thread for frames samples (whole vectors), as
// the audio thread would, into the output channels given (null for none); answers the
// vectors run, -1 when audio is off or runs on a driver's thread.
KEL_API long kelaudio_offline_run(long frames, float* const* outputs, long noutputs);

// One block from a driver's thread: runs the chain and fills the device's float outputs.
void dsp_perform_io(const float* const* in, long nin, float* const* out, long nout, long frames);
// Chooses the driver by name ("JACK", "ALSA", "NonRealtime", or "offline", which runs
// blocks only through kelaudio_offline_run); null goes back to the default rule.
long dsp_setdriver(t_symbol* name);
// The driver audio runs on, or would run on next.
t_symbol* dsp_getdriver(void);

// Output records: the audio-output behaviour a box embeds (speakon~).
typedef struct _dacimpl {
    t_object* d_owner;
    long d_mode;          // 0: two signal inlets; 2: one multichannel inlet
} t_dacimpl;
KEL_API void dacimpl_initclass(t_class* c);
// (record, owner, argument count and atoms, enable, mode); its inlets are made here.
KEL_API void dacimpl_initwithargs(t_dacimpl* x, t_object* owner, long ac, t_atom* av, long enable, long mode);
KEL_API void dacimpl_uninitialize(t_dacimpl* x);

// The signal header of a signal object, null for others.
t_dspheader* dsp_header(t_object* x);
// Whether the class was set up for signals.
long dsp_isclass(t_class* c);
// A cord or signal box changed: recompiles once, later, while audio runs.
void dsp_graphchanged(void);
// Starts audio over every patcher (null) or over one patcher tree; stops it.
void dsp_start(t_jpatcher* only);
void dsp_stop(void);
// Vector size and sample rate the next compile uses (offline runs and tests).
void dsp_setformat(double sr, long vs);

// ---- The engine record bound to "dsp", as the audio status objects read it ----
#define DSP_MAXCHOICES 32
typedef struct _dspdevice {
    t_symbol* d_name;
    long d_hidden;
    long d_menuindex;     // its place in a driver menu that starts with "None" at 0
} t_dspdevice;
typedef struct _dspdriverentry {
    t_symbol* d_name;
    long d_hidden;
    long d_menuindex;     // 0 for a driver whose devices carry the indexes
    long d_ndevices;
    t_dspdevice* d_devices;
} t_dspdriverentry;
// The driver audio runs on: an object of class "dspdriver", or "dspdevice" for a sound
// device, which also answers "latency" (long* input, long* output, in samples).
typedef struct _dspcurrentdriver {
    t_object d_ob;
    long d_numinputs;
    long d_numoutputs;
    long d_iovs;
    long d_sigvs;
    double d_sr;
} t_dspcurrentdriver;
typedef struct _dspoption {
    t_symbol* o_name;
    long o_nchoices;
    t_symbol** o_choices;
} t_dspoption;
typedef struct _dspengine {
    t_object e_ob;
    t_dspcurrentdriver* e_driver;     // null while audio is off
    long e_ndrivers;
    t_dspdriverentry* e_drivers;
    t_symbol* e_drivername;
    t_symbol* e_devicename;
    long e_nsrs, e_srs[DSP_MAXCHOICES];
    long e_niovs, e_iovs[DSP_MAXCHOICES];
    long e_nsigvs, e_sigvs[DSP_MAXCHOICES];
    double e_fallbacksr;
    long e_fallbackiovs;
    long e_fallbacksigvs;
    long e_noptions;
    t_dspoption* e_options;
    long e_nlogical;                  // logical channels of the maps
    short* e_inmap;                   // device channel from 0 per logical input, -1 for none
    short* e_outmap;
    long e_nchannelnames;             // the device's inputs first, then its outputs
    t_symbol** e_channelnames;
    double e_cpuraw;                  // written by the audio thread: read with an atomic load
    double e_cpuscale;
    double e_cpu;
    double e_cpulimit;                // a fraction; 0 for none
    long e_takeover;
    long e_optimize;
    long e_timecode;
    long e_info1;                     // the device's xruns since audio started; written by the
                                      // audio thread: read with an atomic load
    long e_info2;                     // signal objects
} t_dspengine;

// What the audio status objects bind to "##rigwatch_head##" (class "rigwatchlist"): the
// first instance; each answers "next" with the one after it.
typedef struct _rigwatchlist {
    t_object l_ob;
    t_object* l_first;
} t_rigwatchlist;

// The time code the layer binds to "__#rigtc__" (class "rigtimecode") while "timecode" is
// on: the running time in seconds, hours, minutes, seconds, frames and samples into the
// frame, and the frame rate. Written by the audio thread: read with atomic loads.
typedef struct _rigtimecode {
    t_object t_ob;
    double t_seconds;
    int64_t t_hours, t_minutes, t_secs, t_frames, t_samples;
    uint32_t t_rate;
} t_rigtimecode;

// The sound devices are asked for their devices after start-up; a run that shows no
// windows asks only once something wants the lists ("wantdevices" to the engine, as an
// audio status object sends when made), or when audio starts or a setting changes.
KEL_API void dsp_devicescan_ondemand(void);
KEL_END_C

#endif
