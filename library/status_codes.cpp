// The tables of the status codes: the lower layers' statuses, the drivers'
// failures and damage reports, and the sentence of every code.
#include "library/status_codes.h"

#include <iterator>

#include "common/status_table.h"
#include "library/torva.h"

// The calls of the public header are defined at global scope, where it
// declares them, over the library's own code in namespace torva.
using namespace torva;

namespace {

// One row of a status table: a lower layer's enum value and the public code it becomes. The row
// type is shared by the three tables below, so one lookup, code_in, serves them all.
template <typename Status> struct StatusCode {
    Status status;
    int code;
};

// Several rows of different tables may give the same code: cannot_open is TORVA_ERROR_OPEN both
// here and in torva_status_codes, so a code alone does not tell which layer refused.
constexpr StatusCode<WavStatus> wav_status_codes[] = {
    {WavStatus::ok, TORVA_OK},
    {WavStatus::cannot_open, TORVA_ERROR_OPEN},
    {WavStatus::not_riff, TORVA_ERROR_NOT_WAV},
    {WavStatus::too_small, TORVA_ERROR_WAV_TOO_SMALL},
    {WavStatus::incomplete, TORVA_ERROR_WAV_INCOMPLETE},
    {WavStatus::not_16bit_stereo, TORVA_ERROR_WAV_FORMAT},
    {WavStatus::unsupported_layout, TORVA_ERROR_WAV_LAYOUT},
};
// The check runs at compile time and names the last status of the table, so a status added at the
// end of the enum needs its row above and its name here.
static_assert(covers_enum(wav_status_codes, WavStatus::unsupported_layout),
              "one code per WavStatus, in its order");

// Each code stands in one row only. torva_status_with_code reads this table backwards and would
// otherwise find just the first of two statuses that share a code.
constexpr StatusCode<TorvaStatus> torva_status_codes[] = {
    {TorvaStatus::ok, TORVA_OK},
    {TorvaStatus::cannot_open, TORVA_ERROR_OPEN},
    {TorvaStatus::not_torva, TORVA_ERROR_NOT_TORVA},
    {TorvaStatus::incomplete, TORVA_ERROR_INCOMPLETE},
    {TorvaStatus::damaged, TORVA_ERROR_HEADER},
};
static_assert(covers_enum(torva_status_codes, TorvaStatus::damaged),
              "one code per TorvaStatus, in its order");

constexpr StatusCode<OutputStatus> output_status_codes[] = {
    {OutputStatus::ok, TORVA_OK},
    {OutputStatus::cannot_create, TORVA_ERROR_CREATE},
    {OutputStatus::exists, TORVA_ERROR_EXISTS},
    {OutputStatus::cannot_write, TORVA_ERROR_WRITE},
};
static_assert(covers_enum(output_status_codes, OutputStatus::cannot_write),
              "one code per OutputStatus, in its order");

// Every event: the code it stops a call with, and the damage kind it
// reports (0 for none). Damage does not stop a call; a message is a
// refusal whose code the caller knows.
struct EventCode {
    // damage_kind divides the rows in two: failure_code and failure_with_code accept only rows
    // where it is 0, damage_event_of only rows where it is not.
    Event status;
    int code;
    int damage_kind;
    bool names_frame; // the damage is of one frame, not a count of bytes
};

// Row order decides reverse lookups: TORVA_ERROR_WRITE belongs to torva_write_failed and
// wav_write_failed, and failure_with_code returns the former because it comes first.
constexpr EventCode event_codes[] = {
    {Event::frame_damaged, TORVA_ERROR_DAMAGED, TORVA_DAMAGE_FRAME, true},
    {Event::record_length_damaged, TORVA_ERROR_DAMAGED, TORVA_DAMAGE_RECORD, true},
    {Event::record_cut_short, TORVA_ERROR_DAMAGED, TORVA_DAMAGE_CUT_SHORT, true},
    {Event::trailer_cut_short, TORVA_ERROR_DAMAGED, TORVA_DAMAGE_TRAILER, false},
    {Event::partial_pair, TORVA_ERROR_DAMAGED, TORVA_DAMAGE_PARTIAL_PAIR, false},
    {Event::out_of_memory, TORVA_ERROR_MEMORY, 0, false},
    {Event::thread_failed, TORVA_ERROR_THREAD, 0, false},
    {Event::wav_read_failed, TORVA_ERROR_READ, 0, false},
    {Event::wav_cut_short, TORVA_ERROR_WAV_INCOMPLETE, 0, false},
    {Event::torva_write_failed, TORVA_ERROR_WRITE, 0, false},
    {Event::torva_read_failed, TORVA_ERROR_READ, 0, false},
    {Event::wav_write_failed, TORVA_ERROR_WRITE, 0, false},
    {Event::cancelled, TORVA_ERROR_CANCELLED, 0, false},
    {Event::message, TORVA_ERROR_READ, 0, false},
};
static_assert(covers_enum(event_codes, Event::message), "one code per Event, in its order");

// The code is stored only so that codes_count_down can check it while compiling;
// torva_error_string finds a sentence by its index alone.
struct CodeSentence {
    int code;
    const char* sentence;
};

// From TORVA_OK down, one entry per code.
constexpr CodeSentence code_sentences[] = {
    {TORVA_OK, "no error"},
    {TORVA_ERROR_ARGUMENT, "invalid argument"},
    {TORVA_ERROR_OPEN, "the file cannot be opened"},
    {TORVA_ERROR_NOT_TORVA, "not a TORVA file"},
    {TORVA_ERROR_INCOMPLETE, "the TORVA header is cut short"},
    {TORVA_ERROR_HEADER, "the TORVA header is damaged"},
    {TORVA_ERROR_READ, "the file cannot be read"},
    {TORVA_ERROR_DAMAGED, "the file is damaged"},
    {TORVA_ERROR_UNREACHABLE, "the frame records end before this position"},
    {TORVA_ERROR_RANGE, "position past the end of the audio"},
    {TORVA_ERROR_MEMORY, "not enough memory"},
    {TORVA_ERROR_THREAD, "a worker thread could not be started"},
    {TORVA_ERROR_BUFFER, "the buffer is too small"},
    {TORVA_ERROR_NOT_WAV, "not a WAV file"},
    {TORVA_ERROR_WAV_TOO_SMALL, "the WAV file is smaller than 1 KiB"},
    {TORVA_ERROR_WAV_INCOMPLETE, "the WAV file is cut short"},
    {TORVA_ERROR_WAV_FORMAT, "only 16-bit 2-channel WAV files are supported"},
    {TORVA_ERROR_WAV_LAYOUT, "a WAV layout that cannot be restored byte for byte"},
    {TORVA_ERROR_CREATE, "the output file cannot be created"},
    {TORVA_ERROR_WRITE, "the output cannot be written"},
    {TORVA_ERROR_NOT_SUPPORTED, "this encoder level is not supported yet"},
    {TORVA_ERROR_EXISTS, "the output file exists"},
    {TORVA_ERROR_CANCELLED, "stopped by the progress callback"},
    {TORVA_ERROR_NOT_SEEKABLE, "the stream cannot seek"},
    {TORVA_ERROR_LENGTH, "not the length of audio a file can hold or the encoder was told"},
};

// Compares each entry's code with its negated index: entry 3 must hold TORVA_ERROR_NOT_TORVA,
// which is -3. A code inserted or left out in the middle stops the build instead of shifting every
// later sentence.
constexpr bool codes_count_down() {
    for (std::size_t k = 0; k < std::size(code_sentences); ++k) {
        if (code_sentences[k].code != -static_cast<int>(k))
            return false;
    }
    return true;
}
static_assert(codes_count_down(), "entry k is the sentence of code -k");

// Looks a status up in any table whose rows have a code field. A value without a row, such as an
// integer cast to the enum, gives TORVA_ERROR_ARGUMENT rather than a null dereference.
template <typename Table, typename Status> int code_in(const Table& table, Status status) {
    const auto* entry = entry_for(table, status);
    return entry != nullptr ? entry->code : TORVA_ERROR_ARGUMENT;
}

} // namespace

int torva::code_of(WavStatus status) { return code_in(wav_status_codes, status); }
int torva::code_of(TorvaStatus status) { return code_in(torva_status_codes, status); }
int torva::code_of(OutputStatus status) { return code_in(output_status_codes, status); }

// A damage event is not a failure, so its own code is not returned: out_of_memory gives
// TORVA_ERROR_MEMORY, but frame_damaged gives TORVA_ERROR_READ, as does an event without a row.
int torva::failure_code(Event failure) {
    const EventCode* entry = entry_for(event_codes, failure);
    return entry != nullptr && entry->damage_kind == 0 ? entry->code : TORVA_ERROR_READ;
}

// When no status matches, *status is left untouched, so callers must test the result before using
// it.
bool torva::torva_status_with_code(int code, TorvaStatus* status) {
    for (const auto& entry : torva_status_codes) {
        // TORVA_OK has a row too and is skipped here, so success is never handed back as a
        // refusal.
        if (entry.code == code && entry.code != TORVA_OK) {
            *status = entry.status;
            return true;
        }
    }
    return false;
}

// Reverses failure_code as far as the codes allow. TORVA_ERROR_READ is settled before the search
// because wav_read_failed stands earlier in the table and would be found first. On false, *failure
// is not written.
bool torva::failure_with_code(int code, Event* failure) {
    // The .torva read comes first among the read failures.
    if (code == TORVA_ERROR_READ) {
        *failure = Event::torva_read_failed;
        return true;
    }
    for (const auto& entry : event_codes) {
        // Damage rows are passed over, so TORVA_ERROR_DAMAGED finds no event and the call returns
        // false.
        if (entry.damage_kind == 0 && entry.status != Event::message && entry.code == code) {
            *failure = entry.status;
            return true;
        }
    }
    return false;
}

// *names_frame is written on every path, so the pointer may not be null. record_cut_short gives
// TORVA_DAMAGE_CUT_SHORT and true, trailer_cut_short gives TORVA_DAMAGE_TRAILER and false,
// cancelled gives 0 and false.
int torva::damage_kind_of(Event event, bool* names_frame) {
    const EventCode* entry = entry_for(event_codes, event);
    *names_frame = entry != nullptr && entry->names_frame;
    return entry != nullptr ? entry->damage_kind : 0;
}

bool torva::damage_event_of(int kind, Event* event) {
    for (const auto& entry : event_codes) {
        // The test against 0 matters when kind is 0: without it, the first failure row,
        // out_of_memory, would match as if it were damage.
        if (entry.damage_kind != 0 && entry.damage_kind == kind) {
            *event = entry.status;
            return true;
        }
    }
    return false;
}

extern "C" const char* torva_error_string(int status) {
    // The sentences cover 0 to -24, 25 entries: -24 reaches the last one, while -25 and any
    // positive value are turned away before indexing. Widening to long before the negation keeps
    // INT_MIN from overflowing where long is wider than int.
    if (status > 0 || -static_cast<long>(status) >= static_cast<long>(std::size(code_sentences)))
        return "unknown error code";
    return code_sentences[-status].sentence;
}
