/* tests/gst/gst_race_test.c: torvadec in decodebin pushes nothing before
 * decodebin has exposed its pad.
 *
 *   gst_race_test FILE.torva
 *
 * Plays "filesrc ! decodebin ! fakesink". decodebin sets the torvadec it
 * plugs to PAUSED, and only after that exposes (and links) a source pad
 * torvadec had when it was plugged. The test holds decodebin's thread there,
 * in the bus's sync handler for torvadec's state change to PAUSED, until
 * torvadec has pushed its first buffer or EOS from its own thread (if it has
 * not already): so the interleaving that once lost the stream now always
 * happens. When that first buffer or EOS comes, decodebin must have a source
 * pad, linked; then the pipeline must preroll and play to EOS. Prints
 * "passed" or what failed. */
#include <stdio.h>
#include <string.h>

#include <gst/gst.h>

typedef struct Race {
    GMutex lock;
    GCond cond;
    GstElement* decodebin;
    GstElement* decoder;  /* torvadec */
    gboolean held;        /* decodebin's thread was held (once) */
    gboolean data_pushed; /* torvadec pushed its first buffer or EOS */
    gboolean exposed;     /* decodebin had a linked source pad then */
    gboolean released;    /* the test gives up: nothing is held any more */
} Race;

/* Whether one of decodebin's source pads is linked. */
static gboolean has_linked_src_pad(GstElement* bin) {
    gboolean linked = FALSE;
    GST_OBJECT_LOCK(bin);
    for (GList* pads = bin->srcpads; pads != NULL && !linked; pads = pads->next)
        linked = gst_pad_is_linked(GST_PAD(pads->data));
    GST_OBJECT_UNLOCK(bin);
    return linked;
}

/* On torvadec's source pad: notes the first buffer or EOS. */
static GstPadProbeReturn watch_src(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    (void)pad;
    Race* race = data;
    if ((info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) &&
        GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) != GST_EVENT_EOS)
        return GST_PAD_PROBE_OK;
    g_mutex_lock(&race->lock);
    const gboolean first = !race->data_pushed;
    if (first) {
        race->data_pushed = TRUE;
        race->exposed = has_linked_src_pad(race->decodebin);
        g_cond_broadcast(&race->cond);
    }
    g_mutex_unlock(&race->lock);
    if (first)
        gst_element_post_message(
            race->decodebin, gst_message_new_application(GST_OBJECT(race->decodebin),
                                                         gst_structure_new_empty("data-pushed")));
    return GST_PAD_PROBE_REMOVE;
}

/* Holds the thread that set torvadec to PAUSED (decodebin's) until
 * torvadec has pushed data. */
static GstBusSyncReply hold_decodebin(GstBus* bus, GstMessage* message, gpointer data) {
    (void)bus;
    Race* race = data;
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_STATE_CHANGED)
        return GST_BUS_PASS;
    GstState old_state, new_state;
    gst_message_parse_state_changed(message, &old_state, &new_state, NULL);
    g_mutex_lock(&race->lock);
    if (race->decoder != NULL && GST_MESSAGE_SRC(message) == GST_OBJECT(race->decoder) &&
        old_state == GST_STATE_READY && new_state == GST_STATE_PAUSED && !race->held) {
        race->held = TRUE;
        while (!race->data_pushed && !race->released)
            g_cond_wait(&race->cond, &race->lock);
    }
    g_mutex_unlock(&race->lock);
    return GST_BUS_PASS;
}

static void watch_pad(GstElement* element, GstPad* pad, gpointer data) {
    (void)element;
    if (GST_PAD_IS_SRC(pad))
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
                          watch_src, data, NULL);
}

static gboolean watch_existing_pad(GstElement* element, GstPad* pad, gpointer data) {
    watch_pad(element, pad, data);
    return TRUE;
}

/* A torvadec added inside decodebin is watched. */
static void element_added(GstBin* bin, GstBin* sub_bin, GstElement* element, gpointer data) {
    (void)bin;
    Race* race = data;
    GstElementFactory* factory = gst_element_get_factory(element);
    if (factory == NULL || strcmp(GST_OBJECT_NAME(factory), "torvadec") != 0)
        return;
    g_mutex_lock(&race->lock);
    race->decodebin = GST_ELEMENT(sub_bin);
    race->decoder = element;
    g_mutex_unlock(&race->lock);
    /* Its source pad, now or once added. */
    g_signal_connect(element, "pad-added", G_CALLBACK(watch_pad), race);
    gst_element_foreach_src_pad(element, watch_existing_pad, race);
}

/* Waits for a message of the type (or an error, which is printed). */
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

int main(int argc, char** argv) {
    gst_init(&argc, &argv);
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE.torva\n", argv[0]);
        return 2;
    }
    GError* error = NULL;
    GstElement* pipeline =
        gst_parse_launch("filesrc name=source ! decodebin ! fakesink sync=false", &error);
    if (pipeline == NULL) {
        printf("cannot make the pipeline: %s\n", error->message);
        g_error_free(error);
        return 2;
    }
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "source");
    g_object_set(source, "location", argv[1], NULL);
    gst_object_unref(source);
    Race race;
    memset(&race, 0, sizeof race);
    g_mutex_init(&race.lock);
    g_cond_init(&race.cond);
    g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(element_added), &race);
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, hold_decodebin, &race, NULL);
    gst_object_unref(bus);

    const char* failed = NULL;
    if (gst_element_set_state(pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        failed = "the pipeline does not start";
    } else if (!wait_for(pipeline, GST_MESSAGE_APPLICATION)) {
        failed = "no buffer or EOS from torvadec";
    } else {
        g_mutex_lock(&race.lock);
        const gboolean exposed = race.exposed;
        g_mutex_unlock(&race.lock);
        if (!exposed)
            failed = "torvadec pushed data before decodebin exposed its pad";
        else if (!wait_for(pipeline, GST_MESSAGE_ASYNC_DONE))
            failed = "no preroll";
        else if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE ||
                 !wait_for(pipeline, GST_MESSAGE_EOS))
            failed = "no EOS";
    }
    g_mutex_lock(&race.lock);
    race.released = TRUE;
    g_cond_broadcast(&race.cond);
    g_mutex_unlock(&race.lock);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    g_cond_clear(&race.cond);
    g_mutex_clear(&race.lock);
    printf("%s\n", failed == NULL ? "passed" : failed);
    gst_deinit();
    return failed == NULL ? 0 : 1;
}
