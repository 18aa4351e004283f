/*
 * Extractor of gzip-compressed tar archives (the country archives of the
 * upgrade medium). The caller's task reads and decompresses 64 KiB blocks;
 * for each block a short-lived writer task "TarWrtTask" interprets the tar
 * records and writes the files, so reading overlaps with writing.
 *
 * Result 0 means that every entry of the archive was written whole: a file
 * or folder that cannot be created, a failed write, an archive cut inside an
 * entry or a header, an invalid header and a cancellation all give -1. Pax
 * extended headers ("path" and "size" records) and GNU long names apply to
 * the entry that follows; they are never written as files. A volume label is
 * skipped. Entries that would not be restored as what they are give -1
 * before anything is written for them: sparse files (GNU type 'S' and pax
 * "GNU.sparse.*" records), continuations of another volume ('M'), files of
 * 4 GiB or more (a FAT card cannot hold them), and entries that break the
 * caller's entry rule (untgz_entry_rule.h). Sizes in octal or in GNU's
 * base-256 form are read.
 *
 * Untar waits without limit for its writer tasks (each one handles one
 * block); the other calls return at once.
 */
#ifndef UNTGZ_C_UNTGZ_H
#define UNTGZ_C_UNTGZ_H

#include <stdio.h>

#include <atomic>

#include <platform/kernel.h>

#include "C_GZ_STREAM.h"
#include "untgz_entry_rule.h"

#define UNTGZ_BLOCK_SIZE 512
#define UNTGZ_READ_SIZE 65536
#define UNTGZ_PATH_SIZE 256
#define UNTGZ_NAME_SIZE 255
/* Longest entry name: prefix (155) + "/" + name (100) + NUL, rounded up. */
#define UNTGZ_ENTRY_SIZE 512
/* Largest pax extended header or GNU long-name record kept. */
#define UNTGZ_EXT_SIZE 8192
/* Smallest file a FAT card cannot hold. */
#define UNTGZ_FILE_SIZE_LIMIT 0x100000000ULL

/* POSIX ustar header. */
struct tar_t {
    char name[100];
    char mode[8];
    char uid[8];
    char gid[8];
    char size[12];
    char mtime[12];
    char chksum[8];
    char typeflag;
    char linkname[100];
    char magic[6];
    char version[2];
    char uname[32];
    char gname[32];
    char devmajor[8];
    char devminor[8];
    char prefix[155];
    char padding[12];
};

class C_UNTGZ {
  public:
    /* The singleton, created on first use; null when it cannot be allocated. */
    static C_UNTGZ* GetInstance();
    /* Frees the singleton when the module goes: its memory would otherwise be
       lost with the module's pointer to it. 0 when freed or absent, -1 when an
       extraction still runs (it is kept). Only for the module's unload, when no
       task may still call GetInstance. Returns at once. */
    static int ReleaseInstance();

    /* Extracts p_tar_file; each entry name is appended to the text prefix
       p_dest_folder. 0 on success, -1 on any failure or cancellation. */
    int Untar(char const* p_tar_file, char const* p_dest_folder, int p_verbose, int p_abs_path);
    /* The same with an entry rule for this extraction only; p_rule_folder
       names the folder of UNTGZ_ENTRY_UNDER_FOLDER (one name, no "/") and is
       not used by the other rules. -1 for a rule or folder not understood. */
    int Untar(char const* p_tar_file, char const* p_dest_folder, int p_verbose, int p_abs_path,
              t_untgz_entry_rule p_rule, char const* p_rule_folder);
    /* Asks a running extraction to stop at the next block. Always 0. */
    int CancelUntar();
    /* Bytes written so far and 0 during an extraction; 0 bytes and -1 otherwise. */
    int GetProgression(unsigned long long& p_bytes);

    int DoUnArchive();
    static int StaticWriteTask(C_UNTGZ* p_instance);
    /* Interprets one block; p_length < 512 only for the cut end of an archive.
       0, or -1 when the extraction must stop. */
    int UntarBlock(unsigned char* p_block, unsigned int p_length = UNTGZ_BLOCK_SIZE);
    /* Writes the data blocks of the current entry that follow in p_data at
       once; gives the bytes consumed (a multiple of 512, possibly 0) or -1. */
    long WriteDataRun(unsigned char* p_data, unsigned long p_length);
    /* Header checksum over unsigned (0) or signed (1) bytes. */
    static int CheckSum(tar_t* p_header, int p_signed);
    /* Opens p_name for writing, creating its missing folders; null on failure (logged). */
    FILE* CreatePath(char* p_name);
    /* 0, or -1 when the bytes could not all be written (logged). */
    int cvtWrite(unsigned char* p_blk, unsigned long p_length, FILE* p_fp);

    /* Called by the reader after each block, before the cancel test; lets a
       test act at a known block boundary. Null in normal use. */
    static void (*m_block_hook)(int p_loop);

    static C_UNTGZ* m_pInstance;

  private:
    /* How an entry's target stands against the destination. */
    enum t_untgz_target {
        UNTGZ_TARGET_SAFE = 0,
        UNTGZ_TARGET_OUTSIDE = 1, /* a ".." step, an empty name or outside the prefix */
        UNTGZ_TARGET_TOO_LONG = 2 /* longer than m_path holds */
    };

    C_UNTGZ();
    ~C_UNTGZ();
    C_UNTGZ(const C_UNTGZ&) = delete;
    C_UNTGZ& operator=(const C_UNTGZ&) = delete;

    int BuildTarget(tar_t* p_header, char* p_entry, char* p_target, t_untgz_target* p_unsafe);
    int CheckRule(const char* p_entry, int p_is_folder);
    int RefuseEntry(char p_type, const char* p_entry, unsigned long long p_size, int p_is_folder);
    int StartExtension(char p_type, unsigned long long p_size);
    int KeepExtensionData(const unsigned char* p_data, unsigned long p_length);
    int ApplyExtension();
    int ApplyPaxRecord(const char* p_key, const char* p_value, unsigned long p_value_length);
    int MakeFolder();
    void WaitWriter();
    void WaitWriterEnd(int p_task);
    int CloseOutFile();

    C_GZ_STREAM m_gz;
    FILE* m_out_file;
    unsigned long long m_remaining;
    int m_verbose;
    int m_abs_path;
    std::atomic<unsigned char> m_continue;
    std::atomic<unsigned long long> m_progress;
    char m_path[UNTGZ_PATH_SIZE];
    int m_first_header;
    int m_write_status;
    int m_write_task;
    int m_last_write_task;
    std::atomic<SEM_ID> m_sem_write;
    std::atomic<bool> m_busy;
    /* The two block buffers; the reader swaps their roles instead of copying. */
    unsigned char m_buffers[2][UNTGZ_READ_SIZE + 1];
    unsigned char* m_read_buffer;
    unsigned char* m_write_buffer;
    int m_write_size;
    /* Extension record being read ('x', 'g', 'L' or 'K'; 0 for none) and its bytes. */
    char m_ext_type;
    unsigned long m_ext_length;
    char m_ext_data[UNTGZ_EXT_SIZE];
    /* What the extension records say of the next entry: its name and its size. */
    int m_has_long_name;
    char m_long_name[UNTGZ_ENTRY_SIZE];
    int m_has_pax_size;
    unsigned long long m_pax_size;
    /* 1 when pax records describe the next entry as sparse. */
    int m_has_pax_sparse;
    /* 1 when the archive ends inside a header. */
    int m_cut_header;
    char m_dest_folder[UNTGZ_NAME_SIZE];
    char m_tar_file[UNTGZ_NAME_SIZE];
    /* The entry rule of the running extraction. */
    t_untgz_entry_rule m_rule;
    char m_rule_folder[UNTGZ_RULE_FOLDER_SIZE];
};

/* Shell entry: extracts through the singleton; the outcome is logged and returned. */
extern "C" __attribute__((visibility("default"))) int Untar(char const* p_tar_file,
                                                            char const* p_dest_folder,
                                                            int p_verbose, int p_abs_path);

#endif /* UNTGZ_C_UNTGZ_H */
