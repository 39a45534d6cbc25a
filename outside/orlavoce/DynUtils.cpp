// OLVDynUtils: the screen reader's small utility library. The programs that
// read the reader's text catalogues (*.loc) call its decompressor:
//
//   int ZIP_uncompress(unsigned char* dest, uint32_t* destLen,
//                      const unsigned char* source, uint32_t sourceLen)
//
// `source` holds one zlib stream of `sourceLen` bytes; it is inflated into
// `dest`, a buffer of *destLen bytes. Nonzero on success, with *destLen set to
// the bytes written. Zero, with *destLen left alone, when an argument is
// null or empty, the stream is damaged or cut short, bytes follow its end, or
// its output would not fit the buffer. Nothing is ever written past
// dest + *destLen; on a failure the buffer may hold part of the output. The
// lengths are 32-bit, as the phone's were.
#include <zlib.h>

#include <cstdint>

extern "C" __attribute__((visibility("default"))) int ZIP_uncompress(unsigned char* dest, std::uint32_t* destLen,
                                                                      const unsigned char* source,
                                                                      std::uint32_t sourceLen) {
  if (dest == nullptr || destLen == nullptr || source == nullptr || *destLen == 0 || sourceLen == 0) return 0;
  uLongf written = *destLen;
  uLong consumed = sourceLen;
  // uncompress2 stops at the buffer's end (Z_BUF_ERROR) and reports a stream
  // that is damaged or incomplete (Z_DATA_ERROR); it tells how much input the
  // stream took, so trailing bytes are caught too.
  if (uncompress2(dest, &written, source, &consumed) != Z_OK || consumed != sourceLen) return 0;
  *destLen = static_cast<std::uint32_t>(written);
  return 1;
}
