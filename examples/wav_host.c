/* wav_host: a small host program for the wavexport library.
 *
 *   wav_host INPUT.torva [OUTPUT.wav] [THREADS]
 *
 * Loads libwavexport-avx.so when the processor has AVX, libwavexport.so
 * otherwise (from the folder in the environment variable WAVEXPORT_DIR, or
 * wherever the dynamic loader finds libraries), decodes INPUT.torva into
 * memory and writes the image to OUTPUT.wav, or prints its size. Returns 0 on
 * success, 1 when the library or the file could not be used.
 */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef void* (*export_wav_fn)(const char* path, int32_t threads);
typedef uint32_t (*export_size_fn)(const char* path);
typedef void (*export_delete_fn)(void);

/* dlsym returns an object pointer; copy its bits into the function pointer. */
static int find_function(void* library, const char* name, void* function, size_t size) {
    void* symbol = dlsym(library, name);
    if (symbol == NULL) {
        fprintf(stderr, "wav_host: %s not found: %s\n", name, dlerror());
        return 0;
    }
    memcpy(function, &symbol, size);
    return 1;
}

static void* load_library(void) {
    __builtin_cpu_init();
    const char* name = __builtin_cpu_supports("avx") ? "libwavexport-avx.so" : "libwavexport.so";
    const char* folder = getenv("WAVEXPORT_DIR");
    char path[4096];
    if (folder != NULL && folder[0] != '\0')
        snprintf(path, sizeof path, "%s/%s", folder, name);
    else
        snprintf(path, sizeof path, "%s", name);
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL)
        fprintf(stderr, "wav_host: cannot load %s: %s\n", path, dlerror());
    return library;
}

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        fprintf(stderr, "usage: wav_host INPUT.torva [OUTPUT.wav] [THREADS]\n");
        return 1;
    }
    const char* input = argv[1];
    const char* output = argc >= 3 ? argv[2] : NULL;
    const int32_t threads = argc >= 4 ? (int32_t)strtol(argv[3], NULL, 10) : 1;

    void* library = load_library();
    if (library == NULL)
        return 1;
    export_wav_fn export_wav;
    export_size_fn export_size;
    export_delete_fn export_delete;
    if (!find_function(library, "EXPORT_WAV", &export_wav, sizeof export_wav) ||
        !find_function(library, "EXPORT_SIZE", &export_size, sizeof export_size) ||
        !find_function(library, "EXPORT_DELETE", &export_delete, sizeof export_delete))
        return 1;

    /* Size first, then the image; the library prints its own lines. */
    const uint32_t size = export_size(input);
    if (size == 0)
        return 1;
    const unsigned char* image = export_wav(input, threads);
    if (image == NULL)
        return 1;

    int status = 0;
    if (output == NULL) {
        printf("%s: %lu bytes of WAV\n", input, (unsigned long)size);
    } else {
        FILE* file = fopen(output, "wb");
        if (file == NULL || fwrite(image, 1, size, file) != size) {
            fprintf(stderr, "wav_host: cannot write %s\n", output);
            status = 1;
        }
        if (file != NULL && fclose(file) != 0)
            status = 1;
    }
    /* The library owns the image: hand it back instead of freeing it. */
    export_delete();
    dlclose(library);
    return status;
}
