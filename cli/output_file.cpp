// cli/output_file.cpp: temporary outputs, renamed into place when complete.
//
// The signal handlers need the name of the temporary file being written; it
// is kept in a fixed buffer that only the main thread writes, with signals
// blocked, and the handlers only read it (unlink is safe in a handler).
#include "cli/output_file.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t max_path_bytes = 4096;
char pending_path[max_path_bytes];
std::atomic<bool> pending{false};
bool handlers_installed = false;

} // namespace

// Removes the temporary file, then ends the process the way the signal
// would have.
static void remove_pending_and_die(int signal_number) {
    if (pending.load())
        unlink(pending_path);
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// The signals that remove the temporary file on their way out.
constexpr int handled_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

static void install_handlers() {
    if (handlers_installed)
        return;
    handlers_installed = true;
    for (const int signal_number : handled_signals) {
        // A signal the caller chose to ignore (nohup, a background job)
        // stays ignored.
        struct sigaction old {};
        if (sigaction(signal_number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = remove_pending_and_die;
        sigemptyset(&action.sa_mask);
        sigaction(signal_number, &action, nullptr);
    }
}

// Blocks the handled signals (returning the old mask in *old), so that a
// handler never sees half a name nor a file created but not yet named.
static void block_signals(sigset_t* old) {
    sigset_t block;
    sigemptyset(&block);
    for (const int signal_number : handled_signals)
        sigaddset(&block, signal_number);
    pthread_sigmask(SIG_BLOCK, &block, old);
}

static void restore_signals(const sigset_t* old) { pthread_sigmask(SIG_SETMASK, old, nullptr); }

static void clear_pending() {
    sigset_t old;
    block_signals(&old);
    pending.store(false);
    restore_signals(&old);
}

// The folder part of path, with its last "/" ("" for a bare name).
static std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Follows symbolic links from path to the name that holds (or will hold)
// the file, as opening the path for writing would.
static std::string follow_links(const std::string& path) {
    constexpr int max_links = 40;
    std::string current = path;
    for (int i = 0; i < max_links; ++i) {
        struct stat status {};
        if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            break;
        char target[max_path_bytes];
        const ssize_t length = readlink(current.c_str(), target, sizeof target - 1);
        if (length <= 0)
            break;
        const std::string next(target, static_cast<std::size_t>(length));
        current = next[0] == '/' ? next : folder_of(current) + next;
    }
    return current;
}

bool create_output(const std::string& path, OutputFile* output) {
    *output = OutputFile{};
    const std::string final_path = follow_links(path);
    output->final_path = final_path;
    struct stat status {};
    if (stat(final_path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        output->file = std::fopen(final_path.c_str(), "wb");
        return output->file != nullptr;
    }
    const std::string folder = folder_of(final_path);
    const std::string name = final_path.substr(folder.size());
    std::string pattern = folder + "." + name + ".XXXXXX.part";
    if (pattern.size() >= max_path_bytes)
        return false;
    install_handlers();
    sigset_t old;
    block_signals(&old);
    const int descriptor = mkstemps(pattern.data(), 5);
    if (descriptor >= 0) {
        std::memcpy(pending_path, pattern.c_str(), pattern.size() + 1);
        pending.store(true);
    }
    restore_signals(&old);
    if (descriptor < 0)
        return false;
    output->temporary_path = pattern;
    // mkstemps creates the file readable by its owner only; give it the
    // permissions a plainly created file would get.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
    output->file = fdopen(descriptor, "wb");
    if (output->file == nullptr) {
        close(descriptor);
        discard_output(output);
        return false;
    }
    return true;
}

bool commit_output(OutputFile* output) {
    std::FILE* file = output->file;
    output->file = nullptr;
    if (output->temporary_path.empty())
        return std::fclose(file) == 0; // written directly
    bool ok = std::fflush(file) == 0 && fsync(fileno(file)) == 0;
    ok = std::fclose(file) == 0 && ok;
    if (!ok || rename(output->temporary_path.c_str(), output->final_path.c_str()) != 0) {
        discard_output(output);
        return false;
    }
    clear_pending();
    // Make the new name itself durable.
    const std::string folder = folder_of(output->final_path);
    const int directory = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (directory >= 0) {
        fsync(directory);
        close(directory);
    }
    return true;
}

void discard_output(OutputFile* output) {
    if (output->file != nullptr)
        std::fclose(output->file);
    output->file = nullptr;
    if (!output->temporary_path.empty())
        unlink(output->temporary_path.c_str());
    clear_pending();
}
