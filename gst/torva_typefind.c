/* gst/torva_typefind.c: names .torva files audio/x-torva.
 *
 * A .torva file starts with the 11 ASCII bytes "TORVA x.y.z" (the decoder
 * checks only "TORVA"; the version part may differ) and a mode byte, 0
 * (Normal) or 1 (Fast). All of it found: certain; "TORVA" alone: likely. */
#include <string.h>

#include "torva_elements.h"

enum { magic_bytes = 5, version_end = 11, head_bytes = 12 };

static void find_torva(GstTypeFind* find, gpointer unused) {
    (void)unused;
    const guint8* head = gst_type_find_peek(find, 0, magic_bytes);
    if (head == NULL || memcmp(head, "TORVA", magic_bytes) != 0)
        return;
    GstTypeFindProbability probability = GST_TYPE_FIND_LIKELY;
    head = gst_type_find_peek(find, 0, head_bytes);
    if (head != NULL && head[magic_bytes] == ' ' && head[version_end] <= 1)
        probability = GST_TYPE_FIND_MAXIMUM;
    gst_type_find_suggest_empty_simple(find, probability, TORVA_MEDIA_TYPE);
}

gboolean torva_register_type_finder(GstPlugin* plugin) {
    GstCaps* caps = gst_caps_new_empty_simple(TORVA_MEDIA_TYPE);
    const gboolean registered = gst_type_find_register(plugin, TORVA_MEDIA_TYPE, GST_RANK_PRIMARY,
                                                       find_torva, "torva", caps, NULL, NULL);
    gst_caps_unref(caps);
    return registered;
}
