/* wavexport.h: decode a .torva file into a WAV image in memory.
 *
 * The library comes in two builds with the same behaviour and the same three
 * functions: libwavexport-avx.so for processors with AVX, libwavexport.so
 * for any x86-64 processor. A host loads one of them (with dlopen, or by
 * linking) and calls, from one thread at a time:
 *
 *   uint32_t n = EXPORT_SIZE(path);        size of the image in bytes
 *   void* p = EXPORT_WAV(path, threads);   decode; p is the image's first byte
 *   ... read the n bytes at p ...
 *   EXPORT_DELETE();                       release the image
 *
 * The image holds the bytes of the WAV file the .torva file was made from:
 * the WAV header, the samples, then up to 4,096 bytes that followed the
 * samples. Its size is the RIFF size field plus 8 (unsigned 32-bit sum).
 *
 * Ownership: the library allocates the image and owns it. The host never
 * frees it and never writes into it. The image stays valid until
 * EXPORT_DELETE. The library remembers only the latest image: call
 * EXPORT_DELETE once per image, before the next EXPORT_WAV. An image still
 * held when EXPORT_WAV runs again is left allocated (the host may still be
 * reading it) and can no longer be released.
 *
 * Console: the library prints on the process's standard output, one flushed
 * line at a time, and never ends the host process.
 *
 * EXPORT_WAV(path, threads)
 *   Decodes the file into a new image and returns its address. threads is the
 *   number of frames decoded at once: 0 or 1 decode on the calling thread,
 *   2 to 1,024 on the calling thread and that many workers less one (all
 *   joined before the call returns). Values below 0 count as 0, values
 *   above 1,024 as 1,024. Every thread count gives the same image.
 *   Prints one line "Total Time: <seconds> seconds" when it returns an image.
 *   A file that cannot be used prints one line and the result is NULL (no
 *   image is made):
 *     "TORVA file could not read!"                    cannot be opened
 *     "Only TORVA file type is supported for input!"  not a .torva file
 *     "TORVA file is incomplete!"                     header cut short
 *     "TORVA header is damaged!"                      impossible header fields
 *                                                     (EXPORT_WAV only)
 *   A damaged file still gives an image of full size; each damaged frame is
 *   reported by a line "The decoded file has a corruption in the frame N!
 *   (around byte M)", and a file that ends early or would decode to more bytes
 *   than the image holds is reported by one line as well. Those lines come
 *   before the time line. The result is also NULL, after one line, when memory
 *   or a worker thread cannot be had, or the file cannot be read.
 *
 * EXPORT_SIZE(path)
 *   Reads only the file's header and returns the size of the image that
 *   EXPORT_WAV makes from it. Prints nothing for a usable file; a file that
 *   cannot be used prints the same lines as EXPORT_WAV and the result is 0.
 *   It does not touch the current image.
 *
 * EXPORT_DELETE()
 *   Releases the current image, if any. Prints nothing. Calling it again, or
 *   with no image, does nothing.
 */
#ifndef WAVEXPORT_H
#define WAVEXPORT_H

#include <stdint.h>

#if defined(WAVEXPORT_BUILDING)
#define WAVEXPORT_API __attribute__((visibility("default")))
#else
#define WAVEXPORT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

WAVEXPORT_API void* EXPORT_WAV(const char* path, int32_t threads);
WAVEXPORT_API uint32_t EXPORT_SIZE(const char* path);
WAVEXPORT_API void EXPORT_DELETE(void);

#ifdef __cplusplus
}
#endif

#endif
