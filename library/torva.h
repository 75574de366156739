/* torva.h: read, seek, verify and write .torva files (lossless 16-bit stereo audio).
 *
 * Link with libtorva (`pkg-config --cflags --libs torva`). Every function
 * returns a status: TORVA_OK (0) or a negative TORVA_ERROR_* code, which
 * torva_error_string turns into a sentence. The library prints nothing, never
 * ends the process and keeps no process-wide state: loading it runs no code
 * of its own.
 *
 * Handles. torva_open_file and torva_open_memory give a handle for one
 * .torva file. Any number of handles may be open at once, on any threads;
 * each handle takes one call at a time (calls on one handle from several
 * threads must be serialised by the host). torva_close releases it.
 *
 * Samples. The audio is 16-bit stereo: one sample frame is a left and a
 * right int16_t, interleaved, in the host's byte order. Positions and counts
 * are in sample frames.
 *
 * Frames. A file is stored as coded frames of 262,144 sample frames each
 * (the last one holds up to half a frame more), each with its own length and
 * check value. Opening a file reads every frame's length (not its audio), so
 * a seek reaches any frame at once and reading decodes only the frames it
 * needs.
 *
 * Threads. Only torva_decode_wav, torva_verify and the encode calls start
 * threads: `threads` frames are coded at once, by the calling thread and
 * `threads` - 1 workers (0 or 1 code on the calling thread alone, at most
 * TORVA_MAX_THREADS). Every worker is joined before the call returns, and
 * every thread count gives the same bytes. The calls use up to about 56 KiB
 * of the calling thread's stack: a host that sets its threads' stack size
 * gives them 128 KiB or more.
 *
 * Typical reading loop:
 *
 *   torva_handle* h;
 *   if (torva_open_file("song.torva", &h) != TORVA_OK) ...
 *   torva_info info;
 *   torva_get_info(h, &info);
 *   int16_t buffer[2 * 4096];
 *   size_t got;
 *   int status;
 *   while ((status = torva_read(h, buffer, 4096, &got)) == TORVA_OK && got > 0)
 *       ... use got sample frames ...
 *   torva_close(h);
 */
#ifndef TORVA_H
#define TORVA_H

#include <stddef.h>
#include <stdint.h>

#if defined(TORVA_BUILDING_SHARED)
#define TORVA_API __attribute__((visibility("default")))
#else
#define TORVA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* TORVA_VERSION_STRING and TORVA_MAX_THREADS, made by the build. */
#include "torva_constants.h"

/* Status codes. */
enum {
    TORVA_OK = 0,
    TORVA_ERROR_ARGUMENT = -1,        /* a null pointer, a thread count or option out of range,
                                         input and output naming the same file */
    TORVA_ERROR_OPEN = -2,            /* the file cannot be opened */
    TORVA_ERROR_NOT_TORVA = -3,       /* the data does not start with "TORVA" */
    TORVA_ERROR_INCOMPLETE = -4,      /* the .torva header is cut short */
    TORVA_ERROR_HEADER = -5,          /* the .torva header holds values no encoder writes */
    TORVA_ERROR_READ = -6,            /* reading failed, or the file cannot be seeked */
    TORVA_ERROR_DAMAGED = -7,         /* damage found: a frame fails its check value, the file
                                         is cut short, ... (see torva_damage); what could be
                                         decoded was delivered */
    TORVA_ERROR_UNREACHABLE = -8,     /* torva_read: the frame records end before this position
                                         (the file is cut short or a record length is damaged) */
    TORVA_ERROR_RANGE = -9,           /* torva_seek: past the last sample frame */
    TORVA_ERROR_MEMORY = -10,         /* memory could not be had */
    TORVA_ERROR_THREAD = -11,         /* a worker thread could not be started */
    TORVA_ERROR_BUFFER = -12,         /* the caller's buffer is too small */
    TORVA_ERROR_NOT_WAV = -13,        /* encoding: the input is not a RIFF file */
    TORVA_ERROR_WAV_TOO_SMALL = -14,  /* encoding: RIFF size below 1,024 bytes */
    TORVA_ERROR_WAV_INCOMPLETE = -15, /* encoding: the WAV file is cut short */
    TORVA_ERROR_WAV_FORMAT = -16,     /* encoding: not 16-bit 2-channel audio */
    TORVA_ERROR_WAV_LAYOUT = -17,     /* encoding: a WAV layout that cannot be restored byte
                                         for byte */
    TORVA_ERROR_CREATE = -18,         /* the output file cannot be created */
    TORVA_ERROR_WRITE = -19,          /* writing the output failed */
    TORVA_ERROR_NOT_SUPPORTED = -20,  /* an encoder level this version does not have */
    TORVA_ERROR_EXISTS = -21,         /* the output's name is taken and was not to be replaced,
                                         or another program created a file under it while the
                                         output was written (that file is kept) */
    TORVA_ERROR_CANCELLED = -22,      /* the progress callback asked to stop */
    TORVA_ERROR_NOT_SEEKABLE = -23,   /* the host's stream cannot seek, and the call needs it */
    TORVA_ERROR_LENGTH = -24          /* torva_encoder: more audio than a file can hold (4 GiB
                                         of data), or not the count of sample frames announced
                                         when the encoder was made */
};

/* The library's version, "0.2.7" for this one: TORVA_VERSION_STRING of the
 * library actually loaded, which may be newer than the header a host was
 * built with. */
TORVA_API const char* torva_version(void);

/* A sentence for a status code ("no error" for TORVA_OK, "unknown error
 * code" for a value that is none of the above). The text is static. */
TORVA_API const char* torva_error_string(int status);

/* Modes of a file, and the encoder's levels. The BEST levels search the
 * encoder's choices (difference order, predictor coefficients, low-plane
 * coder) for each block and write Normal-mode files that every decoder
 * reads: TORVA_MODE_BEST makes smaller files than Normal for a few times
 * its encoding time, TORVA_MODE_BEST2 a little smaller again for more.
 * Decoding them costs what decoding Normal files costs. */
enum { TORVA_MODE_NORMAL = 0, TORVA_MODE_FAST = 1, TORVA_MODE_BEST = 2, TORVA_MODE_BEST2 = 3 };

/* ----- Reading ----------------------------------------------------------- */

typedef struct torva_handle torva_handle;

/* Opens the .torva file at path (handed to fopen as it is) and reads its
 * header and the lengths of its frame records. A file whose records are
 * damaged or cut short still opens: the frames before the damage can be
 * read, and torva_verify reports it. On success *handle is set; on failure
 * it is set to NULL. */
TORVA_API int torva_open_file(const char* path, torva_handle** handle);

/* The same for size bytes at data. The library reads them in place and
 * never writes them: they must stay valid and unchanged until torva_close. */
TORVA_API int torva_open_memory(const void* data, size_t size, torva_handle** handle);

/* A stream of the host's own (a player's I/O layer, a network stream, a
 * file object), read through its callbacks. Each is called on the thread
 * that called into the library, one call at a time, with the context given
 * to torva_open_io. */
typedef struct torva_io {
    size_t struct_size; /* sizeof(torva_io) */
    /* Reads up to count bytes into buffer. Returns the count read (fewer
     * than count only at the end of the stream, 0 there), or -1 on failure.
     * Required. */
    int64_t (*read)(void* context, void* buffer, size_t count);
    /* Moves to offset bytes from the start. Returns 0, or -1 when that
     * fails. NULL for a stream that cannot seek. */
    int (*seek)(void* context, uint64_t offset);
    /* The current offset from the start, or -1. NULL when seek is NULL. */
    int64_t (*tell)(void* context);
    /* The stream's size in bytes, or -1 when it is not known. May be NULL. */
    int64_t (*size)(void* context);
} torva_io;

/* Opens a .torva file read through io (copied; context is handed to every
 * callback and must outlive the handle), from its current position, which
 * must be the file's first byte.
 *
 * A stream that can seek (seek, tell and size given) opens like a file: its
 * frame index is read at once. A stream that cannot seek opens with what
 * its header says and is read forward only: frames are indexed as reads
 * reach them, torva_seek to any position but the current one returns
 * TORVA_ERROR_NOT_SEEKABLE, torva_verify and torva_decode_wav work only
 * before the first read, and torva_get_info gives readable_frames as the
 * frames reached so far and trailer_bytes and file_bytes as 0 until the
 * records have been read to their end. */
TORVA_API int torva_open_io(const torva_io* io, void* context, torva_handle** handle);

/* Closes the file (if any) and frees everything the handle holds. NULL is
 * allowed. */
TORVA_API void torva_close(torva_handle* handle);

typedef struct torva_info {
    uint32_t sample_rate;      /* sample frames per second */
    uint16_t channels;         /* 2 */
    uint16_t bits_per_sample;  /* 16 */
    uint64_t sample_frames;    /* sample frames of audio (left/right pairs) */
    int mode;                  /* TORVA_MODE_NORMAL or TORVA_MODE_FAST */
    uint32_t frame_count;      /* coded frames (records) of the file */
    uint32_t readable_frames;  /* frames whose records the file holds whole: frame_count
                                  unless the file is cut short or a record length is
                                  damaged */
    uint32_t wav_header_bytes; /* bytes of the WAV header the file restores */
    uint64_t trailer_bytes;    /* bytes after the audio (restored after the samples); 0
                                  when readable_frames < frame_count */
    uint32_t data_bytes;       /* size field of the WAV data chunk */
    uint64_t wav_bytes;        /* size of the WAV file restored: RIFF size + 8 */
    uint64_t file_bytes;       /* size of the .torva file */
} torva_info;

TORVA_API int torva_get_info(const torva_handle* handle, torva_info* info);

/* Copies the WAV header the file restores ("RIFF" up to the data chunk's
 * size field: info.wav_header_bytes, at most 4,148 bytes) into header, room
 * for `capacity` bytes (TORVA_ERROR_BUFFER when it is too small); *size
 * (may be NULL) receives its length. No check value covers these bytes. */
TORVA_API int torva_get_wav_header(const torva_handle* handle, void* header, size_t capacity,
                                   size_t* size);

/* Reads up to `frames` sample frames from the current position into
 * samples (room for 2 * frames values), advancing the position; *frames_read
 * (may be NULL) receives the count delivered, 0 at the end of the audio.
 * Frames are decoded on the calling thread as the read reaches them.
 *
 *   TORVA_OK           all asked for, or everything up to the end
 *   TORVA_ERROR_DAMAGED  the samples delivered (as decoded) are of a frame
 *                      that fails its check value: a read never goes past
 *                      the end of such a frame, and every read that
 *                      delivers samples of it says so, until its end;
 *                      the read after that goes on with the next frame
 *                      (torva_read_damage tells which frame it was)
 *   TORVA_ERROR_UNREACHABLE  the records end before the position (the read
 *                      delivered what came before)
 *   TORVA_ERROR_READ, TORVA_ERROR_MEMORY  as their names say */
TORVA_API int torva_read(torva_handle* handle, int16_t* samples, size_t frames,
                         size_t* frames_read);

/* Moves the position to sample frame `position` (0 to sample_frames). Costs
 * nothing by itself; the next read decodes the frame that holds the
 * position, and no frame before it. */
TORVA_API int torva_seek(torva_handle* handle, uint64_t position);

/* The current position in sample frames. */
TORVA_API int torva_tell(const torva_handle* handle, uint64_t* position);

/* ----- Damage ------------------------------------------------------------ */

enum {
    TORVA_DAMAGE_FRAME = 1,        /* the frame's samples fail its check value */
    TORVA_DAMAGE_RECORD = 2,       /* the frame's record length cannot be right: the records
                                      end there */
    TORVA_DAMAGE_CUT_SHORT = 3,    /* the file ends inside the frame's record */
    TORVA_DAMAGE_TRAILER = 4,      /* the file holds `count` bytes fewer than its RIFF size
                                      announces */
    TORVA_DAMAGE_PARTIAL_PAIR = 5, /* the data size is not a multiple of 4: its last
                                      `count` bytes cannot be restored */
    TORVA_DAMAGE_OVERRUN = 6       /* torva_decode_wav: the content is longer than the WAV
                                      size in the header; what does not fit (`count` is that
                                      size) is dropped */
};

typedef struct torva_damage {
    int kind;             /* TORVA_DAMAGE_* */
    uint32_t frame;       /* FRAME, RECORD, CUT_SHORT: the frame's index, from 0 */
    uint32_t frame_bytes; /* FRAME, RECORD, CUT_SHORT: bytes of audio data in the frame */
    uint64_t data_offset; /* FRAME, RECORD, CUT_SHORT: offset of the frame's first sample
                             byte in the audio data (frame x 1,048,576) */
    uint64_t file_offset; /* FRAME, RECORD, CUT_SHORT: offset of its record in the file */
    uint64_t count;       /* TRAILER, PARTIAL_PAIR, OVERRUN: see above */
} torva_damage;

/* After a torva_read that returned TORVA_ERROR_DAMAGED: fills *damage with
 * that frame's damage (kind TORVA_DAMAGE_FRAME, its index and offsets, as
 * torva_verify reports it). TORVA_ERROR_ARGUMENT when the last read did not
 * return TORVA_ERROR_DAMAGED. */
TORVA_API int torva_read_damage(const torva_handle* handle, torva_damage* damage);

/* Called on the calling thread, in file order, once per damage found. */
typedef void (*torva_damage_fn)(void* context, const torva_damage* damage);

/* Writes into line (room for `room` bytes, NUL-terminated, cut if needed)
 * the line the decoder program prints for this damage, such as "The decoded
 * file has a corruption in the frame 3! (around byte 3145728)". Returns the
 * line's length. */
TORVA_API size_t torva_damage_line(const torva_damage* damage, char* line, size_t room);

/* ----- Whole files -------------------------------------------------------- */

/* Checks every frame of the file against its check value on `threads`
 * threads, writing nothing, and calls on_damage (may be NULL) for each
 * damage found. TORVA_OK when the file is intact, TORVA_ERROR_DAMAGED when
 * anything was reported, another code when the check could not be made.
 * The reading position is kept. */
TORVA_API int torva_verify(torva_handle* handle, int threads, torva_damage_fn on_damage,
                           void* context);

/* Decodes the whole file into the WAV file it restores (header, samples,
 * trailer), on `threads` threads, into buffer (capacity bytes, at least
 * info.wav_bytes, else TORVA_ERROR_BUFFER). Damage is reported as by
 * torva_verify; the samples of a damaged frame are written as decoded and
 * decoding goes on. Bytes the file does not hold (a file cut short) are left
 * as they were in the buffer. The reading position is kept. */
TORVA_API int torva_decode_wav(torva_handle* handle, void* buffer, size_t capacity, int threads,
                               torva_damage_fn on_damage, void* context);

/* Decodes the whole file into the WAV file at wav_path, on `threads`
 * threads, through the library's output files (see torva_encode_file): it
 * appears whole or not at all. replace 1 replaces a file that stands under
 * wav_path, keeping its permission bits; 0 refuses it (TORVA_ERROR_EXISTS).
 * Damage is reported as by torva_verify and gives TORVA_ERROR_DAMAGED: what
 * could be restored is then written only where no file stood, never in
 * place of one. The reading position is kept. */
TORVA_API int torva_decode_to_file(torva_handle* handle, const char* wav_path, int replace,
                                   int threads, torva_damage_fn on_damage, void* context);

/* Reads only the start of the header of the file at path (its magic and
 * RIFF size) and sets *wav_bytes to the size of the WAV file it restores. */
TORVA_API int torva_wav_size_file(const char* path, uint64_t* wav_bytes);

/* ----- Writing ------------------------------------------------------------ */

/* Called on the calling thread after each frame is written, with the bytes
 * of audio data coded so far and in all; a value other than 0 stops the
 * encode with TORVA_ERROR_CANCELLED (an output file is then removed). */
typedef int (*torva_progress_fn)(void* context, uint64_t done_bytes, uint64_t total_bytes);

typedef struct torva_encode_options {
    size_t struct_size; /* sizeof(torva_encode_options): set by torva_encode_options_init */
    int level;          /* TORVA_MODE_NORMAL (default), TORVA_MODE_FAST, TORVA_MODE_BEST,
                           TORVA_MODE_BEST2 */
    int threads;        /* 0 or 1 (default): the calling thread; up to TORVA_MAX_THREADS */
    /* Fields from here on were added in later versions; a struct_size that
     * ends before a field leaves that field at its default. */
    int replace;                /* output files (torva_encode_file,
                                   torva_encode_memory_to_file): 1 (default) replaces a
                                   file that stands under the name, keeping its
                                   permission bits; 0 refuses it with TORVA_ERROR_EXISTS */
    torva_progress_fn progress; /* NULL (default): no callback */
    void* progress_context;
    struct torva_context* context; /* NULL (default), or a context whose threads and buffers
                                      the encode uses (threads is then ignored) */
} torva_encode_options;

/* Fills options with the defaults: always start from this. Later versions
 * add fields, so the library is told how large the caller's struct is: the
 * macro torva_encode_options_init(options) passes sizeof *options, and only
 * that many bytes are written (struct_size is set to it). */
TORVA_API void torva_encode_options_init_size(torva_encode_options* options, size_t size);

/* The first version's call, kept for hosts built with its header: fills the
 * 16 bytes of struct_size, level and threads. Hosts built with this header
 * call torva_encode_options_init_size through the macro below. */
TORVA_API void torva_encode_options_init(torva_encode_options* options);
#define torva_encode_options_init(options)                                                         \
    torva_encode_options_init_size((options), sizeof *(options))

/* Encodes the WAV file at wav_path into the .torva file at torva_path. The
 * WAV must be 16-bit stereo PCM that the .torva file can restore byte for
 * byte, whole (TORVA_ERROR_WAV_* otherwise; no output is then created).
 * options may be NULL for the defaults.
 *
 * The output appears whole or not at all: it is written under a temporary
 * name in its folder (".<name>.XXXXXX.part"), synced to the disk and renamed
 * to torva_path only when complete; on any failure the temporary file is
 * removed and whatever stood under torva_path is left as it was. A file
 * that another program creates under torva_path meanwhile is never replaced
 * (TORVA_ERROR_EXISTS). A torva_path that leads to a device or a pipe is
 * written directly and never removed. A symbolic link keeps its link: the
 * file it leads to is written. */
TORVA_API int torva_encode_file(const char* wav_path, const char* torva_path,
                                const torva_encode_options* options);

/* The same for a WAV file held in wav_size bytes at wav. */
TORVA_API int torva_encode_memory_to_file(const void* wav, size_t wav_size, const char* torva_path,
                                          const torva_encode_options* options);

/* Receives the .torva bytes in order; returns 0 when they were stored, any
 * other value to stop the encode with TORVA_ERROR_WRITE. */
typedef int (*torva_write_fn)(void* context, const void* bytes, size_t count);

/* Encodes the WAV file held in wav_size bytes at wav, handing the .torva
 * file's bytes to write (called on the calling thread, in order). */
TORVA_API int torva_encode_memory(const void* wav, size_t wav_size, torva_write_fn write,
                                  void* context, const torva_encode_options* options);

/* ----- Encoding samples as they come ------------------------------------ */

/* Where an encoder writes: the .torva bytes in order through write, and the
 * header patched through seek at the end when the length of the audio was
 * not known at the start. Called on the thread that called into the
 * library, with the context given to torva_encoder_create. */
typedef struct torva_output {
    size_t struct_size; /* sizeof(torva_output) */
    /* Stores count bytes; returns 0 when they were stored, any other value
     * to fail the encode with TORVA_ERROR_WRITE. Required. */
    int (*write)(void* context, const void* bytes, size_t count);
    /* Moves to offset bytes from the start, where the next write goes;
     * returns 0, or -1 when it cannot. NULL for an output that cannot seek,
     * which then needs the length up front. */
    int (*seek)(void* context, uint64_t offset);
} torva_output;

/* The length of the audio, in sample frames, when it is not known yet. */
#define TORVA_UNKNOWN_LENGTH UINT64_MAX

typedef struct torva_encoder torva_encoder;

/* Makes an encoder of 16-bit stereo audio at sample_rate (1 or more)
 * writing through output (copied; context is handed to its callbacks). The
 * .torva file it writes restores a plain WAV file (a 44-byte header: PCM,
 * 2 channels, 16 bits, the byte rate and block align that follow) with
 * exactly the samples given; its bytes are the encoder program's for that
 * WAV file, for every thread count and however the samples are cut into
 * pieces.
 *
 * total_frames is the length of the audio in sample frames, or
 * TORVA_UNKNOWN_LENGTH. Known, the header is written at once and the output
 * never seeks; unknown, the output must seek (TORVA_ERROR_NOT_SEEKABLE
 * otherwise) and torva_encoder_finish writes the header again at offset 0,
 * then seeks back to the end of the file.
 * Either way at most 1,073,741,815 sample frames (4 GiB of data) fit in a
 * file (TORVA_ERROR_LENGTH). The options' replace field does not apply. */
TORVA_API int torva_encoder_create(uint32_t sample_rate, uint64_t total_frames,
                                   const torva_encode_options* options, const torva_output* output,
                                   void* context, torva_encoder** encoder);

/* The same, writing the file at path through the library's output files
 * (see torva_encode_file): nothing appears under path until
 * torva_encoder_finish has made the file complete. */
TORVA_API int torva_encoder_create_file(const char* path, uint32_t sample_rate,
                                        uint64_t total_frames, const torva_encode_options* options,
                                        torva_encoder** encoder);

/* Hands the encoder `frames` sample frames (2 * frames interleaved values,
 * left then right), any number at a time. Coded frames are written as soon
 * as they are complete: the encoder holds at most about 2.5 MiB of samples
 * that are not coded yet (the last frame of a file may take up to half a
 * frame more than the others). After a failure every later call returns
 * the same status. */
TORVA_API int torva_encoder_write(torva_encoder* encoder, const int16_t* samples, size_t frames);

/* Codes and writes what is left, completes the header and, for
 * torva_encoder_create_file, makes the file appear under its name.
 * TORVA_ERROR_LENGTH when a length was announced and a different count of
 * sample frames was written; the output is then not complete (and a file
 * is not made). */
TORVA_API int torva_encoder_finish(torva_encoder* encoder);

/* Frees the encoder (NULL is allowed). One that was not finished leaves no
 * file behind (torva_encoder_create_file) or an incomplete stream. */
TORVA_API void torva_encoder_free(torva_encoder* encoder);

/* ----- Contexts ----------------------------------------------------------- */

/* A context keeps threads and buffers from one call to the next: a host
 * that codes many files through one context starts its workers and takes
 * its frame buffers once instead of once per call. It takes one call at a
 * time. Threads: as for the calls (0 or 1: the calling thread alone, up to
 * TORVA_MAX_THREADS); a call given a context uses the context's threads. */
typedef struct torva_context torva_context;

TORVA_API int torva_context_create(int threads, torva_context** context);

/* Joins the context's workers and frees it (NULL is allowed). No call may
 * be using it. */
TORVA_API void torva_context_free(torva_context* context);

/* torva_verify and torva_decode_wav through a context (their `threads`
 * argument is the context's). */
TORVA_API int torva_verify_with(torva_context* context, torva_handle* handle,
                                torva_damage_fn on_damage, void* damage_context);
TORVA_API int torva_decode_wav_with(torva_context* context, torva_handle* handle, void* buffer,
                                    size_t capacity, torva_damage_fn on_damage,
                                    void* damage_context);

#ifdef __cplusplus
}
#endif

#endif
