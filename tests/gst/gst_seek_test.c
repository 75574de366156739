/* tests/gst/gst_seek_test.c: seeks through torvadec as a player does.
 *
 *   gst_seek_test FILE.torva FILE.wav
 *
 * Plays "filesrc ! torvadec ! fakesink" to PAUSED, checks the duration in
 * time and in sample frames, then makes flushing seeks to fixed and random
 * positions (a fixed seed), in time and in sample frames. After each, the
 * first buffer must start with the sample frame asked for (for a time: the
 * first whose timestamp is at or after it), carry that frame's timestamp and
 * offset, and hold the WAV's samples there. Last, a seek with a stop plays
 * to its end: exactly the frames between start and stop, each as in the
 * WAV. Prints one line per failure and "N passed, N failed". */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <gst/gst.h>

enum { pair_bytes = 4, random_seeks = 20 };

typedef struct Wav {
    guint8* bytes;
    gsize size;
    const guint8* pcm; /* the data chunk */
    guint64 pairs;     /* sample frames in it */
    guint32 rate;
} Wav;

/* What the probe on fakesink's pad saw since the last flush. */
typedef struct Seen {
    GMutex lock;
    const Wav* wav;
    gboolean armed;      /* a flush-stop came: the next buffer is the first */
    gboolean first_seen; /* the first buffer after it was recorded */
    GstClockTime first_pts;
    guint64 first_offset;
    guint8 first_pair[pair_bytes];
    guint64 frames;     /* sample frames of every buffer since the flush */
    guint64 mismatches; /* buffers whose samples differ from the WAV's */
} Seen;

typedef struct Run {
    int passed;
    int failed;
} Run;

static void check(Run* run, gboolean ok, const char* what) {
    if (ok) {
        run->passed++;
    } else {
        run->failed++;
        printf("FAIL %s\n", what);
    }
}

static guint32 le32(const guint8* p) {
    return (guint32)p[0] | (guint32)p[1] << 8 | (guint32)p[2] << 16 | (guint32)p[3] << 24;
}

/* Reads the WAV file's rate and data chunk. */
static gboolean read_wav(const char* path, Wav* wav) {
    memset(wav, 0, sizeof *wav);
    GError* error = NULL;
    if (!g_file_get_contents(path, (gchar**)&wav->bytes, &wav->size, &error)) {
        printf("cannot read %s: %s\n", path, error->message);
        g_error_free(error);
        return FALSE;
    }
    gsize at = 12;
    while (at + 8 <= wav->size) {
        const guint32 size = le32(wav->bytes + at + 4);
        if (memcmp(wav->bytes + at, "fmt ", 4) == 0 && at + 16 <= wav->size)
            wav->rate = le32(wav->bytes + at + 12);
        if (memcmp(wav->bytes + at, "data", 4) == 0) {
            wav->pcm = wav->bytes + at + 8;
            wav->pairs = MIN(size, wav->size - at - 8) / pair_bytes;
            return wav->rate > 0;
        }
        at += 8 + (gsize)size + (size & 1);
    }
    printf("%s: no data chunk\n", path);
    return FALSE;
}

static GstPadProbeReturn watch_pad(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    (void)pad;
    Seen* seen = data;
    g_mutex_lock(&seen->lock);
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_FLUSH) {
        if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_FLUSH_STOP) {
            seen->armed = TRUE;
            seen->first_seen = FALSE;
            seen->frames = 0;
            seen->mismatches = 0;
        }
    } else if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_READ);
        const guint64 offset = GST_BUFFER_OFFSET(buffer);
        const guint64 frames = map.size / pair_bytes;
        if (seen->armed) {
            seen->armed = FALSE;
            seen->first_seen = TRUE;
            seen->first_pts = GST_BUFFER_PTS(buffer);
            seen->first_offset = offset;
            memset(seen->first_pair, 0, pair_bytes);
            memcpy(seen->first_pair, map.data, MIN(map.size, (gsize)pair_bytes));
        }
        if (offset > seen->wav->pairs || frames > seen->wav->pairs - offset ||
            memcmp(map.data, seen->wav->pcm + offset * pair_bytes, map.size) != 0)
            seen->mismatches++;
        seen->frames += frames;
        gst_buffer_unmap(buffer, &map);
    }
    g_mutex_unlock(&seen->lock);
    return GST_PAD_PROBE_OK;
}

/* Waits for one of the message types (or an error, which is printed). */
static gboolean wait_for(GstElement* pipeline, GstMessageType type) {
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE, type | GST_MESSAGE_ERROR);
    gst_object_unref(bus);
    const gboolean arrived = GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR;
    if (!arrived) {
        GError* error = NULL;
        gst_message_parse_error(message, &error, NULL);
        printf("error: %s\n", error->message);
        g_error_free(error);
    }
    gst_message_unref(message);
    return arrived;
}

static GstClockTime time_of(const Wav* wav, guint64 frame) {
    return gst_util_uint64_scale(frame, GST_SECOND, wav->rate);
}

/* One flushing seek to position (in format) and what must come first. */
static void check_seek(Run* run, GstElement* pipeline, Seen* seen, GstFormat format,
                       guint64 position) {
    const guint64 frame = format == GST_FORMAT_TIME
                              ? gst_util_uint64_scale_ceil(position, seen->wav->rate, GST_SECOND)
                              : position;
    char what[160];
    snprintf(what, sizeof what,
             "seek to %s %" G_GUINT64_FORMAT " (sample frame %" G_GUINT64_FORMAT ")",
             format == GST_FORMAT_TIME ? "time" : "sample frame", position, frame);
    const gboolean sent =
        gst_element_seek(pipeline, 1.0, format, GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE,
                         GST_SEEK_TYPE_SET, (gint64)position, GST_SEEK_TYPE_NONE, -1);
    if (!sent || !wait_for(pipeline, GST_MESSAGE_ASYNC_DONE)) {
        check(run, FALSE, what);
        return;
    }
    g_mutex_lock(&seen->lock);
    const gboolean ok =
        seen->first_seen && seen->first_offset == frame &&
        seen->first_pts == time_of(seen->wav, frame) &&
        memcmp(seen->first_pair, seen->wav->pcm + frame * pair_bytes, pair_bytes) == 0 &&
        seen->mismatches == 0;
    if (!ok)
        printf("  first buffer: seen %d, offset %" G_GUINT64_FORMAT ", pts %" G_GUINT64_FORMAT
               ", mismatches %" G_GUINT64_FORMAT "\n",
               seen->first_seen, seen->first_offset, seen->first_pts, seen->mismatches);
    g_mutex_unlock(&seen->lock);
    check(run, ok, what);
}

/* A seek from start to stop (sample frames), played to its end. */
static void check_range(Run* run, GstElement* pipeline, Seen* seen, guint64 start, guint64 stop) {
    char what[160];
    snprintf(what, sizeof what, "play sample frames %" G_GUINT64_FORMAT " to %" G_GUINT64_FORMAT,
             start, stop);
    gboolean ok = gst_element_seek(pipeline, 1.0, GST_FORMAT_DEFAULT,
                                   GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE, GST_SEEK_TYPE_SET,
                                   (gint64)start, GST_SEEK_TYPE_SET, (gint64)stop) &&
                  wait_for(pipeline, GST_MESSAGE_ASYNC_DONE);
    ok = ok && gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE &&
         wait_for(pipeline, GST_MESSAGE_EOS);
    g_mutex_lock(&seen->lock);
    ok = ok && seen->first_offset == start && seen->frames == stop - start && seen->mismatches == 0;
    if (!ok)
        printf("  frames %" G_GUINT64_FORMAT ", mismatches %" G_GUINT64_FORMAT "\n", seen->frames,
               seen->mismatches);
    g_mutex_unlock(&seen->lock);
    check(run, ok, what);
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    gst_element_get_state(pipeline, NULL, NULL, GST_CLOCK_TIME_NONE);
}

static void run_seeks(Run* run, GstElement* pipeline, Seen* seen) {
    const Wav* wav = seen->wav;
    gint64 value = -1;
    check(run,
          gst_element_query_duration(pipeline, GST_FORMAT_TIME, &value) &&
              value == (gint64)time_of(wav, wav->pairs),
          "duration in time");
    check(run,
          gst_element_query_duration(pipeline, GST_FORMAT_DEFAULT, &value) &&
              value == (gint64)wav->pairs,
          "duration in sample frames");
    GstQuery* query = gst_query_new_seeking(GST_FORMAT_TIME);
    gboolean seekable = FALSE;
    if (gst_element_query(pipeline, query))
        gst_query_parse_seeking(query, NULL, &seekable, NULL, NULL);
    gst_query_unref(query);
    check(run, seekable, "seekable in time");

    /* Frame edges first: the start, the second frame's first sample and the
     * one before it, the last sample. */
    const guint64 last = wav->pairs - 1;
    const guint64 edges[] = {0, 262143, 262144, last};
    for (gsize i = 0; i < G_N_ELEMENTS(edges); i++)
        if (edges[i] <= last)
            check_seek(run, pipeline, seen, GST_FORMAT_DEFAULT, edges[i]);
    GRand* random = g_rand_new_with_seed(20250);
    for (int i = 0; i < random_seeks; i++) {
        /* Any time up to the last sample's timestamp. */
        const guint64 time = (guint64)(g_rand_double(random) * (double)time_of(wav, last));
        check_seek(run, pipeline, seen, GST_FORMAT_TIME, time);
    }
    for (int i = 0; i < random_seeks; i++) {
        const guint64 frame = (guint64)g_rand_int_range(random, 0, (gint32)MIN(last, G_MAXINT32));
        check_seek(run, pipeline, seen, GST_FORMAT_DEFAULT, frame);
    }
    g_rand_free(random);
    if (wav->pairs > 300000)
        check_range(run, pipeline, seen, 250000, 300001);
}

int main(int argc, char** argv) {
    gst_init(&argc, &argv);
    if (argc != 3) {
        fprintf(stderr, "usage: %s FILE.torva FILE.wav\n", argv[0]);
        return 2;
    }
    Wav wav;
    if (!read_wav(argv[2], &wav) || wav.pairs == 0) {
        g_free(wav.bytes);
        return 2;
    }
    GError* error = NULL;
    GstElement* pipeline = gst_parse_launch(
        "filesrc name=source ! torvadec name=decoder ! fakesink name=sink sync=false", &error);
    if (pipeline == NULL) {
        printf("cannot make the pipeline: %s\n", error->message);
        g_error_free(error);
        g_free(wav.bytes);
        return 2;
    }
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "source");
    g_object_set(source, "location", argv[1], NULL);
    gst_object_unref(source);
    Seen seen;
    memset(&seen, 0, sizeof seen);
    g_mutex_init(&seen.lock);
    seen.wav = &wav;
    seen.armed = TRUE;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_FLUSH, watch_pad,
                      &seen, NULL);
    gst_object_unref(pad);
    gst_object_unref(sink);

    Run run = {0, 0};
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    if (wait_for(pipeline, GST_MESSAGE_ASYNC_DONE))
        run_seeks(&run, pipeline, &seen);
    else
        check(&run, FALSE, "preroll");
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    g_mutex_clear(&seen.lock);
    g_free(wav.bytes);
    printf("%d passed, %d failed\n", run.passed, run.failed);
    gst_deinit();
    return run.failed == 0 ? 0 : 1;
}
