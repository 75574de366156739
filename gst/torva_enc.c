/* gst/torva_enc.c: torvaenc, the encoder of 16-bit stereo PCM into .torva
 * files.
 *
 * The samples go to libtorva's encoder as they come (torva_encoder_write),
 * which hands back the file's bytes in order; they are pushed downstream as
 * they are written. The length of the audio is rarely known at the start, so
 * the encoder is made with TORVA_UNKNOWN_LENGTH and the header, written first
 * with sizes of 0, is written again at the end: a BYTES segment that starts
 * at offset 0, then the header's bytes, so that a seekable sink (filesink)
 * writes them over the start of the file. A sink that cannot seek gets the
 * length up front instead, when upstream gives it exactly in sample frames;
 * otherwise the element fails at once with an ERROR that says so. */
#include <string.h>

#include <gst/audio/audio.h>
#include <torva.h>

#include "torva_elements.h"

GST_DEBUG_CATEGORY_STATIC(torva_enc_debug);
#define GST_CAT_DEFAULT torva_enc_debug

enum { pair_bytes = 4 };

enum { PROP_0, PROP_MODE, PROP_THREADS };

#define DEFAULT_MODE TORVA_MODE_NORMAL
#define DEFAULT_THREADS 1

struct _GstTorvaEnc {
    GstElement parent;
    GstPad* sinkpad;
    GstPad* srcpad;

    /* Properties, under the object lock. */
    int mode;
    guint threads;

    /* The stream, on the streaming thread. */
    torva_encoder* encoder;
    guint32 rate;       /* sample frames per second of the caps */
    guint64 announced;  /* length given to the encoder, or TORVA_UNKNOWN_LENGTH */
    guint64 frames;     /* sample frames handed to the encoder */
    guint64 out_offset; /* offset of the next byte pushed */
    GstFlowReturn flow; /* what the failed push returned */
    gboolean failed;    /* an ERROR was posted */
};

G_DEFINE_TYPE(GstTorvaEnc, gst_torva_enc, GST_TYPE_ELEMENT)
GST_ELEMENT_REGISTER_DEFINE(torvaenc, "torvaenc", GST_RANK_PRIMARY, GST_TYPE_TORVA_ENC)

static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("audio/x-raw, format=(string)S16LE, "
                                            "layout=(string)interleaved, channels=(int)2, "
                                            "rate=(int)[1, MAX]"));
static GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(TORVA_MEDIA_TYPE));

GType gst_torva_enc_mode_get_type(void) {
    static gsize type = 0;
    static const GEnumValue modes[] = {
        {TORVA_MODE_NORMAL, "Normal mode", "normal"},
        {TORVA_MODE_FAST, "Fast mode: faster to encode and decode, larger files", "fast"},
        {TORVA_MODE_BEST, "Normal-mode file, smaller, searched at about 3 times the time", "best"},
        {TORVA_MODE_BEST2, "Normal-mode file, smaller again, at about 8 times the time", "best2"},
        {0, NULL, NULL},
    };
    if (g_once_init_enter(&type))
        g_once_init_leave(&type, g_enum_register_static("GstTorvaEncMode", modes));
    return (GType)type;
}

/* ----- Output ---------------------------------------------------------------- */

static int write_bytes(void* context, const void* bytes, size_t count) {
    GstTorvaEnc* enc = context;
    GstBuffer* buffer = gst_buffer_new_memdup(bytes, count);
    GST_BUFFER_OFFSET(buffer) = enc->out_offset;
    GST_BUFFER_OFFSET_END(buffer) = enc->out_offset + count;
    enc->out_offset += count;
    const GstFlowReturn flow = gst_pad_push(enc->srcpad, buffer);
    if (flow != GST_FLOW_OK) {
        GST_DEBUG_OBJECT(enc, "push: %s", gst_flow_get_name(flow));
        enc->flow = flow;
        return -1;
    }
    return 0;
}

/* Moves the output to offset: a new BYTES segment starting there. */
static int seek_bytes(void* context, uint64_t offset) {
    GstTorvaEnc* enc = context;
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_BYTES);
    segment.start = offset;
    segment.position = offset;
    segment.time = 0;
    GST_DEBUG_OBJECT(enc, "output to offset %" G_GUINT64_FORMAT, (guint64)offset);
    if (!gst_pad_push_event(enc->srcpad, gst_event_new_segment(&segment)))
        return -1;
    enc->out_offset = offset;
    return 0;
}

/* Whether downstream can write at any byte offset. */
static gboolean downstream_seekable(GstTorvaEnc* enc) {
    GstQuery* query = gst_query_new_seeking(GST_FORMAT_BYTES);
    gboolean seekable = FALSE;
    if (gst_pad_peer_query(enc->srcpad, query))
        gst_query_parse_seeking(query, NULL, &seekable, NULL, NULL);
    gst_query_unref(query);
    return seekable;
}

/* The length of the audio in sample frames when upstream gives it exactly,
 * or TORVA_UNKNOWN_LENGTH: a duration in sample frames, or a time that is a
 * count of sample frames at the rate, rounded down or up to the nanosecond
 * (a count announced wrongly fails the file at the end, never silently). */
static guint64 upstream_length(GstTorvaEnc* enc) {
    gint64 frames = -1;
    if (gst_pad_peer_query_duration(enc->sinkpad, GST_FORMAT_DEFAULT, &frames) && frames >= 0)
        return (guint64)frames;
    gint64 time = -1;
    if (!gst_pad_peer_query_duration(enc->sinkpad, GST_FORMAT_TIME, &time) || time < 0)
        return TORVA_UNKNOWN_LENGTH;
    const guint64 count = gst_util_uint64_scale_round((guint64)time, enc->rate, GST_SECOND);
    if (gst_util_uint64_scale(count, GST_SECOND, enc->rate) == (guint64)time ||
        gst_util_uint64_scale_ceil(count, GST_SECOND, enc->rate) == (guint64)time)
        return count;
    return TORVA_UNKNOWN_LENGTH;
}

/* ----- The stream -------------------------------------------------------------- */

static void report_status(GstTorvaEnc* enc, int status) {
    enc->failed = TRUE;
    switch (status) {
    case TORVA_ERROR_LENGTH:
        if (enc->announced != TORVA_UNKNOWN_LENGTH)
            GST_ELEMENT_ERROR(enc, STREAM, ENCODE,
                              ("Upstream announced %" G_GUINT64_FORMAT
                               " sample frames but gave %" G_GUINT64_FORMAT
                               ": the TORVA file is not complete.",
                               enc->announced, enc->frames),
                              ("%s", torva_error_string(status)));
        else
            GST_ELEMENT_ERROR(enc, STREAM, ENCODE,
                              ("The audio is longer than a TORVA file can hold (4 GiB of "
                               "samples)."),
                              ("%s", torva_error_string(status)));
        break;
    case TORVA_ERROR_WRITE:
        GST_ELEMENT_ERROR(
            enc, RESOURCE, WRITE, ("The TORVA file could not be written."),
            ("%s (downstream: %s)", torva_error_string(status), gst_flow_get_name(enc->flow)));
        break;
    default:
        GST_ELEMENT_ERROR(enc, STREAM, ENCODE, ("The audio could not be encoded."),
                          ("%s", torva_error_string(status)));
        break;
    }
}

/* What a failed encoder call returns upstream: downstream's own flow when
 * a push failed (flushing, EOS; NOT_LINKED and errors are also posted),
 * else an ERROR. */
static GstFlowReturn flow_of_failure(GstTorvaEnc* enc, int status) {
    if (enc->flow != GST_FLOW_OK) {
        if (enc->flow == GST_FLOW_NOT_LINKED || enc->flow < GST_FLOW_EOS) {
            GST_ELEMENT_FLOW_ERROR(enc, enc->flow);
            enc->failed = TRUE;
        }
        return enc->flow;
    }
    report_status(enc, status);
    return GST_FLOW_ERROR;
}

/* Makes the encoder once the rate is known: the caps of the output, its
 * BYTES segment, and the header. */
static gboolean start_encoder(GstTorvaEnc* enc) {
    const gboolean seekable = downstream_seekable(enc);
    enc->announced = seekable ? TORVA_UNKNOWN_LENGTH : upstream_length(enc);
    if (!seekable && enc->announced == TORVA_UNKNOWN_LENGTH) {
        GST_ELEMENT_ERROR(enc, STREAM, ENCODE,
                          ("The TORVA file cannot be written: downstream cannot seek back to "
                           "write the header, and upstream does not tell the length of the "
                           "audio."),
                          ("Write to a seekable sink such as filesink, or give the length in "
                           "sample frames upstream."));
        enc->failed = TRUE;
        return FALSE;
    }
    GST_DEBUG_OBJECT(enc, "downstream seekable: %d, length %" G_GUINT64_FORMAT, seekable,
                     enc->announced);

    GstCaps* caps = gst_caps_new_empty_simple(TORVA_MEDIA_TYPE);
    gboolean made = gst_pad_push_event(enc->srcpad, gst_event_new_caps(caps));
    gst_caps_unref(caps);
    if (!made) {
        GST_ELEMENT_ERROR(enc, CORE, NEGOTIATION, ("Downstream does not take " TORVA_MEDIA_TYPE),
                          (NULL));
        enc->failed = TRUE;
        return FALSE;
    }
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_BYTES);
    gst_pad_push_event(enc->srcpad, gst_event_new_segment(&segment));

    torva_encode_options options;
    torva_encode_options_init(&options);
    GST_OBJECT_LOCK(enc);
    options.level = enc->mode;
    options.threads = (int)enc->threads;
    GST_OBJECT_UNLOCK(enc);
    torva_output output;
    memset(&output, 0, sizeof output);
    output.struct_size = sizeof output;
    output.write = write_bytes;
    output.seek = seekable ? seek_bytes : NULL;
    enc->out_offset = 0;
    enc->frames = 0;
    enc->flow = GST_FLOW_OK;
    const int status =
        torva_encoder_create(enc->rate, enc->announced, &options, &output, enc, &enc->encoder);
    if (status != TORVA_OK) {
        flow_of_failure(enc, status);
        return FALSE;
    }
    return TRUE;
}

static gboolean take_caps(GstTorvaEnc* enc, GstCaps* caps) {
    GstAudioInfo audio;
    if (!gst_audio_info_from_caps(&audio, caps) || GST_AUDIO_INFO_RATE(&audio) <= 0)
        return FALSE;
    const guint32 rate = (guint32)GST_AUDIO_INFO_RATE(&audio);
    if (enc->encoder != NULL) {
        if (rate == enc->rate)
            return TRUE;
        GST_ELEMENT_ERROR(
            enc, STREAM, FORMAT,
            ("The sample rate changed from %u to %u Hz: a TORVA file has one.", enc->rate, rate),
            (NULL));
        enc->failed = TRUE;
        return FALSE;
    }
    if (enc->failed)
        return FALSE;
    enc->rate = rate;
    return start_encoder(enc);
}

static gboolean finish_file(GstTorvaEnc* enc) {
    if (enc->failed)
        return FALSE; /* the ERROR was posted */
    if (enc->encoder == NULL) {
        GST_ELEMENT_ERROR(enc, STREAM, FORMAT,
                          ("No audio format came before the end of the stream: no TORVA file "
                           "was written."),
                          (NULL));
        enc->failed = TRUE;
        return FALSE;
    }
    const int status = torva_encoder_finish(enc->encoder);
    if (status != TORVA_OK) {
        flow_of_failure(enc, status);
        return FALSE;
    }
    GST_INFO_OBJECT(enc, "%" G_GUINT64_FORMAT " sample frames in %" G_GUINT64_FORMAT " bytes",
                    enc->frames, enc->out_offset);
    return TRUE;
}

/* ----- Pads ---------------------------------------------------------------------- */

static GstFlowReturn chain_samples(GstPad* pad, GstObject* parent, GstBuffer* buffer) {
    (void)pad;
    GstTorvaEnc* enc = GST_TORVA_ENC(parent);
    if (enc->failed) {
        gst_buffer_unref(buffer);
        return GST_FLOW_ERROR;
    }
    if (enc->encoder == NULL) {
        gst_buffer_unref(buffer);
        GST_ELEMENT_ERROR(enc, CORE, NEGOTIATION, ("Samples came before their format."), (NULL));
        enc->failed = TRUE;
        return GST_FLOW_NOT_NEGOTIATED;
    }
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        gst_buffer_unref(buffer);
        GST_ELEMENT_ERROR(enc, STREAM, FAILED, ("A buffer of samples cannot be read."), (NULL));
        enc->failed = TRUE;
        return GST_FLOW_ERROR;
    }
    GstFlowReturn flow = GST_FLOW_OK;
    if (map.size % pair_bytes != 0) {
        GST_ELEMENT_ERROR(enc, STREAM, FORMAT, ("A buffer ends inside a sample frame."),
                          ("%" G_GSIZE_FORMAT " bytes", map.size));
        enc->failed = TRUE;
        flow = GST_FLOW_ERROR;
    } else {
        const size_t frames = map.size / pair_bytes;
        int status = TORVA_OK;
        if (((guintptr)map.data & 1) == 0) {
            status = torva_encoder_write(enc->encoder, (const int16_t*)map.data, frames);
        } else {
            /* Samples must be aligned: an odd address goes through a copy. */
            int16_t* copy = g_malloc(map.size);
            memcpy(copy, map.data, map.size);
            status = torva_encoder_write(enc->encoder, copy, frames);
            g_free(copy);
        }
        if (status == TORVA_OK)
            enc->frames += frames;
        else
            flow = flow_of_failure(enc, status);
    }
    gst_buffer_unmap(buffer, &map);
    gst_buffer_unref(buffer);
    return flow;
}

static gboolean handle_sink_event(GstPad* pad, GstObject* parent, GstEvent* event) {
    GstTorvaEnc* enc = GST_TORVA_ENC(parent);
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_CAPS: {
        GstCaps* caps;
        gst_event_parse_caps(event, &caps);
        const gboolean taken = take_caps(enc, caps);
        gst_event_unref(event);
        return taken;
    }
    case GST_EVENT_SEGMENT:
    case GST_EVENT_GAP:
        /* The output has its own BYTES segment; the samples are kept as
         * they come. */
        gst_event_unref(event);
        return TRUE;
    case GST_EVENT_EOS:
        if (!finish_file(enc)) {
            gst_event_unref(event);
            return FALSE;
        }
        return gst_pad_push_event(enc->srcpad, event);
    default:
        return gst_pad_event_default(pad, parent, event);
    }
}

/* ----- The element ---------------------------------------------------------------- */

static void reset_stream(GstTorvaEnc* enc) {
    torva_encoder_free(enc->encoder);
    enc->encoder = NULL;
    enc->rate = 0;
    enc->announced = TORVA_UNKNOWN_LENGTH;
    enc->frames = 0;
    enc->out_offset = 0;
    enc->flow = GST_FLOW_OK;
    enc->failed = FALSE;
}

static GstStateChangeReturn change_state(GstElement* element, GstStateChange transition) {
    GstTorvaEnc* enc = GST_TORVA_ENC(element);
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED)
        reset_stream(enc);
    const GstStateChangeReturn result =
        GST_ELEMENT_CLASS(gst_torva_enc_parent_class)->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY)
        reset_stream(enc);
    return result;
}

static void set_property(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
    GstTorvaEnc* enc = GST_TORVA_ENC(object);
    GST_OBJECT_LOCK(enc);
    switch (id) {
    case PROP_MODE:
        enc->mode = g_value_get_enum(value);
        break;
    case PROP_THREADS:
        enc->threads = g_value_get_uint(value);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
        break;
    }
    GST_OBJECT_UNLOCK(enc);
}

static void get_property(GObject* object, guint id, GValue* value, GParamSpec* spec) {
    GstTorvaEnc* enc = GST_TORVA_ENC(object);
    GST_OBJECT_LOCK(enc);
    switch (id) {
    case PROP_MODE:
        g_value_set_enum(value, enc->mode);
        break;
    case PROP_THREADS:
        g_value_set_uint(value, enc->threads);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
        break;
    }
    GST_OBJECT_UNLOCK(enc);
}

static void finalize(GObject* object) {
    GstTorvaEnc* enc = GST_TORVA_ENC(object);
    torva_encoder_free(enc->encoder);
    G_OBJECT_CLASS(gst_torva_enc_parent_class)->finalize(object);
}

static void gst_torva_enc_class_init(GstTorvaEncClass* klass) {
    GST_DEBUG_CATEGORY_INIT(torva_enc_debug, "torvaenc", 0, "TORVA encoder");
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    object_class->set_property = set_property;
    object_class->get_property = get_property;
    object_class->finalize = finalize;
    element_class->change_state = GST_DEBUG_FUNCPTR(change_state);

    g_object_class_install_property(
        object_class, PROP_MODE,
        g_param_spec_enum("mode", "Mode", "Encoder level: the file's mode and how hard to search",
                          GST_TYPE_TORVA_ENC_MODE, DEFAULT_MODE,
                          G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY));
    g_object_class_install_property(
        object_class, PROP_THREADS,
        g_param_spec_uint("threads", "Threads",
                          "Frames coded at once (0 or 1: on the streaming thread alone); "
                          "every count gives the same file",
                          0, TORVA_MAX_THREADS, DEFAULT_THREADS,
                          G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY));
    gst_type_mark_as_plugin_api(GST_TYPE_TORVA_ENC_MODE, 0);

    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_set_static_metadata(element_class, "TORVA encoder", "Codec/Encoder/Audio",
                                          "Encodes 16-bit stereo PCM as TORVA lossless audio "
                                          "(.torva files)",
                                          "TORVA developers");
}

static void gst_torva_enc_init(GstTorvaEnc* enc) {
    enc->mode = DEFAULT_MODE;
    enc->threads = DEFAULT_THREADS;
    enc->announced = TORVA_UNKNOWN_LENGTH;

    enc->sinkpad = gst_pad_new_from_static_template(&sink_template, "sink");
    gst_pad_set_chain_function(enc->sinkpad, GST_DEBUG_FUNCPTR(chain_samples));
    gst_pad_set_event_function(enc->sinkpad, GST_DEBUG_FUNCPTR(handle_sink_event));
    gst_element_add_pad(GST_ELEMENT(enc), enc->sinkpad);

    enc->srcpad = gst_pad_new_from_static_template(&src_template, "src");
    gst_pad_use_fixed_caps(enc->srcpad);
    gst_element_add_pad(GST_ELEMENT(enc), enc->srcpad);
}
