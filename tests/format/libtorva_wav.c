/* libtorva_wav: the WAV file that libtorva gives back for a .torva file.
 *
 *   libtorva_wav INPUT.torva OUTPUT.wav
 *
 * Decodes the whole file with torva_decode_wav (on three threads) and writes
 * the image to OUTPUT.wav; then reads the samples again with torva_read, a
 * few at a time, and checks that they are the image's data chunk. Returns 0
 * when the file is intact and both agree, 1 otherwise (with a line on
 * standard error). Built against the shared and the static library.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <torva.h>

static int fail(const char* path, const char* what) {
    fprintf(stderr, "libtorva_wav: %s: %s\n", path, what);
    return 1;
}

/* The samples of the data chunk (little-endian) against torva_read's, read
 * in pieces of an odd size so that reads cross every frame boundary. */
static int same_samples(torva_handle* handle, const unsigned char* data, uint64_t frames) {
    enum { piece = 1001 };
    int16_t samples[2 * piece];
    uint64_t at = 0;
    for (;;) {
        size_t got = 0;
        if (torva_read(handle, samples, piece, &got) != TORVA_OK)
            return 0;
        if (got == 0)
            return at == frames;
        for (size_t i = 0; i < 2 * got; ++i) {
            const unsigned char* le = data + 2 * (2 * at + i);
            if (samples[i] != (int16_t)(uint16_t)(le[0] | le[1] << 8))
                return 0;
        }
        at += got;
    }
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: libtorva_wav INPUT.torva OUTPUT.wav\n");
        return 2;
    }
    const char* input = argv[1];
    torva_handle* handle;
    int status = torva_open_file(input, &handle);
    if (status != TORVA_OK)
        return fail(input, torva_error_string(status));
    torva_info info;
    torva_get_info(handle, &info);
    unsigned char* image = malloc(info.wav_bytes > 0 ? info.wav_bytes : 1);
    if (image == NULL)
        return fail(input, "out of memory");
    status = torva_decode_wav(handle, image, info.wav_bytes, 3, NULL, NULL);
    int result = 0;
    if (status != TORVA_OK) {
        result = fail(input, torva_error_string(status));
    } else if (!same_samples(handle, image + info.wav_header_bytes, info.sample_frames)) {
        result = fail(input, "torva_read gives other samples than torva_decode_wav");
    } else {
        FILE* file = fopen(argv[2], "wb");
        if (file == NULL || fwrite(image, 1, info.wav_bytes, file) != info.wav_bytes)
            result = fail(argv[2], "cannot be written");
        if (file != NULL && fclose(file) != 0)
            result = fail(argv[2], "cannot be written");
    }
    free(image);
    torva_close(handle);
    return result;
}
