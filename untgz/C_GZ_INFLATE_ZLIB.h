/*
 * Inflate back end on zlib: the reference, and the fallback of builds
 * without ISA-L.
 */
#ifndef UNTGZ_C_GZ_INFLATE_ZLIB_H
#define UNTGZ_C_GZ_INFLATE_ZLIB_H

#include <zlib.h>

#include "C_GZ_INFLATE.h"

class C_GZ_INFLATE_ZLIB : public C_GZ_INFLATE {
  public:
    C_GZ_INFLATE_ZLIB();
    ~C_GZ_INFLATE_ZLIB() override;

    int Begin(const unsigned char* p_in, unsigned int p_in_length) override;
    int Inflate(const unsigned char*& p_in, unsigned int& p_in_length, unsigned char*& p_out,
                unsigned int& p_out_length) override;
    const char* ErrorText() const override { return m_error_text; }
    const char* Name() const override { return "zlib"; }

  private:
    /* Declared but not defined, so copying fails: two copies of one z_stream would share its
       internal state and end it twice. */
    C_GZ_INFLATE_ZLIB(const C_GZ_INFLATE_ZLIB&);
    C_GZ_INFLATE_ZLIB& operator=(const C_GZ_INFLATE_ZLIB&);

    z_stream m_strm;
    /* Nonzero once inflateInit2 has succeeded; Begin then resets instead of initialising again,
       and the destructor calls inflateEnd only then. */
    int m_ready;
    const char* m_error_text;
};

#endif /* UNTGZ_C_GZ_INFLATE_ZLIB_H */
