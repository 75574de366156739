/* gst/torva_dec.c: torvadec, the decoder of .torva files.
 *
 * The element reads through libtorva's host streams (torva_open_io):
 *
 *   pull mode  upstream can be read at any offset (filesrc, typefind in
 *              decodebin): the stream's read, seek, tell and size callbacks
 *              go to gst_pad_pull_range and to upstream's duration in bytes.
 *              Seeks in time and in sample frames are exact: the first sample
 *              pushed after a seek is the first whose timestamp is at or
 *              after the asked time (the asked sample frame itself).
 *   push mode  upstream pushes (fdsrc from a pipe): the chain function
 *              queues the bytes in an adapter and a forward-only stream
 *              reads them, waiting for more when the adapter runs dry. It
 *              cannot seek.
 *
 * Either way a task of the element's own (started when the sink pad is
 * activated) opens the file, then reads sample frames and pushes them,
 * timestamped from their sample position. A frame whose samples fail their
 * check value is passed on as decoded and posted once as a WARNING with
 * libtorva's damage line; a file whose records end before its audio does
 * gives its samples up to there, then one ERROR.
 *
 * The source pad is a sometimes pad: the task adds it once the file is open,
 * its stream-start and fixed caps already set, then signals no-more-pads, and
 * only then pushes the segment and samples. Whoever links it (decodebin's
 * autoplugging, gst-launch-1.0's delayed links) does so from the pad-added
 * signal on the task's thread, so nothing is pushed before the pad is ready
 * downstream. With an always pad the task started pushing as soon as the
 * sink pad was activated, and decodebin, which blocks a raw pad only after
 * setting its element to PAUSED, could find its samples gone (not linked)
 * or its EOS already past. Since the pad is not there before the file is
 * open, the task is not a pad task; its lock (stream_lock) serializes seeks
 * and flushes with it as a pad's stream lock would. */
#include <string.h>

#include <gst/audio/audio.h>
#include <gst/base/gstadapter.h>
#include <torva.h>

#include "torva_elements.h"

GST_DEBUG_CATEGORY_STATIC(torva_dec_debug);
#define GST_CAT_DEFAULT torva_dec_debug

enum {
    pair_bytes = 4,                 /* one sample frame: left and right int16 */
    chunk_pairs = 4096,             /* sample frames per buffer pushed */
    max_pull_bytes = 1 << 22,       /* largest single gst_pad_pull_range */
    push_queue_bytes = 4 * 1048576, /* push mode: the chain waits while this much is queued */
};

struct _GstTorvaDec {
    GstElement parent;
    GstPad* sinkpad;
    /* Added by the task once the file is open, removed going to READY; set
     * and cleared under the object lock, by the task thread (or with the
     * task stopped). Other threads take a reference (src_pad). */
    GstPad* srcpad;

    /* The streaming thread, run_task; it runs holding stream_lock. */
    GstTask* task;
    GRecMutex stream_lock;

    /* Pull mode: the stream's position in upstream's bytes. */
    gboolean pull;
    guint64 offset;
    GstFlowReturn pull_flow; /* what the last failed pull returned */

    /* Push mode: bytes from the chain function for the task's reads. lock
     * guards adapter and the flags below it; cond is signalled on every
     * change. */
    GMutex lock;
    GCond cond;
    GstAdapter* adapter;
    gboolean upstream_ended; /* EOS came from upstream */
    gboolean flushing;       /* reads and the chain function give up */
    gboolean reader_done;    /* the task wants no more bytes */

    /* The file, used on the task (or with the task stopped). */
    torva_handle* handle;
    torva_info info;
    gboolean failed;          /* an ERROR was posted: nothing more is pushed */
    gboolean started;         /* stream-start, caps and tags were pushed */
    gboolean segment_pending; /* segment (after a seek: a new one) not pushed yet */
    gboolean discont;         /* the next buffer is not contiguous with the last */
    guint32 seqnum;           /* of the seek that made the segment, 0 for none */
    guint64 stop_frame;       /* first sample frame not to push */
    gint64 warned_frame;      /* coded frame last posted as damaged, -1 for none */

    /* For queries from other threads: under the object lock. */
    GstSegment segment; /* TIME; position is the end of the last buffer */
    gboolean known;     /* the file is open: rate and total are set */
    guint32 rate;       /* sample frames per second */
    guint64 total;      /* sample frames of the file */
    guint64 next_frame; /* sample frame the next buffer starts with */
};

G_DEFINE_TYPE(GstTorvaDec, gst_torva_dec, GST_TYPE_ELEMENT)
GST_ELEMENT_REGISTER_DEFINE(torvadec, "torvadec", GST_RANK_PRIMARY, GST_TYPE_TORVA_DEC)

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(TORVA_MEDIA_TYPE));
static GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_SOMETIMES, GST_STATIC_CAPS(TORVA_RAW_CAPS));

/* ----- Time and sample frames --------------------------------------------- */

/* Timestamp of sample frame `frame`. */
static GstClockTime time_of_frame(const GstTorvaDec* dec, guint64 frame) {
    return gst_util_uint64_scale(frame, GST_SECOND, dec->rate);
}

/* The first sample frame whose timestamp is at or after `time`. */
static guint64 frame_at_time(const GstTorvaDec* dec, GstClockTime time) {
    return gst_util_uint64_scale_ceil(time, dec->rate, GST_SECOND);
}

/* A seek value in sample frames as a time, keeping -1 and the sign of an
 * offset from the end. */
static gint64 seek_time_of_frames(const GstTorvaDec* dec, GstSeekType type, gint64 frames) {
    if (type == GST_SEEK_TYPE_NONE || frames == -1)
        return frames;
    if (frames < 0)
        return -(gint64)time_of_frame(dec, (guint64)-frames);
    return (gint64)time_of_frame(dec, (guint64)frames);
}

/* ----- Reading in pull mode ------------------------------------------------ */

static int64_t read_pulled(void* context, void* buffer, size_t count) {
    GstTorvaDec* dec = context;
    size_t done = 0;
    while (done < count) {
        const guint want = (guint)MIN(count - done, (size_t)max_pull_bytes);
        GstBuffer* pulled = NULL;
        const GstFlowReturn flow = gst_pad_pull_range(dec->sinkpad, dec->offset, want, &pulled);
        if (flow == GST_FLOW_EOS)
            break;
        if (flow != GST_FLOW_OK) {
            dec->pull_flow = flow;
            return -1;
        }
        const gsize got = gst_buffer_extract(pulled, 0, (guint8*)buffer + done, want);
        gst_buffer_unref(pulled);
        dec->offset += got;
        done += got;
        if (got < want)
            break;
    }
    return (int64_t)done;
}

static int seek_pulled(void* context, uint64_t offset) {
    GstTorvaDec* dec = context;
    dec->offset = offset;
    return 0;
}

static int64_t tell_pulled(void* context) {
    const GstTorvaDec* dec = context;
    return (int64_t)dec->offset;
}

static int64_t size_pulled(void* context) {
    GstTorvaDec* dec = context;
    gint64 bytes = -1;
    if (!gst_pad_peer_query_duration(dec->sinkpad, GST_FORMAT_BYTES, &bytes) || bytes < 0)
        return -1;
    return bytes;
}

/* ----- Reading in push mode ------------------------------------------------ */

/* Takes up to count bytes from the adapter, waiting while it is empty and
 * upstream has not ended: fewer than count only at the end of the stream. */
static int64_t read_pushed(void* context, void* buffer, size_t count) {
    GstTorvaDec* dec = context;
    size_t done = 0;
    g_mutex_lock(&dec->lock);
    while (done < count) {
        while (gst_adapter_available(dec->adapter) == 0 && !dec->upstream_ended && !dec->flushing)
            g_cond_wait(&dec->cond, &dec->lock);
        if (dec->flushing) {
            g_mutex_unlock(&dec->lock);
            return -1;
        }
        const gsize available = gst_adapter_available(dec->adapter);
        if (available == 0)
            break;
        const gsize take = MIN(available, count - done);
        gst_adapter_copy(dec->adapter, (guint8*)buffer + done, 0, take);
        gst_adapter_flush(dec->adapter, take);
        done += take;
        g_cond_broadcast(&dec->cond); /* room for the chain function */
    }
    g_mutex_unlock(&dec->lock);
    return (int64_t)done;
}

/* Whether a failed read was the pipeline flushing or stopping, which ends
 * the task quietly. */
static gboolean stopped_reading(GstTorvaDec* dec) {
    if (dec->pull)
        return dec->pull_flow == GST_FLOW_FLUSHING;
    g_mutex_lock(&dec->lock);
    const gboolean flushing = dec->flushing;
    g_mutex_unlock(&dec->lock);
    return flushing;
}

/* The task wants no more bytes: the chain function stops taking them. */
static void finish_reading(GstTorvaDec* dec) {
    g_mutex_lock(&dec->lock);
    dec->reader_done = TRUE;
    g_cond_broadcast(&dec->cond);
    g_mutex_unlock(&dec->lock);
}

/* ----- The stream ---------------------------------------------------------- */

static void report_open_failure(GstTorvaDec* dec, int status) {
    const char* reason = torva_error_string(status);
    switch (status) {
    case TORVA_ERROR_NOT_TORVA:
        GST_ELEMENT_ERROR(dec, STREAM, WRONG_TYPE, ("This is not a TORVA file."), ("%s", reason));
        break;
    case TORVA_ERROR_INCOMPLETE:
    case TORVA_ERROR_HEADER:
        GST_ELEMENT_ERROR(dec, STREAM, DECODE, ("The header of the TORVA file cannot be used."),
                          ("%s", reason));
        break;
    case TORVA_ERROR_READ:
        GST_ELEMENT_ERROR(dec, RESOURCE, READ, ("The TORVA file cannot be read."), ("%s", reason));
        break;
    default:
        GST_ELEMENT_ERROR(dec, STREAM, FAILED, ("The TORVA file cannot be opened."),
                          ("%s", reason));
        break;
    }
}

/* Opens the file through the mode's stream. Posts an ERROR and returns
 * FALSE when it cannot be used (quietly when the pipeline is stopping). */
static gboolean open_file(GstTorvaDec* dec) {
    torva_io io;
    memset(&io, 0, sizeof io);
    io.struct_size = sizeof io;
    if (dec->pull) {
        io.read = read_pulled;
        io.seek = seek_pulled;
        io.tell = tell_pulled;
        io.size = size_pulled;
        dec->offset = 0;
        dec->pull_flow = GST_FLOW_OK;
    } else {
        io.read = read_pushed;
    }
    const int status = torva_open_io(&io, dec, &dec->handle);
    if (status != TORVA_OK) {
        if (!(status == TORVA_ERROR_READ && stopped_reading(dec))) {
            report_open_failure(dec, status);
            dec->failed = TRUE;
        }
        return FALSE;
    }
    torva_get_info(dec->handle, &dec->info);
    if (dec->info.sample_rate == 0 || dec->info.sample_rate > G_MAXINT) {
        GST_ELEMENT_ERROR(dec, STREAM, DECODE, ("The TORVA file has no usable sample rate."),
                          ("%u sample frames per second", dec->info.sample_rate));
        dec->failed = TRUE;
        torva_close(dec->handle);
        dec->handle = NULL;
        return FALSE;
    }
    GST_INFO_OBJECT(
        dec, "%u Hz, %" G_GUINT64_FORMAT " sample frames, %u frames (%u readable), %s mode",
        dec->info.sample_rate, dec->info.sample_frames, dec->info.frame_count,
        dec->info.readable_frames, dec->info.mode == TORVA_MODE_FAST ? "Fast" : "Normal");
    GST_OBJECT_LOCK(dec);
    dec->known = TRUE;
    dec->rate = dec->info.sample_rate;
    dec->total = dec->info.sample_frames;
    dec->next_frame = 0;
    gst_segment_init(&dec->segment, GST_FORMAT_TIME);
    dec->segment.duration = time_of_frame(dec, dec->total);
    GST_OBJECT_UNLOCK(dec);
    dec->stop_frame = dec->total;
    dec->segment_pending = TRUE;
    dec->discont = TRUE;
    return TRUE;
}

static gboolean activate_src_mode(GstPad* pad, GstObject* parent, GstPadMode mode, gboolean active);
static gboolean handle_src_event(GstPad* pad, GstObject* parent, GstEvent* event);
static gboolean handle_src_query(GstPad* pad, GstObject* parent, GstQuery* query);

/* The source pad, or NULL while there is none; for threads other than the
 * task's. */
static GstPad* src_pad(GstTorvaDec* dec) {
    GST_OBJECT_LOCK(dec);
    GstPad* pad = dec->srcpad != NULL ? gst_object_ref(dec->srcpad) : NULL;
    GST_OBJECT_UNLOCK(dec);
    return pad;
}

/* Removes the source pad, with the task stopped. */
static void remove_src_pad(GstTorvaDec* dec) {
    GST_OBJECT_LOCK(dec);
    GstPad* pad = dec->srcpad;
    dec->srcpad = NULL;
    GST_OBJECT_UNLOCK(dec);
    if (pad != NULL) {
        gst_pad_set_active(pad, FALSE);
        gst_element_remove_pad(GST_ELEMENT(dec), pad);
    }
}

/* stream-start, caps and tags, before the first segment. The first time,
 * on a new source pad, which is added once its caps are set. */
static void push_stream_head(GstTorvaDec* dec) {
    GstPad* added = NULL;
    if (dec->srcpad == NULL) {
        added = gst_pad_new_from_static_template(&src_template, "src");
        gst_pad_set_activatemode_function(added, GST_DEBUG_FUNCPTR(activate_src_mode));
        gst_pad_set_event_function(added, GST_DEBUG_FUNCPTR(handle_src_event));
        gst_pad_set_query_function(added, GST_DEBUG_FUNCPTR(handle_src_query));
        gst_pad_use_fixed_caps(added);
        gst_pad_set_active(added, TRUE);
        GST_OBJECT_LOCK(dec);
        dec->srcpad = added;
        GST_OBJECT_UNLOCK(dec);
    }
    gchar* id = gst_pad_create_stream_id(dec->srcpad, GST_ELEMENT(dec), NULL);
    GstEvent* start = gst_event_new_stream_start(id);
    g_free(id);
    guint group = 0;
    GstEvent* upstream = gst_pad_get_sticky_event(dec->sinkpad, GST_EVENT_STREAM_START, 0);
    if (upstream == NULL || !gst_event_parse_group_id(upstream, &group))
        group = gst_util_group_id_next();
    if (upstream != NULL)
        gst_event_unref(upstream);
    gst_event_set_group_id(start, group);
    gst_pad_push_event(dec->srcpad, start);

    GstAudioInfo audio;
    const GstAudioChannelPosition positions[2] = {GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT,
                                                  GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT};
    gst_audio_info_set_format(&audio, GST_AUDIO_FORMAT_S16LE, (gint)dec->info.sample_rate, 2,
                              positions);
    GstCaps* caps = gst_audio_info_to_caps(&audio);
    gst_pad_push_event(dec->srcpad, gst_event_new_caps(caps));
    gst_caps_unref(caps);

    if (added != NULL) {
        /* Linked (or autoplugged) from here, on this thread. */
        gst_element_add_pad(GST_ELEMENT(dec), added);
        gst_element_no_more_pads(GST_ELEMENT(dec));
    }

    GstTagList* tags = gst_tag_list_new(GST_TAG_AUDIO_CODEC, "TORVA", NULL);
    if (dec->info.file_bytes > 0 && dec->info.sample_frames > 0) {
        const guint64 bits = gst_util_uint64_scale(dec->info.file_bytes * 8, dec->info.sample_rate,
                                                   dec->info.sample_frames);
        if (bits > 0 && bits <= G_MAXUINT)
            gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_BITRATE, (guint)bits, NULL);
    }
    gst_tag_list_set_scope(tags, GST_TAG_SCOPE_STREAM);
    gst_pad_push_event(dec->srcpad, gst_event_new_tag(tags));
}

static void push_segment(GstTorvaDec* dec) {
    GST_OBJECT_LOCK(dec);
    GstEvent* event = gst_event_new_segment(&dec->segment);
    GST_OBJECT_UNLOCK(dec);
    if (dec->seqnum != 0)
        gst_event_set_seqnum(event, dec->seqnum);
    gst_pad_push_event(dec->srcpad, event);
}

/* The end of the audio or of the segment: EOS, or segment-done for a
 * segment seek. */
static void push_end(GstTorvaDec* dec) {
    if (dec->segment.flags & GST_SEGMENT_FLAG_SEGMENT) {
        const gint64 stop =
            (gint64)(GST_CLOCK_TIME_IS_VALID(dec->segment.stop) ? dec->segment.stop
                                                                : dec->segment.duration);
        GstMessage* message = gst_message_new_segment_done(GST_OBJECT(dec), GST_FORMAT_TIME, stop);
        GstEvent* event = gst_event_new_segment_done(GST_FORMAT_TIME, stop);
        if (dec->seqnum != 0) {
            gst_message_set_seqnum(message, dec->seqnum);
            gst_event_set_seqnum(event, dec->seqnum);
        }
        gst_element_post_message(GST_ELEMENT(dec), message);
        gst_pad_push_event(dec->srcpad, event);
        return;
    }
    GstEvent* eos = gst_event_new_eos();
    if (dec->seqnum != 0)
        gst_event_set_seqnum(eos, dec->seqnum);
    gst_pad_push_event(dec->srcpad, eos);
}

/* Posts the frame the last read found damaged, once. */
static void warn_damaged(GstTorvaDec* dec) {
    torva_damage damage;
    if (torva_read_damage(dec->handle, &damage) != TORVA_OK ||
        (gint64)damage.frame == dec->warned_frame)
        return;
    dec->warned_frame = (gint64)damage.frame;
    /* libtorva's line for the damage, as the decoder program prints it. */
    char line[160];
    torva_damage_line(&damage, line, sizeof line);
    GST_ELEMENT_WARNING(dec, STREAM, DECODE, ("%s", line),
                        ("frame %u (from sample frame %" G_GUINT64_FORMAT
                         ") fails its check value; its samples are passed on as decoded",
                         damage.frame, (guint64)(damage.data_offset / pair_bytes)));
}

/* The records end before sample frame `pair`: nothing from there on can
 * be decoded. */
static void report_unreachable(GstTorvaDec* dec, guint64 pair) {
    torva_get_info(dec->handle, &dec->info); /* forward only: the frames reached so far */
    GST_ELEMENT_ERROR(dec, STREAM, DECODE,
                      ("The TORVA file ends before its audio does: it is cut short or a record "
                       "length is damaged (%u of its %u frames can be read).",
                       dec->info.readable_frames, dec->info.frame_count),
                      ("%s; no sample frame from %" G_GUINT64_FORMAT " of %" G_GUINT64_FORMAT
                       " on can be decoded",
                       torva_error_string(TORVA_ERROR_UNREACHABLE), pair, dec->info.sample_frames));
    dec->failed = TRUE;
}

/* Pauses the task for good: the stream ended or failed. */
static void stop_task(GstTorvaDec* dec) {
    finish_reading(dec);
    gst_task_pause(dec->task);
}

/* EOS after an ERROR, so that downstream ends too (before the file is open
 * there is no source pad, and nothing downstream). */
static void push_eos_after_error(GstTorvaDec* dec) {
    if (dec->srcpad != NULL)
        gst_pad_push_event(dec->srcpad, gst_event_new_eos());
}

/* What the task does with a flow return other than OK from downstream. */
static void stop_on_flow(GstTorvaDec* dec, GstFlowReturn flow) {
    GST_DEBUG_OBJECT(dec, "pausing: %s", gst_flow_get_name(flow));
    if (flow == GST_FLOW_EOS) {
        push_end(dec);
    } else if (flow == GST_FLOW_NOT_LINKED || flow < GST_FLOW_EOS) {
        GST_ELEMENT_FLOW_ERROR(dec, flow);
        dec->failed = TRUE;
        push_eos_after_error(dec);
    }
    stop_task(dec);
}

static void fail_task(GstTorvaDec* dec) {
    dec->failed = TRUE;
    push_eos_after_error(dec);
    stop_task(dec);
}

static void run_task(gpointer data) {
    GstTorvaDec* dec = data;
    if (dec->failed) {
        stop_task(dec);
        return;
    }
    if (dec->handle == NULL && !open_file(dec)) {
        if (dec->failed)
            fail_task(dec);
        else
            stop_task(dec); /* flushing or stopping */
        return;
    }
    if (!dec->started) {
        push_stream_head(dec);
        dec->started = TRUE;
    }
    if (dec->segment_pending) {
        push_segment(dec);
        dec->segment_pending = FALSE;
    }

    guint64 position = 0;
    torva_tell(dec->handle, &position);
    if (position >= dec->stop_frame) {
        push_end(dec);
        stop_task(dec);
        return;
    }
    const size_t want = (size_t)MIN(dec->stop_frame - position, (guint64)chunk_pairs);
    GstBuffer* buffer = gst_buffer_new_allocate(NULL, want * pair_bytes, NULL);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    size_t got = 0;
    const int status = torva_read(dec->handle, (int16_t*)map.data, want, &got);
    gst_buffer_unmap(buffer, &map);
    guint64 after = position + got;
    torva_tell(dec->handle, &after);

    if (status == TORVA_ERROR_DAMAGED)
        warn_damaged(dec);
    GstFlowReturn flow = GST_FLOW_OK;
    if (got > 0) {
        gst_buffer_set_size(buffer, (gssize)(got * pair_bytes));
        const GstClockTime start = time_of_frame(dec, position);
        const GstClockTime end = time_of_frame(dec, position + got);
        GST_BUFFER_PTS(buffer) = start;
        GST_BUFFER_DTS(buffer) = start;
        GST_BUFFER_DURATION(buffer) = end - start;
        GST_BUFFER_OFFSET(buffer) = position;
        GST_BUFFER_OFFSET_END(buffer) = position + got;
        if (dec->discont) {
            GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
            dec->discont = FALSE;
        }
        GST_OBJECT_LOCK(dec);
        dec->segment.position = end;
        dec->next_frame = after;
        GST_OBJECT_UNLOCK(dec);
        flow = gst_pad_push(dec->srcpad, buffer);
    } else {
        gst_buffer_unref(buffer);
    }
    /* A damaged frame that decoded short moves the position past its end. */
    if (after != position + got)
        dec->discont = TRUE;

    switch (status) {
    case TORVA_OK:
    case TORVA_ERROR_DAMAGED:
        if (flow != GST_FLOW_OK)
            stop_on_flow(dec, flow);
        else if (status == TORVA_OK && got == 0)
            stop_on_flow(dec, GST_FLOW_EOS); /* the audio ends before stop_frame */
        return;
    case TORVA_ERROR_UNREACHABLE:
        report_unreachable(dec, after);
        fail_task(dec);
        return;
    case TORVA_ERROR_READ:
        if (stopped_reading(dec)) {
            stop_task(dec);
            return;
        }
        GST_ELEMENT_ERROR(dec, RESOURCE, READ, ("The TORVA file cannot be read."),
                          ("%s", torva_error_string(status)));
        fail_task(dec);
        return;
    default:
        GST_ELEMENT_ERROR(dec, STREAM, DECODE, ("The TORVA file cannot be decoded."),
                          ("%s", torva_error_string(status)));
        fail_task(dec);
        return;
    }
}

/* ----- Seeking ------------------------------------------------------------- */

/* A seek in time or in sample frames, in pull mode, come to the source pad
 * `pad`. Takes the event. */
static gboolean seek_file(GstTorvaDec* dec, GstPad* pad, GstEvent* event) {
    gdouble rate;
    GstFormat format;
    GstSeekFlags flags;
    GstSeekType start_type, stop_type;
    gint64 start, stop;
    gst_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
    const guint32 seqnum = gst_event_get_seqnum(event);
    gst_event_unref(event);
    if (format != GST_FORMAT_TIME && format != GST_FORMAT_DEFAULT) {
        GST_DEBUG_OBJECT(dec, "cannot seek in %s", gst_format_get_name(format));
        return FALSE;
    }
    if (rate <= 0.0) {
        GST_DEBUG_OBJECT(dec, "cannot play backwards");
        return FALSE;
    }
    const gboolean flush = (flags & GST_SEEK_FLAG_FLUSH) != 0;
    if (flush) {
        GstEvent* flush_start = gst_event_new_flush_start();
        gst_event_set_seqnum(flush_start, seqnum);
        gst_pad_push_event(pad, flush_start);
    } else {
        gst_task_pause(dec->task);
    }
    /* Waits for the task's pass to end (a flushing one's push returns). */
    g_rec_mutex_lock(&dec->stream_lock);

    gboolean done = FALSE;
    if (dec->handle != NULL || (!dec->failed && open_file(dec))) {
        if (format == GST_FORMAT_DEFAULT) {
            start = seek_time_of_frames(dec, start_type, start);
            stop = seek_time_of_frames(dec, stop_type, stop);
        }
        GST_OBJECT_LOCK(dec);
        GstSegment segment = dec->segment;
        GST_OBJECT_UNLOCK(dec);
        done = gst_segment_do_seek(&segment, rate, GST_FORMAT_TIME, flags, start_type,
                                   (guint64)start, stop_type, (guint64)stop, NULL);
        if (done) {
            const guint64 first = MIN(frame_at_time(dec, segment.start), dec->total);
            done = torva_seek(dec->handle, first) == TORVA_OK;
            if (done) {
                dec->stop_frame = !GST_CLOCK_TIME_IS_VALID(segment.stop)
                                      ? dec->total
                                      : MIN(frame_at_time(dec, segment.stop), dec->total);
                segment.position = segment.start;
                GST_OBJECT_LOCK(dec);
                dec->segment = segment;
                dec->next_frame = first;
                GST_OBJECT_UNLOCK(dec);
                dec->seqnum = seqnum;
                dec->segment_pending = TRUE;
                dec->discont = TRUE;
                dec->warned_frame = -1;
                GST_DEBUG_OBJECT(dec, "seek to sample frame %" G_GUINT64_FORMAT, first);
            }
        }
    }
    if (flush) {
        GstEvent* flush_stop = gst_event_new_flush_stop(TRUE);
        gst_event_set_seqnum(flush_stop, seqnum);
        gst_pad_push_event(pad, flush_stop);
    }
    if (done && (flags & GST_SEEK_FLAG_SEGMENT)) {
        GstMessage* message = gst_message_new_segment_start(GST_OBJECT(dec), GST_FORMAT_TIME,
                                                            (gint64)dec->segment.start);
        gst_message_set_seqnum(message, seqnum);
        gst_element_post_message(GST_ELEMENT(dec), message);
    }
    gst_task_start(dec->task);
    g_rec_mutex_unlock(&dec->stream_lock);
    return done;
}

/* ----- Source pad ------------------------------------------------------------ */

static gboolean handle_src_event(GstPad* pad, GstObject* parent, GstEvent* event) {
    GstTorvaDec* dec = GST_TORVA_DEC(parent);
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
        if (dec->pull)
            return seek_file(dec, pad, event);
        /* A forward-only stream cannot seek; upstream may. */
        return gst_pad_push_event(dec->sinkpad, event);
    }
    return gst_pad_event_default(pad, parent, event);
}

/* value in format `from` as a count in format `to`; FALSE for formats other
 * than TIME, DEFAULT (sample frames) and BYTES (of PCM). */
static gboolean convert_value(guint32 rate, GstFormat from, gint64 value, GstFormat to,
                              gint64* result) {
    if (from == to || value == -1) {
        *result = value;
        return TRUE;
    }
    guint64 frames;
    switch (from) {
    case GST_FORMAT_TIME:
        frames = gst_util_uint64_scale_ceil((guint64)value, rate, GST_SECOND);
        break;
    case GST_FORMAT_DEFAULT:
        frames = (guint64)value;
        break;
    case GST_FORMAT_BYTES:
        frames = (guint64)value / pair_bytes;
        break;
    default:
        return FALSE;
    }
    switch (to) {
    case GST_FORMAT_TIME:
        *result = (gint64)gst_util_uint64_scale(frames, GST_SECOND, rate);
        return TRUE;
    case GST_FORMAT_DEFAULT:
        *result = (gint64)frames;
        return TRUE;
    case GST_FORMAT_BYTES:
        *result = (gint64)(frames * pair_bytes);
        return TRUE;
    default:
        return FALSE;
    }
}

static gboolean handle_src_query(GstPad* pad, GstObject* parent, GstQuery* query) {
    GstTorvaDec* dec = GST_TORVA_DEC(parent);
    GST_OBJECT_LOCK(dec);
    const gboolean known = dec->known;
    const guint32 rate = dec->rate;
    const guint64 total = dec->total;
    const guint64 next_frame = dec->next_frame;
    const gint64 position = (gint64)dec->segment.position;
    GST_OBJECT_UNLOCK(dec);
    switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_DURATION: {
        GstFormat format;
        gst_query_parse_duration(query, &format, NULL);
        gint64 value;
        if (!known || !convert_value(rate, GST_FORMAT_DEFAULT, (gint64)total, format, &value))
            break;
        gst_query_set_duration(query, format, value);
        return TRUE;
    }
    case GST_QUERY_POSITION: {
        GstFormat format;
        gst_query_parse_position(query, &format, NULL);
        if (!known)
            break;
        if (format == GST_FORMAT_TIME) {
            gst_query_set_position(query, format, position);
            return TRUE;
        }
        if (format == GST_FORMAT_DEFAULT) {
            gst_query_set_position(query, format, (gint64)next_frame);
            return TRUE;
        }
        break;
    }
    case GST_QUERY_SEEKING: {
        GstFormat format;
        gst_query_parse_seeking(query, &format, NULL, NULL, NULL);
        if (format != GST_FORMAT_TIME && format != GST_FORMAT_DEFAULT)
            break;
        gint64 end = -1;
        if (known)
            convert_value(rate, GST_FORMAT_DEFAULT, (gint64)total, format, &end);
        gst_query_set_seeking(query, format, dec->pull && known, 0, end);
        return TRUE;
    }
    case GST_QUERY_CONVERT: {
        GstFormat from, to;
        gint64 value, result;
        gst_query_parse_convert(query, &from, &value, &to, NULL);
        if (!known || !convert_value(rate, from, value, to, &result))
            break;
        gst_query_set_convert(query, from, value, to, result);
        return TRUE;
    }
    default:
        break;
    }
    return gst_pad_query_default(pad, parent, query);
}

/* The source pad only pushes. (It is activated before it has a parent; the
 * task is stopped with the sink pad.) */
static gboolean activate_src_mode(GstPad* pad, GstObject* parent, GstPadMode mode,
                                  gboolean active) {
    (void)pad;
    (void)parent;
    (void)active;
    return mode == GST_PAD_MODE_PUSH;
}

/* ----- Sink pad -------------------------------------------------------------- */

/* Stops the task and waits for its thread to end (the caller has set
 * flushing, which wakes a read waiting for pushed bytes). The source pad,
 * if any, stays. */
static gboolean stop_streaming(GstTorvaDec* dec) {
    gst_task_stop(dec->task);
    /* Waits for a pass under way to end, as gst_pad_stop_task does. */
    g_rec_mutex_lock(&dec->stream_lock);
    g_rec_mutex_unlock(&dec->stream_lock);
    return gst_task_join(dec->task);
}

static gboolean activate_sink(GstPad* pad, GstObject* parent) {
    (void)parent;
    GstQuery* query = gst_query_new_scheduling();
    gboolean pull = FALSE;
    if (gst_pad_peer_query(pad, query))
        pull = gst_query_has_scheduling_mode_with_flags(query, GST_PAD_MODE_PULL,
                                                        GST_SCHEDULING_FLAG_SEEKABLE);
    gst_query_unref(query);
    return gst_pad_activate_mode(pad, pull ? GST_PAD_MODE_PULL : GST_PAD_MODE_PUSH, TRUE);
}

static gboolean activate_sink_mode(GstPad* pad, GstObject* parent, GstPadMode mode,
                                   gboolean active) {
    (void)pad;
    GstTorvaDec* dec = GST_TORVA_DEC(parent);
    if (mode != GST_PAD_MODE_PULL && mode != GST_PAD_MODE_PUSH)
        return FALSE;
    g_mutex_lock(&dec->lock);
    dec->flushing = !active;
    dec->upstream_ended = FALSE;
    dec->reader_done = FALSE;
    if (active)
        gst_adapter_clear(dec->adapter);
    g_cond_broadcast(&dec->cond);
    g_mutex_unlock(&dec->lock);
    if (!active)
        return stop_streaming(dec);
    dec->pull = mode == GST_PAD_MODE_PULL;
    /* In pull mode the file is opened here, so that one that cannot be
     * used fails the state change instead of erring on the task later. */
    if (dec->pull && dec->handle == NULL) {
        if (!open_file(dec))
            return FALSE;
        if (dec->info.readable_frames == 0 && dec->info.sample_frames > 0) {
            report_unreachable(dec, 0);
            return FALSE;
        }
    }
    /* The thread's name in a debugger. */
    gchar* name = g_strdup_printf("%s:task", GST_OBJECT_NAME(dec));
    gst_object_set_name(GST_OBJECT(dec->task), name);
    g_free(name);
    return gst_task_start(dec->task);
}

static GstFlowReturn chain_bytes(GstPad* pad, GstObject* parent, GstBuffer* buffer) {
    (void)pad;
    GstTorvaDec* dec = GST_TORVA_DEC(parent);
    GstFlowReturn flow = GST_FLOW_OK;
    g_mutex_lock(&dec->lock);
    while (!dec->flushing && !dec->reader_done &&
           gst_adapter_available(dec->adapter) >= push_queue_bytes)
        g_cond_wait(&dec->cond, &dec->lock);
    if (dec->flushing) {
        flow = GST_FLOW_FLUSHING;
    } else if (dec->reader_done) {
        flow = GST_FLOW_EOS; /* the audio ended (or an ERROR was posted) */
    } else {
        gst_adapter_push(dec->adapter, buffer);
        buffer = NULL;
        g_cond_broadcast(&dec->cond);
    }
    g_mutex_unlock(&dec->lock);
    if (buffer != NULL)
        gst_buffer_unref(buffer);
    return flow;
}

/* A flush from upstream goes on through the source pad, if there is one
 * yet. Takes the event. */
static void forward_flush(GstTorvaDec* dec, GstEvent* event) {
    GstPad* pad = src_pad(dec);
    if (pad == NULL) {
        gst_event_unref(event);
        return;
    }
    gst_pad_push_event(pad, event);
    gst_object_unref(pad);
}

static gboolean handle_sink_event(GstPad* pad, GstObject* parent, GstEvent* event) {
    (void)pad;
    GstTorvaDec* dec = GST_TORVA_DEC(parent);
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_FLUSH_START:
        g_mutex_lock(&dec->lock);
        dec->flushing = TRUE;
        g_cond_broadcast(&dec->cond);
        g_mutex_unlock(&dec->lock);
        forward_flush(dec, event);
        gst_task_pause(dec->task);
        return TRUE;
    case GST_EVENT_FLUSH_STOP:
        /* The bytes start again from the beginning of a file. */
        g_rec_mutex_lock(&dec->stream_lock);
        torva_close(dec->handle);
        dec->handle = NULL;
        dec->failed = FALSE;
        dec->started = FALSE;
        dec->warned_frame = -1;
        dec->seqnum = 0;
        GST_OBJECT_LOCK(dec);
        dec->known = FALSE;
        GST_OBJECT_UNLOCK(dec);
        g_mutex_lock(&dec->lock);
        gst_adapter_clear(dec->adapter);
        dec->flushing = FALSE;
        dec->upstream_ended = FALSE;
        dec->reader_done = FALSE;
        g_mutex_unlock(&dec->lock);
        forward_flush(dec, event);
        gst_task_start(dec->task);
        g_rec_mutex_unlock(&dec->stream_lock);
        return TRUE;
    case GST_EVENT_EOS:
        /* The task pushes EOS when it has read what it needs. */
        g_mutex_lock(&dec->lock);
        dec->upstream_ended = TRUE;
        g_cond_broadcast(&dec->cond);
        g_mutex_unlock(&dec->lock);
        gst_event_unref(event);
        return TRUE;
    default:
        /* stream-start, caps, segment and tags of the bytes: the task
         * pushes its own for the samples. */
        gst_event_unref(event);
        return TRUE;
    }
}

/* ----- The element ------------------------------------------------------------ */

static void reset_stream(GstTorvaDec* dec) {
    torva_close(dec->handle);
    dec->handle = NULL;
    memset(&dec->info, 0, sizeof dec->info);
    dec->failed = FALSE;
    dec->started = FALSE;
    dec->segment_pending = FALSE;
    dec->discont = TRUE;
    dec->seqnum = 0;
    dec->stop_frame = 0;
    dec->warned_frame = -1;
    GST_OBJECT_LOCK(dec);
    gst_segment_init(&dec->segment, GST_FORMAT_TIME);
    dec->known = FALSE;
    dec->rate = 0;
    dec->total = 0;
    dec->next_frame = 0;
    GST_OBJECT_UNLOCK(dec);
    g_mutex_lock(&dec->lock);
    gst_adapter_clear(dec->adapter);
    g_mutex_unlock(&dec->lock);
}

static GstStateChangeReturn change_state(GstElement* element, GstStateChange transition) {
    GstTorvaDec* dec = GST_TORVA_DEC(element);
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED)
        reset_stream(dec);
    const GstStateChangeReturn result =
        GST_ELEMENT_CLASS(gst_torva_dec_parent_class)->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
        /* The pads are deactivated: the task has stopped. */
        reset_stream(dec);
        remove_src_pad(dec);
    }
    return result;
}

static void finalize(GObject* object) {
    GstTorvaDec* dec = GST_TORVA_DEC(object);
    torva_close(dec->handle);
    g_object_unref(dec->adapter);
    gst_object_unref(dec->task);
    g_rec_mutex_clear(&dec->stream_lock);
    g_mutex_clear(&dec->lock);
    g_cond_clear(&dec->cond);
    G_OBJECT_CLASS(gst_torva_dec_parent_class)->finalize(object);
}

static void gst_torva_dec_class_init(GstTorvaDecClass* klass) {
    GST_DEBUG_CATEGORY_INIT(torva_dec_debug, "torvadec", 0, "TORVA decoder");
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    object_class->finalize = finalize;
    element_class->change_state = GST_DEBUG_FUNCPTR(change_state);
    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_set_static_metadata(
        element_class, "TORVA decoder", "Codec/Decoder/Audio",
        "Decodes TORVA lossless audio (.torva files) to 16-bit stereo PCM", "TORVA developers");
}

static void gst_torva_dec_init(GstTorvaDec* dec) {
    g_mutex_init(&dec->lock);
    g_cond_init(&dec->cond);
    dec->adapter = gst_adapter_new();
    dec->warned_frame = -1;
    gst_segment_init(&dec->segment, GST_FORMAT_TIME);

    dec->sinkpad = gst_pad_new_from_static_template(&sink_template, "sink");
    gst_pad_set_activate_function(dec->sinkpad, GST_DEBUG_FUNCPTR(activate_sink));
    gst_pad_set_activatemode_function(dec->sinkpad, GST_DEBUG_FUNCPTR(activate_sink_mode));
    gst_pad_set_chain_function(dec->sinkpad, GST_DEBUG_FUNCPTR(chain_bytes));
    gst_pad_set_event_function(dec->sinkpad, GST_DEBUG_FUNCPTR(handle_sink_event));
    gst_element_add_pad(GST_ELEMENT(dec), dec->sinkpad);

    g_rec_mutex_init(&dec->stream_lock);
    dec->task = gst_task_new(run_task, dec, NULL);
    gst_task_set_lock(dec->task, &dec->stream_lock);
}
