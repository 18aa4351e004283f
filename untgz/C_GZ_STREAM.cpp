#include "C_GZ_STREAM.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include <new>

#include <platform/fileio.h>
#include <platform/kernel.h>

#if defined(UNIT_INFLATE_ISAL)
#include "C_GZ_INFLATE_ISAL.h"
#else
#include "C_GZ_INFLATE_ZLIB.h"
#endif

namespace {

/* Bytes looked at before a member starts: the fixed part of a gzip header. */
const unsigned int k_gz_header_size = 10;

C_GZ_INFLATE* NewBuildInflate() {
#if defined(UNIT_INFLATE_ISAL)
    return new (std::nothrow) C_GZ_INFLATE_ISAL();
#else
    return new (std::nothrow) C_GZ_INFLATE_ZLIB();
#endif
}

}  // namespace

C_GZ_STREAM::C_GZ_STREAM() : C_GZ_STREAM(NewBuildInflate()) {}

C_GZ_STREAM::C_GZ_STREAM(C_GZ_INFLATE* p_inflate)
    : m_inflate(p_inflate),
      m_fd(-1),
      m_member_seen(0),
      m_input_end(0),
      m_failed(0),
      m_error_text(""),
      m_state(GZ_DONE),
      m_next_in(m_input),
      m_avail_in(0) {}

C_GZ_STREAM::~C_GZ_STREAM() {
    Close();
    delete m_inflate;
}

int C_GZ_STREAM::Open(const char* p_path) {
    if (m_fd >= 0) {
        Close();
    }
    if (m_inflate == nullptr) {
        errnoSet(ENOMEM);
        return -1;
    }
    m_member_seen = 0;
    m_input_end = 0;
    m_failed = 0;
    m_error_text = "";
    m_state = GZ_LOOK;
    m_next_in = m_input;
    m_avail_in = 0;
    m_fd = fsOpen(p_path, O_RDONLY, 0);
    return (m_fd >= 0) ? 0 : -1;
}

int C_GZ_STREAM::Close() {
    int l_result = m_failed ? -1 : 0;
    if (m_fd >= 0) {
        if (fsClose(m_fd) != 0) {
            l_result = -1;
        }
        m_fd = -1;
    }
    m_state = GZ_DONE;
    return l_result;
}

int C_GZ_STREAM::Fail(const char* p_text) {
    m_failed = 1;
    m_error_text = p_text;
    return -1;
}

/* Moves the unread input to the front and reads more after it. */
int C_GZ_STREAM::Fill() {
    if (m_avail_in > 0 && m_next_in != m_input) {
        memmove(m_input, m_next_in, m_avail_in);
    }
    m_next_in = m_input;
    ssize_t l_n = fsRead(m_fd, m_input + m_avail_in, sizeof(m_input) - m_avail_in);
    if (l_n < 0) {
        return Fail("read error");
    }
    if (l_n == 0) {
        m_input_end = 1;
    }
    m_avail_in += (unsigned int)l_n;
    return 0;
}

/* Decides what the next input bytes are: a gzip member, plain data (only at
   the start of the file), or the end. 0, or -1 on an error. */
int C_GZ_STREAM::Look() {
    while (m_avail_in < k_gz_header_size && !m_input_end) {
        if (Fill() != 0) {
            return -1;
        }
    }
    if (m_avail_in >= 2 && m_next_in[0] == 0x1f && m_next_in[1] == 0x8b) {
        if (m_inflate->Begin(m_next_in, m_avail_in) != 0) {
            return Fail(m_inflate->ErrorText());
        }
        m_state = GZ_INFLATE;
    } else if (!m_member_seen && m_avail_in > 0) {
        m_state = GZ_COPY;
    } else {
        /* Whatever follows the last member is not part of the data. */
        m_state = GZ_DONE;
    }
    return 0;
}

int C_GZ_STREAM::Read(unsigned char* p_buffer, unsigned int p_length) {
    if (m_fd < 0) {
        errnoSet(EBADF);
        return -1;
    }
    if (m_failed) {
        return -1;
    }
    unsigned int l_done = 0;
    while (l_done < p_length && m_state != GZ_DONE) {
        if (m_state == GZ_LOOK) {
            if (Look() != 0) {
                return -1;
            }
            continue;
        }
        if (m_avail_in == 0 && !m_input_end && Fill() != 0) {
            return -1;
        }
        if (m_state == GZ_COPY) {
            if (m_avail_in == 0) {
                m_state = GZ_DONE;
                continue;
            }
            unsigned int l_count = p_length - l_done;
            if (l_count > m_avail_in) {
                l_count = m_avail_in;
            }
            memcpy(p_buffer + l_done, m_next_in, l_count);
            m_next_in += l_count;
            m_avail_in -= l_count;
            l_done += l_count;
            continue;
        }
        /* A back end may hold input of its own: it is called even when the
           file has no more, and only a call that moves nothing means the
           member was cut short. */
        const unsigned char* l_in_before = m_next_in;
        unsigned char* l_out = p_buffer + l_done;
        unsigned int l_out_length = p_length - l_done;
        int l_ret = m_inflate->Inflate(m_next_in, m_avail_in, l_out, l_out_length);
        int l_moved = (m_next_in != l_in_before || p_length - l_out_length != l_done) ? 1 : 0;
        l_done = p_length - l_out_length;
        if (l_ret == C_GZ_INFLATE::GZ_INFLATE_END) {
            m_member_seen = 1;
            m_state = GZ_LOOK;
        } else if (l_ret == C_GZ_INFLATE::GZ_INFLATE_ERROR) {
            return Fail(m_inflate->ErrorText());
        } else if (!l_moved) {
            if (m_input_end) {
                /* Hand over what was decompressed; the next read reports the
                   loss. */
                Fail("unexpected end of file");
                return (l_done > 0) ? (int)l_done : -1;
            }
            if (m_avail_in == sizeof(m_input)) {
                return Fail("inflate failure");
            }
            if (Fill() != 0) {
                return -1;
            }
        }
    }
    return (int)l_done;
}
