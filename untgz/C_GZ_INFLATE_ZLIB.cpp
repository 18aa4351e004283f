/*
 * Adapts zlib's inflate to the C_GZ_INFLATE interface. Begin creates the stream on first use and
 * only resets it for later members, so one allocation serves the whole file. Inflate runs one
 * inflate call and hands the advanced pointers back, mapping zlib's codes onto MORE, END and
 * ERROR.
 */
#include "C_GZ_INFLATE_ZLIB.h"

#include <string.h>

C_GZ_INFLATE_ZLIB::C_GZ_INFLATE_ZLIB() : m_ready(0), m_error_text("") {
    memset(&m_strm, 0, sizeof(m_strm));
}

C_GZ_INFLATE_ZLIB::~C_GZ_INFLATE_ZLIB() {
    if (m_ready) {
        inflateEnd(&m_strm);
    }
}

int C_GZ_INFLATE_ZLIB::Begin(const unsigned char*, unsigned int) {
    /* The state is kept from member to member and only reset. */
    int l_ret = m_ready ? inflateReset(&m_strm) : inflateInit2(&m_strm, 15 + 16);
    if (l_ret != Z_OK) {
        m_error_text = "out of memory";
        return -1;
    }
    m_ready = 1;
    return 0;
}

int C_GZ_INFLATE_ZLIB::Inflate(const unsigned char*& p_in, unsigned int& p_in_length,
                               unsigned char*& p_out, unsigned int& p_out_length) {
    m_strm.next_in = const_cast<unsigned char*>(p_in);
    m_strm.avail_in = p_in_length;
    m_strm.next_out = p_out;
    m_strm.avail_out = p_out_length;
    int l_ret = inflate(&m_strm, Z_NO_FLUSH);
    p_in = m_strm.next_in;
    p_in_length = m_strm.avail_in;
    p_out = m_strm.next_out;
    p_out_length = m_strm.avail_out;
    switch (l_ret) {
        case Z_STREAM_END:
            return GZ_INFLATE_END;
        case Z_OK:
        case Z_BUF_ERROR: /* no progress possible: the caller supplies more */
            return GZ_INFLATE_MORE;
        case Z_NEED_DICT:
        case Z_DATA_ERROR:
            // Keeps zlib's own message, which is the wording the ISA-L back end copies.
            m_error_text = (m_strm.msg != nullptr) ? m_strm.msg : "data error";
            return GZ_INFLATE_ERROR;
        default:
            m_error_text = "inflate failure";
            return GZ_INFLATE_ERROR;
    }
}
