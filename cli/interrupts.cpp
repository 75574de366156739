// The signal handlers of the programs and the temporary name they remove.
//
// The name is kept in a fixed buffer that only the main thread writes, with
// the handled signals blocked, and the handlers only read it (unlink is safe
// in a handler), so a handler never sees half a name nor a file created but
// not yet named.
#include "cli/interrupts.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

namespace {

constexpr std::size_t max_path_bytes = 4096;
char pending_path[max_path_bytes];
std::atomic<bool> pending{false};

// The signals that remove the temporary file on their way out.
constexpr int handled_signals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGALRM, SIGUSR1,
                                   SIGUSR2, SIGXCPU, SIGPROF, SIGVTALRM, SIGPIPE};

} // namespace

// Removes the temporary file, then ends the process the way the signal
// would have.
static void remove_pending_and_die(int signal_number) {
    if (pending.load())
        unlink(pending_path);
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void prepare_signals() {
    std::signal(SIGXFSZ, SIG_IGN);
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

// Blocks the handled signals, returning the old mask in *old.
static void block_signals(sigset_t* old) {
    sigset_t block;
    sigemptyset(&block);
    for (const int signal_number : handled_signals)
        sigaddset(&block, signal_number);
    pthread_sigmask(SIG_BLOCK, &block, old);
}

static void restore_signals(const sigset_t* old) { pthread_sigmask(SIG_SETMASK, old, nullptr); }

OutputStatus create_program_output(const std::string& path, bool replace, OutputFile* output) {
    sigset_t old;
    block_signals(&old);
    const OutputStatus status = create_output(path, replace, output);
    const std::string& name = output->temporary_path;
    if (status == OutputStatus::ok && !name.empty()) {
        if (name.size() < max_path_bytes) {
            std::memcpy(pending_path, name.c_str(), name.size() + 1);
            pending.store(true);
        }
    }
    restore_signals(&old);
    return status;
}

static void forget_pending() {
    sigset_t old;
    block_signals(&old);
    pending.store(false);
    restore_signals(&old);
}

OutputStatus commit_program_output(OutputFile* output) {
    const OutputStatus status = commit_output(output);
    forget_pending();
    return status;
}

void discard_program_output(OutputFile* output) {
    discard_output(output);
    forget_pending();
}
