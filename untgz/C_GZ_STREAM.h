/*
 * Decompressing reader of a gzip file on a unit path, with the results of
 * zlib's gzread: concatenated members are read one after the other, each
 * member's CRC-32 and length are checked, bytes after the last member that do
 * not start a new one are ignored, and a file that does not start as gzip is
 * passed through unchanged. Input comes through the platform's descriptor
 * calls so that a removed medium fails the read.
 *
 * The inflating itself is done by a back end (C_GZ_INFLATE): ISA-L in builds
 * configured with it, zlib otherwise; both give the same bytes and results.
 */
#ifndef UNTGZ_C_GZ_STREAM_H
#define UNTGZ_C_GZ_STREAM_H

#include "C_GZ_INFLATE.h"

/* Compressed input is read from the medium in pieces this large. */
#define GZ_STREAM_INPUT_SIZE (512 * 1024)

class C_GZ_STREAM {
  public:
    /* With the build's back end. */
    C_GZ_STREAM();
    /* With the given back end, which the stream then owns (null: every Open
       fails). */
    explicit C_GZ_STREAM(C_GZ_INFLATE* p_inflate);
    ~C_GZ_STREAM();

    /* 0, or -1 with errno set. */
    int Open(const char* p_path);
    /* Bytes placed in p_buffer, 0 at the end of the data, -1 on an error. A
       stream cut short gives its last bytes first, then -1. */
    int Read(unsigned char* p_buffer, unsigned int p_length);
    /* 0, or -1 when the stream had an error or the file could not be closed. */
    int Close();
    /* Text of the last error ("" when none). */
    const char* ErrorText() const { return m_error_text; }
    /* Name of the inflate back end ("zlib" or "isal"). */
    const char* BackEnd() const { return (m_inflate != nullptr) ? m_inflate->Name() : "none"; }

  private:
    enum t_gz_state { GZ_LOOK, GZ_INFLATE, GZ_COPY, GZ_DONE };

    C_GZ_STREAM(const C_GZ_STREAM&);
    C_GZ_STREAM& operator=(const C_GZ_STREAM&);

    int Fill();
    int Fail(const char* p_text);
    int Look();

    C_GZ_INFLATE* m_inflate;
    int m_fd;
    int m_member_seen;
    int m_input_end;
    int m_failed;
    const char* m_error_text;
    t_gz_state m_state;
    const unsigned char* m_next_in;
    unsigned int m_avail_in;
    unsigned char m_input[GZ_STREAM_INPUT_SIZE];
};

#endif /* UNTGZ_C_GZ_STREAM_H */
