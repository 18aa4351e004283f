/*
 * Adapts ISA-L's streaming inflate to the C_GZ_INFLATE interface. Begin refuses reserved header
 * flags and resets the state with the gzip wrapper; Inflate runs isal_inflate and hands the
 * advanced pointers back, then records the input it took. Remember keeps the last 16 bytes taken,
 * and Error turns ISA-L's codes into zlib's texts, reading the trailer from those bytes to tell a
 * wrong CRC from a wrong length.
 */
#include "C_GZ_INFLATE_ISAL.h"

#include <string.h>

namespace {

/* Gzip header: ID1 ID2 CM FLG ...; flag bits 5 to 7 are reserved. */
const unsigned int k_gz_method_offset = 2;
const unsigned int k_gz_flags_offset = 3;
const unsigned char k_gz_method_deflate = 8;
const unsigned char k_gz_reserved_flags = 0xe0;
/* Trailer: CRC-32 then length, both little-endian. */
const unsigned int k_gz_trailer_size = 8;

unsigned int ReadLittle32(const unsigned char* p_bytes) {
    return (unsigned int)p_bytes[0] | ((unsigned int)p_bytes[1] << 8) |
           ((unsigned int)p_bytes[2] << 16) | ((unsigned int)p_bytes[3] << 24);
}

}  // namespace

C_GZ_INFLATE_ISAL::C_GZ_INFLATE_ISAL() : m_error_text(""), m_last_length(0) {
    memset(&m_state, 0, sizeof(m_state));
}

// Checks the flags only when at least four bytes are there and the method is deflate; any other
// method is left for isal_inflate to report.
int C_GZ_INFLATE_ISAL::Begin(const unsigned char* p_in, unsigned int p_in_length) {
    /* ISA-L ignores the reserved flags; zlib refuses them, and so do we. */
    if (p_in_length > k_gz_flags_offset && p_in[k_gz_method_offset] == k_gz_method_deflate &&
        (p_in[k_gz_flags_offset] & k_gz_reserved_flags) != 0) {
        m_error_text = "unknown header flags set";
        return -1;
    }
    isal_inflate_init(&m_state);
    m_state.crc_flag = ISAL_GZIP;
    m_last_length = 0;
    return 0;
}

/* Keeps the last bytes taken from the input, where a failed trailer is. */
void C_GZ_INFLATE_ISAL::Remember(const unsigned char* p_taken, unsigned int p_length) {
    // A sliding window of the last bytes taken, up to 16. Example: 10 kept and 4 new gives room
    // for 12 old bytes, capped at the 10 there, so 14 are kept.
    if (p_length >= GZ_INPUT_KEPT) {
        memcpy(m_last, p_taken + p_length - GZ_INPUT_KEPT, GZ_INPUT_KEPT);
        m_last_length = GZ_INPUT_KEPT;
        return;
    }
    unsigned int l_keep = GZ_INPUT_KEPT - p_length;
    if (l_keep > m_last_length) {
        l_keep = m_last_length;
    }
    memmove(m_last, m_last + m_last_length - l_keep, l_keep);
    memcpy(m_last + l_keep, p_taken, p_length);
    m_last_length = l_keep + p_length;
}

int C_GZ_INFLATE_ISAL::Inflate(const unsigned char*& p_in, unsigned int& p_in_length,
                               unsigned char*& p_out, unsigned int& p_out_length) {
    const unsigned char* l_in_start = p_in;
    m_state.next_in = const_cast<unsigned char*>(p_in);
    m_state.avail_in = p_in_length;
    m_state.next_out = p_out;
    m_state.avail_out = p_out_length;
    int l_ret = isal_inflate(&m_state);
    p_in = m_state.next_in;
    p_in_length = m_state.avail_in;
    p_out = m_state.next_out;
    p_out_length = m_state.avail_out;
    // Recorded before the result is checked, so the trailer is in m_last when Error needs it.
    Remember(l_in_start, (unsigned int)(p_in - l_in_start));
    if (l_ret < 0) {
        return Error(l_ret);
    }
    // With the gzip wrapper ISA-L reaches ISAL_BLOCK_FINISH only after the trailer, so END means
    // the member was checked.
    return (m_state.block_state == ISAL_BLOCK_FINISH) ? GZ_INFLATE_END : GZ_INFLATE_MORE;
}

/* zlib's wording for each failure, so that logs do not depend on the build. */
int C_GZ_INFLATE_ISAL::Error(int p_ret) {
    /* Bytes taken but not used (read ahead past the trailer). */
    unsigned int l_unused = (unsigned int)m_state.read_in_length / 8;
    switch (p_ret) {
        case ISAL_INVALID_BLOCK:
            m_error_text = "invalid block type";
            break;
        case ISAL_INVALID_SYMBOL:
            m_error_text = "invalid code";
            break;
        case ISAL_INVALID_LOOKBACK:
            m_error_text = "invalid distance too far back";
            break;
        case ISAL_INVALID_WRAPPER:
            m_error_text = "incorrect header check";
            break;
        case ISAL_UNSUPPORTED_METHOD:
            m_error_text = "unknown compression method";
            break;
        case ISAL_INCORRECT_CHECKSUM:
            if (m_state.block_state != ISAL_BLOCK_INPUT_DONE &&
                m_state.block_state != ISAL_BLOCK_FINISH &&
                m_state.block_state != ISAL_CHECKSUM_CHECK) {
                m_error_text = "header crc mismatch";
            } else if (m_last_length >= k_gz_trailer_size + l_unused &&
                       ReadLittle32(m_last + m_last_length - l_unused - k_gz_trailer_size) ==
                           m_state.crc) {
                /* The CRC-32 matched, so the length did not. */
                m_error_text = "incorrect length check";
            } else {
                m_error_text = "incorrect data check";
            }
            break;
        default:
            m_error_text = "data error";
            break;
    }
    return GZ_INFLATE_ERROR;
}
