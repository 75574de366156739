/* Prints what a .torva file holds and the loudest sample of its middle
 * second, then checks every frame: cc torva_example.c $(pkg-config --cflags --libs torva) */
#include <stdio.h>
#include <stdlib.h>
#include <torva.h>

static void print_damage(void* path, const torva_damage* damage) {
    char line[160];
    torva_damage_line(damage, line, sizeof line);
    printf("%s: %s\n", (const char*)path, line);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE.torva\n", argv[0]);
        return 2;
    }
    torva_handle* handle;
    int status = torva_open_file(argv[1], &handle);
    if (status != TORVA_OK) {
        fprintf(stderr, "%s: %s\n", argv[1], torva_error_string(status));
        return 1;
    }
    torva_info info;
    torva_get_info(handle, &info);
    printf("%u Hz, %llu sample frames, %s mode\n", info.sample_rate,
           (unsigned long long)info.sample_frames,
           info.mode == TORVA_MODE_FAST ? "Fast" : "Normal");

    /* One second from the middle: only the frames that hold it are decoded. */
    int16_t* samples = malloc(2 * sizeof(int16_t) * (info.sample_rate + 1));
    size_t got = 0;
    torva_seek(handle, info.sample_frames / 2);
    status = torva_read(handle, samples, info.sample_rate, &got);
    int peak = 0;
    for (size_t i = 0; i < 2 * got; ++i)
        peak = abs(samples[i]) > peak ? abs(samples[i]) : peak;
    printf("middle second: %zu sample frames, peak %d\n", got, peak);
    free(samples);

    /* Every frame against its check value, on two threads, writing nothing. */
    if (status == TORVA_OK)
        status = torva_verify(handle, 2, print_damage, argv[1]);
    printf("%s\n", status == TORVA_OK ? "intact" : torva_error_string(status));
    torva_close(handle);
    return status == TORVA_OK ? 0 : 1;
}
