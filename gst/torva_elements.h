/* gst/torva_elements.h: the GStreamer elements of the torva plugin.
 *
 *   torvadec  audio/x-torva in, 16-bit stereo PCM out (pull or push mode)
 *   torvaenc  16-bit stereo PCM in, audio/x-torva out
 *
 * and the type finder that names .torva files audio/x-torva. Each element
 * keeps its whole state in its instance; libtorva is used only through
 * torva.h. */
#ifndef TORVA_ELEMENTS_H
#define TORVA_ELEMENTS_H

#include <gst/gst.h>

G_BEGIN_DECLS

/* Caps of .torva files. */
#define TORVA_MEDIA_TYPE "audio/x-torva"

/* PCM of the files: 16-bit little-endian stereo, left then right. */
#define TORVA_RAW_CAPS                                                                             \
    "audio/x-raw, format=(string)S16LE, layout=(string)interleaved, channels=(int)2, "             \
    "rate=(int)[1, MAX], channel-mask=(bitmask)0x3"

#define GST_TYPE_TORVA_DEC (gst_torva_dec_get_type())
G_DECLARE_FINAL_TYPE(GstTorvaDec, gst_torva_dec, GST, TORVA_DEC, GstElement)

#define GST_TYPE_TORVA_ENC (gst_torva_enc_get_type())
G_DECLARE_FINAL_TYPE(GstTorvaEnc, gst_torva_enc, GST, TORVA_ENC, GstElement)

#define GST_TYPE_TORVA_ENC_MODE (gst_torva_enc_mode_get_type())
GType gst_torva_enc_mode_get_type(void);

GST_ELEMENT_REGISTER_DECLARE(torvadec)
GST_ELEMENT_REGISTER_DECLARE(torvaenc)

/* Registers the type finder of .torva files with plugin. */
gboolean torva_register_type_finder(GstPlugin* plugin);

G_END_DECLS

#endif
