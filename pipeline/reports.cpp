// The lines the programs and the wavexport library print for the drivers'
// reports, and the end of a run.
#include <cstdio>

#include "common/console.h"
#include "common/status_table.h"
#include "pipeline/run_context.h"

namespace torva {

// No task is in flight between files, so the workers no longer touch the
// frame buffers: they are told to leave first, and the buffers are freed
// while they do, instead of after the workers have woken and ended.
void end_run(RunContext& run) {
    ask_pool_to_stop(run.pool);
    release_frame_buffers(run.frame_buffers);
    stop_pool(run.pool);
}

namespace {

// Which of a report's fields its line shows, in the order of the line.
enum class Shown { nothing, frame, frame_and_byte, count, text };

struct EventLine {
    Event status;
    Shown shown;
    const char* format; // printf format of the line, taking the shown fields
};

constexpr EventLine event_lines[] = {
    {Event::frame_damaged, Shown::frame_and_byte,
     "The decoded file has a corruption in the frame %u! (around byte %u)"},
    {Event::record_length_damaged, Shown::frame,
     "The TORVA file has a damaged record length in the frame %u!"},
    {Event::record_cut_short, Shown::frame, "The TORVA file is cut short in the frame %u!"},
    {Event::trailer_cut_short, Shown::count,
     "The TORVA file is cut short in its trailer! (%llu bytes missing)"},
    {Event::partial_pair, Shown::count,
     "The TORVA file's data size is not a multiple of 4! (the last %llu bytes cannot be "
     "restored)"},
    {Event::out_of_memory, Shown::nothing, "Not enough memory!"},
    {Event::thread_failed, Shown::nothing, "Could not start a worker thread!"},
    {Event::wav_read_failed, Shown::nothing, "WAV file could not be read!"},
    {Event::wav_cut_short, Shown::nothing, "WAV file is incomplete!"},
    {Event::torva_write_failed, Shown::nothing, "TORVA file could not be written!"},
    {Event::torva_read_failed, Shown::nothing, "TORVA file could not be read!"},
    {Event::wav_write_failed, Shown::nothing, "WAV file could not be written!"},
    {Event::cancelled, Shown::nothing, "Stopped on request!"},
    {Event::message, Shown::text, "%s"},
};
static_assert(covers_enum(event_lines, Event::message), "one line per Event, in its order");

} // namespace

void format_report_line(const Report& report, char* line) {
    constexpr std::size_t room = 128;
    const EventLine* entry = entry_for(event_lines, report.event);
    if (entry == nullptr) {
        line[0] = '\0';
        return;
    }
    // The formats are the table's own literals, each matched to its fields.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    switch (entry->shown) {
    case Shown::nothing:
        std::snprintf(line, room, "%s", entry->format);
        break;
    case Shown::frame:
        std::snprintf(line, room, entry->format, report.frame);
        break;
    case Shown::frame_and_byte:
        std::snprintf(line, room, entry->format, report.frame, report.byte);
        break;
    case Shown::count:
        std::snprintf(line, room, entry->format, static_cast<unsigned long long>(report.count));
        break;
    case Shown::text:
        std::snprintf(line, room, "%s", report.text);
        break;
    }
#pragma GCC diagnostic pop
}

static void print_report(void* /*context*/, const Report& report) {
    char line[128];
    format_report_line(report, line);
    print_line(line);
}

Reporter console_reporter() { return Reporter{print_report, nullptr}; }

} // namespace torva
