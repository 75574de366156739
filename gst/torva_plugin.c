/* gst/torva_plugin.c: the torva plugin (libgsttorva.so): the type finder of
 * .torva files and the elements torvadec and torvaenc. */
#include "torva_elements.h"

#include <torva.h>

static gboolean init_plugin(GstPlugin* plugin) {
    gboolean registered = torva_register_type_finder(plugin);
    registered &= GST_ELEMENT_REGISTER(torvadec, plugin);
    registered &= GST_ELEMENT_REGISTER(torvaenc, plugin);
    return registered;
}

#define PACKAGE "torva"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, torva,
                  "TORVA lossless audio: .torva type finder, decoder and encoder", init_plugin,
                  TORVA_VERSION_STRING, "MIT/X11", "TORVA", "Unknown package origin")
