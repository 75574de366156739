// library/handle.h: what a libtorva handle holds, shared by the library's
// sources (torva.h is the public side).
//
// A handle is one run of the pipeline (its RunContext: the stream
// description and the input source) plus the frame index built at open and
// the one frame the streaming reader has decoded. Nothing of it is shared
// with another handle.
#pragma once

#include <cstdint>

#include "codec/slot.h"
#include "format/cut_rule.h"
#include "library/torva.h"
#include "pipeline/run_context.h"

namespace torva {

// A host's stream (torva_open_io): its callbacks, and the offset it stood at
// when the handle opened, which the file's own offsets count from.
struct HostStream {
    torva_io io{};
    void* context = nullptr;
    std::uint64_t base = 0;
};

} // namespace torva

// The handle and context types torva.h names, defined at global scope as
// the C header declares them.
struct torva_handle {
    torva::RunContext run;
    torva::HostStream host;         // for handles opened with torva_open_io
    bool seekable = true;           // false: a host stream read forward only
    std::uint64_t file_bytes = 0;   // 0 while a forward-only stream's size is not known
    std::uint32_t header_bytes = 0; // the .torva header: the first record follows
    // The frame index: frame_sizes[i] PCM bytes for every frame, and for the
    // readable frames the offset of each record; record_offsets[readable_frames]
    // is where the records end (where the damage is, when they end early).
    std::uint32_t frame_count = 0;
    std::uint32_t readable_frames = 0;
    std::uint32_t* frame_sizes = nullptr;
    std::uint64_t* record_offsets = nullptr;

    // A forward-only stream: the records ended (damage or the end of the
    // file) at record_offsets[readable_frames], and whether its bytes were
    // taken by a whole-file call (nothing can be read after that).
    bool records_ended = false;
    bool consumed = false;

    // The streaming reader: the position, and the frame decoded into
    // slot.output (slot.position bytes), if any.
    std::uint64_t position = 0; // in sample frames
    std::int64_t decoded_frame = -1;
    bool decoded_intact = true;
    bool read_damaged = false; // the last torva_read returned TORVA_ERROR_DAMAGED
    torva::Slot slot;
    std::uint32_t input_capacity = 0;
};

// Threads and buffers kept from one call to the next (torva_context): a run
// whose stream and output each call sets.
struct torva_context {
    torva::RunContext run;
};

namespace torva {

// Offset of frame `frame`'s first PCM byte in the audio data.
inline std::uint64_t frame_data_offset(std::uint32_t frame) {
    return std::uint64_t{frame} * frame_bytes;
}

// The decoder kernels a handle uses (libtorva and wavexport each link their
// own choice: kernels_fastest.cpp or kernels_portable.cpp).
DecodeKernels library_decode_kernels();

// Fills damage from a report of the decode driver (frame_damaged,
// record_length_damaged, record_cut_short, trailer_cut_short,
// partial_pair). Returns false for any other event.
bool damage_from_report(const torva_handle& handle, const Report& report, torva_damage* damage);

} // namespace torva
