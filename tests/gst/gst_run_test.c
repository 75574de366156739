/* tests/gst/gst_run_test.c: runs a pipeline description to its end as
 * gst-launch-1.0 does, for the cases that end in an ERROR.
 *
 *   gst_run_test PIPELINE-DESCRIPTION...
 *
 * gst-launch-1.0 (1.22) quits its main loop on an ERROR from a bus sync
 * handler: an ERROR that a streaming thread posts before the loop runs (a
 * pipeline that fails before it prerolls) quits nothing, and it waits for
 * ever. This program takes the messages off the bus in their order instead:
 * PAUSED, PLAYING once prerolled, until EOS or the first ERROR. It prints
 * each WARNING and ERROR on the standard error as gst-launch-1.0 does
 * ("WARNING: from element PATH: TEXT", "ERROR: from element PATH: TEXT",
 * then "Additional debug info:" and the details), and exits with 0 at EOS,
 * 1 after an ERROR or when the pipeline does not start, 2 when it cannot be
 * made. */
#include <stdio.h>

#include <gst/gst.h>

/* Prints a WARNING or an ERROR. */
static void print_message(GstMessage* message) {
    GError* error = NULL;
    gchar* debug = NULL;
    const gboolean is_error = GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
    if (is_error)
        gst_message_parse_error(message, &error, &debug);
    else
        gst_message_parse_warning(message, &error, &debug);
    gchar* path = gst_object_get_path_string(GST_MESSAGE_SRC(message));
    fprintf(stderr, "%s: from element %s: %s\n", is_error ? "ERROR" : "WARNING", path,
            error->message);
    if (debug != NULL)
        fprintf(stderr, "Additional debug info:\n%s\n", debug);
    g_free(path);
    g_free(debug);
    g_error_free(error);
}

/* Prints the warnings and errors posted so far. */
static void print_posted(GstBus* bus) {
    GstMessage* message;
    while ((message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR | GST_MESSAGE_WARNING))) {
        print_message(message);
        gst_message_unref(message);
    }
}

/* Takes messages until one of `types` (or an ERROR), printing warnings and
 * errors; returns its type (an ERROR's is GST_MESSAGE_ERROR). */
static GstMessageType wait_for(GstBus* bus, GstMessageType types) {
    for (;;) {
        GstMessage* message = gst_bus_timed_pop_filtered(
            bus, GST_CLOCK_TIME_NONE, types | GST_MESSAGE_ERROR | GST_MESSAGE_WARNING);
        const GstMessageType type = GST_MESSAGE_TYPE(message);
        if (type == GST_MESSAGE_ERROR || type == GST_MESSAGE_WARNING)
            print_message(message);
        gst_message_unref(message);
        if (type != GST_MESSAGE_WARNING)
            return type;
    }
}

int main(int argc, char** argv) {
    gst_init(&argc, &argv);
    if (argc < 2) {
        fprintf(stderr, "usage: %s PIPELINE-DESCRIPTION...\n", argv[0]);
        return 2;
    }
    GError* error = NULL;
    GstElement* element = gst_parse_launchv((const gchar**)argv + 1, &error);
    if (element == NULL || error != NULL) {
        fprintf(stderr, "the pipeline cannot be made: %s\n", error ? error->message : "");
        g_clear_error(&error);
        if (element != NULL)
            gst_object_unref(element);
        return 2;
    }
    GstElement* pipeline = element;
    if (!GST_IS_PIPELINE(element)) {
        pipeline = gst_pipeline_new(NULL);
        gst_bin_add(GST_BIN(pipeline), element);
    }
    GstBus* bus = gst_element_get_bus(pipeline);

    gboolean ended = FALSE;
    const GstStateChangeReturn paused = gst_element_set_state(pipeline, GST_STATE_PAUSED);
    if (paused == GST_STATE_CHANGE_FAILURE) {
        print_posted(bus);
    } else if (paused != GST_STATE_CHANGE_ASYNC ||
               wait_for(bus, GST_MESSAGE_ASYNC_DONE) == GST_MESSAGE_ASYNC_DONE) {
        if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            print_posted(bus);
        else
            ended = wait_for(bus, GST_MESSAGE_EOS) == GST_MESSAGE_EOS;
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    gst_deinit();
    return ended ? 0 : 1;
}
