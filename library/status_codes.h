// The libtorva status codes of the lower layers' statuses and events, and
// the damage kinds of the decode driver's reports. Each mapping is one
// table in status_codes.cpp; the console lines stay with the statuses'
// own layers, which the programs use without this library.
#pragma once

#include "container/output_file.h"
#include "container/torva_header.h"
#include "container/wav_header.h"
#include "pipeline/run_context.h"

namespace torva {

int code_of(WavStatus status);
int code_of(TorvaStatus status);
int code_of(OutputStatus status);

// The code of a driver's failure report: out of memory, a thread that could
// not start, an output that could not be written, a WAV input cut short, a
// run stopped by its progress callback; any other failure is a read failure.
int failure_code(Event failure);

// The TorvaStatus whose code is `code`, if one has it (ok excepted).
bool torva_status_with_code(int code, TorvaStatus* status);

// The failure event a code first stands for (TORVA_ERROR_READ: a .torva
// read), if one does.
bool failure_with_code(int code, Event* failure);

// The damage kind (TORVA_DAMAGE_*) of a report's event, or 0 for an event
// that is not damage; whether the damage names a frame or only a count.
int damage_kind_of(Event event, bool* names_frame);

// The event whose line a damage kind has (TORVA_DAMAGE_OVERRUN excepted:
// that is the library's own); false for any other kind.
bool damage_event_of(int kind, Event* event);

} // namespace torva
