/*
 * What the host's sources share among themselves: the call records behind
 * every recorded operation, the side-file reader and the resets. Not part of
 * any public header.
 */
#ifndef HOST_SRC_HOST_INTERNAL_H
#define HOST_SRC_HOST_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <string>

#include <host/simulation.h>

namespace host {
namespace internal {

/* Records a call and returns the result configured for op. */
int record(Op op, long long a = 0, long long b = 0);
/* Runs the unload handler, if any (outside every lock). */
void runUnloadHandler();
/* Reads key from the side file at the unit path: 0 with value (maybe empty), or -1 with value
 * empty. */
int readKeyValue(const char* path, const char* key, std::string& value);
/* zlib's CRC-32 of bytes, continuing crc (0 to start). */
uint32_t crc32Update(uint32_t crc, const unsigned char* bytes, size_t length);
void resetServices();
void resetSyslog();

}  // namespace internal
}  // namespace host

#endif /* HOST_SRC_HOST_INTERNAL_H */
