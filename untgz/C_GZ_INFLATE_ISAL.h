/*
 * Inflate back end on ISA-L's streaming inflate (isal_inflate with the gzip
 * wrapper), which decompresses in well under half of zlib's time. It answers
 * as the zlib back end does, texts included.
 */
#ifndef UNTGZ_C_GZ_INFLATE_ISAL_H
#define UNTGZ_C_GZ_INFLATE_ISAL_H

#include <isa-l/igzip_lib.h>

#include "C_GZ_INFLATE.h"

class C_GZ_INFLATE_ISAL : public C_GZ_INFLATE {
  public:
    C_GZ_INFLATE_ISAL();

    int Begin(const unsigned char* p_in, unsigned int p_in_length) override;
    int Inflate(const unsigned char*& p_in, unsigned int& p_in_length, unsigned char*& p_out,
                unsigned int& p_out_length) override;
    const char* ErrorText() const override { return m_error_text; }
    const char* Name() const override { return "isal"; }

  private:
    C_GZ_INFLATE_ISAL(const C_GZ_INFLATE_ISAL&);
    C_GZ_INFLATE_ISAL& operator=(const C_GZ_INFLATE_ISAL&);

    enum { GZ_INPUT_KEPT = 16 };

    void Remember(const unsigned char* p_taken, unsigned int p_length);
    int Error(int p_ret);

    struct inflate_state m_state;
    const char* m_error_text;
    unsigned char m_last[GZ_INPUT_KEPT];
    unsigned int m_last_length;
};

#endif /* UNTGZ_C_GZ_INFLATE_ISAL_H */
