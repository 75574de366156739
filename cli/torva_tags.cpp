// torva info's tags and torva tag.
#include "cli/torva_tags.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/interrupts.h"
#include "cli/program.h"
#include "common/console.h"
#include "container/info_tags.h"
#include "container/output_file.h"
#include "container/torva_header.h"
#include "container/wav_header.h"

namespace torva {

namespace {

// A RIFF chunk starts with a four-character id and a 32-bit size, so the body of the first chunk
// begins 8 bytes after the chunk itself.
constexpr std::uint32_t list_body_at = wav_first_chunk_at + 8;

} // namespace

// The tags of a LIST body, or why there are none to read.
static TagStatus tags_of(const std::uint8_t* body, std::uint32_t length,
                         std::vector<InfoTag>* tags) {
    // Cleared first, so no earlier tags remain. A length of 0 means no LIST chunk and counts as ok
    // with no tags, which lets run_tag add tags to a file that has none.
    tags->clear();
    return length == 0 ? TagStatus::ok : read_info_tags(body, length, tags);
}

// Changes only A to Z, whatever the locale; other bytes, such as those of UTF-8 text, pass through
// as they are.
static std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

void print_info_tags(const torva_handle* handle) {
    std::uint8_t header[max_wav_header_bytes];
    std::size_t size = 0;
    // The size is tested before memcmp reads the chunk id, and the same test keeps the subtraction
    // below from wrapping under zero.
    if (torva_get_wav_header(handle, header, sizeof header, &size) != TORVA_OK ||
        size < list_body_at + 8 || std::memcmp(header + wav_first_chunk_at, "LIST", 4) != 0)
        return;
    // The body is everything between the chunk's own 8 bytes and the last 8 bytes of the header,
    // so a header of list_body_at + 34 bytes holds a body of 26.
    const std::uint32_t length = static_cast<std::uint32_t>(size) - list_body_at - 8;
    std::vector<InfoTag> tags;
    // Only a LIST of another kind ends here; for a damaged one, the tags that were read are still
    // printed.
    if (tags_of(header + list_body_at, length, &tags) == TagStatus::not_info)
        return;
    for (const InfoTag& tag : tags) {
        std::string line = "  " + lower(info_tag_label(tag)) + ":";
        line.append(line.size() < 20 ? 20 - line.size() : 1, ' ');
        line += printable_name(tag.text);
        print_line(line.c_str());
    }
}

// Returns the failure status so that callers can report and leave in one statement.
static int refuse(const std::string& path, const std::string& line) {
    std::fprintf(stderr, "%s: %s\n", printable_name(path).c_str(), line.c_str());
    return exit_failure;
}

// Writes the file at path anew with info's header (its new LIST chunk),
// then everything of source from its position on.
static int rewrite_header(const std::string& path, const StreamInfo& info, ByteSource& source) {
    prepare_signals();
    OutputFile output;
    // The path is the very file that source is still reading, so the output has to be allowed to
    // replace an existing file.
    if (create_program_output(path, true, &output) != OutputStatus::ok)
        return refuse(path, "TORVA file could not be created!");
    std::uint8_t header[max_container_header_bytes];
    const std::uint32_t header_size = build_container_header(info, header);
    bool written = std::fwrite(header, 1, header_size, output.file) == header_size;
    std::vector<std::uint8_t> chunk(1 << 20);
    // Stops at the first short write or when nothing more is read. A read of 0 bytes may be the
    // end or an error, so source.failed is looked at afterwards.
    for (std::size_t got; written && (got = read_source(source, chunk.data(), chunk.size())) > 0;)
        written = std::fwrite(chunk.data(), 1, got, output.file) == got;
    const bool failed = !written || source.failed;
    switch (settle_program_output(&output, failed, false)) {
    case OutputEnd::committed:
        return exit_success;
    case OutputEnd::appeared:
        return refuse(path, output_end_line(OutputEnd::appeared));
    default:
        return refuse(path, source.failed ? "TORVA file could not be read!"
                                          : "TORVA file could not be written!");
    }
}

int run_tag(const TorvaArgs& args) {
    // Needs at least one input in args; the count is not checked here.
    const std::string& path = args.inputs[0];
    ByteSource source;
    if (!open_file_source(path, &source))
        return refuse(path, torva_status_line(TorvaStatus::cannot_open));
    StreamInfo info;
    const TorvaStatus read = read_container_header(source, &info);
    if (read != TorvaStatus::ok) {
        close_source(&source);
        return refuse(path, torva_status_line(read));
    }
    std::vector<InfoTag> tags;
    const TagStatus found = tags_of(info.extra_body, info.extra_length, &tags);
    // A damaged list may be shown but not changed: the new chunk is built from the tags that were
    // read, so whatever could not be read would be lost.
    if (found == TagStatus::not_info ||
        (found == TagStatus::damaged && !args.tag_changes.empty())) {
        close_source(&source);
        return refuse(path, tag_status_line(found));
    }
    int status = exit_success;
    if (!args.tag_changes.empty()) {
        // Changes apply in the order given, to the tags in memory: setting TITLE and then removing
        // it leaves no title. One that fails returns before the file is touched.
        for (const TagChange& change : args.tag_changes) {
            const TagStatus changed = change.remove
                                          ? remove_info_tag(&tags, change.name)
                                          : set_info_tag(&tags, change.name + "=" + change.value);
            if (changed != TagStatus::ok) {
                close_source(&source);
                return refuse(path, (change.remove ? "--remove " : "--set ") + change.name + ": " +
                                        tag_status_line(changed));
            }
        }
        // Works on a copy, because the old extra_length is still needed for the RIFF size below.
        StreamInfo changed = info;
        const TagStatus built = build_info_body(tags, changed.extra_body, &changed.extra_length);
        if (built != TagStatus::ok) {
            close_source(&source);
            return refuse(path, tag_status_line(built));
        }
        // The RIFF size follows the LIST chunk's: 8 bytes and its body, or nothing.
        const auto chunk = [](std::uint32_t length) -> std::int64_t {
            return length == 0 ? 0 : 8 + std::int64_t{length};
        };
        // With no LIST chunk before and a new body of 26 bytes, the size grows by 34. Signed
        // 64-bit arithmetic lets the next test see a result outside 32 bits before the cast would
        // hide it.
        const std::int64_t riff =
            std::int64_t{info.riff_size} - chunk(info.extra_length) + chunk(changed.extra_length);
        if (riff < 0 || riff > 0xffffffffll) {
            close_source(&source);
            return refuse(path, "the RIFF size would not fit with these tags");
        }
        changed.riff_size = static_cast<std::uint32_t>(riff);
        // Copies the rest of the file from source, which read_container_header has moved past the
        // old header, so source must stay open until this returns.
        status = rewrite_header(path, changed, source);
    }
    close_source(&source);
    // Without changes the tags are always listed; after changes only with --list and when the
    // rewrite succeeded. They come from memory, not from the new file.
    if (status == exit_success && (args.list_tags || args.tag_changes.empty()))
        for (const InfoTag& tag : tags)
            std::printf("%s=%s\n", info_tag_label(tag).c_str(), printable_name(tag.text).c_str());
    std::fflush(stdout);
    return status;
}

} // namespace torva
