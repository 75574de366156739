// The signal handlers of the programs and the temporary names they remove.
//
// Each temporary file being written has a slot: a fixed buffer for its name
// (its bytes read and written one atomic byte at a time) and a sequence
// count that is odd while the name is written. Slots are
// taken and left by the threads that write outputs (torva codes several
// files at once); a handler reads a name only when the count is even and
// the same before and after, so it never removes half a name. unlink is
// safe in a handler. While a thread fills or empties a slot the handled
// signals are blocked on it, so that its own file is named before a handler
// on that thread could need it.
#include "cli/interrupts.h"
#include "container/byte_stream.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

namespace torva {

namespace {

constexpr std::size_t max_path_bytes = 4096;
constexpr int slot_count = 1024; // one per thread that may write at once

struct PendingSlot {
    std::atomic<bool> taken{false};
    std::atomic<unsigned> sequence{0};
    char path[max_path_bytes];
};

constinit PendingSlot slots[slot_count]{}; // zeroes, with no code run at start

// The signals that remove the temporary files on their way out.
constexpr int handled_signals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGALRM, SIGUSR1,
                                   SIGUSR2, SIGXCPU, SIGPROF, SIGVTALRM, SIGPIPE};

} // namespace

// Removes the temporary files, then ends the process the way the signal
// would have.
static void remove_pending_and_die(int signal_number) {
    for (PendingSlot& slot : slots) {
        if (!slot.taken.load(std::memory_order_acquire))
            continue;
        const unsigned before = slot.sequence.load(std::memory_order_acquire);
        if (before % 2 != 0)
            continue; // being written: its file does not exist yet or is being named
        // Acquire loads keep the count's second reading after the name's.
        char path[max_path_bytes];
        for (std::size_t i = 0; i < max_path_bytes; ++i) {
            path[i] = std::atomic_ref<char>(slot.path[i]).load(std::memory_order_acquire);
            if (path[i] == '\0')
                break;
        }
        path[max_path_bytes - 1] = '\0';
        if (slot.sequence.load(std::memory_order_relaxed) == before)
            unlink(path);
    }
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void prepare_signals() {
    std::signal(SIGXFSZ, SIG_IGN);
    prepare_mapping_guard();
    for (const int signal_number : handled_signals) {
        struct sigaction old {};
        if (sigaction(signal_number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = remove_pending_and_die;
        sigemptyset(&action.sa_mask);
        sigaction(signal_number, &action, nullptr);
    }
}

// Blocks the handled signals on this thread, returning the old mask in *old.
static void block_signals(sigset_t* old) {
    sigset_t block;
    sigemptyset(&block);
    for (const int signal_number : handled_signals)
        sigaddset(&block, signal_number);
    pthread_sigmask(SIG_BLOCK, &block, old);
}

static void restore_signals(const sigset_t* old) { pthread_sigmask(SIG_SETMASK, old, nullptr); }

// Writes name into a free slot; false when every slot is taken.
static bool hold_pending(const std::string& name) {
    if (name.size() >= max_path_bytes)
        return false;
    for (PendingSlot& slot : slots) {
        bool expected = false;
        if (!slot.taken.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
            continue;
        slot.sequence.fetch_add(1, std::memory_order_acq_rel); // odd: being written
        for (std::size_t i = 0; i <= name.size(); ++i)
            std::atomic_ref<char>(slot.path[i]).store(name.c_str()[i], std::memory_order_relaxed);
        slot.sequence.fetch_add(1, std::memory_order_release);
        return true;
    }
    return false;
}

// Whether the slot holds name, read a byte at a time: another thread may be
// writing the slot while this one looks.
static bool slot_holds(PendingSlot& slot, const std::string& name) {
    for (std::size_t i = 0; i <= name.size(); ++i)
        if (std::atomic_ref<char>(slot.path[i]).load(std::memory_order_relaxed) != name.c_str()[i])
            return false;
    return true;
}

static void forget_pending(const std::string& name) {
    if (name.empty())
        return;
    sigset_t old;
    block_signals(&old);
    for (PendingSlot& slot : slots) {
        if (slot.taken.load(std::memory_order_acquire) &&
            slot.sequence.load(std::memory_order_acquire) % 2 == 0 && slot_holds(slot, name)) {
            slot.sequence.fetch_add(1, std::memory_order_acq_rel);
            std::atomic_ref<char>(slot.path[0]).store('\0', std::memory_order_relaxed);
            slot.sequence.fetch_add(1, std::memory_order_release);
            slot.taken.store(false, std::memory_order_release);
            break;
        }
    }
    restore_signals(&old);
}

OutputStatus create_program_output(const std::string& path, bool replace, OutputFile* output) {
    sigset_t old;
    block_signals(&old);
    OutputStatus status = create_output(path, replace, output);
    // A file no handler could remove is not made.
    if (status == OutputStatus::ok && !output->temporary_path.empty() &&
        !hold_pending(output->temporary_path)) {
        discard_output(output);
        status = OutputStatus::cannot_create;
    }
    restore_signals(&old);
    return status;
}

OutputEnd settle_program_output(OutputFile* output, bool failed, bool damaged) {
    const std::string name = output->temporary_path;
    const OutputEnd end = settle_output_file(output, failed, damaged);
    forget_pending(name);
    return end;
}

} // namespace torva
