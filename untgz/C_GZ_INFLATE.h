/*
 * One inflate back end of the gzip reader (C_GZ_STREAM): decompresses one
 * gzip member at a time, header and trailer included. The reader finds where
 * members start and what follows the last one; the back end only inflates.
 * Which back end a build uses is chosen when it is configured.
 */
#ifndef UNTGZ_C_GZ_INFLATE_H
#define UNTGZ_C_GZ_INFLATE_H

class C_GZ_INFLATE {
  public:
    /* Results of Inflate. */
    enum t_gz_inflate_result { GZ_INFLATE_ERROR = -1, GZ_INFLATE_MORE = 0, GZ_INFLATE_END = 1 };

    virtual ~C_GZ_INFLATE() {}

    /* Prepares a new member whose first bytes (at least the 10 of a gzip
       header, unless the input ends sooner) are p_in[0 .. p_in_length). 0, or
       -1 with ErrorText set. */
    virtual int Begin(const unsigned char* p_in, unsigned int p_in_length) = 0;
    /* Inflates from p_in into p_out and advances both past what was used.
       GZ_INFLATE_MORE: more input or more output space is needed;
       GZ_INFLATE_END: the member ended and its CRC-32 and length matched, the
       bytes after it are left in p_in; GZ_INFLATE_ERROR: invalid data, with
       ErrorText set (zlib's wording). */
    virtual int Inflate(const unsigned char*& p_in, unsigned int& p_in_length,
                        unsigned char*& p_out, unsigned int& p_out_length) = 0;
    /* Text of the last error. */
    virtual const char* ErrorText() const = 0;
    /* "zlib" or "isal". */
    virtual const char* Name() const = 0;
};

#endif /* UNTGZ_C_GZ_INFLATE_H */
