// Outputs under a temporary name, renamed into place when complete.
#include "container/output_file.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/status_table.h"

namespace torva {

namespace {

constexpr std::size_t max_path_bytes = 4096;
constexpr int max_links = 40;
constexpr long default_name_limit = 255;
constexpr char temporary_suffix[] = ".part";
constexpr std::size_t random_letters = 6;
// How many bytes are written before the disk is asked to take them.
constexpr std::uint64_t writeback_step = std::uint64_t{8} << 20;
// Attempts at a free temporary name before giving up (each takes 36 random
// bits; a clash is already unlikely at the first).
constexpr int max_name_attempts = 64;

} // namespace

// The folder part of path, with its last "/" ("" for a bare name).
static std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Follows symbolic links from path to the name that holds (or will hold)
// the file, as opening the path for writing would.
static std::string follow_links(const std::string& path) {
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

// Bytes of name that fit in `room`, ending on a whole UTF-8 character (a
// byte 10xxxxxx continues the character before it).
static std::size_t whole_characters(const std::string& name, std::size_t room) {
    if (name.size() <= room)
        return name.size();
    std::size_t end = room;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xc0) == 0x80)
        --end;
    return end;
}

std::string temporary_name_for(const std::string& final_path, long name_limit) {
    const std::string folder = folder_of(final_path);
    const std::string name = final_path.substr(folder.size());
    // "." + name + "." + letters + ".part"
    const std::size_t fixed = 2 + random_letters + sizeof temporary_suffix - 1;
    if (name.empty() || name_limit <= 0 || static_cast<std::size_t>(name_limit) <= fixed)
        return std::string();
    const std::size_t kept = whole_characters(name, static_cast<std::size_t>(name_limit) - fixed);
    if (kept == 0)
        return std::string();
    return folder + "." + name.substr(0, kept) + "." + std::string(random_letters, 'X') +
           temporary_suffix;
}

// Fills the run of X before the suffix with random letters and digits.
static void fill_random_letters(std::string& name) {
    static constexpr char letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::uint8_t noise[random_letters];
    if (getrandom(noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise)) {
        // No entropy yet (early boot): the clock and the process differ enough,
        // and O_EXCL settles any clash.
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        std::uint64_t mix = static_cast<std::uint64_t>(now.tv_nsec) ^
                            (static_cast<std::uint64_t>(getpid()) << 32) ^
                            static_cast<std::uint64_t>(now.tv_sec);
        for (auto& byte : noise) {
            mix = mix * 6364136223846793005u + 1442695040888963407u;
            byte = static_cast<std::uint8_t>(mix >> 56);
        }
    }
    const std::size_t at = name.size() - (sizeof temporary_suffix - 1) - random_letters;
    for (std::size_t i = 0; i < random_letters; ++i)
        name[at + i] = letters[noise[i] % (sizeof letters - 1)];
}

static long name_limit_of(const std::string& folder) {
    errno = 0;
    const long limit = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? limit : default_name_limit;
}

// Creates a new file under a free temporary name for final_path; returns its
// descriptor, or -1.
static int create_temporary(const std::string& final_path, mode_t permissions,
                            std::string* temporary_path) {
    std::string name = temporary_name_for(final_path, name_limit_of(folder_of(final_path)));
    if (name.empty()) {
        errno = ENAMETOOLONG;
        return -1;
    }
    for (int attempt = 0; attempt < max_name_attempts; ++attempt) {
        fill_random_letters(name);
        const int descriptor =
            open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, permissions);
        if (descriptor >= 0) {
            *temporary_path = name;
            return descriptor;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

OutputStatus create_output(const std::string& path, bool replace, OutputFile* output) {
    *output = OutputFile{};
    output->final_path = follow_links(path);
    const std::string& final_path = output->final_path;
    struct stat status {};
    if (stat(final_path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            return OutputStatus::cannot_create;
        if (!replace)
            return OutputStatus::exists;
        if (!S_ISREG(status.st_mode)) {
            // A device or a pipe: written in place, never removed.
            const int descriptor =
                open(final_path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
            output->file = descriptor >= 0 ? fdopen(descriptor, "wb") : nullptr;
            if (output->file == nullptr) {
                if (descriptor >= 0)
                    close(descriptor);
                return OutputStatus::cannot_create;
            }
            return OutputStatus::ok;
        }
        output->replaces = true;
    } else if (lstat(final_path.c_str(), &status) == 0 && !replace) {
        return OutputStatus::exists; // a link that leads nowhere still takes the name
    }
    // The kernel applies the umask to a plainly created file; a replaced
    // file's own bits are set exactly.
    const mode_t permissions = output->replaces ? S_IRUSR | S_IWUSR : 0666;
    const int descriptor = create_temporary(final_path, permissions, &output->temporary_path);
    if (descriptor < 0)
        return OutputStatus::cannot_create;
    if (output->replaces)
        fchmod(descriptor, status.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID));
    output->file = fdopen(descriptor, "wb");
    if (output->file == nullptr) {
        close(descriptor);
        unlink(output->temporary_path.c_str());
        output->temporary_path.clear();
        return OutputStatus::cannot_create;
    }
    return OutputStatus::ok;
}

bool write_output(OutputFile* output, const std::uint8_t* bytes, std::size_t count) {
    if (std::fwrite(bytes, 1, count, output->file) != count)
        return false;
    output->written += count;
    // A device or a pipe is written directly and has nothing to sync. The
    // last bytes may still wait in the stream's buffer: writeback of a range
    // takes what of it has reached the file, and the sync the rest.
    if (!output->temporary_path.empty() &&
        output->written - output->writeback_started >= writeback_step) {
        sync_file_range(fileno(output->file), static_cast<off_t>(output->writeback_started),
                        static_cast<off_t>(output->written - output->writeback_started),
                        SYNC_FILE_RANGE_WRITE);
        output->writeback_started = output->written;
    }
    return true;
}

static bool write_to_output(void* context, const std::uint8_t* bytes, std::size_t count) {
    return write_output(static_cast<OutputFile*>(context), bytes, count);
}

ByteSink output_sink(OutputFile* output) { return ByteSink{write_to_output, output}; }

// Renames from onto to unless to exists. Where the file system has no
// renaming that refuses (RENAME_NOREPLACE), a hard link does the same;
// where it has neither, the name is checked just before an ordinary rename.
static OutputStatus rename_without_replacing(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return OutputStatus::ok;
    if (errno == EEXIST)
        return OutputStatus::exists;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return OutputStatus::cannot_write;
    if (link(from, to) == 0) {
        unlink(from);
        return OutputStatus::ok;
    }
    if (errno == EEXIST)
        return OutputStatus::exists;
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != ENOSYS)
        return OutputStatus::cannot_write;
    struct stat status {};
    if (lstat(to, &status) == 0)
        return OutputStatus::exists;
    return rename(from, to) == 0 ? OutputStatus::ok : OutputStatus::cannot_write;
}

OutputStatus commit_output(OutputFile* output) {
    std::FILE* file = output->file;
    output->file = nullptr;
    if (output->temporary_path.empty())
        return std::fclose(file) == 0 ? OutputStatus::ok : OutputStatus::cannot_write;
    bool written = std::fflush(file) == 0 && fsync(fileno(file)) == 0;
    written = std::fclose(file) == 0 && written;
    OutputStatus status = OutputStatus::cannot_write;
    if (written) {
        const char* from = output->temporary_path.c_str();
        const char* to = output->final_path.c_str();
        if (output->replaces)
            status = rename(from, to) == 0 ? OutputStatus::ok : OutputStatus::cannot_write;
        else
            status = rename_without_replacing(from, to);
    }
    if (status != OutputStatus::ok) {
        unlink(output->temporary_path.c_str());
        return status;
    }
    // Make the new name itself durable.
    const std::string folder = folder_of(output->final_path);
    const int directory =
        open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        fsync(directory);
        close(directory);
    }
    return OutputStatus::ok;
}

void discard_output(OutputFile* output) {
    if (output->file != nullptr)
        std::fclose(output->file);
    output->file = nullptr;
    if (!output->temporary_path.empty())
        unlink(output->temporary_path.c_str());
}

namespace {

constexpr StatusLine<OutputEnd> output_end_lines[] = {
    {OutputEnd::committed, nullptr},
    {OutputEnd::removed, nullptr},
    {OutputEnd::kept_existing, "The existing output file was kept!"},
    {OutputEnd::appeared, "Another program created the output file meanwhile; it was kept!"},
    {OutputEnd::cannot_write, nullptr},
};
static_assert(covers_enum(output_end_lines, OutputEnd::cannot_write),
              "one line per OutputEnd, in its order");

} // namespace

const char* output_end_line(OutputEnd end) { return line_for(output_end_lines, end); }

OutputEnd settle_output_file(OutputFile* output, bool failed, bool damaged) {
    if (failed) {
        discard_output(output);
        return OutputEnd::removed;
    }
    if (damaged && output->replaces) {
        discard_output(output);
        return OutputEnd::kept_existing;
    }
    switch (commit_output(output)) {
    case OutputStatus::ok:
        return OutputEnd::committed;
    case OutputStatus::exists:
        return OutputEnd::appeared;
    default:
        return OutputEnd::cannot_write;
    }
}

} // namespace torva
