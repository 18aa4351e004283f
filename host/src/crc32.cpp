// The CRC-32 of the checksum services: zlib's CRC (the gzip one), computed
// with ISA-L's carry-less multiply where the build has it, several times
// faster on large files and the same value.
#include "host_internal.h"

#if defined(HOST_CRC_ISAL)
#include <isa-l/crc.h>
#else
#include <zlib.h>
#endif

#include <climits>

namespace host {
namespace internal {

uint32_t crc32Update(uint32_t crc, const unsigned char* bytes, size_t length) {
#if defined(HOST_CRC_ISAL)
    return crc32_gzip_refl(crc, bytes, static_cast<uint64_t>(length));
#else
    // zlib takes an unsigned length: pieces of at most UINT_MAX bytes.
    while (length > 0) {
        uInt piece = length > UINT_MAX ? UINT_MAX : static_cast<uInt>(length);
        crc = static_cast<uint32_t>(crc32(crc, bytes, piece));
        bytes += piece;
        length -= piece;
    }
    return crc;
#endif
}

}  // namespace internal
}  // namespace host
