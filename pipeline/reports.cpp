// The lines the programs and the wavexport library print for the drivers'
// reports, and the end of a run.
#include <cstdio>

#include "common/console.h"
#include "pipeline/run_context.h"

// No task is in flight between files, so the workers no longer touch the
// frame buffers: they are told to leave first, and the buffers are freed
// while they do (a worker takes a few hundred microseconds to wake and end;
// waiting for that first and freeing after measured 0.15 ms slower per run
// at -mt=2).
void end_run(RunContext& run) {
    ask_pool_to_stop(run.pool);
    release_frame_buffers(run.frame_buffers);
    stop_pool(run.pool);
}

void format_report_line(const Report& report, char* line) {
    constexpr std::size_t room = 128;
    switch (report.event) {
    case Event::frame_damaged:
        std::snprintf(line, room,
                      "The decoded file has a corruption in the frame %u! (around byte %u)",
                      report.frame, report.byte);
        return;
    case Event::record_length_damaged:
        std::snprintf(line, room, "The TORVA file has a damaged record length in the frame %u!",
                      report.frame);
        return;
    case Event::record_cut_short:
        std::snprintf(line, room, "The TORVA file is cut short in the frame %u!", report.frame);
        return;
    case Event::trailer_cut_short:
        std::snprintf(line, room,
                      "The TORVA file is cut short in its trailer! (%llu bytes missing)",
                      static_cast<unsigned long long>(report.count));
        return;
    case Event::partial_pair:
        std::snprintf(line, room,
                      "The TORVA file's data size is not a multiple of 4! (the last %llu bytes "
                      "cannot be restored)",
                      static_cast<unsigned long long>(report.count));
        return;
    case Event::out_of_memory:
        std::snprintf(line, room, "Not enough memory!");
        return;
    case Event::thread_failed:
        std::snprintf(line, room, "Could not start a worker thread!");
        return;
    case Event::wav_read_failed:
        std::snprintf(line, room, "WAV file could not be read!");
        return;
    case Event::wav_cut_short:
        std::snprintf(line, room, "WAV file is incomplete!");
        return;
    case Event::torva_write_failed:
        std::snprintf(line, room, "TORVA file could not be written!");
        return;
    case Event::torva_read_failed:
        std::snprintf(line, room, "TORVA file could not be read!");
        return;
    case Event::wav_write_failed:
        std::snprintf(line, room, "WAV file could not be written!");
        return;
    case Event::cancelled:
        std::snprintf(line, room, "Stopped on request!");
        return;
    case Event::message:
        std::snprintf(line, room, "%s", report.text);
        return;
    }
    line[0] = '\0';
}

static void print_report(void* /*context*/, const Report& report) {
    char line[128];
    format_report_line(report, line);
    print_line(line);
}

Reporter console_reporter() { return Reporter{print_report, nullptr}; }
