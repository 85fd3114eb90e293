// libasound is opened at the first ALSA call, not by the loader at every start: a run that
// never asks for an ALSA device never maps it nor resolves its 800 symbols. Each function
// the toolkit calls is a jump through a slot that first points at a binder; the binder
// opens the library once, fills every slot and goes on to the real function.
#if defined(__x86_64__) && defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KEL_ALSA_SHARED 1
#endif
#endif
#else
// On other systems and in sanitizer builds nothing below is compiled, so the toolkit's snd_ calls
// are linked to libasound in the ordinary way. The trampolines are x86-64 assembly and would not
// assemble elsewhere.
#define KEL_ALSA_SHARED 1
#endif

#ifndef KEL_ALSA_SHARED
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>

// Every libasound function the toolkit calls, with the version it was linked against (the
// test alsa_loaded_lazily fails when a new one makes the loader open the library again).
#define KEL_ALSA_NAMES(X) \
    X(snd_card_next, "ALSA_0.9") \
    X(snd_config_update_free_global, "ALSA_0.9") \
    X(snd_ctl_card_info, "ALSA_0.9") \
    X(snd_ctl_card_info_get_id, "ALSA_0.9") \
    X(snd_ctl_card_info_get_name, "ALSA_0.9") \
    X(snd_ctl_card_info_sizeof, "ALSA_0.9") \
    X(snd_ctl_close, "ALSA_0.9") \
    X(snd_ctl_open, "ALSA_0.9") \
    X(snd_ctl_pcm_info, "ALSA_0.9") \
    X(snd_ctl_pcm_next_device, "ALSA_0.9") \
    X(snd_device_name_free_hint, "ALSA_0.9") \
    X(snd_device_name_get_hint, "ALSA_0.9") \
    X(snd_device_name_hint, "ALSA_0.9") \
    X(snd_lib_error_set_handler, "ALSA_0.9") \
    X(snd_midi_event_decode, "ALSA_0.9") \
    X(snd_midi_event_encode, "ALSA_0.9") \
    X(snd_midi_event_free, "ALSA_0.9") \
    X(snd_midi_event_new, "ALSA_0.9") \
    X(snd_midi_event_reset_decode, "ALSA_0.9") \
    X(snd_midi_event_reset_encode, "ALSA_0.9") \
    X(snd_pcm_avail_update, "ALSA_0.9") \
    X(snd_pcm_close, "ALSA_0.9") \
    X(snd_pcm_hw_params, "ALSA_0.9") \
    X(snd_pcm_hw_params_any, "ALSA_0.9") \
    X(snd_pcm_hw_params_get_channels_max, "ALSA_0.9.0rc4") \
    X(snd_pcm_hw_params_get_channels_min, "ALSA_0.9.0rc4") \
    X(snd_pcm_hw_params_get_period_size, "ALSA_0.9.0rc4") \
    X(snd_pcm_hw_params_get_periods, "ALSA_0.9.0rc4") \
    X(snd_pcm_hw_params_set_access, "ALSA_0.9") \
    X(snd_pcm_hw_params_set_channels, "ALSA_0.9") \
    X(snd_pcm_hw_params_set_format, "ALSA_0.9") \
    X(snd_pcm_hw_params_set_period_size_near, "ALSA_0.9.0rc4") \
    X(snd_pcm_hw_params_set_periods_near, "ALSA_0.9.0rc4") \
    X(snd_pcm_hw_params_set_rate_near, "ALSA_0.9.0rc4") \
    X(snd_pcm_hw_params_sizeof, "ALSA_0.9") \
    X(snd_pcm_hw_params_test_rate, "ALSA_0.9") \
    X(snd_pcm_info_get_name, "ALSA_0.9") \
    X(snd_pcm_info_get_subdevice_name, "ALSA_0.9") \
    X(snd_pcm_info_get_subdevices_count, "ALSA_0.9") \
    X(snd_pcm_info_set_device, "ALSA_0.9") \
    X(snd_pcm_info_set_stream, "ALSA_0.9") \
    X(snd_pcm_info_set_subdevice, "ALSA_0.9") \
    X(snd_pcm_info_sizeof, "ALSA_0.9") \
    X(snd_pcm_link, "ALSA_0.9") \
    X(snd_pcm_open, "ALSA_0.9") \
    X(snd_pcm_prepare, "ALSA_0.9") \
    X(snd_pcm_readi, "ALSA_0.9") \
    X(snd_pcm_readn, "ALSA_0.9") \
    X(snd_pcm_recover, "ALSA_0.9") \
    X(snd_pcm_sw_params, "ALSA_0.9") \
    X(snd_pcm_sw_params_current, "ALSA_0.9") \
    X(snd_pcm_sw_params_get_boundary, "ALSA_0.9") \
    X(snd_pcm_sw_params_set_silence_size, "ALSA_0.9") \
    X(snd_pcm_sw_params_set_silence_threshold, "ALSA_0.9") \
    X(snd_pcm_sw_params_set_start_threshold, "ALSA_0.9") \
    X(snd_pcm_sw_params_set_stop_threshold, "ALSA_0.9") \
    X(snd_pcm_sw_params_sizeof, "ALSA_0.9") \
    X(snd_pcm_wait, "ALSA_0.9") \
    X(snd_pcm_writei, "ALSA_0.9") \
    X(snd_pcm_writen, "ALSA_0.9") \
    X(snd_seq_client_id, "ALSA_0.9") \
    X(snd_seq_client_info_get_client, "ALSA_0.9") \
    X(snd_seq_client_info_get_num_ports, "ALSA_0.9") \
    X(snd_seq_client_info_sizeof, "ALSA_0.9") \
    X(snd_seq_close, "ALSA_0.9") \
    X(snd_seq_connect_from, "ALSA_0.9") \
    X(snd_seq_connect_to, "ALSA_0.9") \
    X(snd_seq_create_simple_port, "ALSA_0.9") \
    X(snd_seq_delete_simple_port, "ALSA_0.9") \
    X(snd_seq_event_input, "ALSA_0.9") \
    X(snd_seq_event_input_pending, "ALSA_0.9") \
    X(snd_seq_event_output_direct, "ALSA_0.9") \
    X(snd_seq_free_event, "ALSA_0.9") \
    X(snd_seq_nonblock, "ALSA_0.9") \
    X(snd_seq_open, "ALSA_0.9") \
    X(snd_seq_poll_descriptors, "ALSA_0.9") \
    X(snd_seq_poll_descriptors_count, "ALSA_0.9") \
    X(snd_seq_port_info_get_capability, "ALSA_0.9") \
    X(snd_seq_port_info_get_name, "ALSA_0.9") \
    X(snd_seq_port_info_get_port, "ALSA_0.9") \
    X(snd_seq_port_info_set_client, "ALSA_0.9") \
    X(snd_seq_port_info_set_port, "ALSA_0.9") \
    X(snd_seq_port_info_sizeof, "ALSA_0.9") \
    X(snd_seq_query_next_client, "ALSA_0.9") \
    X(snd_seq_query_next_port, "ALSA_0.9") \
    X(snd_seq_set_client_name, "ALSA_0.9") \
    X(snd_seq_system_info, "ALSA_0.9") \
    X(snd_seq_system_info_get_cur_clients, "ALSA_0.9") \
    X(snd_seq_system_info_sizeof, "ALSA_0.9") \
    X(snd_strerror, "ALSA_0.9")

// Both names need C linkage because the assembly below refers to them unmangled. The slot starts
// out holding the address of its own stub, so the first call through it reaches the binder and
// needs no "is it loaded" test. For snd_pcm_open this makes the stub kel_alsa_s_snd_pcm_open and
// the slot kel_alsa_p_snd_pcm_open.
#define KEL_ALSA_SLOT(name, version) \
    extern "C" void kel_alsa_s_##name(); \
    extern "C" void* kel_alsa_p_##name; \
    void* kel_alsa_p_##name = reinterpret_cast<void*>(&kel_alsa_s_##name);
KEL_ALSA_NAMES(KEL_ALSA_SLOT)
#undef KEL_ALSA_SLOT

namespace {

// One row per function: what to ask the library for, and where to put the answer.
struct Slot {
    const char* name;
    const char* version;
    // The address of the slot, not its content: writing through it redirects later calls of that
    // function.
    void** slot;
};

// Slots, rows and trampolines are expanded from the same list, so a name added there gets all
// three. One added to only some of them would fail to link or stay bound to its stub.
#define KEL_ALSA_ROW(name, version) {#name, version, &kel_alsa_p_##name},
const Slot kSlots[] = {KEL_ALSA_NAMES(KEL_ALSA_ROW)};
#undef KEL_ALSA_ROW

// Ends the process, because the binder stands in for functions with many return types and has no
// error value that would suit them all. A null reason, which dlerror may give, prints as an empty
// one.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "kel: cannot load libasound.so.2: %s\n", what ? what : "");
    std::abort();
}

} // namespace

// Called by the binder with the arguments of the first call saved; any thread.
extern "C" __attribute__((used)) void kel_alsa_bind_all() {
    // Threads that make their first calls together wait here until the table is filled. That is
    // what lets the binder jump through its slot afterwards: the slot then holds the real
    // function, not the stub that would lead back here. A late thread that still read the stub's
    // address passes straight through and does the same.
    static std::once_flag once;
    std::call_once(once, [] {
        // RTLD_NOW makes unresolved symbols fail here rather than in the middle of a later call,
        // and RTLD_GLOBAL offers the library's symbols to libraries loaded after it. The handle is
        // not closed, since the slots point into the library until the process ends.
        void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
        if (!lib) fail(dlerror());
        for (const Slot& s : kSlots) {
            // A library can export one name in several versions whose arguments differ. dlsym
            // would give the default one, which need not be the one the toolkit was compiled for.
            void* f = dlvsym(lib, s.name, s.version);
            // One missing name is fatal even if the run would not have called it.
            if (!f) fail(s.name);
            // Slots change one by one while other threads may be jumping through them. An aligned
            // pointer is stored whole, so such a thread gets either the stub or the real function,
            // and both work.
            __atomic_store_n(s.slot, f, __ATOMIC_RELEASE);
        }
    });
}

// The binder keeps the argument registers (general and vector) across the load; %r11 holds
// the slot of the function called.
asm(R"(
    .pushsection .text.kel_alsa,"ax",@progbits
    .p2align 4
    .type kel_alsa_binder,@function
kel_alsa_binder:
    pushq %rdi
    pushq %rsi
    pushq %rdx
    pushq %rcx
    pushq %r8
    pushq %r9
    pushq %rax
    pushq %r11
    subq $136, %rsp
    movdqu %xmm0, 0(%rsp)
    movdqu %xmm1, 16(%rsp)
    movdqu %xmm2, 32(%rsp)
    movdqu %xmm3, 48(%rsp)
    movdqu %xmm4, 64(%rsp)
    movdqu %xmm5, 80(%rsp)
    movdqu %xmm6, 96(%rsp)
    movdqu %xmm7, 112(%rsp)
    call kel_alsa_bind_all
    movdqu 0(%rsp), %xmm0
    movdqu 16(%rsp), %xmm1
    movdqu 32(%rsp), %xmm2
    movdqu 48(%rsp), %xmm3
    movdqu 64(%rsp), %xmm4
    movdqu 80(%rsp), %xmm5
    movdqu 96(%rsp), %xmm6
    movdqu 112(%rsp), %xmm7
    addq $136, %rsp
    popq %r11
    popq %rax
    popq %r9
    popq %r8
    popq %rcx
    popq %rdx
    popq %rsi
    popq %rdi
    jmp *(%r11)
    .size kel_alsa_binder, .-kel_alsa_binder
    .popsection
)");

// Defines the snd_ function itself as a jump, not a call, so stack arguments, return address and
// result pass between caller and library untouched. It is hidden so that libasound and its
// plug-ins do not find these symbols in place of their own. The stub passes its slot in %r11, a
// scratch register that carries no argument. In the binder, 8 bytes of return address, 64 of
// pushes and 136 of save area make 208, a multiple of 16, as the ABI asks at a call; a change to
// the saved registers must keep that.
#define KEL_ALSA_TRAMPOLINE(name, version) \
    asm(".pushsection .text.kel_alsa,\"ax\",@progbits\n" \
        ".globl " #name "\n.hidden " #name "\n.type " #name ",@function\n" #name ":\n" \
        "    jmp *kel_alsa_p_" #name "(%rip)\n.size " #name ", .-" #name "\n" \
        ".type kel_alsa_s_" #name ",@function\nkel_alsa_s_" #name ":\n" \
        "    leaq kel_alsa_p_" #name "(%rip), %r11\n    jmp kel_alsa_binder\n" \
        ".size kel_alsa_s_" #name ", .-kel_alsa_s_" #name "\n.popsection\n");
KEL_ALSA_NAMES(KEL_ALSA_TRAMPOLINE)
#undef KEL_ALSA_TRAMPOLINE

#endif
